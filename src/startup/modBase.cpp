#include "startup/modBase.h"

#include "platform/ConnectionFactory.h"
#include "platform/MessageBox.h"
#include "platform/ProgramEnd.h"
#include "platform/ProgramError.h"
#include "platform/SecretText.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>

namespace {

const QString kServerTimeQuery = QStringLiteral(
    "Select CAST(CAST(DATEPART(hh, GETDATE()) AS nvarchar) + ':' + CAST(DATEPART(mi, GETDATE()) AS nvarchar) "
    "+ ':' + CAST(DATEPART(ss, GETDATE()) AS nvarchar) AS DATETIME) Time");

[[noreturn]] void connectionFailed(const QString& detail)
{
    MessageBox::show(QStringLiteral("Server Connection Request Failed!!!"), session().AppTitle, MessageBox::Buttons::Ok,
                     MessageBox::Icon::Information, MessageBox::Answer::Ok, detail);
    ProgramEnd::now(1);
}

// The hourglass for the time a list is filled; restored however the fill ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

const QVariant& column(const ResultSet& rs, int row, int col)
{
    if (col < 0 || col >= rs.columns.size())
        throw ProgramError::itemNotFound();
    return rs.rows[row][col];
}

} // namespace

void OpenConnection()
{
    SessionState& s = session();
    ConnectionParams params;
    // The password is read from the component for each connection and held
    // only until the connection is open (or has failed): then the program's
    // copies are overwritten, the parameters' first, which shares the
    // session's, then the session's.
    struct PasswordCopies {
        ConnectionParams& params;
        SessionState& session;
        ~PasswordCopies()
        {
            wipeSecret(params.password);
            wipeSecret(session.DbPassword);
        }
    } copies{params, s};
    try {
        // A new component instance replaces (and so releases) the previous one.
        s.CredentialComponent = createCredentialProvider();
        s.ServerName = s.CredentialComponent->ServerName();
        s.DbPassword = s.CredentialComponent->pwd();
        s.DbUser = Settings::login();

        // The previous connection is released here, not closed first.
        s.SharedConnection.reset();

        params.backend = Settings::backend();
        params.server = s.ServerName;
        params.database = s.DatabaseName;
        params.login = s.DbUser;
        params.password = s.DbPassword;
        if (params.backend == Backend::SqlServer) {
            params.odbcDriver = Settings::odbcDriver();
            params.odbcOptions = Settings::odbcOptions();
        }
        s.SharedConnection = createConnection(params);
    } catch (const CredentialError& e) {
        connectionFailed(e.message());
    } catch (const SettingsError& e) {
        connectionFailed(e.message());
    } catch (const ConnectionRefused& e) {
        // Which rule the name breaks; the name itself is not repeated.
        connectionFailed(e.description());
    } catch (const ProgramError&) {
        // The server's own text is not shown.
        connectionFailed(QString());
    }
}

FieldValue GetFieldValue(const QString& query, const QVariantList& params)
{
    const ResultSet rs = currentConnection().query(query, params);
    if (rs.isEmpty() || rs.columns.isEmpty())
        return FieldValue::integer(0);
    const FieldValue v = FieldValue::fromDatabase(rs.rows.first().first());
    return v.isNull() ? FieldValue::integer(0) : v;
}

bool FillCombo(QComboBox* box, const QString& query, qint16 displayColumn, bool useItemData,
               qint32 itemDataColumn, bool addNaWhenEmpty)
{
    // A static snapshot: every row is read before the box is touched.
    const ResultSet rs = currentConnection().query(query);
    bool loaded = false;

    WaitCursor hourglass;
    {
        // The box's own selection signals while it is filled are not the
        // program's selection: they stay blocked until item 0 is chosen below.
        const QSignalBlocker blocker(box);
        box->clear();
        if (rs.rowCount() != 0) {
            for (int r = 0; r < rs.rowCount(); ++r) {
                const QString text = FieldValue::fromDatabase(column(rs, r, displayColumn)).toText();
                box->addItem(text);
                if (useItemData)
                    box->setItemData(box->count() - 1,
                                     FieldValue::fromDatabase(column(rs, r, itemDataColumn)).toInt32());
            }
            loaded = true;
        } else if (addNaWhenEmpty) {
            box->addItem(QStringLiteral("NA"));
            if (useItemData)
                box->setItemData(0, 0);
        }
        box->setCurrentIndex(-1);
    }

    if (box->count() > 0) {
        if (box->isEditable())
            box->setEditText(box->itemText(0));
        box->setCurrentIndex(0); // runs the selection handler for item 0
    }
    return loaded;
}

FieldValue serverTimeValue()
{
    const ResultSet rs = currentConnection().query(kServerTimeQuery);
    if (rs.isEmpty())
        return FieldValue::text(QString());
    return FieldValue::fromDatabase(rs.rows.first().first());
}

QString GetServerTime() { return serverTimeValue().toText(); }

void executeStatement(const QString& statement) { currentConnection().execute(statement); }

QString loginCaption()
{
    const SessionState& s = session();
    return s.ServerName + QStringLiteral("-") + s.DatabaseName + QStringLiteral(" : Version ")
           + QString::number(EXCISE_VERSION_MAJOR) + QStringLiteral(".") + QString::number(EXCISE_VERSION_MINOR)
           + QStringLiteral(".") + QString::number(EXCISE_VERSION_REVISION);
}
