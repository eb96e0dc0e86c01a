#include "support/FaultRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kCaptureLimit = 1 << 20;
// How often a stalled connection looks whether endStalls() was called (ms).
constexpr int kStallLook = 50;

// The length of the packet that starts `bytes`, or 0 while its header is
// not complete. A length that cannot be a packet's makes the rest one.
size_t packetLength(const std::string& bytes)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.empty())
        return 0;
    if (byte(0) >= 0x14 && byte(0) <= 0x17) { // a TLS record
        if (bytes.size() < 5)
            return 0;
        return 5 + (size_t(byte(3)) << 8 | byte(4));
    }
    if (bytes.size() < 8) // a TDS packet
        return 0;
    const size_t length = size_t(byte(2)) << 8 | byte(3);
    return length < 8 ? bytes.size() : length;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void closeWithReset(int fd)
{
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

} // namespace

struct FaultRelay::State {
    int serverPort = 0;
    Plan plan;
    int listener = -1;
    int port = 0;
    int wake[2] = {-1, -1}; // written once at the stop, never read: readable for good
    std::thread acceptor;
    std::mutex mutex; // guards everything below
    std::vector<std::thread> connections;
    Counts counts;
    bool serverSpokeLast = true;
    std::string captured;
    // Raised by endStalls(): a stall begun before it ends (read by each
    // connection's thread, which looks at least every kStallLook).
    std::atomic<long> stallsEnded{0};

    // What happens to a packet that has arrived in `direction`, with what
    // of the plan it takes (copied: the plan may change meanwhile).
    enum class Verdict { Pass, Cut, Reset, Swallow, StallHere, PassThenCall };
    struct Decision {
        Verdict verdict = Verdict::Pass;
        std::chrono::milliseconds delay{0};
        std::chrono::milliseconds stallFor{-1};
        std::function<void()> hook;
    };
    Decision count(Direction direction, const std::string& packet, bool fromClient)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        Decision d;
        d.delay = plan.delay;
        d.verdict = verdict(direction, packet, fromClient);
        if (d.verdict == Verdict::StallHere)
            d.stallFor = plan.stallFor;
        if (d.verdict == Verdict::PassThenCall)
            d.hook = plan.hook;
        return d;
    }
    // Under the lock.
    Verdict verdict(Direction direction, const std::string& packet, bool fromClient)
    {
        if (fromClient && captured.size() < kCaptureLimit)
            captured.append(packet, 0, kCaptureLimit - captured.size());
        const long n = direction == Direction::ToServer ? ++counts.toServer : ++counts.toClient;
        if (direction == Direction::ToServer && serverSpokeLast)
            ++counts.roundTrips;
        serverSpokeLast = direction == Direction::ToClient;
        if (counts.faulted || plan.fault == Fault::None || direction != plan.direction || n != plan.packet)
            return Verdict::Pass;
        counts.faulted = true;
        switch (plan.fault) {
        case Fault::Fin:
            return Verdict::Cut;
        case Fault::Rst:
            return Verdict::Reset;
        case Fault::Lose:
            return Verdict::Swallow;
        case Fault::Stall:
            return Verdict::StallHere;
        case Fault::Call:
            return Verdict::PassThenCall;
        case Fault::None:
            break;
        }
        return Verdict::Pass;
    }

    std::chrono::milliseconds delayNow()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return plan.delay;
    }

    void acceptLoop();
    void relay(int client, int server);
    void blackhole(int client);
};

namespace {

// One direction of a connection: packets read from one side, held for
// their time, then written to the other.
struct Flow {
    struct Held {
        Clock::time_point due;
        std::string bytes;
        std::function<void()> callAfter; // once the packet has been passed on
    };
    int from = -1;
    int to = -1;
    FaultRelay::Direction direction;
    bool fromClient = false;
    std::string assembling; // read, not yet a whole packet
    std::deque<Held> held;  // whole packets, in order
    std::string sending;    // the first held packet being written
    std::function<void()> callAfterSending;
    bool sourceClosed = false;
    bool shutDown = false; // the end passed on to the other side
    bool losing = false;
};

} // namespace

