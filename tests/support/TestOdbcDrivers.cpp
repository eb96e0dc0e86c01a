#include "support/TestOdbcDrivers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

TestOdbcDrivers::TestOdbcDrivers()
{
    if (!m_dir.isValid())
        throw std::runtime_error("TestOdbcDrivers: cannot create a temporary directory");
    QFile ini(m_dir.filePath(QStringLiteral("odbcinst.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        throw std::runtime_error("TestOdbcDrivers: cannot write odbcinst.ini");
    ini.write(QStringLiteral("[ODBC]\nTrace=Yes\nTraceFile=%1\n\n"
                             "[FreeTDS]\nDriver=libtdsodbc.so\n\n"
                             "[SQLite3]\nDriver=libsqlite3odbc.so\n\n"
                             "[MSSQL]\nDescription=FreeTDS under another name\nDriver=libtdsodbc.so\n\n"
                             "[ODBC Driver 18 for SQL Server]\nDescription=the tests' double of it\nDriver=%2\n")
                  .arg(tracePath(), QStringLiteral(EXCISE_ODBC_DOUBLE))
                  .toUtf8());
    ini.close();
    qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
}

QString TestOdbcDrivers::tracePath() const { return m_dir.filePath(QStringLiteral("trace.log")); }

QStringList TestOdbcDrivers::connectionStrings() const
{
    QFile trace(tracePath());
    if (!trace.open(QIODevice::ReadOnly))
        return {};
    trace.seek(m_traceStart);
    const QString text = QString::fromUtf8(trace.readAll());
    // An entry of SQLDriverConnect(W): "Str In = [<string>][length = ...]".
    static const QRegularExpression strIn(QStringLiteral("SQLDriverConnectW?\\.c\\]\\[\\d+\\]\\s*Entry:[^\\n]*\\n"
                                                         "(?:[^\\n]*\\n)*?\\s*Str In = \\[(.*)\\]\\[length"));
    QStringList out;
    for (auto it = strIn.globalMatch(text); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

void TestOdbcDrivers::forgetConnections() { m_traceStart = QFileInfo(tracePath()).size(); }
