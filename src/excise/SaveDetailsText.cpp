/*
 * Turns a SaveRehearsal into the text a user reads before confirming a Save. The outcome is
 * switched on twice: first for the verdict at the top, then for the body below the header and the
 * group line, with the recorded statements last. Everything is gathered as lines and joined with
 * newlines at the end, so an empty string becomes a blank line. Apart from the overload that takes
 * a Connection, which runs the rehearsal itself, the functions only read the rehearsal and the
 * session and never touch the database.
 */
#include "excise/SaveDetailsText.h"

#include "excise/GroupRefusal.h"
#include "excise/ValueText.h"
#include "hostaccess/modBase.h"
#include "hostaccess/SessionState.h"

#include "core/ProgramTitle.h"

namespace {

// These two GroupIDs only choose the wording in groupLine and change nothing that Save writes. The
// sentence there for other groups spells out 2 and 4 as plain text, so it has to be changed along
// with them.
constexpr qint64 kGoldGroup = 2;
constexpr qint64 kDiamondGroup = 4;

// Where, by whom, with what and when: the lines a reader of a copied text
// needs to know which Save it was about.
QStringList header(const SaveRehearsal& r)
{
    const SessionState& s = session();
    // Without a login name its trailing blank goes too, so the line then starts at "(UserID".
    // hostUserLogin gives an empty name when its read fails, and the details are still shown.
    const QString user = (r.userLogin.isEmpty() ? QString() : r.userLogin + QStringLiteral(" "))
                         + QStringLiteral("(UserID %1); database login %2").arg(s.UserId).arg(s.DbUser);
    // The time is taken when the rehearsal starts, before its first read, not when this text is
    // built.
    return {
        QStringLiteral("Server:    ") + s.ServerName,
        QStringLiteral("Database:  ") + s.DatabaseName,
        QStringLiteral("User:      ") + user,
        QStringLiteral("Program:   %1 %2").arg(kProgramTitle, programVersion()),
        QStringLiteral("Dry run:   %1, by this computer's clock")
            .arg(r.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
    };
}

// The group the name resolves to, as Save looks it up, and what that means.
QString groupLine(const SaveRehearsal& r)
{
    const QString name = QLatin1Char('"') + r.groupName + QLatin1Char('"');
    QString meaning;
    if (r.groupId == 0)
        return QStringLiteral("Group:     %1 matches no group: no row of Groupmaster has that name (GroupID 0).")
            .arg(name);
    if (r.groupId == kGoldGroup)
        meaning = QStringLiteral("the gold group: Save adds its excise voucher types and print relations");
    else if (r.groupId == kDiamondGroup)
        meaning = QStringLiteral("the diamond group: Save adds its excise voucher types and print relations");
    else
        meaning = QStringLiteral("neither the gold (2) nor the diamond group (4): Save adds no voucher types or "
                                 "print relations for it");
    return QStringLiteral("Group:     %1 is GroupID %2, %3.").arg(name).arg(r.groupId).arg(meaning);
}

QString statementText(const SaveRehearsal::Statement& s)
{
    if (s.params.isEmpty())
        return s.sql;
    QStringList values;
    for (const QVariant& p : s.params)
        values << valueText(p);
    // The values follow in the order of their markers: two parameters a and b end the line with
    // "(? = a, b)". The parts are concatenated rather than passed through arg(), so a percent sign
    // in the SQL stays as it is.
    return s.sql + QStringLiteral("   (? = ") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QStringList statementLines(const SaveRehearsal& r)
{
    const qsizetype n = qsizetype(r.statements.size());
    QString head;
    // The switch has no default. An outcome added without a case here would leave the heading
    // empty, with no place for the count.
    switch (r.outcome) {
    case SaveRehearsal::Outcome::Writes:
        head = QStringLiteral("Statements, in the order Save sends them (%1): the group's lookup, then the others "
                              "inside one transaction:");
        break;
    case SaveRehearsal::Outcome::Fails:
        head = QStringLiteral("Statements, in the order Save sends them, up to the one that fails (%1):");
        break;
    case SaveRehearsal::Outcome::NoGroup:
        head = QStringLiteral("Statements Save sends (%1):");
        break;
    // The failed read may have come before writeExcise ran or after it, so the list holds either
    // the group's lookup alone or all that the Save sent.
    case SaveRehearsal::Outcome::Unread:
        head = QStringLiteral("Statements of the Save that the dry run had sent by then (%1):");
        break;
    }
    QStringList lines{head.arg(n)};
    // Numbers are padded to the width of the largest: with 12 statements the width is 2, and " 1."
    // lines up with "12.".
    const int width = int(QString::number(n).size());
    // The statement is put in by the last arg(), so a "%1" inside its own SQL or values is not
    // taken for a placeholder.
    for (qsizetype i = 0; i < n; ++i)
        lines << QStringLiteral("%1. %2").arg(i + 1, width).arg(statementText(r.statements[size_t(i)]));
    return lines;
}

} // namespace

QString saveDetailsText(const SaveRehearsal& r)
{
    const QString database = session().DatabaseName;
    QStringList lines;
    switch (r.outcome) {
    case SaveRehearsal::Outcome::Writes:
        lines << QStringLiteral("What Save would write now, worked out by a dry run: the Save was run in full "
                                "inside a transaction and rolled back, so nothing of it stays.");
        break;
    case SaveRehearsal::Outcome::Fails:
        lines << QStringLiteral("Save would fail now, found by a dry run: the Save was run inside a transaction and "
                                "rolled back, so nothing of it stays.");
        break;
    case SaveRehearsal::Outcome::NoGroup:
        lines << QStringLiteral("Save would write nothing now: the name matches no group.");
        break;
    case SaveRehearsal::Outcome::Unread:
        lines << QStringLiteral("What Save would write could not be worked out: the dry run could not read the "
                                "database.");
        break;
    }
    // header() returns a list, whose lines are appended one by one.
    lines << QString() << header(r) << QString() << groupLine(r) << QString();

    switch (r.outcome) {
    case SaveRehearsal::Outcome::Writes:
        lines << r.summary;
        break;
    case SaveRehearsal::Outcome::Fails:
        // errorPasses is set only for a ProgramError whose cause is a passing one. Every other
        // exception gets the wording for an error that ends the program.
        lines << (r.errorPasses ? QStringLiteral("It would report this error and keep the window as it is, to try "
                                                 "Save again, and nothing of it would stay (it runs in one "
                                                 "transaction, rolled back on an error):")
                                : QStringLiteral("It would report this error and end the program, and nothing of it "
                                                 "would stay (it runs in one transaction, rolled back on an error):"))
              << QString() << r.error << QString() << QStringLiteral("Why: ") + r.why;
        break;
    case SaveRehearsal::Outcome::NoGroup: {
        // Both values go in with one arg() call, so a "%2" typed as part of the group name is
        // shown literally and not replaced by the database name.
        lines << QStringLiteral("Warning: no primary group is named \"%1\" in the database %2, so Save would refuse "
                                "it before its first change and write nothing: no flags, no voucher types, no track "
                                "row. Choose a group from the list.")
                     .arg(r.groupName, database);
        // The hint is optional, since rehearseSave swallows a failure to read the similar names.
        // The blank line is added only together with a hint.
        const QString hint = blanksHint(r.groupName, r.blankNames);
        if (!hint.isEmpty())
            lines << QString() << hint;
        break;
    }
    // Here why holds the name of what was being read, such as "the table MetalMaster", whereas
    // after a failed Save it holds the cause in words.
    case SaveRehearsal::Outcome::Unread:
        lines << QStringLiteral("The dry run could not read %1:").arg(r.why) << QString() << r.error << QString()
              << QStringLiteral("This is a failure of the dry run's own read, not of the Save: the Save reads no "
                                "whole table, so it may still go through, but what it would write cannot be shown. "
                                "Nothing has been written. Whoever looks after the server can let this login read "
                                "the table.");
        break;
    }
    if (!r.statements.empty())
        lines << QString() << statementLines(r);
    return lines.join(QLatin1Char('\n'));
}

// Makes no comparison itself: the caller has already found the difference and passes the newer
// rehearsal. The prefix ends in two newlines because it is joined on outside the list of lines.
QString changedDetailsText(const SaveRehearsal& now)
{
    return QStringLiteral("The database changed after the details were shown: Save would no longer write what they "
                          "showed, so it has written nothing. Here is what it would write now; Save asks again.\n\n")
           + saveDetailsText(now);
}

QString untickedDetailsText()
{
    return QStringLiteral("The box \"Excise Applicable\" is not ticked: Save writes nothing; it only puts the "
                          "window back into view mode.");
}

QString saveDetailsText(Connection& db, const QString& groupName, bool ticked)
{
    // Unticked, the function returns before using db, so no lock is taken and no transaction is
    // opened. Ticked, the rehearsal may do both, and it rolls back before the text is built.
    if (!ticked)
        return untickedDetailsText();
    return saveDetailsText(rehearseSave(db, groupName));
}