void FaultRelay::State::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int server = -1;
        if (serverPort != 0) {
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(uint16_t(serverPort));
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                if (server >= 0)
                    ::close(server);
                ::close(client);
                continue;
            }
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        ++counts.connections;
        if (server < 0)
            connections.emplace_back([this, client] { blackhole(client); });
        else
            connections.emplace_back([this, client, server] { relay(client, server); });
    }
}

void FaultRelay::State::blackhole(int client)
{
    std::string assembling;
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
        if (n < 0)
            continue;
        assembling.append(buffer, size_t(n));
        for (size_t length; (length = packetLength(assembling)) != 0 && length <= assembling.size();) {
            count(Direction::ToServer, assembling.substr(0, length), true);
            assembling.erase(0, length);
        }
    }
    ::close(client);
}

void FaultRelay::State::relay(int client, int server)
{
    setNonBlocking(client);
    setNonBlocking(server);
    Flow flows[2];
    flows[0].from = client;
    flows[0].to = server;
    flows[0].direction = Direction::ToServer;
    flows[0].fromClient = true;
    flows[1].from = server;
    flows[1].to = client;
    flows[1].direction = Direction::ToClient;
    const auto never = Clock::time_point::max();
    Clock::time_point stalledUntil = Clock::time_point::min();
    long stallBegunAt = 0; // stallsEnded when the stall began
    bool reset = false;
    bool cut = false;
    char buffer[65536];

    while (!cut && !reset) {
        const Clock::time_point now = Clock::now();
        if (stalledUntil > now && stallsEnded.load() != stallBegunAt)
            stalledUntil = now;
        const bool stalled = stalledUntil > now;
        // Held packets that are due move on to be written, in order.
        for (Flow& f : flows) {
            while (!stalled && f.sending.empty() && !f.held.empty() && f.held.front().due <= now) {
                f.sending = std::move(f.held.front().bytes);
                f.callAfterSending = std::move(f.held.front().callAfter);
                f.held.pop_front();
            }
            // A closed source passes its end on once everything before it has.
            if (!stalled && f.sourceClosed && !f.shutDown && f.held.empty() && f.sending.empty()) {
                ::shutdown(f.to, SHUT_WR);
                f.shutDown = true;
            }
        }
        if (flows[0].shutDown && flows[1].shutDown)
            break;

        pollfd fds[5];
        int n = 0;
        int readIndex[2] = {-1, -1};
        int writeIndex[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            if (!flows[i].sourceClosed) {
                readIndex[i] = n;
                fds[n++] = {flows[i].from, POLLIN, 0};
            }
            if (!flows[i].sending.empty()) {
                writeIndex[i] = n;
                fds[n++] = {flows[i].to, POLLOUT, 0};
            }
        }
        const int wakeIndex = n;
        fds[n++] = {wake[0], POLLIN, 0};
        Clock::time_point next = stalled ? stalledUntil : never;
        if (!stalled)
            for (const Flow& f : flows)
                if (f.sending.empty() && !f.held.empty() && f.held.front().due < next)
                    next = f.held.front().due;
        int timeout = -1;
        if (next != never) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            timeout = int(std::min<long long>(std::max<long long>(wait, 0), 60000));
        }
        if (stalled && (timeout < 0 || timeout > kStallLook))
            timeout = kStallLook;
        if (::poll(fds, nfds_t(n), timeout) < 0 && errno != EINTR)
            break;
        if (fds[wakeIndex].revents)
            break;

        for (int i = 0; i < 2 && !cut && !reset; ++i) {
            Flow& f = flows[i];
            if (writeIndex[i] >= 0 && fds[writeIndex[i]].revents) {
                const ssize_t sent = ::send(f.to, f.sending.data(), f.sending.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    cut = true; // the other side is gone
                    break;
                }
                if (sent > 0)
                    f.sending.erase(0, size_t(sent));
                if (f.sending.empty() && f.callAfterSending) {
                    const std::function<void()> call = std::move(f.callAfterSending);
                    f.callAfterSending = nullptr;
                    call();
                }
            }
            if (readIndex[i] < 0 || !fds[readIndex[i]].revents)
                continue;
            const ssize_t got = ::recv(f.from, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0) {
                f.sourceClosed = true;
                // An unfinished packet goes on as it is, uncounted.
                if (!f.assembling.empty() && !f.losing)
                    f.held.push_back({Clock::now() + delayNow(), std::move(f.assembling), nullptr});
                f.assembling.clear();
                continue;
            }
            f.assembling.append(buffer, size_t(got));
            for (size_t length; (length = packetLength(f.assembling)) != 0 && length <= f.assembling.size();) {
                std::string packet = f.assembling.substr(0, length);
                f.assembling.erase(0, length);
                flows[1 - i].losing = false; // this side spoke: the other's reply is over
                Decision decision = count(f.direction, packet, f.fromClient);
                const Verdict verdict = decision.verdict;
                if (verdict == Verdict::Cut) {
                    cut = true;
                    break;
                }
                if (verdict == Verdict::Reset) {
                    reset = true;
                    break;
                }
                if (verdict == Verdict::Swallow)
                    f.losing = true;
                if (f.losing)
                    continue;
                if (verdict == Verdict::StallHere) {
                    stalledUntil = decision.stallFor.count() < 0 ? never : Clock::now() + decision.stallFor;
                    stallBegunAt = stallsEnded.load();
                }
                f.held.push_back({Clock::now() + decision.delay, std::move(packet), std::move(decision.hook)});
            }
        }
    }
    if (reset) {
        closeWithReset(client);
        closeWithReset(server);
    } else {
        ::close(client);
        ::close(server);
    }
}

