#pragma once
// What the two Save confirmations show when the user asks for details: what
// was applied to the group before (the first), and what a Save would write
// now (the second). Neither leaves anything in the database.
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

// The titles of the two details boxes.
inline const QString kHistoryDetailsTitle = QStringLiteral("Applied before - Excise Applicable");
inline const QString kSaveDetailsTitle = QStringLiteral("What Save will write - Excise Applicable");

// A Save for the group `groupName` run for real by the very code that Save
// runs (writeExcise), every statement recorded, inside a transaction that
// is then rolled back.
struct SaveRehearsal {
    struct Statement {
        QString sql;
        QVariantList params;
    };
    // The statements the Save sent, in order; after a failure up to the one
    // that failed.
    std::vector<Statement> statements;
    // What the run changed, table by table (see saveDetailsText); empty
    // after a failure.
    QStringList summary;
    // The report the Save would show for its failure ("Run-time error ...");
    // empty when it went through.
    QString error;
};
SaveRehearsal rehearseSave(const QString& groupName);

// The second confirmation's details: with the box ticked, a summary of what
// the rehearsed Save changed (for each table the rows added with their
// identifiers and names, the rows changed and how), or the error it would
// report, then its statements in order; with the box unticked, that Save
// writes nothing.
QString saveDetailsText(const QString& groupName, bool ticked);

// The first confirmation's details: the group's rows of the track table
// (date, time, branch, the user's login name where usermaster has it),
// newest first, or "Excise has not been applied to this group before.".
// One read of the track table after the test for it that Save makes; a
// database without the track table says so.
QString applicationHistoryText(const QString& groupName);
