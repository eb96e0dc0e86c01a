#pragma once
// An error that no code of the program handles: it travels up to the handler
// that the user's action started, which reports it with its number and
// description and ends the program. Every failure of the database engine
// carries one number, kUnspecified, with the engine's text as description;
// the errors the program raises itself are made by the named factories
// below, each with its number and text, and no database failure ever
// carries one of those.
//
// Besides, an error says what kind of failure it was (cause(), in the terms
// of core/FailureCause.h: the network, the server, the data) and what the
// failing step had done to the database (outcome(), core/WriteOutcome.h),
// which the write that failed marks on it on its way up.
#include "core/FailureCause.h"
#include "core/MessageError.h"
#include "core/WriteOutcome.h"

#include <QDir>

class ProgramError : public MessageError {
public:
    ProgramError(long number, QString description)
        : ProgramError(number, std::move(description), failureCauseOfNumber(number))
    {}
    ProgramError(long number, QString description, FailureCause cause)
        : MessageError(std::move(description)), m_number(number), m_cause(cause)
    {}

    // The database layer's generic error: the number of every failure of
    // the database engine or of the data access.
    static constexpr long kUnspecified = -2147467259;

    long number() const { return m_number; }
    const QString& description() const { return message(); }
    FailureCause cause() const { return m_cause; }

    // What the failing step had written: a write marks its errors as they
    // pass (a step that only reads leaves WriteStep::None).
    const WriteResult& outcome() const { return m_outcome; }
    void setOutcome(WriteStep step, WriteOutcome outcome)
    {
        m_outcome = WriteResult();
        m_outcome.step = step;
        m_outcome.outcome = outcome;
    }
    void setOutcome(const WriteResult& result) { m_outcome = result; }

    // 5: a character code outside the code page.
    static ProgramError invalidProcedureCall()
    {
        return ProgramError(5, QStringLiteral("Invalid procedure call or argument"));
    }
    // 6, 13, 94: the conversions of a value.
    static ProgramError overflow() { return ProgramError(6, QStringLiteral("Overflow")); }
    static ProgramError typeMismatch() { return ProgramError(13, QStringLiteral("Type mismatch")); }
    static ProgramError invalidUseOfNull() { return ProgramError(94, QStringLiteral("Invalid use of Null")); }
    // An embedded database file that is not there (SQLite's own text for a
    // file it cannot open), a database failure like any other.
    static ProgramError cannotOpenDatabaseFile(const QString& path)
    {
        return ProgramError(kUnspecified,
                            QStringLiteral("unable to open database file: %1").arg(QDir::toNativeSeparators(path)),
                            FailureCause::DatabaseMissing);
    }
    // 51: an exception of the program's own code that is no ProgramError.
    static ProgramError internalError(const QString& what)
    {
        return ProgramError(51, QStringLiteral("Internal error: %1").arg(what));
    }
    // 3265: a result has no column of that name or number.
    static ProgramError itemNotFound()
    {
        return ProgramError(3265, QStringLiteral("Item cannot be found in the collection corresponding to the "
                                                 "requested name or ordinal."));
    }
    // 3704: a statement while the session has no connection.
    static ProgramError objectClosed()
    {
        return ProgramError(3704, QStringLiteral("Operation is not allowed when the object is closed."));
    }
    // An update of one row read earlier that finds no row of its values
    // any more (or cannot tell how many rows it changed)...
    static ProgramError rowNotLocatedForUpdate()
    {
        return ProgramError(-2147217864, QStringLiteral("Row cannot be located for updating. Some values may "
                                                        "have been changed since it was last read."));
    }
    // ...and one that would change several rows.
    static ProgramError tooManyRowsUpdated()
    {
        return ProgramError(kUnspecified,
                            QStringLiteral("Key column information is insufficient or incorrect. "
                                           "Too many rows were affected by update."),
                            FailureCause::DataRejected);
    }
    // A Save on SQL Server that did not get the lock that serialises Saves:
    // another workstation's Save held it for longer than the time-out, or
    // the server refused it (the lock procedure's negative return code).
    static ProgramError saveLockTimedOut(int seconds)
    {
        return ProgramError(
            kUnspecified,
            QStringLiteral("Another workstation is saving excise settings in this database and did "
                           "not finish within %1. Nothing has been changed; try Save again.")
                .arg(seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds)),
            FailureCause::SaveLockBusy);
    }
    static ProgramError saveLockRefused(int code)
    {
        return unspecified(
            QStringLiteral("The server refused the lock that keeps two Saves apart (sp_getapplock returned %1). "
                           "Nothing has been changed.")
                .arg(code));
    }
    // A failure of the database engine or of the data access.
    static ProgramError unspecified(const QString& description) { return ProgramError(kUnspecified, description); }

private:
    long m_number;
    FailureCause m_cause;
    WriteResult m_outcome;
};
