#pragma once
// The hourglass while the program waits for the database (connecting, a
// Save, a Save's dry run): set for as long as the object lives, and
// restored when it goes, however the wait ends (an error included).
//
// Before it waits, the program's windows are painted afresh: the question
// box just answered is gone from the screen, not left painted on the
// window below for as long as the database takes.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_shown;
};
