#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Table.h"
#include "filter/FieldsSetDialog.h"
#include "platform/Help.h"
#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

// The filter dialog behind "Filtern", driven through its real widgets on
// the main window.
class TestFilterDialog : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    QList<int> m_helpTopics;
    int m_beeps = 0;
    std::unique_ptr<TForm1> m_form;
    TForm1& form() { return *m_form; }
    TTable& receipts() { return *m_form->Table1; }
    TDBFilterDialog& dialog() { return *m_form->DBFilterDialog1; }

    void start()
    {
        struct Receipt {
            const char* name;
            const char* datum;
            const char* brutto;
        };
        for (const Receipt& r : {Receipt{"Adler", "5.1.21", "10"}, Receipt{"Meier", "10.2.21", "20"},
                                 Receipt{"Müller", "15.3.22", "30"}, Receipt{"Zorn", "20.1.21", "40"},
                                 Receipt{"Mahler", "", "50"}})
            TestSupport::addReceipts({QString::fromUtf8(r.name)}, [&r](TTable& t) {
                if (*r.datum)
                    t.fieldByName("Datum")->setAsString(QString::fromLatin1(r.datum));
                t.fieldByName("Brutto")->setAsString(QString::fromLatin1(r.brutto));
            });
        m_form = TestSupport::startMainWindow();
    }

    QStringList listed()
    {
        QStringList out;
        QAbstractItemModel* m = form().ListGrid1->model();
        for (int row = 0; row < m->rowCount(); ++row)
            out << m->index(row, 1).data().toString();
        return out;
    }

    TFieldRecordEdit* edit(const char* field, int index)
    {
        return dialog().panel().edit(dialog().fields().find(QString::fromLatin1(field)), index);
    }

    // Runs the dialog as "Filtern" opens it; `inside` works in it while it
    // is shown and closes it.
    void run(const std::function<void(TfmFilter&)>& inside)
    {
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            auto* window = static_cast<TfmFilter*>(dialog().window());
            QVERIFY(window && window->isVisible());
            QApplication::setActiveWindow(window);
            QVERIFY(QTest::qWaitForWindowActive(window));
            ran = true;
            inside(*window);
            if (dialog().window() && dialog().window()->isVisible())
                dialog().window()->reject();
        });
        QTest::mouseClick(form().HoverButton6, Qt::LeftButton);
        QVERIFY(ran);
        QVERIFY(!dialog().window());
    }

    static void click(TfmFilter& w, const char* button)
    {
        QTest::mouseClick(w.findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }

    void type(const char* field, int index, const QString& text)
    {
        TFieldRecordEdit* e = edit(field, index);
        e->setFocus();
        e->selectAll();
        TestSupport::typeKeys(e, text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
        Help::setHandlerForTesting([this](int topic) { m_helpTopics << topic; });
        Dialogs::setBeepForTesting([this] { ++m_beeps; });
    }
    void init()
    {
        TestSupport::freshTables();
        m_boxes.reset();
        m_helpTopics.clear();
        m_beeps = 0;
    }
    void cleanup() { m_form.reset(); }

    void theWindowAsTheReceiptBookShowsIt()
    {
        start();
        run([this](TfmFilter& w) {
            QCOMPARE(w.windowTitle(), QStringLiteral("Filter"));
            QVERIFY(w.findChild<QPushButton*>("bbClear")->isVisible());
            QVERIFY(!w.findChild<QPushButton*>("bbSetup")->isVisible());
            QVERIFY(!w.findChild<QPushButton*>("bbNext")->isVisible());
            QVERIFY(w.cbFiltered()->isVisible());
            QVERIFY(w.cbFiltered()->isChecked());
            QCOMPARE(w.palette().color(QPalette::Window), QColor(214, 214, 214));
            // Rows: Datum and Brutto with "von" and "bis", nine text rows.
            const TFieldRecord* datum = dialog().fields().find("Datum");
            QCOMPARE(dialog().panel().withLabel(datum)->text(), QStringLiteral("von"));
            QCOMPARE(dialog().panel().onLabel(datum)->text(), QStringLiteral("bis"));
            QVERIFY(edit("Brutto", 1));
            QVERIFY(!edit("Name", 1));
            QCOMPARE(w.focusWidget(), edit("Datum", 0)); // the first row's field
            QCOMPARE(dialog().panel().captionLabel(dialog().fields().find("Stasse"))->text(),
                     QStringLiteral("Stasse"));
            click(w, "bbHelp");
            QCOMPARE(m_helpTopics, QList<int>({100}));
            // Centred on the screen.
            const QRect screen = w.screen()->availableGeometry();
            QVERIFY(std::abs(w.frameGeometry().center().x() - screen.center().x()) <= 1);
            click(w, "bbCancel");
        });
    }

    // A payer prefix and a date range narrow the list; "Abbruch" after
    // typing other values brings back the values and the list; "Alles
    // löschen" and "OK" show every receipt again.
    void narrowCancelAndClear()
    {
        start();
        run([this](TfmFilter& w) {
            type("Name", 0, "m");
            type("Datum", 0, "1.1.21");
            type("Datum", 1, "31.12.21");
            click(w, "bbOk");
        });
        QCOMPARE(listed(), QStringList({"Meier"}));
        QVERIFY(receipts().bof());

        run([this](TfmFilter& w) {
            QCOMPARE(edit("Name", 0)->text(), QStringLiteral("m"));
            QCOMPARE(edit("Datum", 1)->text(), QStringLiteral("31.12.21"));
            type("Name", 0, "z");
            type("Ort", 0, "Köln"); // had no value before
            click(w, "bbCancel");
        });
        QCOMPARE(listed(), QStringList({"Meier"}));
        QCOMPARE(dialog().fields().find("Name")->value(0).toString(), QStringLiteral("m"));
        QVERIFY(dialog().fields().find("Ort")->value(0).isNull());

        run([this](TfmFilter& w) {
            click(w, "bbClear");
            QCOMPARE(edit("Name", 0)->text(), QString()); // emptied at once
            click(w, "bbOk");
        });
        QCOMPARE(listed(), QStringList({"Adler", "Mahler", "Meier", "Müller", "Zorn"}));
    }

    // Leaving "von" with an empty "bis" makes the range that one day.
    void leavingFromFillsAnEmptyTo()
    {
        start();
        run([this](TfmFilter& w) {
            type("Datum", 0, "20.1.21");
            QTest::keyClick(edit("Datum", 0), Qt::Key_Tab);
            QCOMPARE(edit("Datum", 0)->text(), QStringLiteral("20.01.21"));
            QCOMPARE(edit("Datum", 1)->text(), QStringLiteral("20.01.21"));
            click(w, "bbOk");
        });
        QCOMPARE(listed(), QStringList({"Zorn"}));
    }

    void aLetterInTheAmountBeeps()
    {
        start();
        run([this](TfmFilter& w) {
            type("Brutto", 0, "2x0");
            QCOMPARE(edit("Brutto", 0)->text(), QStringLiteral("20"));
            QCOMPARE(m_beeps, 1);
            QTest::keyClick(edit("Brutto", 0), Qt::Key_Return); // Enter presses OK
            QVERIFY(!w.isVisible());
        });
        QCOMPARE(listed(), QStringList({"Meier"})); // 20 to 20
    }

    // A text that is no value, left in the field at "OK", is reported and
    // keeps the window open for the correction.
    void okWithAnInvalidDateKeepsTheWindow()
    {
        start();
        run([this](TfmFilter& w) {
            type("Datum", 0, "31.2.21");
            click(w, "bbOk");
            QVERIFY(w.isVisible());
            QCOMPARE(m_boxes.seen.size(), 1);
            QCOMPARE(m_boxes.seen[0].text, QStringLiteral("'31.2.21' ist kein gültiges Datum."));
            QCOMPARE(w.focusWidget(), edit("Datum", 0));
            click(w, "bbCancel");
        });
        QCOMPARE(listed().size(), 5);
    }

    // "Filtern" off shows everything and keeps the values, which count again
    // once it is on.
    void theFilterSwitch()
    {
        start();
        run([this](TfmFilter& w) {
            type("Name", 0, "m");
            click(w, "bbOk");
        });
        QCOMPARE(listed(), QStringList({"Mahler", "Meier", "Müller"}));
        run([](TfmFilter& w) {
            w.cbFiltered()->setChecked(false);
            click(w, "bbOk");
        });
        QVERIFY(!receipts().filtered());
        QCOMPARE(listed().size(), 5);
        run([this](TfmFilter& w) {
            QCOMPARE(edit("Name", 0)->text(), QStringLiteral("m"));
            QVERIFY(!w.cbFiltered()->isChecked());
            w.cbFiltered()->setChecked(true);
            click(w, "bbOk");
        });
        QCOMPARE(listed(), QStringList({"Mahler", "Meier", "Müller"}));
    }

    // Nothing matches: the list is empty, and "+Neu", the search and the
    // print routes still do what they do.
    void anEmptyListStillWorks()
    {
        start();
        run([this](TfmFilter& w) {
            type("Name", 0, "Q");
            click(w, "bbOk");
        });
        QVERIFY(listed().isEmpty());
        QVERIFY(receipts().isEmpty());
        form().FlatEdit3->setText("M");
        QVERIFY(m_boxes.seen.isEmpty());
        form().HoverButton1Click();
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        TestSupport::typeKeys(form().FlatDataMemo1, "12");
        form().FlatDataEdit8->setFocus();
        TestSupport::typeKeys(form().FlatDataEdit8, "Quast");
        form().FlatDataEditDate1->setFocus();
        TestSupport::typeKeys(form().FlatDataEditDate1, "1.12.26");
        QTest::mouseClick(form().HoverButton3, Qt::LeftButton);
        QVERIFY(m_boxes.seen.isEmpty());
        QCOMPARE(listed(), QStringList({"Quast"})); // it matches the filter
        form().Drucken1Click();
        QVERIFY(m_boxes.seen.isEmpty());
    }

    // A list of conditions higher than the screen scrolls; the window grows
    // to the screen height less 50 and leaves 25 pixels above and below.
    void aLongListScrolls()
    {
        start();
        for (int i = 0; i < 40; ++i) {
            TFieldRecord* r = dialog().fields().add();
            r->setRecordKind(rkCalculated);
            r->setDataType(ftString);
            r->setDisplayLabel(QStringLiteral("Zusatz %1").arg(i));
        }
        run([](TfmFilter& w) {
            const QRect screen = w.screen()->availableGeometry();
            QCOMPARE(w.frameGeometry().height(), screen.height() - 50);
            QCOMPARE(w.frameGeometry().top(), screen.top() + 25);
            QVERIFY(w.findChild<TScrollingFieldsSet*>()->verticalScrollBar()->isVisible());
            click(w, "bbCancel");
        });
    }

    // Room too narrow for Zweck's 51 characters shrinks its field, never
    // below two characters.
    void narrowRoomShrinksTheFields()
    {
        start();
        TPanelFieldsSet& panel = dialog().panel();
        const int chars = QFontMetrics(panel.styleOptions().editFont).horizontalAdvance(QLatin1Char('A'));
        panel.largestWidth = 2000;
        panel.largestHeight = 2000;
        panel.layOut();
        QCOMPARE(edit("Zweck", 0)->width(), 51 * chars);
        panel.largestWidth = 300;
        panel.layOut();
        QVERIFY(edit("Zweck", 0)->width() < 51 * chars);
        QVERIFY(edit("Zweck", 0)->x() + edit("Zweck", 0)->width() < 300);
        panel.largestWidth = 20;
        panel.layOut();
        QCOMPARE(edit("Zweck", 0)->width(), 2 * chars);
    }

    // Narrowed and lowered by the user, the window keeps every row within
    // reach: the rows go within the width that is left beside the vertical
    // scroll bar (a horizontal bar, where one is still needed, brings the
    // vertical one with it), and a field reached by Tab comes into view,
    // down to the last one.
    void aNarrowedWindowReachesEveryRow()
    {
        start();
        run([this](TfmFilter& w) {
            w.resize(w.minimumWidth(), w.minimumHeight() + 40);
            QCoreApplication::processEvents();
            auto* box = w.findChild<TScrollingFieldsSet*>();
            QVERIFY(box->verticalScrollBar()->isVisible());
            if (box->horizontalScrollBar()->isVisible())
                QVERIFY(box->verticalScrollBar()->isVisible());
            else
                QVERIFY2(
                    box->widget()->width() <= box->viewport()->width(),
                    qPrintable(
                        QStringLiteral("%1 > %2").arg(box->widget()->width()).arg(box->viewport()->width())));
            QWidget* last = edit("Brutto", 1) ? edit("Brutto", 1) : edit("Brutto", 0);
            for (int i = 0; i < 30 && QApplication::focusWidget() != last; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                auto* field = qobject_cast<TFieldRecordEdit*>(QApplication::focusWidget());
                QVERIFY2(field, "the Tab key stopped outside the fields");
                const QRect shown(field->mapTo(box->viewport(), QPoint(0, 0)), field->size());
                QVERIFY2(shown.top() >= 0 && shown.bottom() <= box->viewport()->rect().bottom(),
                         qPrintable(field->objectName()));
            }
            QCOMPARE(QApplication::focusWidget(), last);
            click(w, "bbCancel");
        });
    }

    // The panels of the top bar stand from the left without gaps; the
    // scroll box is no stop of the Tab key.
    void topBarAndTabStops()
    {
        start();
        dialog().setOptions(soClear | soSetup | soHelp | soNext | soFilter);
        run([](TfmFilter& w) {
            QWidget* setup = w.findChild<QWidget*>(QStringLiteral("paSetup"));
            QWidget* filtered = w.findChild<QWidget*>(QStringLiteral("paFiltered"));
            QCOMPARE(filtered->x(), setup->x() + setup->width());
            click(w, "bbCancel");
        });
        dialog().setOptions(soClear | soHelp | soNext | soFilter);
        run([](TfmFilter& w) {
            QWidget* clear = w.findChild<QWidget*>(QStringLiteral("paClear"));
            QWidget* filtered = w.findChild<QWidget*>(QStringLiteral("paFiltered"));
            QCOMPARE(filtered->x(), clear->x() + clear->width());
            QVERIFY(filtered->geometry().right() < w.width());
            auto* box = w.findChild<TScrollingFieldsSet*>();
            QCOMPARE(box->focusPolicy(), Qt::NoFocus);
            QCOMPARE(box->viewport()->focusPolicy(), Qt::NoFocus);
            click(w, "bbCancel");
        });
    }

    // Without "von" and "bis" captions the ranges show no middle labels.
    void emptyCaptionsAndHiddenRows()
    {
        start();
        dialog().panel().model().setWithCaption(QString());
        dialog().panel().model().setOnCaption(QString());
        dialog().fields().find("Land")->setVisible(false);
        run([this](TfmFilter& w) {
            const TFieldRecord* datum = dialog().fields().find("Datum");
            QVERIFY(!dialog().panel().withLabel(datum));
            QVERIFY(!dialog().panel().onLabel(datum));
            QVERIFY(!edit("Land", 0));
            // The rows close up: Zweck follows Ort directly.
            QCOMPARE(edit("Zweck", 0)->y() - edit("Ort", 0)->y(), edit("Ort", 0)->y() - edit("PLZ", 0)->y());
            click(w, "bbCancel");
        });
    }
};

QTEST_MAIN(TestFilterDialog)
#include "tst_filterdialog.moc"
