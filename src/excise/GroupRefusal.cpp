#include "excise/GroupRefusal.h"

#include "excise/ApplyExcise.h"

QString noGroupMessage(const QString& groupName, const QString& database)
{
    return QStringLiteral("No primary group is named \"%1\" in the database %2, so Save has changed nothing. Choose a "
                          "group from the list and Save again.")
        .arg(groupName, database);
}

QStringList groupsDifferingOnlyByBlanks(Connection& db, const QString& groupName)
{
    // The primary groups are few; reading their names and comparing here
    // keeps SQL Server's comparison (letter case aside) on every backend,
    // which an expression such as LTRIM(Name) would lose on the embedded one.
    const ResultSet rs = db.query(QStringLiteral("Select Name From Groupmaster where Enabled=1 and parentGroupID=1"));
    QStringList out;
    for (const QVector<QVariant>& row : rs.rows) {
        const QString name = row.value(0).toString();
        if (name != saveGroupName(name) && saveGroupName(name).compare(groupName, Qt::CaseInsensitive) == 0)
            out << name;
    }
    return out;
}

QString blanksHint(const QString& groupName, const QStringList& groups)
{
    if (groups.isEmpty())
        return QString();
    QStringList quoted;
    for (const QString& g : groups)
        quoted << QLatin1Char('"') + g + QLatin1Char('"');
    return QStringLiteral("The group %1 differs from \"%2\" only by blanks at the start or end of its name. Save "
                          "takes those blanks off the name it is given, so it cannot find that group: have the "
                          "blanks removed from the group's name in the host application, then choose it and Save "
                          "again.")
        .arg(quoted.join(QStringLiteral(", ")), groupName);
}
