// The tests' fault relay itself, between a client socket of the test and a
// small server of its own that answers each packet with one packet of its
// own: packets pass whole and are counted per direction, TDS packets and
// TLS records alike; each fault does what it says at its packet (FIN, RST,
// a lost reply, a stall for a time and for good, a call), a delay holds
// every packet back, and without a server the relay accepts and never
// answers.
#include "support/FaultRelay.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A TDS packet of `type` carrying `body`.
std::string tdsPacket(unsigned char type, const std::string& body)
{
    const size_t length = 8 + body.size();
    std::string p{char(type), char(1), char(length >> 8), char(length & 0xff), 0, 0, 1, 0};
    return p + body;
}

// A TLS application-data record carrying `body`.
std::string tlsRecord(const std::string& body)
{
    return std::string{char(0x17), char(3), char(3), char(body.size() >> 8), char(body.size() & 0xff)} + body;
}

// The body of the packet or record that starts `bytes`.
std::string bodyOf(const std::string& bytes)
{
    return bytes.substr(static_cast<unsigned char>(bytes[0]) == 0x17 ? 5 : 8);
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

// Whole packets (or TLS records) read from a socket one at a time, or
// what came instead: "" at the end of the stream, "<reset>" for a reset,
// "<nothing>" when nothing came within the wait.
class PacketReader {
public:
    explicit PacketReader(int fd) : m_fd(fd) {}
    std::string next(std::chrono::milliseconds wait = 20s)
    {
        for (;;) {
            if (const size_t length = lengthOfFirst(); length && m_buffer.size() >= length) {
                std::string packet = m_buffer.substr(0, length);
                m_buffer.erase(0, length);
                return packet;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(wait.count())) == 0)
                return "<nothing>";
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0)
                return errno == ECONNRESET ? "<reset>" : "<error>";
            if (n == 0)
                return "";
            m_buffer.append(buffer, size_t(n));
        }
    }

private:
    size_t lengthOfFirst() const
    {
        const auto b = [&](size_t i) { return static_cast<unsigned char>(m_buffer[i]); };
        if (m_buffer.size() < 8)
            return 0;
        return b(0) == 0x17 ? 5 + (size_t(b(3)) << 8 | b(4)) : size_t(b(2)) << 8 | b(3);
    }
    int m_fd;
    std::string m_buffer;
};

// Answers each packet it is sent with the packet "re:<body>" (a TLS record
// for a TLS record), and notes how each connection ended.
class AnsweringServer {
public:
    AnsweringServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~AnsweringServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // How the last connection ended ("end", "reset"), or "" while it lasts.
    std::string ending() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_ending;
    }
    std::string received() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            PacketReader reader(fd);
            for (;;) {
                const std::string packet = reader.next();
                if (packet.empty() || packet[0] == '<') {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_ending = packet == "<reset>" ? "reset" : "end";
                    break;
                }
                {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_received += bodyOf(packet) + "|";
                }
                const std::string answer = "re:" + bodyOf(packet);
                sendAll(fd, static_cast<unsigned char>(packet[0]) == 0x17 ? tlsRecord(answer) : tdsPacket(4, answer));
            }
            ::close(fd);
        }
    }
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_ending;
    std::string m_received;
};

// A client of the relay that sends one packet and reads the answer.
struct Client {
    explicit Client(const FaultRelay& relay) : fd(connectTo(relay.port())), reader(fd) {}
    ~Client()
    {
        if (fd >= 0)
            ::close(fd);
    }
    std::string ask(const std::string& body, bool tls = false)
    {
        sendAll(fd, tls ? tlsRecord(body) : tdsPacket(1, body));
        return answer();
    }
    // The body of the next packet, or "<end>", "<reset>", "<nothing>".
    std::string answer(std::chrono::milliseconds wait = 20s)
    {
        const std::string packet = reader.next(wait);
        return packet.empty() ? "<end>" : packet[0] == '<' ? packet : bodyOf(packet);
    }
    int fd;
    PacketReader reader;
};

