/*
 * Sets a service listener's socket options through httplib's socket-options hook, then re-listens
 * with a larger queue once the socket is bound.
 */
#include "ListeningSocket.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace lindora::service {

void UseServiceSocketOptions(httplib::Server& server, int* listenSocket)
{
    server.set_socket_options([listenSocket](socket_t sock) {
        // The hook gets the listener's descriptor, and it is stored only when a pointer was given.
        if (listenSocket) {
            *listenSocket = sock;
        }
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
}

void WidenListenQueue(int listenSocket)
{
    // A negative descriptor is skipped, so no listen() call is made.
    if (listenSocket >= 0) {
        ::listen(listenSocket, SOMAXCONN);
    }
}

} // namespace lindora::service
