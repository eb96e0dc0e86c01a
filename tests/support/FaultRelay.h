#pragma once
// A TCP relay for tests, between a client (the program, FreeTDS) and a
// server (the T-SQL engine), that misbehaves as a network does: at the Nth
// packet in one direction it cuts the connection (FIN or RST), loses a
// reply, or stalls, and it can hold every packet back by a delay. Without a
// server behind it, it is a server that accepts and never answers.
//
// A packet is what the stream is framed in: a TDS packet (its 8-byte
// header gives its length), or, once the connection is encrypted, a TLS
// record (5-byte header). The two never start alike (TDS packet types are
// below 0x14, TLS record types 0x14 to 0x17), so the relay tells them
// apart at each packet's first byte; the TLS handshake itself travels in
// TDS pre-login packets. The same exchange is the same packets every time,
// which a sweep over every packet of a session needs (reads would split
// and merge with the timing).
//
// Packets are counted per direction over the relay's whole life, over
// every connection made through it in turn (a program that reconnects
// counts on): counts() tells a sweep how many a session had. A fault
// happens once, at its packet; connections after it pass unharmed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FaultRelay {
public:
    enum class Direction { ToServer, ToClient };
    enum class Fault {
        None,
        // Both sides closed with FIN, the packet not passed on.
        Fin,
        // Both sides reset (RST), the packet not passed on.
        Rst,
        // The packet and every further one in its direction swallowed until
        // the other side sends again; the connection stays open.
        Lose,
        // Nothing passed on either way from this packet on, for stallFor
        // (then everything held is passed on) or, when stallFor is
        // negative, for as long as the relay lives; both sides stay open.
        Stall,
        // The packet passed on, then the plan's hook called (in the relay's
        // thread, so that nothing else passes while it runs).
        Call,
    };
    struct Plan {
        Fault fault = Fault::None;
        Direction direction = Direction::ToServer;
        // 1-based, counted in `direction` over the relay's life.
        long packet = 0;
        std::chrono::milliseconds stallFor{-1};
        // Every packet, both ways, passed on this long after it arrived.
        std::chrono::milliseconds delay{0};
        std::function<void()> hook;
    };
    struct Counts {
        long connections = 0;
        long toServer = 0;
        long toClient = 0;
        // Turns of the client: packets to the server after the server last
        // sent one (or first), each the start of a round trip.
        long roundTrips = 0;
        bool faulted = false;
    };

    // Listens on `listenAddress` (an IPv4 address; a free port) and joins
    // each client to the server on 127.0.0.1:`serverPort`; with serverPort
    // 0 there is no server: clients are accepted, read and never answered.
    // Throws std::runtime_error when it cannot listen.
    FaultRelay(int serverPort, Plan plan, const std::string& listenAddress = "127.0.0.1");
    explicit FaultRelay(int serverPort) : FaultRelay(serverPort, Plan()) {}
    // Stops: every connection closed, every thread joined.
    ~FaultRelay();
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    int port() const;
    Counts counts() const;
    // Counts from zero again (the fault, if it has not happened, stays
    // planned at its packet of the new count).
    void resetCounts();
    // Plans `plan` from now on, counted from zero (what was planned before
    // and has not happened never will): a connection set up unharmed, then
    // its faults.
    void replan(Plan plan);
    // Ends every stall now, as a network that comes back after an outage:
    // what was held goes on, in order (a client's end as well).
    void endStalls();
    // Every byte the clients sent, in order (connections one after the
    // other), up to the first 1 MiB: what a listener on the wire would see.
    std::string clientBytes() const;

    // The packets that `bytes` (whole packets one after the other) are
    // made of, each by its first byte: a TDS packet's type (0x12 pre-login,
    // 0x10 login, 0x01 statements, 0x03 a procedure call, ...), or a TLS
    // record's type (0x14 to 0x17).
    static std::vector<int> packetTypes(const std::string& bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
