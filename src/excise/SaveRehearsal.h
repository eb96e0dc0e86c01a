#pragma once
// What a Save would write now, worked out by running it and rolling it
// back: the details of the second Save confirmation, and what a Save made
// after them holds itself to. Nothing of the run stays in the database.
#include "core/Connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

struct SaveMark; // excise/SaveOutcome.h

// A Save for the group `groupName` run for real by the very code that Save
// runs (ApplyExcise's group lookup, then writeExcise), every statement
// recorded, inside a transaction that is then rolled back; and the watched
// tables read before and after it inside that transaction.
struct SaveRehearsal {
    struct Statement {
        QString sql;
        QVariantList params;
    };
    enum class Outcome {
        Writes,  // the Save would go through: summary
        Fails,   // it would fail: error, why
        NoGroup, // the name is no group: the Save would refuse it and write nothing
        Unread,  // one of the dry run's own reads failed: what the Save would do is not known
    };
    Outcome outcome = Outcome::Writes;
    QString groupName;
    // The GroupID the name resolves to, as Save looks it up; 0 for none.
    qint64 groupId = 0;
    // When it ran, by this computer's clock.
    QDateTime at;
    // The host user's login name (usermaster), empty where none is found.
    QString userLogin;
    // The statements the Save sent, in order; after a failure up to the one
    // that failed.
    std::vector<Statement> statements;
    // What the run changed, table by table (tableChanges, for each table
    // that Save writes); empty unless it went through.
    QStringList summary;
    // The same without what differs from one Save to the next of the same
    // session by itself (the server's time of day in the track row): what
    // a Save compares with what Details showed.
    QStringList comparable;
    // Fails: the report the Save would show ("Run-time error ..."); Unread:
    // the report of the read that failed. Empty otherwise.
    QString error;
    // Fails: the cause in words; Unread: what was being read.
    QString why;
    // NoGroup: primary groups whose names differ from the name only by
    // blanks (groupsDifferingOnlyByBlanks).
    QStringList blankNames;

    // Fails: whether that failure passes (another workstation's Save, a
    // time limit, a lost connection: isPassingCause), so that the Save
    // itself would keep the window for another try rather than end the
    // program.
    bool errorPasses = false;

    // Whether a Save that found `now` writes what this showed: both went
    // through for the same group with the same changes.
    bool showsTheSameAs(const SaveRehearsal& now) const;
};
SaveRehearsal rehearseSave(Connection& db, const QString& groupName);

// The part of the dry run that a Save made after Details runs too, inside
// the caller's transaction on `db`: the watched tables read, writeExcise run
// with every statement recorded (appended to `into.statements`), the
// tables read again, and `into.summary` and `into.comparable` filled in.
// Errors pass on; `failedRead` then names what the run was reading when
// the failure was one of its own reads, and is empty when it was the
// Save's. Returns what tells the run apart (writeExcise).
SaveMark watchSave(Connection& db, const QString& groupName, SaveRehearsal& into, QString& failedRead);

// The host user's login name, for the details' header; empty where it
// cannot be read.
QString hostUserLogin(Connection& db);
