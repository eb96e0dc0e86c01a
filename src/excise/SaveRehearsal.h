#pragma once
// What a Save would write now, worked out by running it and rolling it
// back: the details of the second Save confirmation. Nothing of the run
// stays in the database.
#include "core/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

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
    // What the run changed, table by table (tableChanges, for each table
    // that Save writes); empty after a failure.
    QStringList summary;
    // The report the Save would show for its failure ("Run-time error ...");
    // empty when it went through.
    QString error;
    // Whether that failure passes (another workstation's Save, a time limit,
    // a lost connection: isPassingCause), so that the Save itself would keep
    // the window for another try rather than end the program.
    bool errorPasses = false;
};
SaveRehearsal rehearseSave(Connection& db, const QString& groupName);

// The second confirmation's details: with the box ticked, a summary of what
// the rehearsed Save changed (for each table the rows added with their
// identifiers and names, the rows changed and how), or the error it would
// report, then its statements in order; with the box unticked, that Save
// writes nothing.
QString saveDetailsText(Connection& db, const QString& groupName, bool ticked);
