#pragma once
// How long the program waits for the server, so that no connection attempt
// and no statement waits forever (settings database/login_timeout and
// database/statement_timeout, core/Settings.h). The defaults are what
// users of the host's own programs know from its data-access layer: 15
// seconds to connect, 30 seconds a command.
struct TimeLimits {
    static constexpr int kDefaultLoginSeconds = 15;
    static constexpr int kDefaultStatementSeconds = 30;
    // The shortest statement time limit: the Save's lock wait below must
    // be a whole second, and end well before the statement that waits for
    // it (kLockMarginSeconds).
    static constexpr int kLockMarginSeconds = 3;
    static constexpr int kShortestStatementSeconds = 1 + kLockMarginSeconds;

    // The login: reaching the server and being let in.
    int loginSeconds = kDefaultLoginSeconds;
    // Each statement, and each request of the connection besides (commit,
    // roll-back, switching to and from manual commit).
    int statementSeconds = kDefaultStatementSeconds;

    // How long a Save waits for another workstation's Save on the same
    // database to end: two thirds of the statement limit (20 s of 30 s), and
    // at least kLockMarginSeconds less than it. Long enough for a Save over a
    // slow link (about 45 round trips one after the other: 9.6 s at 100 ms
    // each way) not to refuse the next workstation, and ended well before the
    // statement that waits for the lock, so that the lock's own refusal, not
    // a time-out, is what the user sees (the server's answer needs its time
    // to come back, and the driver's clock is coarse: a margin of one second
    // was seen to lose against a loaded test server).
    int saveLockSeconds() const
    {
        int seconds = statementSeconds * 2 / 3;
        if (seconds > statementSeconds - kLockMarginSeconds)
            seconds = statementSeconds - kLockMarginSeconds;
        return seconds < 1 ? 1 : seconds;
    }
    // Beside that margin, the statement that asks for the lock is given its
    // wait on top of the usual limit: however slow the server is to answer
    // the refusal, only a server or network that does not answer at all ends
    // it by time-out.
    int saveLockStatementSeconds() const { return statementSeconds + saveLockSeconds(); }
};
