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
// listenSocket, when given, receives the listener's descriptor.
void UseServiceSocketOptions(httplib::Server& server, int* listenSocket = nullptr);

// httplib listens with a queue of five connections; a burst (a team starting
// work, a scan) would then see its connection attempts dropped and retried a
// second later. Enlarges the queue of a bound listener (a second listen() on a
// listening socket only changes its queue).
void WidenListenQueue(int listenSocket);

} // namespace lindora::service
