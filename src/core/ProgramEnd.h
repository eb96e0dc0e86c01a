#pragma once
// The one way the program ends early. In the program the end is immediate:
// no close handler runs and nothing more is written. Tests install a hook
// that records the end instead; the call then unwinds by throwing
// ProgramEnded, which the handler guards swallow.
#include <functional>

struct ProgramEnded {};

namespace ProgramEnd {

using Hook = std::function<void(int exitCode)>;

// Ends the program. Never returns: either the process is gone or
// ProgramEnded is thrown.
[[noreturn]] void now(int exitCode);

// Test seam: a hook that runs instead of ending the process. Passing an
// empty hook restores the immediate end.
void setHook(Hook hook);

// Whether an end has been requested since the last reset (tests only: in
// the program nothing runs after an end).
bool requested();
int requestedExitCode();
void reset();

// Rethrows ProgramEnded when an end was requested while a nested event loop
// (a modal dialog) was running, so that nothing after the dialog runs.
void throwIfRequested();

} // namespace ProgramEnd
