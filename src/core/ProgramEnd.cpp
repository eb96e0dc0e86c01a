#include "core/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

namespace {
ProgramEnd::Hook g_hook;
bool g_requested = false;
int g_exitCode = 0;
} // namespace

namespace ProgramEnd {

void now(int exitCode)
{
    g_requested = true;
    g_exitCode = exitCode;
    if (g_hook)
        g_hook(exitCode);
    else {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    throw ProgramEnded{};
}

void setHook(Hook hook) { g_hook = std::move(hook); }
bool requested() { return g_requested; }
int requestedExitCode() { return g_exitCode; }

void reset()
{
    g_requested = false;
    g_exitCode = 0;
}

void throwIfRequested()
{
    if (g_requested)
        throw ProgramEnded{};
}

} // namespace ProgramEnd
