#pragma once
// The one process-wide record of the session. It lives from program start
// to program end; start-up fills it (Main, connectSession, the login check).
#include "core/Connection.h"
#include "core/CredentialProvider.h"
#include "hostaccess/FieldValue.h"

#include <QDateTime>
#include <QString>

#include <memory>

struct SessionState {
    QString AppTitle;
    QString DatabaseName;
    QString ServerName;
    QString DbUser;
    // Goes to the connection only: never shown, logged or stored, and
    // overwritten once the connection is open (OpenConnection).
    QString DbPassword;

    std::unique_ptr<CredentialProvider> CredentialComponent;
    std::unique_ptr<Connection> SharedConnection;

    QDateTime BillDate = zeroDateTime();
    qint16 HomeBranchID = 0;
    qint16 UserId = 0;
};

// The session of this process.
SessionState& session();

// Puts the session back to its state at program start (tests only).
void resetSession();

// The shared connection; a statement issued while there is none fails like
// any other failing statement.
Connection& currentConnection();
