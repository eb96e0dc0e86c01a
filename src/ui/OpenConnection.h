#pragma once
// modBase's OpenConnection: connects the session (connectSession, in
// startup/SessionConnection.h) and, when that fails, tells the user and
// ends the program; and the window's reconnection of a lost connection,
// which tells the user the same and goes on.

// Makes a fresh connection in place of the session's previous one, the
// hourglass up meanwhile. On any failure it shows "Server Connection
// Request Failed!!!", with the cause as its second line where the program
// knows it, and a Details button that shows what to do, the names tried
// and the driver's report (never the password); then it ends the program.
void OpenConnection();

// Where the session's connection is lost (sessionConnectionLost), makes a
// fresh one as OpenConnection does. Returns whether the session has a
// connection: on a failure it shows the same box (with its Details) and
// returns false; the program goes on, nothing having been changed.
bool ReopenLostConnection();

class Connection;

// Connects the session afresh in place of its previous connection (which
// is released first, and its server session with it), the hourglass up,
// and returns the new connection: for the program's own look at the
// database after a connection was lost. It shows nothing: a failure is
// logged and thrown (ConnectionFailed).
Connection& reopenConnection();
