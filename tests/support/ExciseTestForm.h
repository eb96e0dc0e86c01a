#pragma once
// Support for the tests of the Save procedure and its catalogues: a stand-in
// for the Excise Applicable window as the procedure sees it, the session on
// a fixture database with every statement recorded, and plain-text views of
// table rows for comparing database states.
#include "excise/ApplyExcise.h"
#include "support/HostFixture.h"
#include "platform/RecordingConnection.h"
#include "startup/modBase.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>

class ExciseTestForm : public ExciseForm {
public:
    ExciseTestForm(QString groupText, int exciseApplicable)
        : groupText(std::move(groupText)), exciseApplicable(exciseApplicable) {}

    QString primaryGroupText() const override { return groupText; }
    int exciseApplicableValue() const override { return exciseApplicable; }
    void cmdCancel_Click() override
    {
        ++resets;
        if (onReset)
            onReset();
    }

    QString groupText;
    int exciseApplicable;
    int resets = 0;
    // Runs inside each reset, to look at what has happened by then.
    std::function<void()> onReset;
};

// Points the session at the fixture database `name` (embedded backend) and
// wraps its connection in a recorder, which is returned.
inline RecordingConnection& ConnectRecorded(HostFixture& host, const QString& name)
{
    host.writeSettings();
    host.writeCredentials(host.serverDir(), QStringLiteral("demo-not-used-by-sqlite"));
    session().DatabaseName = name;
    OpenConnection();
    auto recorder = std::make_unique<RecordingConnection>(std::move(session().SharedConnection));
    RecordingConnection& r = *recorder;
    session().SharedConnection = std::move(recorder);
    return r;
}

// Each row of `sql` as its values joined by '|', NULL shown as <NULL>.
inline QStringList Rows(Connection& db, const QString& sql)
{
    QStringList out;
    for (const auto& row : db.query(sql).rows) {
        QStringList values;
        for (const QVariant& v : row)
            values << (v.isNull() ? QStringLiteral("<NULL>")
                       : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate)
                                                             : v.toString());
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

// Every row of every table of database `name`, read over a connection of its
// own (so only what is committed counts), table by table, rows sorted.
inline QStringList DumpAllTables(const HostFixture& host, const QString& name)
{
    auto db = host.open(name);
    QStringList out;
    for (const QString& table :
         Rows(*db, QStringLiteral("Select name From sqlite_master Where type = 'table' Order By name"))) {
        QStringList rows = Rows(*db, QStringLiteral("Select * From \"%1\"").arg(table));
        rows.sort();
        out << QStringLiteral("== %1").arg(table);
        out << rows;
    }
    return out;
}
