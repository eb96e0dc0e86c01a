#include "support/TestData.h"

#include <QFile>

#include <stdexcept>

// Resources of a static library are only linked in when something refers
// to them; Q_INIT_RESOURCE must be called outside any namespace.
static void initTestDataResources() { Q_INIT_RESOURCE(testdata); }

namespace TestData {

QString text(const QString& name)
{
    static const bool initialised = (initTestDataResources(), true);
    (void)initialised;
    QFile file(QStringLiteral(":/testdata/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::logic_error("no test data file " + name.toStdString());
    return QString::fromUtf8(file.readAll());
}

QStringList lines(const QString& name)
{
    QString all = text(name);
    if (all.endsWith(QLatin1Char('\n')))
        all.chop(1);
    return all.split(QLatin1Char('\n'));
}

QList<Expectation> demoSave(const QString& group)
{
    QList<Expectation> out;
    bool taken = false;
    for (const QString& line : lines(QStringLiteral("demo_save.txt"))) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2);
            const qsizetype colon = name.indexOf(QLatin1String(": "));
            taken = colon < 0 || name.left(colon) == group;
            if (taken)
                out.append({name, QString(), {}});
        } else if (taken && out.last().query.isEmpty()) {
            out.last().query = line;
        } else if (taken) {
            out.last().rows << line;
        }
    }
    return out;
}

QStringList shellRows(Connection& db, const QString& sql)
{
    QStringList out;
    for (const auto& row : db.query(sql).rows) {
        QStringList values;
        for (const QVariant& v : row)
            values << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace TestData
