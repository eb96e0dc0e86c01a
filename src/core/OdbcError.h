#pragma once
// A failure of an ODBC call, with every diagnostic record the driver (or
// the driver manager) gave for it: SQLSTATE, the native error number and
// the text. The description, as every database failure reports it, is the
// records' texts in order (the same text twice only once); the cause is
// what the records show (failureCauseOf, core/FailureCause.h).
#include "core/ProgramError.h"

#include <QString>
#include <QVector>

struct OdbcDiagnostic {
    QString sqlState;
    qint32 nativeError = 0;
    QString message;
};

class OdbcError : public ProgramError {
public:
    // `fallback` describes the failure when the driver gave no text.
    // `connectionLost`: the driver says the connection is gone (whatever its
    // records say: FreeTDS reports a session the server ended as "Unknown
    // error"), which makes the cause the lost connection unless the records
    // tell of a time-out.
    OdbcError(QVector<OdbcDiagnostic> diagnostics, const QString& fallback, bool connectionLost = false);

    // Whether the driver knows the connection of that open ODBC connection
    // handle to be gone (SQL_ATTR_CONNECTION_DEAD). Only for a connection
    // that was made: FreeTDS calls one not yet made dead too.
    static bool connectionDead(void* connectionHandle);

    const QVector<OdbcDiagnostic>& diagnostics() const { return m_diagnostics; }

    // Every diagnostic record of an ODBC handle (its type as SQLGetDiagRec
    // takes it: SQL_HANDLE_ENV, _DBC or _STMT), in order.
    static QVector<OdbcDiagnostic> readDiagnostics(short handleType, void* handle);

private:
    QVector<OdbcDiagnostic> m_diagnostics;
};
