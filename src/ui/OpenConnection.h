#pragma once
// modBase's OpenConnection: connects the session (connectSession, in
// startup/SessionConnection.h) and, when that fails, tells the user and
// ends the program.

// Makes a fresh connection in place of the session's previous one. On any
// failure it shows "Server Connection Request Failed!!!", with the cause as
// its second line where the program knows it, and ends the program.
void OpenConnection();
