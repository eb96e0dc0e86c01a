#pragma once
// The files of tests/data, which the shell scripts read as well: texts
// that C++ tests and scripts both expect, each written once there.
#include "core/Connection.h"

#include <QString>
#include <QStringList>

namespace TestData {

// The whole text of tests/data/<name>; a file that is not there is a
// programming error of the test (std::logic_error).
QString text(const QString& name);
// Its lines, without the last line's end.
QStringList lines(const QString& name);

// One section of tests/data/demo_save.txt: its query and the rows it gives.
struct Expectation {
    QString name;
    QString query;
    QStringList rows;
};
// The sections for the group ("gold" or "diamond") and those for both.
QList<Expectation> demoSave(const QString& group);

// Each row of `sql` as the sqlite3 shell prints it with -nullvalue NULL:
// values joined by '|', NULL as NULL.
QStringList shellRows(Connection& db, const QString& sql);

} // namespace TestData
