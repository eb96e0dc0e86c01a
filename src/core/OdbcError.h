#pragma once
// A failure of an ODBC call, with every diagnostic record the driver (or
// the driver manager) gave for it: SQLSTATE, the native error number and
// the text. The description, as every database failure reports it, is the
// records' texts in order (the same text twice only once).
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
    OdbcError(QVector<OdbcDiagnostic> diagnostics, const QString& fallback);

    const QVector<OdbcDiagnostic>& diagnostics() const { return m_diagnostics; }

    // Every diagnostic record of an ODBC handle (its type as SQLGetDiagRec
    // takes it: SQL_HANDLE_ENV, _DBC or _STMT), in order.
    static QVector<OdbcDiagnostic> readDiagnostics(short handleType, void* handle);

private:
    QVector<OdbcDiagnostic> m_diagnostics;
};
