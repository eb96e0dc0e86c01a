#pragma once
// The login check without its dialog: the typed name looked up in the
// host's user table, the typed password compared with each row's
// unscrambled one, and the matched user recorded in the session and
// stamped with the bill date. The login dialog shows what comes of it.
#include <QString>
#include <QtGlobal>

struct LoginResult {
    enum class Outcome {
        Accepted,      // a row's password matched
        UnknownUser,   // no row has the typed login name
        WrongPassword, // rows have it, but no row's password matched
    };
    Outcome outcome = Outcome::UnknownUser;
    // The matched user's UserId; 0 unless accepted.
    qint16 userId = 0;
};

// Looks `userName` up exactly as typed (a parameter of the query, never in
// its text; whether case or trailing blanks count is the database's
// equality) and walks the rows in the order the database gives them. At the
// first row whose unscrambled Password equals `password` (a binary
// comparison: letter case counts) it sets session().UserId and writes
// session().BillDate into that row's LastDateOfAccess; otherwise nothing is
// written. Errors (ProgramError): a failing statement, a NULL Password met
// before the match, a matched UserId that is NULL or beyond 16 bits, a stamp
// that would change no row or several rows (the row is addressed by every
// value read from it but its date-times and floating-point numbers; undone,
// nothing written), an unreadable scrambling constant (SettingsError).
LoginResult verifyLogin(const QString& userName, const QString& password);
