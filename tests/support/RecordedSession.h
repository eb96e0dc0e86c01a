#pragma once
// The session on a fixture's embedded server, with every statement of its
// shared connection recorded.
#include "support/HostFixture.h"
#include "platform/RecordingConnection.h"
#include "startup/SessionState.h"
#include "startup/modBase.h"

#include <memory>

// Settings for the embedded backend, and credentials that name the
// fixture's server directory. The password is a demo text: the embedded
// backend never reads it.
inline void UseEmbeddedServer(HostFixture& host)
{
    host.writeSettings();
    host.writeCredentials(host.serverDir(), QStringLiteral("demo-not-used-by-sqlite"));
}

// Wraps the session's shared connection in a recorder, which the session
// then owns; returns the recorder.
inline RecordingConnection& RecordSharedConnection()
{
    auto recorder = std::make_unique<RecordingConnection>(std::move(session().SharedConnection));
    RecordingConnection& r = *recorder;
    session().SharedConnection = std::move(recorder);
    return r;
}

// Connects the session to `database` as OpenConnection does and records
// the connection's statements.
inline RecordingConnection& OpenRecordedSession(const QString& database)
{
    session().DatabaseName = database;
    OpenConnection();
    return RecordSharedConnection();
}