FaultRelay::FaultRelay(int serverPort, Plan plan, const std::string& listenAddress) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.serverPort = serverPort;
    s.plan = std::move(plan);
    if (::pipe2(s.wake, O_CLOEXEC) != 0)
        throw std::runtime_error("FaultRelay: no pipe");
    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    const int one = 1;
    ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (s.listener < 0 || ::inet_pton(AF_INET, listenAddress.c_str(), &addr.sin_addr) != 1
        || ::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.listener, 64) != 0) {
        if (s.listener >= 0)
            ::close(s.listener);
        ::close(s.wake[0]);
        ::close(s.wake[1]);
        throw std::runtime_error("FaultRelay: cannot listen on " + listenAddress);
    }
    socklen_t length = sizeof addr;
    ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &length);
    s.port = ntohs(addr.sin_port);
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

FaultRelay::~FaultRelay()
{
    State& s = *m_state;
    const char stop = 1;
    while (::write(s.wake[1], &stop, 1) < 0 && errno == EINTR) {}
    s.acceptor.join();
    ::close(s.listener);
    // No connection thread is added once the acceptor has ended.
    for (std::thread& t : s.connections)
        t.join();
    ::close(s.wake[0]);
    ::close(s.wake[1]);
}

int FaultRelay::port() const { return m_state->port; }

FaultRelay::Counts FaultRelay::counts() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->counts;
}

void FaultRelay::resetCounts()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    const bool faulted = m_state->counts.faulted;
    m_state->counts = Counts{};
    m_state->counts.faulted = faulted;
    m_state->serverSpokeLast = true;
}

std::vector<int> FaultRelay::packetTypes(const std::string& bytes)
{
    std::vector<int> types;
    for (std::string rest = bytes; !rest.empty();) {
        const size_t length = packetLength(rest);
        if (length == 0 || length > rest.size())
            break;
        types.push_back(static_cast<unsigned char>(rest[0]));
        rest.erase(0, length);
    }
    return types;
}

void FaultRelay::endStalls() { ++m_state->stallsEnded; }

void FaultRelay::replan(Plan plan)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->plan = std::move(plan);
    m_state->counts = Counts{};
    m_state->serverSpokeLast = true;
}

std::string FaultRelay::clientBytes() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->captured;
}
