#pragma once
// Errors that no code handles end up here, as the language runtime of the
// host's platform reports them: in a message box with their number and
// description, then the program ends. Every entry
// point that Qt calls (a click, a key, a load) runs its code through
// runHandler, so no exception ever passes through Qt's own frames.
#include "core/ErrorReport.h"
#include "core/ProgramEnd.h"

#include <QString>

#include <functional>

class ProgramError;

// Shows the report (its text: unhandledErrorText, core/ErrorReport.h) and
// ends the program.
[[noreturn]] void reportUnhandledError(const ProgramError& error);

// Runs `handler`; an error escaping it is reported and ends the program.
void runHandler(const std::function<void()>& handler) noexcept;
