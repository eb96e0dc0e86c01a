#pragma once
// What came of a Save whose commit went out and whose answer was lost (the
// connection cut, reset or silent at that moment): the server may have
// carried the commit out or not. The program does not guess: it reads,
// over a new connection, what that Save wrote that no other Save writes
// alike, and tells the user what it found.
#include "core/Connection.h"
#include "core/WriteOutcome.h"
#include "excise/TrackTable.h"

#include <QString>
#include <QVector>

#include <optional>

// What one Save wrote that tells it apart: its track row (the group, the
// branch, the user, the bill date and the server's time of day to the
// second), and the voucher types it added (each under an identifier it
// gave). A Save that wrote neither (the database has several objects named
// ExciseApplicableTrack, and the voucher types were there before) leaves
// nothing to tell it by.
struct SaveMark {
    struct VoucherType {
        qint16 id = 0;
        QString name;
    };
    std::optional<TrackRow> trackRow;
    QVector<VoucherType> voucherTypes;

    bool isEmpty() const { return !trackRow && voucherTypes.isEmpty(); }
};

// Reads on `fresh`, a new connection to the Save's database, whether the
// Save that wrote `mark` was committed. The lost Save's own session may
// still be open on the server with its transaction (a network that stalls
// keeps it open until the server gives up on it), and its commit could then
// still come: so it first takes the Save's lock, which that session holds
// until its transaction has ended and loses with the session. Then:
//  - the mark is in the database: Changed (what is committed stays);
//  - it is not, and the lock was granted: NotChanged (that Save can no
//    longer be carried out);
//  - it is not and the lock was not granted in time, or the reads failed:
//    Unknown.
// The result is marked commitAnswerLost, with where a person can look.
WriteResult learnSaveOutcome(Connection& fresh, const SaveMark& mark);

// The outcome when no new connection could be made: Unknown, with where a
// person can look.
WriteResult saveOutcomeNotLearnt(const SaveMark& mark);
