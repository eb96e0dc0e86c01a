#pragma once
// One test's program session, set up the way every test of the program's
// code needs it:
//  - the seams in test mode: message boxes are recorded and answered from a
//    queue (MessageBox::queueAnswer), and an end of the program is recorded
//    (and every window hidden, which also stops a running modal dialog)
//    instead of ending the process;
//  - the session record as at program start, with the host's title
//    "Brenmoor" as Main sets it;
//  - the clock fixed at kClock, so the time of day the embedded server's
//    GETDATE() gives, and every track row, is known;
//  - a scratch host server (HostFixture) whose settings and credentials
//    point the program at it, embedded backend.
// The test then builds the databases it needs on host() and connects the
// session to one, with every statement of the shared connection recorded.
#include "core/ProgramEnd.h"
#include "core/RecordingConnection.h"
#include "excise/ApplyExcise.h"
#include "hostaccess/SessionState.h"
#include "support/HostFixture.h"
#include "support/StatementHook.h"
#include "ui/MessageBox.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

class TestSession {
public:
    // The fixed clock: 10 January 2025, 10:15:30.250. A track row written
    // now holds the time of day 10:15:30 on 1 January 1900.
    static const QDateTime kClock;
    // The credentials' password: the embedded backend never reads it.
    static const QString kDemoPassword;

    TestSession();
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    HostFixture& host() { return m_host; }

    // Connects the session to `database` of the host as OpenConnection
    // does. Returns false when OpenConnection ended the program (its box is
    // in shown()).
    bool connectTo(const QString& database);
    // Wraps the session's shared connection in a recorder, over a statement
    // hook (hook()) on the connection itself; the session then owns both.
    // Returns the recorder.
    RecordingConnection& record();
    // The statement hook of the last record(): what a test makes happen at
    // a statement (StatementHook::failAt) is recorded all the same.
    StatementHook& hook();
    // Both: the session on `database`, every statement recorded. Throws
    // std::runtime_error when the connection fails.
    RecordingConnection& connectRecorded(const QString& database);

    // One Save of the group as the window shows it (blanks around the name
    // allowed) on the session's connection, as the window runs it once its
    // questions have been answered Yes (the questions are the window's:
    // test_excise_window): an error is reported and ends the program.
    // `shown`: the dry run whose details the user looked at. Returns what
    // came of it (nothing shown for a refusal: the window shows that).
    SaveResult save(const QString& primaryGroupText, const SaveRehearsal* shown = nullptr);

    // Whether the program has been ended, and with which code.
    bool ended() const;
    int exitCode() const;
    // The message boxes shown so far, in order.
    const std::vector<MessageBox::Shown>& shown() const;
    // Forgets the end and the boxes so far, for a further run in one test.
    void forgetRun();

private:
    HostFixture m_host;
    StatementHook* m_hook = nullptr;
};

// The kinds of the calls `db` recorded (RecordingConnection::Entry::Kind),
// in the order they were made.
QList<int> kinds(const RecordingConnection& db);
