#pragma once
// A TCP socket listening on the loopback address, on a free port the
// system picks: for the tests that stand in for a server, or watch that
// nothing connects to a port. POSIX sockets: Linux tests only.

struct LoopbackPort {
    int socket = -1; // the listening socket; whoever asked for it closes it
    int port = 0;
};

// Opens one, with room for `backlog` connections waiting to be accepted.
// Throws std::runtime_error, naming the call that failed, when one does.
LoopbackPort listenOnLoopback(int backlog);
