// smoke RESULT_FILE [--quit-after MS]
//
// Opens a window whose combo box is filled from a QSQLITE in-memory database, with an icon from
// the resource file, and a message box over it. Writes one line per check to RESULT_FILE and
// "RESULT ok" (or "RESULT failed") last; with --quit-after the program ends itself after MS ms.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <sqlite3.h>

namespace {

// An SQL function the program installs on Qt's own connection handle: it only works when the
// driver plugin and the program use the same sqlite3.dll.
void doubled(sqlite3_context* context, int, sqlite3_value** argv)
{
    sqlite3_result_int(context, 2 * sqlite3_value_int(argv[0]));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        return 2;
    }
    QFile resultFile(args.at(1));
    if (!resultFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return 2;
    }
    QTextStream out(&resultFile);
    bool allOk = true;
    auto check = [&](const QString& name, bool ok, const QString& detail) {
        out << (ok ? "ok   " : "FAIL ") << name << ": " << detail << "\n";
        out.flush();
        allOk = allOk && ok;
    };

    check("drivers", QSqlDatabase::drivers().contains("QSQLITE") && QSqlDatabase::drivers().contains("QODBC"),
          QSqlDatabase::drivers().join(' '));
    // Only a driver whose plugin (and odbc32.dll) loaded makes a valid database object.
    const QSqlDatabase odbc = QSqlDatabase::addDatabase("QODBC", "odbc");
    check("odbc driver loads", odbc.isValid(), odbc.isValid() ? "loaded" : odbc.lastError().text());

    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(":memory:");
    check("sqlite opens", db.open(), db.lastError().text());

    // The driver hands out its connection as a QVariant of type "sqlite3*".
    const QVariant handleVariant = db.driver()->handle();
    sqlite3* handle = qstrcmp(handleVariant.typeName(), "sqlite3*") == 0
                          ? *static_cast<sqlite3* const*>(handleVariant.constData())
                          : nullptr;
    const int rc = handle ? sqlite3_create_function_v2(handle, "doubled", 1, SQLITE_UTF8, nullptr, &doubled, nullptr,
                                                       nullptr, nullptr)
                          : SQLITE_ERROR;
    check("function on Qt's handle", rc == SQLITE_OK, QString::number(rc));

    QSqlQuery query(db);
    query.setForwardOnly(true);
    QStringList items;
    const bool queried = query.exec("SELECT sqlite_version(), doubled(21)") && query.next();
    check("shared SQLite",
          queried && query.value(0).toString() == QString::fromLatin1(sqlite3_libversion())
              && query.value(1).toInt() == 42,
          queried ? query.value(0).toString() + " / " + sqlite3_libversion()
                        + ", doubled(21) = " + query.value(1).toString()
                  : query.lastError().text());
    if (query.exec("WITH g(name) AS (VALUES ('GOLD'), ('DIAMOND'), ('SILVER')) SELECT name FROM g")) {
        while (query.next()) {
            items << query.value(0).toString();
        }
    }
    check("combo rows", items.size() == 3, items.join(','));

    const QIcon icon(":/smoke.ico");
    check("ico from resource", !icon.isNull() && !icon.pixmap(32, 32).isNull(),
          QString::number(icon.availableSizes().size()) + " size(s)");
    check("style", app.style()->name() == "windowsvista", app.style()->name());

    QWidget window;
    window.setWindowTitle("Qt for Windows smoke test");
    window.setWindowIcon(icon);
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox(&window);
    combo->addItems(items);
    layout->addWidget(combo);
    window.resize(360, 120);
    window.move(40, 40);
    window.show();

    out << "RESULT " << (allOk ? "ok" : "failed") << "\n";
    out.flush();

    const int quitIndex = args.indexOf("--quit-after");
    if (quitIndex > 0 && quitIndex + 1 < args.size()) {
        QTimer::singleShot(args.at(quitIndex + 1).toInt(), &app, [] { QApplication::exit(0); });
    }
    QMessageBox box(QMessageBox::Information, "Smoke test", allOk ? "All checks passed." : "A check failed.",
                    QMessageBox::Ok, &window);
    box.setIconPixmap(icon.pixmap(32, 32));
    box.open();
    return app.exec() == 0 && allOk ? 0 : 1;
}
