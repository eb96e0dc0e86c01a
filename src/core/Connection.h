#pragma once
// The program's one view of a database connection. Statements are T-SQL
// text, sent as written; a backend may translate them just before they run
// (the embedded SQLite backend does), but callers never know which backend
// they talk to. Every failure is thrown as a ProgramError carrying the
// driver's native error number and text.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

// All rows of one result, read completely before the caller looks at them.
// Values are as the database delivers them: a null QVariant for NULL,
// QDateTime for date-time columns.
struct ResultSet {
    QStringList columns;
    QVector<QVector<QVariant>> rows;

    bool isEmpty() const { return rows.isEmpty(); }
    int rowCount() const { return rows.size(); }
    int columnIndex(const QString& name) const; // case-insensitive, -1 when absent
};

// Whether a transaction is kept apart from every other workstation's Save:
// a Save and its dry run take the Save's lock (on SQL Server an
// application lock of the database, held until the transaction ends; the
// embedded backend's write lock keeps every transaction apart anyway); a
// one-row write of its own, such as the login's stamp, does not wait for
// someone else's Save.
enum class SaveLock { Take, None };

class Connection {
public:
    virtual ~Connection() = default;

    // Runs a statement that returns no rows; any result is discarded.
    virtual void execute(const QString& sql) = 0;

    // Runs a query. `params` fill the statement's `?` placeholders in order;
    // text that a user typed reaches the database only this way.
    virtual ResultSet query(const QString& sql, const QVariantList& params = {}) = 0;

    // Runs a statement with parameters that returns no rows, and returns the
    // number of rows it changed (-1 where the driver cannot tell).
    virtual int executeWithParams(const QString& sql, const QVariantList& params) = 0;

    // Runs a query without parameters and hands its rows to `take` one at a
    // time, in order, as they are read, keeping none: a long result that the
    // caller converts row by row (the lists that FillCombo fills) is not
    // held twice over. `take` may keep the row it is given (move it). What
    // `take` throws ends the query there. By default the whole result is
    // read with query() first, so that every decorator sees a query; the
    // embedded backend reads row by row.
    using RowTaker = std::function<void(const QStringList& columns, QVector<QVariant>& row)>;
    virtual void forEachRow(const QString& sql, const RowTaker& take);

    // Runs a query without parameters and hands `take` the value of the
    // column `column` (from 0) of each row, in order, as it is read: a text
    // (not NULL) as `text`, which `take` may keep (move it), any other value
    // as `value` (the other is null). A column the result does not have is
    // ProgramError::itemNotFound at the first row; a result without rows
    // reads nothing. By default through forEachRow; the embedded backend
    // reads a text straight into the text handed on, without a row.
    using CellTaker = std::function<void(QString* text, QVariant* value)>;
    virtual void forEachInColumn(const QString& sql, int column, const CellTaker& take);
    // Hands one value to `take` as forEachInColumn does: a text (not NULL)
    // as `text`, any other value as `value`.
    static void takeCell(QVariant& value, const CellTaker& take);

    virtual void beginTransaction(SaveLock lock) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0; // never throws

    // Whether the connection is known to be lost (the network broke it off,
    // or the server ended the session): a fresh one is needed for anything
    // more.
    virtual bool lost() const { return false; }
};