FaultRelay::Plan at(FaultRelay::Fault fault, FaultRelay::Direction direction, long packet)
{
    FaultRelay::Plan plan;
    plan.fault = fault;
    plan.direction = direction;
    plan.packet = packet;
    return plan;
}

} // namespace

class TestFaultRelay : public QObject {
    Q_OBJECT

private slots:
    // Packets pass whole both ways, split or merged as they may be in the
    // reads, and are counted in their framing: TDS packets, then TLS
    // records; what the client sent is kept as sent.
    void passesAndCountsPackets()
    {
        AnsweringServer server;
        const FaultRelay relay(server.port());
        {
            Client client(relay);
            QCOMPARE(client.ask("one"), std::string("re:one"));
            // Two packets in one write, and one packet in two writes.
            sendAll(client.fd, tdsPacket(1, "two") + tdsPacket(1, "three"));
            QCOMPARE(client.answer(), std::string("re:two"));
            QCOMPARE(client.answer(), std::string("re:three"));
            // Half a packet is not passed on.
            const std::string split = tdsPacket(1, "four");
            sendAll(client.fd, split.substr(0, 5));
            QCOMPARE(client.answer(100ms), std::string("<nothing>"));
            sendAll(client.fd, split.substr(5));
            QCOMPARE(client.answer(), std::string("re:four"));
            QCOMPARE(client.ask("secret", true), std::string("re:secret"));
        }
        Client second(relay);
        QCOMPARE(second.ask("again"), std::string("re:again"));
        const FaultRelay::Counts c = relay.counts();
        QCOMPARE(c.connections, 2L);
        QCOMPARE(c.toServer, 6L);
        QCOMPARE(c.toClient, 6L);
        // "two" and "three" went in one turn, unless the relay read them
        // apart and the answer to the first came between.
        QVERIFY2(c.roundTrips == 5 || c.roundTrips == 6, qPrintable(QString::number(c.roundTrips)));
        QVERIFY(!c.faulted);
        QVERIFY(relay.clientBytes().find(tlsRecord("secret")) != std::string::npos);
        QCOMPARE(server.received(), std::string("one|two|three|four|secret|again|"));
    }

