#include "startup/LoginCheck.h"

#include "core/ProgramError.h"
#include "core/Settings.h"
#include "hostaccess/modBase.h"
#include "startup/DecodePassword.h"

#include <optional>

namespace {

const QString kUserQuery = QStringLiteral("Select * From usermaster Where loginName = ?");
// The host gives usermaster no key this program may rely on (a UserId may
// stand on several rows, one per branch), so the matched row is addressed as
// a recordset's update addresses it: by the values read from it, in every
// column the lookup read, a NULL as Is Null. Date-time and floating-point
// columns are left out: a date-time is read back at a lower precision than
// the server keeps (datetime's 1/300 s; and through FreeTDS a datetime
// compares with the datetime2 parameter exactly), and a float's last digits
// may not survive the trip, so "=" could miss the very row that was read.
// Rows that differ only there are told apart by nothing else and get the
// error of rows alike in every value.
const QString kStampLastAccess = QStringLiteral("Update usermaster Set LastDateOfAccess = ? Where ");

// One column of one row of the user lookup, by name.
const QVariant& field(const ResultSet& rs, int row, const QString& name)
{
    const int col = rs.columnIndex(name);
    if (col < 0)
        throw ProgramError::itemNotFound();
    return rs.rows[row][col];
}

bool comparesByEquality(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::Double:
    case QMetaType::Float:
        return false;
    default:
        return true;
    }
}

// A column name as the statement names it: in brackets, a ']' doubled.
QString bracketed(const QString& column)
{
    QString name = column;
    return QLatin1Char('[') + name.replace(QLatin1Char(']'), QLatin1String("]]")) + QLatin1Char(']');
}

// Writes the bill date read at start-up (not the computer's clock) into
// LastDateOfAccess of the matched row, and nothing else: exactly one row
// must change. When no row or several rows answer to the values read (the
// row changed or vanished since, or rows alike in all of them), the
// change is undone and the save refused with the error the data-access
// layer gives for an update that cannot find its one row.
// The stamp is a transaction of its own, without the Save's lock: a login
// never waits for another workstation's Save.
void stampLastAccess(const ResultSet& rs, int row)
{
    QStringList conditions;
    QVariantList params{session().BillDate};
    for (int col = 0; col < rs.columns.size(); ++col) {
        const QVariant& value = rs.rows[row][col];
        if (value.isNull()) {
            conditions << bracketed(rs.columns[col]) + QStringLiteral(" Is Null");
        } else if (comparesByEquality(value)) {
            conditions << bracketed(rs.columns[col]) + QStringLiteral(" = ?");
            params << value;
        }
    }

    Connection& db = currentConnection();
    bool committing = false;
    db.beginTransaction(SaveLock::None);
    try {
        const int changed = db.executeWithParams(kStampLastAccess + conditions.join(QStringLiteral(" And ")), params);
        if (changed <= 0)
            throw ProgramError::rowNotLocatedForUpdate();
        if (changed > 1)
            throw ProgramError::tooManyRowsUpdated();
        committing = true;
        db.commit();
    } catch (ProgramError& e) {
        db.rollback();
        // Nothing stays of a stamp that failed before its commit; a commit
        // whose answer the network lost may have been carried out.
        e.setOutcome(WriteStep::LoginStamp,
                     isNetworkCause(e.cause()) && committing ? WriteOutcome::Unknown : WriteOutcome::NotChanged);
        throw;
    } catch (...) {
        db.rollback();
        throw;
    }
}

} // namespace

LoginResult verifyLogin(const QString& userName, const QString& password)
{
    LoginResult result;
    const ResultSet rs = currentConnection().query(kUserQuery, {userName});
    if (rs.isEmpty()) {
        result.outcome = LoginResult::Outcome::UnknownUser;
        return result;
    }

    int matched = -1;
    // The scrambling constant and the code page, read once.
    std::optional<int> key;
    std::optional<AnsiCodePage> codePage;
    for (int row = 0; row < rs.rowCount(); ++row) {
        const FieldValue stored = FieldValue::fromDatabase(field(rs, row, QStringLiteral("Password")));
        if (stored.isNull())
            throw ProgramError::invalidUseOfNull();
        if (!key) {
            key = Settings::passwordKey();
            codePage = systemCodePage();
        }
        if (DecodePassword(stored.toText(), *key, *codePage) == password) {
            matched = row;
            break;
        }
    }
    if (matched < 0) {
        result.outcome = LoginResult::Outcome::WrongPassword;
        return result;
    }

    result.userId = FieldValue::fromDatabase(field(rs, matched, QStringLiteral("UserId"))).toInt16();
    session().UserId = result.userId;
    stampLastAccess(rs, matched);
    result.outcome = LoginResult::Outcome::Accepted;
    return result;
}
