#include "support/StartUpAnswers.h"

#include "dialogs/frmLogin.h"
#include "dialogs/frmSelectFirm.h"
#include "hostaccess/SessionState.h"
#include "mainwindow/frmExciseApplicable.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

StartUpAnswers::StartUpAnswers(int intervalMs)
{
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* firm = qobject_cast<frmSelectFirm*>(modal)) {
            auto* box = firm->findChild<QComboBox*>(QStringLiteral("cmbFirm"));
            seen << QStringLiteral("firm:") + session().DatabaseName;
            if (!firmToPick.isEmpty())
                box->setCurrentIndex(box->findText(firmToPick));
            QTest::mouseClick(firm->findChild<QPushButton*>(QStringLiteral("cmdOk")), Qt::LeftButton);
        } else if (auto* login = qobject_cast<frmLogin*>(modal)) {
            seen << QStringLiteral("login:") + login->windowTitle();
            // The demo user and password (demo data only).
            login->findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(QStringLiteral("admin"));
            login->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("demo123"));
            QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("cmdOk")), Qt::LeftButton);
        }
    });
    m_timer.start();
}

frmExciseApplicable* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<frmExciseApplicable*>(w))
            return f;
    return nullptr;
}
