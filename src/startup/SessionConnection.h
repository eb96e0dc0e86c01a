#pragma once
// Connecting the session: the window-free part of modBase's OpenConnection
// (ui/OpenConnection.h), which shows what comes of it. Every attempt is
// written to the log (core/EventLog.h): the names it was made with and,
// when it failed, why.
#include "core/Connection.h"
#include "core/FailureCause.h"
#include "core/FailureWords.h"
#include "core/MessageError.h"
#include "core/OdbcError.h"

#include <functional>
#include <memory>

// A connection that could not be made. The message is what the failure box
// adds below "Server Connection Request Failed!!!": the credentials, the
// setting or the rule of names that is the cause, or nothing where the
// driver or the server refused. What the box's Details show (details()):
// what to do, the names tried, and the driver's diagnostic records.
class ConnectionFailed : public MessageError {
public:
    ConnectionFailed(QString cause, ConnectionTried tried, FailureCause failure, QVector<OdbcDiagnostic> records,
                     QString errorText);

    const ConnectionTried& tried() const { return m_tried; }
    FailureCause failure() const { return m_failure; }
    const QVector<OdbcDiagnostic>& records() const { return m_records; }
    // The error's own text (every record's, or the backend's); empty where
    // the program refused before anything was tried.
    const QString& errorText() const { return m_errorText; }

    // The text of the box's Details: what to do (the box's second line where
    // the program knows the cause itself, else the hint for the failure),
    // the server, database, login and driver tried, and the driver's
    // diagnostic records.
    QString details() const;

private:
    ConnectionTried m_tried;
    FailureCause m_failure;
    QVector<OdbcDiagnostic> m_records;
    QString m_errorText;
};

// Makes a fresh connection with the credential component's server name and
// password and the settings, and puts it in place of the session's previous
// one (which is released first). Throws ConnectionFailed on any failure. The
// password is read from the component for each connection, and the
// program's copies of it are overwritten once the connection is open or has
// failed.
void connectSession();

// Whether the session has no usable connection: none was made, or the one
// it has is lost (Connection::lost), so that a fresh one is needed.
bool sessionConnectionLost();

// Test seam: every connection connectSession makes is handed to `wrap`,
// and the session keeps what it returns instead (a decorator that records
// the session's statements, for the benchmark's floor of a whole session).
// Empty, as it is by default: the session keeps the connection as made.
using ConnectionWrapper = std::function<std::unique_ptr<Connection>(std::unique_ptr<Connection>)>;
void setConnectionWrapper(ConnectionWrapper wrap);
