#pragma once
// The plain words with which the program tells a person what failed and
// what to do: below the error of the unhandled-error box, in the Details of
// the connection-failure box and in the log. None of them ever holds a
// password: they are built from the cause, the outcome and the names the
// connection was made with.
#include "core/FailureCause.h"
#include "core/WriteOutcome.h"

#include <QString>
#include <QVector>

class ProgramError;
struct OdbcDiagnostic;

// Whether it was the network, the server, the data or the program, and
// what that means ("The network: the connection to the server was lost
// ...").
QString failureCauseWords(FailureCause cause);

// Whether anything was changed in the database.
QString writeOutcomeWords(const WriteResult& result);

// Both, a blank line between: what the unhandled-error box shows below the
// error's number and description.
QString failureExplanation(const ProgramError& error);

// Whether what stopped a step passes by itself and the step can simply be
// tried again: another workstation's Save held the lock, no answer came
// within the time limit, or the connection was lost.
bool isPassingCause(FailureCause cause);

// Whether a failed Save can be tried again from the window as it stands:
// nothing of it was written, and its cause passes (isPassingCause).
bool saveCanBeTriedAgain(const ProgramError& error);

// What the box of such a failure adds: the window is kept for another Save.
QString tryAgainWords();

// The names a connection was tried with (never the password).
struct ConnectionTried {
    QString server;
    QString database;
    QString login;
    QString odbcDriver; // empty for the embedded backend
};

// What to do about a connection that could not be made for that cause.
QString connectionHint(FailureCause cause, const ConnectionTried& tried);

// The driver's diagnostic records, one a line: "SQLSTATE 28000, native
// error 18456: [Microsoft]...Login failed for user 'sa'.". Empty for none.
QString diagnosticRecordsText(const QVector<OdbcDiagnostic>& records);
