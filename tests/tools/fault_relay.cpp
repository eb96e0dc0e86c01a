// The tests' fault relay (tests/support/FaultRelay.h) as a program of its
// own, for scripts: a relay between a client and the server on
// 127.0.0.1:PORT that misbehaves at one packet, or delays every packet.
//
//   fault_relay --server PORT [--listen ADDRESS] [--at-mark]
//               [--fault fin|rst|lose|stall --to-server N | --to-client N
//                [--stall-ms MS]]... [--delay-ms MS]
//   fault_relay --no-server [--listen ADDRESS]    accepts and never answers
//
// Without --at-mark the one fault's packet is counted from the relay's
// start. With --at-mark a script aims faults at a moment it chooses
// without knowing packet numbers in advance: each SIGUSR1 marks the
// current packet, and counts begin again from there; the first mark arms
// the first --fault given, the second the second, and so on (each counted
// from its own mark, and happening once); a mark beyond them arms none,
// and only counts. SIGUSR2 ends every stall in progress: what was held
// goes on, in order, as a network that comes back. Each takes effect
// before the relay prints "mark=K" (the K-th mark) or "released=K".
//
// It prints "port=N" on its first line once it listens, and when it is
// ended (SIGTERM or SIGINT) the counts (since the last mark, with
// --at-mark), whether each mark's fault happened, and the types of the
// packets the clients sent in the clear (TDS packet types in hexadecimal,
// each once, in the order first seen; TLS records are not listed):
// "connections=C to_server=S to_client=R round_trips=T faulted=yes|no
//  marks=M mark_faults=yes,no clear_from_client=12,10,01".
#include "support/FaultRelay.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;
// Raised by the handlers of SIGUSR1 and SIGUSR2, read by the main thread,
// which does the work (a handler only sets a flag: async-signal-safe).
volatile std::sig_atomic_t g_marks = 0;
volatile std::sig_atomic_t g_releases = 0;

void onSignal(int) { g_stop = 1; }
void onMark(int) { g_marks = g_marks + 1; }
void onRelease(int) { g_releases = g_releases + 1; }

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: fault_relay --server PORT | --no-server [--listen ADDRESS] "
                         "[--at-mark] [--fault fin|rst|lose|stall --to-server N | --to-client N "
                         "[--stall-ms MS]]... [--delay-ms MS]\n");
    std::exit(2);
}

long number(const char* text)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!end || *end || end == text)
        usage();
    return n;
}

} // namespace

int main(int argc, char* argv[])
{
    int serverPort = -1;
    std::string listen = "127.0.0.1";
    // The faults in the order given; without --at-mark only one.
    std::vector<FaultRelay::Plan> plans;
    bool atMark = false;
    std::chrono::milliseconds delay{0};
    const auto last = [&]() -> FaultRelay::Plan& {
        if (plans.empty())
            usage();
        return plans.back();
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--server") {
            serverPort = int(number(value()));
        } else if (arg == "--no-server") {
            serverPort = 0;
        } else if (arg == "--listen") {
            listen = value();
        } else if (arg == "--at-mark") {
            atMark = true;
        } else if (arg == "--fault") {
            const std::string fault = value();
            FaultRelay::Plan plan;
            if (fault == "fin")
                plan.fault = FaultRelay::Fault::Fin;
            else if (fault == "rst")
                plan.fault = FaultRelay::Fault::Rst;
            else if (fault == "lose")
                plan.fault = FaultRelay::Fault::Lose;
            else if (fault == "stall")
                plan.fault = FaultRelay::Fault::Stall;
            else
                usage();
            plans.push_back(plan);
        } else if (arg == "--to-server" || arg == "--to-client") {
            last().direction = arg == "--to-server" ? FaultRelay::Direction::ToServer : FaultRelay::Direction::ToClient;
            last().packet = number(value());
        } else if (arg == "--stall-ms") {
            last().stallFor = std::chrono::milliseconds(number(value()));
        } else if (arg == "--delay-ms") {
            delay = std::chrono::milliseconds(number(value()));
        } else {
            usage();
        }
    }
    if (serverPort < 0 || (!atMark && plans.size() > 1))
        usage();
    for (FaultRelay::Plan& plan : plans) {
        if (plan.packet <= 0)
            usage();
        plan.delay = delay;
    }

    const auto handle = [](int signal, void (*handler)(int)) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    };
    handle(SIGTERM, onSignal);
    handle(SIGINT, onSignal);
    handle(SIGUSR1, onMark);
    handle(SIGUSR2, onRelease);
    std::signal(SIGPIPE, SIG_IGN);
    // The signals are blocked, in the relay's threads too (they take this
    // mask), but while the main thread waits for one: none comes between
    // the test of a flag and the wait, or to a thread that does not wait.
    const int handled[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2};
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    for (const int signal : handled)
        sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    for (const int signal : handled)
        sigdelset(&waiting, signal);
    try {
        FaultRelay::Plan first;
        first.delay = delay;
        if (!atMark && !plans.empty())
            first = plans.front();
        FaultRelay relay(serverPort, first, listen);
        std::printf("port=%d\n", relay.port());
        std::fflush(stdout);
        long marks = 0;
        long releases = 0;
        std::string markFaults;
        while (!g_stop) {
            sigsuspend(&waiting);
            // Each done is told on a line of its own ("released=K",
            // "mark=K"), so that a script acts only once it has taken
            // effect.
            for (; releases < g_releases; ++releases) {
                relay.endStalls();
                std::printf("released=%ld\n", releases + 1);
            }
            for (; atMark && marks < g_marks; ++marks) {
                if (marks > 0)
                    markFaults += relay.counts().faulted ? "yes," : "no,";
                FaultRelay::Plan plan;
                plan.delay = delay;
                if (size_t(marks) < plans.size())
                    plan = plans[size_t(marks)];
                relay.replan(plan);
                std::printf("mark=%ld\n", marks + 1);
            }
            std::fflush(stdout);
        }
        const FaultRelay::Counts c = relay.counts();
        if (marks > 0)
            markFaults += c.faulted ? "yes" : "no";
        std::string clear;
        std::vector<int> seen;
        for (const int type : FaultRelay::packetTypes(relay.clientBytes())) {
            if ((type >= 0x14 && type <= 0x17) || std::find(seen.begin(), seen.end(), type) != seen.end())
                continue;
            seen.push_back(type);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s%02x", clear.empty() ? "" : ",", type);
            clear += hex;
        }
        std::printf("connections=%ld to_server=%ld to_client=%ld round_trips=%ld faulted=%s marks=%ld "
                    "mark_faults=%s clear_from_client=%s\n",
                    c.connections, c.toServer, c.toClient, c.roundTrips, c.faulted ? "yes" : "no", marks,
                    markFaults.c_str(), clear.c_str());
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fault_relay: %s\n", e.what());
        return 1;
    }
    return 0;
}
