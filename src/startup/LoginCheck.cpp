#include "startup/LoginCheck.h"

#include "platform/ProgramError.h"
#include "platform/Settings.h"
#include "startup/modBase.h"

#include <optional>

namespace {

const QString kUserQuery = QStringLiteral("Select * From usermaster Where loginName = ?");
// The matched row is addressed by its key, UserId.
const QString kStampLastAccess = QStringLiteral("Update usermaster Set LastDateOfAccess = ? Where UserId = ?");

// One column of one row of the user lookup, by name.
const QVariant& field(const ResultSet& rs, int row, const QString& name)
{
    const int col = rs.columnIndex(name);
    if (col < 0)
        throw ProgramError::itemNotFound();
    return rs.rows[row][col];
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
    std::optional<int> key; // the scrambling constant, read from the settings once
    for (int row = 0; row < rs.rowCount(); ++row) {
        const FieldValue stored = FieldValue::fromDatabase(field(rs, row, QStringLiteral("Password")));
        if (stored.isNull())
            throw ProgramError::invalidUseOfNull();
        if (!key)
            key = Settings::passwordKey();
        if (DecodePassword(stored.toText(), *key) == password) {
            matched = row;
            break;
        }
    }
    if (matched < 0) {
        result.outcome = LoginResult::Outcome::WrongPassword;
        return result;
    }

    const QVariant& userId = field(rs, matched, QStringLiteral("UserId"));
    result.userId = FieldValue::fromDatabase(userId).toInt16();
    session().UserId = result.userId;
    // Only this one column of the matched row changes: the bill date read at
    // start-up, not the computer's clock.
    currentConnection().executeWithParams(kStampLastAccess, {session().BillDate, userId});
    result.outcome = LoginResult::Outcome::Accepted;
    return result;
}
