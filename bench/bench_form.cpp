// Measures the main window on a generated receipt table (offscreen): one
// keystroke of the name search, one step of the record navigator, one saved
// receipt, a change of order picked in the sort selector and a copy, each
// with the list and the receipt area repainted; and the selector's rebuild.
#include "app/Application.h"
#include "app/DBActionBar.h"
#include "app/DBSortCombo.h"
#include "app/Unit1.h"
#include "controls/DataNavigator.h"
#include "controls/FlatDataEdit.h"
#include "db/Alias.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "filter/FieldsSetDialog.h"

#include "BenchBook.h"
#include "Timing.h"
#include <QDir>

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Handles pending events, delivers the posted ones, then handles events again, so that work queued
// by the first round's handlers, such as repaints, is done before a timer is read; every timed
// step below ends with it.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_form <receipt table>\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    // Declared before app, so the scratch folder outlives the application object and is removed
    // only after it is destroyed; useScratchHome runs before TApplication is built and
    // copyReceipts after it.
    QTemporaryDir home;
    BenchBook::useScratchHome(home);
    TApplication app(argc, argv);
    BenchBook::copyReceipts(source);

    // startMs spans building the form, FormCreate, show and the first settle.
    QElapsedTimer timer;
    timer.start();
    TForm1 form;
    form.FormCreate();
    form.show();
    settle();
    const double startMs = Timing::ms(timer);

    std::vector<double> search;
    // Each name is typed one character at a time, one sample per prefix: 2+3+2+6+2+2 = 17
    // keystrokes per round, 85 over the five rounds.
    const QString names[] = {"Mü", "Sch", "Kö", "Zimmer", "Ad", "We"};
    for (int round = 0; round < 5; ++round) {
        for (const QString& name : names) {
            // Clearing the edit and its settle stay outside the timed span, so only the keystrokes
            // are counted.
            form.FlatEdit3->clear();
            settle();
            for (int i = 1; i <= name.size(); ++i) {
                timer.restart();
                form.FlatEdit3->setText(name.left(i));
                settle();
                search.push_back(Timing::ms(timer));
            }
        }
    }

    std::vector<double> step;
    // The navigator starts from the first record, settled before the first of the 200 timed steps.
    form.Table1->first();
    settle();
    for (int i = 0; i < 200; ++i) {
        timer.restart();
        form.FlatDataNavigator1->btnClick(nbNext);
        settle();
        step.push_back(Timing::ms(timer));
    }

    std::vector<double> post;
    for (int i = 0; i < 50; ++i) {
        // The span runs from HoverButton1Click to the settle after HoverButton3Click, so filling
        // the four edits is counted too; the name differs each time, from Neumann 0 to Neumann 49.
        timer.restart();
        form.HoverButton1Click();
        form.FlatDataMemo1->setText("119");
        form.FlatDataEdit1->setText("50");
        form.FlatDataEdit15->setText("19");
        form.FlatDataEdit8->setText(QStringLiteral("Neumann %1").arg(i));
        form.HoverButton3Click();
        settle();
        post.push_back(Timing::ms(timer));
    }

    std::vector<double> order;
    for (int round = 0; round < 2; ++round) {
        for (const char* entry : {"Datum", "Brutto", "Nr", "Name"}) {
            timer.restart();
            // If an entry is missing, findText gives -1 and the combo is left with no current
            // item; change() is called once the index is set, and two rounds of four entries give
            // eight samples, whose maximum is printed beside the median.
            form.DBSortCombo1->setCurrentIndex(form.DBSortCombo1->findText(QString::fromLatin1(entry)));
            form.DBSortCombo1->change();
            settle();
            order.push_back(Timing::ms(timer));
        }
    }

    std::vector<double> copy;
    for (int i = 0; i < 30; ++i) {
        // Moving seven records on, and HoverButton4Click after the copy, stay outside the span;
        // only the copy button and its settle are timed.
        form.Table1->moveBy(7);
        settle();
        timer.restart();
        form.DBActionBar1->btnClick(sbCopy);
        settle();
        copy.push_back(Timing::ms(timer));
        form.HoverButton4Click();
        settle();
    }

    std::vector<double> rebuild;
    for (int i = 0; i < 50; ++i) {
        // No settle here, so only the synchronous rebuild is timed.
        timer.restart();
        form.DBSortCombo1->rebuild();
        rebuild.push_back(Timing::ms(timer));
    }

    // The filter: a payer-name prefix and an amount range, until the list
    // shows its first match; then the prefix alone.
    TFieldsList& conditions = form.DBFilterDialog1->fields();
    // The values are set between beginUpdate and endUpdate, and the timer restarts just before
    // endUpdate, so each sample starts there; Brutto's value 0 takes the lower bound and value 1
    // the upper.
    const auto filterOnce = [&](const QString& prefix, const QVariant& from, const QVariant& to) {
        conditions.beginUpdate();
        conditions.find(QStringLiteral("Name"))->setValue(0, prefix);
        conditions.find(QStringLiteral("Brutto"))->setValue(0, from);
        conditions.find(QStringLiteral("Brutto"))->setValue(1, to);
        timer.restart();
        conditions.endUpdate();
        settle();
        return Timing::ms(timer);
    };
    // Sets both values, 0 and 1, of every condition to a null QVariant in one update.
    const auto clearFilter = [&] {
        conditions.beginUpdate();
        for (int i = 0; i < conditions.count(); ++i)
            for (int k = 0; k < 2; ++k)
                conditions.at(i)->setValue(k, QVariant());
        conditions.endUpdate();
        settle();
    };
    std::vector<double> filterRange, filterPrefix;
    int matches = 0;
    size_t keysetBytes = 0;
    for (int i = 0; i < 3; ++i) {
        filterRange.push_back(filterOnce(QStringLiteral("Sch"), 100.0, 200.0));
        // matches and keysetBytes are read while the range filter is in force and are overwritten
        // each round, so the printed ones come from the third.
        matches = form.Table1->recordCount();
        keysetBytes = form.Table1->keysetMemory();
        clearFilter();
        filterPrefix.push_back(filterOnce(QStringLiteral("Sch"), QVariant(), QVariant()));
        clearFilter();
    }

    std::vector<double> dialogOpen;
    for (int i = 0; i < 5; ++i) {
        // Queued before the click, the zero-delay timer fires at the first event handling after
        // the click begins, records the time since the restart and rejects the dialog's window.
        QTimer::singleShot(0, &form, [&] {
            dialogOpen.push_back(Timing::ms(timer));
            form.DBFilterDialog1->window()->reject();
        });
        timer.restart();
        form.HoverButton6Click();
        settle();
    }

    std::printf("| records | window up ms | search keystroke ms | navigator step ms | save with list ms | "
                "order picked ms (max) | copy ms | selector rebuild ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %.1f | %.2f | %.3f | %.2f | %.1f (%.1f) | %.2f | %.3f |\n",
                form.Table1->recordCount(), startMs, Timing::median(search), Timing::median(step),
                Timing::median(post), Timing::median(order), *std::max_element(order.begin(), order.end()),
                Timing::median(copy), Timing::median(rebuild));
    std::printf(
        "\n| records | filter Sch* and 100–200 EUR ms | matches | filtered keyset KB | filter Sch* ms | "
        "dialog open ms |\n|---|---|---|---|---|---|\n");
    // The keyset is shown in KB: 51200 bytes print as 50.
    std::printf("| %d | %.1f | %d | %.0f | %.1f | %.1f |\n", form.Table1->recordCount(),
                Timing::median(filterRange), matches, double(keysetBytes) / 1024.0,
                Timing::median(filterPrefix), Timing::median(dialogOpen));
    return 0;
}
