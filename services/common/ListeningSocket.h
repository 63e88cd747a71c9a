#pragma once

namespace httplib {
class Server;
}

namespace lindora::service {

// Socket options for a service's listener (accepted connections inherit them):
// SO_REUSEADDR without httplib's default SO_REUSEPORT, which would let a second
// server share the port silently (a port in use must be an error at start), and
// TCP_NODELAY, without which the second write of a reply waits for the client's
// delayed acknowledgement (40 ms on Linux).
void UseServiceSocketOptions(httplib::Server& server);

} // namespace lindora::service
