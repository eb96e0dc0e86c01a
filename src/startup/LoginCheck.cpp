#include "startup/LoginCheck.h"

#include "core/ProgramError.h"
#include "core/Settings.h"
#include "hostaccess/modBase.h"
#include "startup/DecodePassword.h"

#include <optional>

namespace {

const QString kUserQuery = QStringLiteral("Select * From usermaster Where loginName = ?");
// The host gives usermaster no key this program may rely on (a UserId may
// stand on several rows), so the matched row is addressed by the values read
// from it: its UserId, loginName and Password, a NULL among them as Is Null.
const QString kStampLastAccess = QStringLiteral("Update usermaster Set LastDateOfAccess = ? Where ");
const char* const kRowColumns[] = {"UserId", "loginName", "Password"};

// One column of one row of the user lookup, by name.
const QVariant& field(const ResultSet& rs, int row, const QString& name)
{
    const int col = rs.columnIndex(name);
    if (col < 0)
        throw ProgramError::itemNotFound();
    return rs.rows[row][col];
}

// Writes the bill date read at start-up (not the computer's clock) into
// LastDateOfAccess of the matched row, and nothing else: exactly one row
// must change. When no row or several rows answer to the values read (the
// row changed or vanished since, or rows alike in all three values), the
// change is undone and the save refused with the error the data-access
// layer gives for an update that cannot find its one row.
void stampLastAccess(const ResultSet& rs, int row)
{
    QStringList conditions;
    QVariantList params{session().BillDate};
    for (const char* name : kRowColumns) {
        const QString column = QLatin1String(name);
        const QVariant& value = field(rs, row, column);
        if (value.isNull()) {
            conditions << column + QStringLiteral(" Is Null");
        } else {
            conditions << column + QStringLiteral(" = ?");
            params << value;
        }
    }

    Connection& db = currentConnection();
    db.beginTransaction();
    try {
        const int changed = db.executeWithParams(kStampLastAccess + conditions.join(QStringLiteral(" And ")), params);
        if (changed <= 0)
            throw ProgramError::rowNotLocatedForUpdate();
        if (changed > 1)
            throw ProgramError::tooManyRowsUpdated();
        db.commit();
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
