/*
 * Explains a failed Save by narrowing down from the exception's type to its cause, then its error
 * number, and for a value that could not be taken, the text of the last statement. That statement
 * is recognised by comparing its SQL with the constants below and is run once more to show the
 * value. The failing statement must therefore be last in the list, and the Save's transaction
 * still open.
 */
#include "excise/SaveFailureWords.h"

#include "core/FailureWords.h"
#include "core/ProgramError.h"
#include "excise/ValueText.h"

namespace {

// These texts must match what the Save sends, character for character. If one drifts apart,
// nothing fails: valueWords just falls back to its general sentence.
const QString kNextVoucherTypeID = QStringLiteral("Select isnull(max(VoucherTypeID),0) + 1 From VoucherTypeMaster");
const QString kNextSrNo = QStringLiteral("Select isnull(max(SrNo), 0) + 1 From VoucherPrintRelation");
const QString kVoucherTypeExists = QStringLiteral("Select count(*) From VoucherTypeMaster Where Name = '");
const QString kVoucherTypeID = QStringLiteral("Select VoucherTypeID From VoucherTypeMaster Where Name = '");
const QString kGroupID = QStringLiteral("Select GroupID From Groupmaster Where Name = ?");

// The catalogue name that closes a statement "... Where Name = '<name>'".
QString quotedName(const QString& sql)
{
    // For "... Where Name = 'Abc'" the part after the first quote is "Abc'", and dropping the
    // closing quote leaves "Abc". SQL without a quote gives an empty name.
    const qsizetype open = sql.indexOf(QLatin1Char('\''));
    return open < 0 ? QString() : sql.mid(open + 1).chopped(sql.endsWith(QLatin1Char('\'')) ? 1 : 0);
}

// The first value the statement reads, read once more; empty when it
// cannot be read.
QString valueRead(Connection& db, const SaveRehearsal::Statement& s)
{
    try {
        // Running inside the open transaction, the query still sees the rows the Save had added.
        // After the rollback it could give a different value.
        const ResultSet rs = db.query(s.sql, s.params);
        if (rs.isEmpty() || rs.rows.first().isEmpty())
            return QString();
        return valueText(rs.rows.first().first(), false);
    } catch (const std::exception&) {
        // A second failure must not replace the one being explained, so valueWords then says "a
        // value" instead.
        return QString();
    }
}

// The words for a value the program could not take (6 Overflow, 13 Type
// mismatch, 94 Invalid use of Null) from the statement that read it.
QString valueWords(Connection& db, const std::vector<SaveRehearsal::Statement>& statements, long number)
{
    // The list must not be empty here; saveFailureWords returns earlier when it is.
    const SaveRehearsal::Statement& last = statements.back();
    const QString value = valueRead(db, last);
    const QString shown = value.isEmpty() ? QStringLiteral("a value") : value;
    if (last.sql == kNextVoucherTypeID) {
        // The query for the next identifier does not name the voucher type, so the name comes from
        // the statement before it, if that was the test for the type's existence. The size check
        // keeps the index from going below zero.
        const QString name =
            statements.size() > 1 && statements[statements.size() - 2].sql.startsWith(kVoucherTypeExists)
                ? quotedName(statements[statements.size() - 2].sql)
                : QString();
        return QStringLiteral("The next VoucherTypeID would be %1 (the highest in VoucherTypeMaster, plus one), and "
                              "the host's voucher-type identifiers are 16-bit numbers, 32767 at most: there is no "
                              "identifier left for the voucher type \"%2\".")
            .arg(shown, name);
    }
    if (last.sql == kNextSrNo)
        return QStringLiteral("The next SrNo would be %1 (the highest in VoucherPrintRelation, plus one), and the "
                              "host's print-relation numbers are 16-bit numbers, 32767 at most: there is no number "
                              "left for the next print relation.")
            .arg(shown);
    if (last.sql.startsWith(kVoucherTypeID))
        return QStringLiteral("The voucher type \"%1\" has the VoucherTypeID %2, which is no 16-bit number (32767 at "
                              "most), as the print relations and the types that refer to it take it.")
            .arg(quotedName(last.sql), shown);
    if (last.sql == kGroupID)
        return number == 13
                   ? QStringLiteral("The group's GroupID, %1, is not a whole number.").arg(shown)
                   : QStringLiteral("The group's GroupID, %1, is too large for a whole number of 64 bits.").arg(shown);
    // The list's size is also the failing statement's number in the details, which count from 1.
    return QStringLiteral("Statement %1 read %2, which the program cannot take there.")
        .arg(statements.size())
        .arg(shown);
}

} // namespace

QString saveFailureWords(Connection& db, const std::vector<SaveRehearsal::Statement>& statements,
                         const std::exception& error)
{
    const auto* e = dynamic_cast<const ProgramError*>(&error);
    if (!e)
        return failureCauseWords(FailureCause::ProgramFault);
    // The list is empty when the transaction could not be started: the last recorded statement had
    // succeeded then and must not be blamed.
    if (statements.empty() || e->cause() == FailureCause::SaveLockBusy)
        return failureCauseWords(e->cause());
    switch (e->number()) {
    case 6:
    case 13:
    case 94:
        return valueWords(db, statements, e->number());
    default:
        break;
    }
    // Runs of whitespace are collapsed first. A text of 100 characters is then cut to 77 plus
    // three dots, 80 in all, while one of exactly 80 stays whole.
    QString sql = statements.back().sql.simplified();
    if (sql.size() > 80)
        sql = sql.left(77) + QStringLiteral("...");
    return QStringLiteral("Statement %1 (%2) failed; the error above is the database's own text. %3")
        .arg(statements.size())
        .arg(sql, failureCauseWords(e->cause()));
}
