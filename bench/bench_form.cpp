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

#include "Timing.h"
#include <QDir>

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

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
    QTemporaryDir home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toUtf8());
    TApplication app(argc, argv);
    const QString folder = Alias::folder(QString::fromLatin1(Alias::ReceiptBook));
    Setup::ensureFolder(folder);
    QFile::copy(source, QDir(folder).filePath("rendalix.db"));
    Setup::createTable(folder, Schema::issuerTable());

    QElapsedTimer timer;
    timer.start();
    TForm1 form;
    form.FormCreate();
    form.show();
    settle();
    const double startMs = Timing::ms(timer);

    std::vector<double> search;
    const QString names[] = {"Mü", "Sch", "Kö", "Zimmer", "Ad", "We"};
    for (int round = 0; round < 5; ++round) {
        for (const QString& name : names) {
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
            form.DBSortCombo1->setCurrentIndex(form.DBSortCombo1->findText(QString::fromLatin1(entry)));
            form.DBSortCombo1->change();
            settle();
            order.push_back(Timing::ms(timer));
        }
    }

    std::vector<double> copy;
    for (int i = 0; i < 30; ++i) {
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
        timer.restart();
        form.DBSortCombo1->rebuild();
        rebuild.push_back(Timing::ms(timer));
    }

    std::printf("| records | window up ms | search keystroke ms | navigator step ms | save with list ms | "
                "order picked ms (max) | copy ms | selector rebuild ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %.1f | %.2f | %.3f | %.2f | %.1f (%.1f) | %.2f | %.3f |\n",
                form.Table1->recordCount(), startMs, Timing::median(search), Timing::median(step),
                Timing::median(post), Timing::median(order), *std::max_element(order.begin(), order.end()),
                Timing::median(copy), Timing::median(rebuild));
    return 0;
}
