#pragma once
// What an embedded host database needs beyond plain SQLite so that the
// program's T-SQL behaves as on SQL Server: the collation of text columns,
// the functions the bridge maps GETDATE, DATEPART and CAST(... AS DATETIME)
// to, and turning stored date-time values back into date-times.
#include <QDateTime>
#include <QVariant>

struct sqlite3;

namespace SqliteExtensions {

// Name of the collation that text columns of the embedded schema use:
// letter case and trailing blanks are ignored, as by SQL Server's default.
inline constexpr const char* kCollation = "TSQL";

// The moment GETDATE() gives on one connection: the clock as read at the
// first GETDATE() of a statement, and the same for the rest of that
// statement, as on SQL Server. The connection marks where each statement
// begins; the clock is read only by statements that ask for the time.
class StatementClock {
public:
    void nextStatement() { ++m_statement; }
    QDateTime now();

private:
    quint64 m_statement = 1;
    quint64 m_readFor = 0;
    QDateTime m_time;
};

// Registers the collation and the functions on a freshly opened connection.
// GETDATE() reads `statementClock`, which must outlive `db`; without one it
// reads the clock at each call.
void install(sqlite3* db, StatementClock* statementClock = nullptr);

// Turns a value read from SQLite back into what SQL Server would deliver.
// `declType` is the declared type of the result column (null for an
// expression). Date-time columns hold text or, through numeric affinity,
// integers such as 20241217; both come back as QDateTime. Values produced
// by the program's CAST(... AS DATETIME) translation also come back as
// QDateTime. Everything else is returned unchanged.
QVariant readBack(const QVariant& raw, const char* declType);

// Whether a column of that declared type holds date-times (readBack turns
// the values of any other declared type back unchanged).
bool isDateTimeType(const char* declType);

} // namespace SqliteExtensions
