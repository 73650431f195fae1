#pragma once

// What the tests of the main window share: the program's settings with a
// fixed day, empty tables under the alias, recorded message boxes, receipts
// added through the table engine, typing key by key.
#include "BookFolder.h"
#include "MessageBoxes.h"
#include "app/Application.h"
#include "app/Unit1.h"
#include "db/Alias.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "jobs/Job.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <functional>
#include <memory>

namespace TestSupport
{

inline void configureApplication()
{
    TApplication::configure(*qApp);
    Clock::setTodayForTesting([] { return QDate(2026, 12, 12); });
}

inline QString aliasFolder()
{
    return Alias::folder(QString::fromLatin1(Alias::ReceiptBook));
}

// The empty tables, as the set-up leaves them.
inline void freshTables()
{
    QDir(aliasFolder()).removeRecursively();
    makeBook(aliasFolder());
}

// Receipts stored directly, each with its name and what `fill` adds.
inline void addReceipts(const QStringList& names, const std::function<void(TTable&)>& fill = {})
{
    TTable t;
    t.setDatabaseName(QString::fromLatin1(Alias::ReceiptBook));
    t.setTableName("rendalix.db");
    t.open();
    for (const QString& n : names) {
        t.insert();
        t.fieldByName("Name")->setAsString(n);
        if (fill)
            fill(t);
        t.post();
    }
}

// A receipt as the program saves it: 119,00 € at 19 % for "Beratung" on
// 03.03.2026 (for addReceipts).
inline void fillAdviceReceipt(TTable& t)
{
    t.fieldByName("Euro")->setAsString("119");
    t.fieldByName("Cent")->setAsString("0");
    t.fieldByName("MwSt")->setAsString("19");
    t.fieldByName("Brutto")->setValue(119.0);
    t.fieldByName("Netto")->setValue(100.0);
    t.fieldByName("Mwst_Euro")->setValue(19.0);
    t.fieldByName("Worte")->setAsString("einhundertneunzehn");
    t.fieldByName("Zweck")->setAsString("Beratung");
    t.fieldByName("Datum")->setAsString("3.3.26");
}

// The main window as the program starts it, shown and active.
inline std::unique_ptr<TForm1> startMainWindow()
{
    auto form = std::make_unique<TForm1>();
    form->FormCreate();
    form->show();
    QApplication::setActiveWindow(form.get());
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("main window did not become active");
    return form;
}

// Types a text key by key, umlauts included, into the control as it is.
// Lets the event loop run until the long-running work a command started
// (an export, a report) has ended and told the window.
inline bool waitForJobs(int ms = 120000)
{
    const bool ended = QTest::qWaitFor([] { return !TBusy::instance().active(); }, ms);
    QCoreApplication::processEvents();
    return ended;
}

inline void typeKeys(QWidget* control, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &release);
    }
}

} // namespace TestSupport