    // FIN and RST at the Nth packet to the server: that packet never
    // arrives, both sides see the end as planned, and the next connection
    // passes.
    void cutsAtItsPacket_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("clientSees");
        QTest::addColumn<QString>("serverSees");
        QTest::newRow("FIN") << int(FaultRelay::Fault::Fin) << "<end>"
                             << "end";
        QTest::newRow("RST") << int(FaultRelay::Fault::Rst) << "<reset>"
                             << "reset";
    }
    void cutsAtItsPacket()
    {
        QFETCH(int, fault);
        QFETCH(QString, clientSees);
        QFETCH(QString, serverSees);
        AnsweringServer server;
        const FaultRelay relay(server.port(), at(FaultRelay::Fault(fault), FaultRelay::Direction::ToServer, 3));
        {
            Client client(relay);
            QCOMPARE(client.ask("1"), std::string("re:1"));
            QCOMPARE(client.ask("2"), std::string("re:2"));
            QCOMPARE(QString::fromStdString(client.ask("3")), clientSees);
        }
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(server.ending()), serverSees, 20000);
        QCOMPARE(server.received(), std::string("1|2|"));
        Client next(relay);
        QCOMPARE(next.ask("4"), std::string("re:4"));
        QVERIFY(relay.counts().faulted);
    }

    // A lost reply: the second answer never reaches the client, the
    // connection stays open, and the next exchange passes again.
    void losesAReply()
    {
        AnsweringServer server;
        const FaultRelay relay(server.port(), at(FaultRelay::Fault::Lose, FaultRelay::Direction::ToClient, 2));
        Client client(relay);
        QCOMPARE(client.ask("1"), std::string("re:1"));
        sendAll(client.fd, tdsPacket(1, "2"));
        // The answer reached the relay, and went no further.
        QTRY_COMPARE_WITH_TIMEOUT(relay.counts().toClient, 2L, 20000);
        QCOMPARE(client.answer(100ms), std::string("<nothing>"));
        QCOMPARE(client.ask("3"), std::string("re:3"));
        QCOMPARE(relay.counts().toClient, 3L);
        QCOMPARE(server.ending(), std::string());
    }

    // A stall for a time holds everything from its packet on (in both
    // directions) and then passes it on in order; a stall for good passes
    // nothing and keeps both sides open, until endStalls() lets everything
    // held go on, in order, the client's end last.
    void stalls()
    {
        AnsweringServer server;
        FaultRelay::Plan plan = at(FaultRelay::Fault::Stall, FaultRelay::Direction::ToServer, 2);
        plan.stallFor = 300ms;
        const FaultRelay relay(server.port(), plan);
        Client client(relay);
        QCOMPARE(client.ask("1"), std::string("re:1"));
        const Clock::time_point sent = Clock::now();
        QCOMPARE(client.ask("2"), std::string("re:2"));
        QVERIFY(Clock::now() - sent >= 300ms);
        QCOMPARE(client.ask("3"), std::string("re:3"));

        AnsweringServer other;
        plan.stallFor = -1ms;
        FaultRelay forGood(other.port(), plan);
        Client stuck(forGood);
        QCOMPARE(stuck.ask("1"), std::string("re:1"));
        sendAll(stuck.fd, tdsPacket(1, "2"));
        QCOMPARE(stuck.answer(300ms), std::string("<nothing>"));
        QCOMPARE(other.received(), std::string("1|"));
        ::shutdown(stuck.fd, SHUT_WR);
        QCOMPARE(stuck.answer(300ms), std::string("<nothing>"));
        QCOMPARE(other.ending(), std::string());
        forGood.endStalls();
        QCOMPARE(stuck.answer(), std::string("re:2"));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(other.ending()), QStringLiteral("end"), 20000);
        QCOMPARE(other.received(), std::string("1|2|"));
    }

    // A delay holds each packet back in each direction.
    void delaysEveryPacket()
    {
        AnsweringServer server;
        FaultRelay::Plan plan;
        plan.delay = 50ms;
        const FaultRelay relay(server.port(), plan);
        Client client(relay);
        for (const char* body : {"1", "2", "3"}) {
            const Clock::time_point sent = Clock::now();
            QCOMPARE(client.ask(body), std::string("re:") + body);
            QVERIFY(Clock::now() - sent >= 100ms);
        }
    }

    // A call at its packet runs once that packet has been passed on, and
    // the exchange goes on. Planned later (replan), the packets are counted
    // from then on.
    void callsAfterItsPacket()
    {
        AnsweringServer server;
        std::atomic<int> calls{0};
        std::atomic<long> passedBefore{-1};
        FaultRelay relay(server.port());
        Client client(relay);
        QCOMPARE(client.ask("0"), std::string("re:0"));
        FaultRelay::Plan plan = at(FaultRelay::Fault::Call, FaultRelay::Direction::ToServer, 2);
        plan.hook = [&] {
            ++calls;
            passedBefore = long(server.received().size());
        };
        relay.replan(plan);
        QCOMPARE(client.ask("1"), std::string("re:1"));
        QCOMPARE(calls.load(), 0);
        QCOMPARE(client.ask("2"), std::string("re:2"));
        QCOMPARE(client.ask("3"), std::string("re:3"));
        QCOMPARE(calls.load(), 1);
        QVERIFY(passedBefore.load() >= 4); // "0|1|" at least had reached the server
        QCOMPARE(relay.counts().toServer, 3L);
    }

    // Without a server: connections are accepted, their packets counted,
    // and nothing ever comes back; the connection stays open.
    void acceptsAndNeverAnswers()
    {
        const FaultRelay relay(0);
        Client client(relay);
        QVERIFY(client.fd >= 0);
        sendAll(client.fd, tdsPacket(0x12, "prelogin"));
        QCOMPARE(client.answer(300ms), std::string("<nothing>"));
        QTRY_COMPARE_WITH_TIMEOUT(relay.counts().toServer, 1L, 20000);
        QCOMPARE(relay.counts().connections, 1L);
    }
};

QTEST_GUILESS_MAIN(TestFaultRelay)
#include "test_fault_relay.moc"
