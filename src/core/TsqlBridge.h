#pragma once
// Translates one T-SQL statement of this program into the SQLite dialect,
// just before it runs on an embedded (SQLite) connection. Nothing else in
// the program knows which backend it talks to. Text inside string literals
// and bracketed names is never changed.
#include <QString>

namespace TsqlBridge {

QString toSqlite(const QString& tsql);

} // namespace TsqlBridge
