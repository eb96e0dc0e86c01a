#pragma once
// The procedure behind Save: it switches excise handling on in the host
// database for the chosen primary group. The window asks the questions
// before it (saveConfirmations, excise/SaveConfirmations.h); nothing here
// shows anything.
#include "core/Connection.h"
#include "excise/SaveRehearsal.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The group a Save is for: the primary group's text as the window shows
// it, leading and trailing spaces removed (spaces only, as the group list
// shows names; other white space is part of the name).
QString saveGroupName(const QString& primaryGroupText);

// What came of a Save that raised no error.
struct SaveResult {
    enum class Outcome {
        Applied, // written and committed
        NoGroup, // the name is no group: refused before the first write, nothing written
        Changed, // what it would write is not what Details showed: rolled back, nothing written
    };
    Outcome outcome = Outcome::Applied;
    // NoGroup: the message (noGroupMessage) and, where a group's name
    // differs from the name only by blanks, what to do about it.
    QString message;
    QString detail;
    // Changed: what the Save would write now, to be shown and asked again.
    std::optional<SaveRehearsal> now;
};

// Opens a new connection to the Save's database in place of the one the
// Save ran on, which it releases first (its session on the server ends
// with it), and returns it. Throws when no connection can be made.
using SaveReconnect = std::function<Connection&()>;

// Everything a Save writes for the group `groupName` (writeExcise), in one
// transaction on `db`: committed, or on any error rolled back and the error
// passed on, so that nothing of the run stays in the database. The group is
// looked up first, on its own: a name that is no group is refused there.
// `shown`: what the second question's Details showed, when the user looked
// at them; the Save then works out what it is about to commit the same way
// (inside its own transaction) and commits only when that is what was
// shown. Without `shown` (or when Details could not read the database) the
// Save runs as it always has.
// The commit's own answer decides: what the connection does after it cannot
// turn a committed Save into a failure. When that answer is lost on the
// network, the error says what a new connection (`reconnect`) found
// (excise/SaveOutcome.h): applied, not applied, or, when no connection
// could tell, not known and where to look.
SaveResult ApplyExcise(Connection& db, const QString& groupName, const SaveRehearsal* shown = nullptr,
                       const SaveReconnect& reconnect = {});

// Everything a Save writes for the group `groupName`, from the first flag
// to the last sub-report list, statement by statement on `db`. The caller
// holds the transaction around it. A name that has become no group by its
// first lookup throws NoSuchGroup, before anything but the first flag
// (which the caller rolls back). Returns what tells this run apart.
SaveMark writeExcise(Connection& db, const QString& groupName);

struct NoSuchGroup : std::exception {
    const char* what() const noexcept override { return "no group of that name"; }
};

// The GroupID of the group whose Name equals `name` (passed as a query
// parameter); 0 when no group has that name. A GroupID that is no whole
// number is 13 "Type mismatch", one outside 64 bits 6 "Overflow".
qint64 LookupGroupID(Connection& db, const QString& name);
