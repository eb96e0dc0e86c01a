// The tests' fault relay (tests/support/FaultRelay.h) as a program of its
// own, for scripts: a relay between a client and the server on
// 127.0.0.1:PORT that misbehaves at one packet, or delays every packet.
//
//   fault_relay --server PORT [--listen ADDRESS] [--fault fin|rst|lose|stall]
//               [--to-server N | --to-client N] [--stall-ms MS] [--delay-ms MS]
//   fault_relay --no-server [--listen ADDRESS]    accepts and never answers
//
// It prints "port=N" on its first line once it listens, and when it is
// ended (SIGTERM or SIGINT) the counts, and the types of the packets the
// clients sent in the clear (TDS packet types in hexadecimal, each once, in
// the order first seen; TLS records are not listed):
// "connections=C to_server=S to_client=R round_trips=T faulted=yes|no
//  clear_from_client=12,10,01".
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

void onSignal(int) { g_stop = 1; }

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: fault_relay --server PORT | --no-server [--listen ADDRESS] "
                         "[--fault fin|rst|lose|stall] [--to-server N | --to-client N] [--stall-ms MS] "
                         "[--delay-ms MS]\n");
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
    FaultRelay::Plan plan;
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
        } else if (arg == "--fault") {
            const std::string fault = value();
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
        } else if (arg == "--to-server" || arg == "--to-client") {
            plan.direction = arg == "--to-server" ? FaultRelay::Direction::ToServer : FaultRelay::Direction::ToClient;
            plan.packet = number(value());
        } else if (arg == "--stall-ms") {
            plan.stallFor = std::chrono::milliseconds(number(value()));
        } else if (arg == "--delay-ms") {
            plan.delay = std::chrono::milliseconds(number(value()));
        } else {
            usage();
        }
    }
    if (serverPort < 0 || (plan.fault != FaultRelay::Fault::None && plan.packet <= 0))
        usage();

    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // The ending signals are blocked, in the relay's threads too (they take
    // this mask), but while the main thread waits for one: none comes
    // between the test and the wait, or to a thread that does not wait.
    sigset_t ending, waiting;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    try {
        const FaultRelay relay(serverPort, plan, listen);
        std::printf("port=%d\n", relay.port());
        std::fflush(stdout);
        while (!g_stop)
            sigsuspend(&waiting);
        const FaultRelay::Counts c = relay.counts();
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
        std::printf("connections=%ld to_server=%ld to_client=%ld round_trips=%ld faulted=%s clear_from_client=%s\n",
                    c.connections, c.toServer, c.toClient, c.roundTrips, c.faulted ? "yes" : "no", clear.c_str());
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fault_relay: %s\n", e.what());
        return 1;
    }
    return 0;
}
