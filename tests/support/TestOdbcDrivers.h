#pragma once
// The test's own registry of ODBC drivers for this process: an odbcinst.ini
// of its own, named through ODBCSYSINI and ODBCINSTINI, that registers
// Debian's FreeTDS and SQLite3 drivers under their usual names, FreeTDS
// once more as "MSSQL", and the tests' double of Microsoft's driver
// (tests/odbc_double) as "ODBC Driver 18 for SQL Server", and has unixODBC
// trace every call. The system's
// file is not touched. Made before the process's first ODBC call; the
// environment stays so for the rest of the process.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestOdbcDrivers {
public:
    TestOdbcDrivers();
    TestOdbcDrivers(const TestOdbcDrivers&) = delete;
    TestOdbcDrivers& operator=(const TestOdbcDrivers&) = delete;

    // The connection strings that reached the driver manager since the last
    // forgetConnections(), in order, as its trace shows them (unixODBC masks
    // part of a password).
    QStringList connectionStrings() const;
    void forgetConnections();

private:
    QString tracePath() const;

    QTemporaryDir m_dir;
    qint64 m_traceStart = 0;
};
