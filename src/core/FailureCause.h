#pragma once
// What a failure was, in the terms a person can act on: told apart by the
// diagnostic records of the ODBC driver (SQLSTATE and native error number)
// or, for the errors the program raises itself, by the factory that made
// them (core/ProgramError.h). The words for each are in
// core/FailureWords.h.
#include <QString>
#include <QVector>

struct OdbcDiagnostic;

enum class FailureCause {
    // A connection that could not be made.
    LoginRefused,      // the server refused the login name or its password
    DatabaseMissing,   // the server has no such database, or the login may not open it
    ServerUnreachable, // no server answered at that name and port
    InstanceNotFound,  // the computer answered, the named instance did not
    UnknownServerName, // the network knows no computer of that name
    DriverMissing,     // the ODBC driver is not installed
    EncryptionRefused, // the encrypted connection could not be set up
    // At any time.
    TimedOut,       // no answer within the time limit
    ConnectionLost, // the connection broke off
    SaveLockBusy,   // another workstation's Save held the lock that keeps Saves apart
    Deadlock,       // the server ended the statement to break a deadlock
    ServerRefused,  // the server refused the statement (or the database did)
    DataRejected,   // a value that the program or the server does not take
    ProgramFault,   // the program's own fault
};

// The cause that the driver's records of one failure show, the most
// telling record first: a refused login or a missing database (the
// server's own numbers), a missing driver (the driver manager's), the
// network's failures (Microsoft's socket errors, FreeTDS's own numbers from
// 20000), then the SQLSTATE's class. Microsoft's drivers and FreeTDS report
// the same failure differently (docs: README, "When something fails"):
//   login refused      28000/18456 (Microsoft), 42000/18456 (FreeTDS)
//   database missing   42000/4060 (SQL Server), 08004/911 (FreeTDS on the test engine)
//   unreachable        08001/10061, 10060 (Microsoft), 08S01/20009 (FreeTDS)
//   instance not found 08001/-1 "Error Locating Server/Instance" (Microsoft)
//   unknown name       08001/11001 (Microsoft), 01000/20013 (FreeTDS)
//   driver missing     IM002, IM003 (the driver manager), unixODBC's "Can't open lib"
//   time-out           HYT00, HYT01; FreeTDS 20003
//   connection lost    08S01, 08007, 08003; FreeTDS 20004, 20006, 20017, 20020
// `fallback` is the cause when no record tells.
FailureCause failureCauseOf(const QVector<OdbcDiagnostic>& records, FailureCause fallback);

// The cause of one of the program's own error numbers (core/ProgramError.h).
FailureCause failureCauseOfNumber(long number);

// Whether the cause is one of the network's (the connection broke off, no
// answer came, no server answered): what the program may try again.
bool isNetworkCause(FailureCause cause);
