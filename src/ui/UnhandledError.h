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

// Writes the error to the log and shows its box: "Run-time error
// '<number>':" and the description (unhandledErrorText,
// core/ErrorReport.h), and below them in plain words whether it was the
// network, the server or the data, and whether anything was changed
// (failureExplanation, core/FailureWords.h). Returns when the box is
// answered.
void showFailure(const ProgramError& error);

// The report of a Save that failed without writing anything, for a cause
// that passes (saveCanBeTriedAgain, core/FailureWords.h): as showFailure,
// with a warning's icon and the words that the window is kept for another
// Save. Returns when the box is answered; the program goes on.
void showFailureToTryAgain(const ProgramError& error);

// Shows the report (showFailure) and ends the program.
[[noreturn]] void reportUnhandledError(const ProgramError& error);

// Runs `handler`; an error escaping it is reported and ends the program.
void runHandler(const std::function<void()>& handler) noexcept;
