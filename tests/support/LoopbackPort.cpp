#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void failed(const char* call, int socket)
{
    const std::string reason = std::string("listenOnLoopback: ") + call + ": " + std::strerror(errno);
    if (socket >= 0)
        ::close(socket);
    throw std::runtime_error(reason);
}

} // namespace

LoopbackPort listenOnLoopback(int backlog)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        failed("socket", socket);
    // Port 0: the system picks a free one, read back once bound.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        failed("bind", socket);
    socklen_t len = sizeof addr;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        failed("getsockname", socket);
    if (::listen(socket, backlog) != 0)
        failed("listen", socket);
    return {socket, ntohs(addr.sin_port)};
}
