#include "core/OdbcError.h"

#include "core/OdbcApi.h"

#include <QStringList>

namespace {

QString describe(const QVector<OdbcDiagnostic>& diagnostics, const QString& fallback)
{
    QStringList texts;
    for (const OdbcDiagnostic& d : diagnostics) {
        const QString text = d.message.trimmed();
        if (!text.isEmpty() && !texts.contains(text))
            texts << text;
    }
    return texts.isEmpty() ? fallback : texts.join(QLatin1Char(' '));
}

FailureCause causeOf(const QVector<OdbcDiagnostic>& diagnostics, bool connectionLost)
{
    const FailureCause cause = failureCauseOf(diagnostics, FailureCause::ServerRefused);
    if (connectionLost && cause != FailureCause::TimedOut)
        return FailureCause::ConnectionLost;
    return cause;
}

} // namespace

OdbcError::OdbcError(QVector<OdbcDiagnostic> diagnostics, const QString& fallback, bool connectionLost)
    : ProgramError(kUnspecified, describe(diagnostics, fallback), causeOf(diagnostics, connectionLost)),
      m_diagnostics(std::move(diagnostics))
{}

bool OdbcError::connectionDead(void* connectionHandle)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    return connectionHandle
           && SQL_SUCCEEDED(SQLGetConnectAttr(static_cast<SQLHDBC>(connectionHandle), SQL_ATTR_CONNECTION_DEAD, &dead,
                                              SQL_IS_UINTEGER, nullptr))
           && dead == SQL_CD_TRUE;
}

QVector<OdbcDiagnostic> OdbcError::readDiagnostics(short handleType, void* handle)
{
    QVector<OdbcDiagnostic> out;
    if (!handle)
        return out;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        QVector<SQLWCHAR> text(512);
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(), SQLSMALLINT(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= text.size()) {
            // The text did not fit: read it again whole.
            text.resize(length + 1);
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(), SQLSMALLINT(text.size()),
                                &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        OdbcDiagnostic d;
        d.sqlState = fromOdbcText(state, SQL_SQLSTATE_SIZE);
        d.nativeError = native;
        d.message = fromOdbcText(text.constData(), qBound(qsizetype(0), qsizetype(length), text.size() - 1));
        out << d;
    }
    return out;
}
