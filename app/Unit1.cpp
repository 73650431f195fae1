#include "Unit1.h"

#include "Amounts.h"
#include "DBSpeedButton.h"
#include "ExeSpeedButton.h"

#include "controls/DataNavigator.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Alias.h"
#include "db/Schema.h"
#include "db/Table.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/SingleInstance.h"
#include "print/PrintEngine.h"
#include "print/ReceiptForms.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolButton>
#include <cmath>

namespace
{

const QColor DarkBlue(0, 0, 160);
const QColor CaptionBlue(0, 0, 255);
const QColor EntryGrey(226, 226, 226);
const QColor ButtonBarGrey(214, 214, 214);
const QColor PrintRed(202, 0, 0);

void fill(QWidget* w, const QColor& color)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
}

QFont bold(QFont f, int pixelSize = -1)
{
    f.setBold(true);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    return f;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Rendalix"));
    setGeometry(37, -2, 734, 571);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    Table1 = new TTable(this);
    Table1->setObjectName(QStringLiteral("Table1"));
    Table2 = new TTable(this);
    Table2->setObjectName(QStringLiteral("Table2"));
    Table3 = new TTable(this);
    Table3->setObjectName(QStringLiteral("Table3"));
    DataSource1 = new TDataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource2 = new TDataSource(this);
    DataSource2->setObjectName(QStringLiteral("DataSource2"));
    DataSource3 = new TDataSource(this);
    DataSource3->setObjectName(QStringLiteral("DataSource3"));
    DataSource1->setDataSet(Table1);
    DataSource2->setDataSet(Table2);
    DataSource3->setDataSet(Table3);

    const QString alias = QString::fromLatin1(Alias::ReceiptBook);
    Table1->setDatabaseName(alias);
    Table1->setTableName(Schema::receiptTable().fileName);
    Table1->setIndexName(QStringLiteral("Name_ind"));
    Table1->setFiltered(true);
    for (const char* amount : {"Netto", "Mwst_Euro", "Brutto"})
        Table1->setFieldDisplayFormat(QString::fromLatin1(amount), QStringLiteral("0.00"));
    Table2->setDatabaseName(alias);
    Table2->setTableName(Schema::issuerTable().fileName);
    Table3->setDatabaseName(alias);
    Table3->setTableName(Schema::vatTable().fileName);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Form1Client"));
    fill(central, DarkBlue);
    setCentralWidget(central);
    fill(this, DarkBlue);

    buildMenu();

    ListGrid1 = new TListGrid(central);
    ListGrid1->setObjectName(QStringLiteral("ListGrid1"));
    ListGrid1->setGeometry(24, 8, 681, 97);
    ListGrid2 = new TListGrid(central);
    ListGrid2->setObjectName(QStringLiteral("ListGrid2"));
    ListGrid2->hide();

    buildButtonBar(central);
    buildReceiptArea(central);
    buildIssuerPanel();
    buildRightColumn(central);

    // The VAT rate table's controls: declared, hidden, never opened.
    DBMemo1 = new QPlainTextEdit(central);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->hide();
    DBEdit1 = new QLineEdit(central);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->hide();

    OneInstance1 = new TOneInstance(this);
    OneInstance1->setObjectName(QStringLiteral("OneInstance1"));
    OneInstance1->setMainWindow(this);

    buildRecordButtons(central);
    bindFields();

    // F1 anywhere in the window: help topic 100.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [this] { Hilfeanzeigen1Click(); });

    // A changed receipt that is stored by leaving it (a new record, a search,
    // another order, a copy) gets its amounts computed as "Speichern" does,
    // so that no stored receipt has amounts that disagree with its euros,
    // cents and rate. A failure keeps the receipt in edit.
    Table1->setBeforeImplicitPost([this] { computeAmounts(); });

    openTables();
}

TForm1::~TForm1()
{
    // The tables close with the window, before the controls that follow them.
    Table1->close();
    Table2->close();
}

void TForm1::openTables()
{
    Table1->open();
    Table2->open();
}

void TForm1::FormCreate()
{
    Panel3->hide();
    Panel4->hide();
    Table1->last();
}

// ---------------------------------------------------------------- building

QLabel* TForm1::caption(QWidget* parent, const QString& text, int x, int y, const QColor& color)
{
    auto* l = new QLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->move(x, y);
    l->adjustSize();
    return l;
}

TFlatDataEdit* TForm1::entry(const QString& name, int x, int y, int w, bool userField)
{
    auto* e = new TFlatDataEdit(Panel1);
    e->setObjectName(name);
    e->setGeometry(x, y, w, 21);
    e->setColors(userField ? EntryGrey : QColor(Qt::white));
    return e;
}

void TForm1::connectClick(THoverButton* button, void (TForm1::*handler)())
{
    connect(button, &THoverButton::clicked, this,
            [this, handler] { Dialogs::guarded(this, [&] { (this->*handler)(); }); });
}

void TForm1::connectAction(QAction* action, void (TForm1::*handler)())
{
    connect(action, &QAction::triggered, this,
            [this, handler] { Dialogs::guarded(this, [&] { (this->*handler)(); }); });
}

void TForm1::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setPalette(QApplication::palette());
    bar->setAutoFillBackground(true);
    const auto add = [this](QMenu* menu, const char* name, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu* datei = bar->addMenu(QStringLiteral("Datei"));
    Drucken1 = add(datei, "Drucken1", QStringLiteral("Drucken 1 Exemplar"));
    DruckenmitKopie1 = add(datei, "DruckenmitKopie1", QStringLiteral("Drucken mit Kopie"));
    ListeDrucken1 = add(datei, "ListeDrucken1", QStringLiteral("Liste Drucken"));
    SchlieenSichern1 = add(datei, "SchlieenSichern1", QStringLiteral("Schließen + Sichern"));
    Schlieen1 = add(datei, "Schlieen1", QStringLiteral("Schließen"));
    QMenu* name = bar->addMenu(QStringLiteral("Name"));
    Nameeintragen1 = add(name, "Nameeintragen1", QStringLiteral("Name eintragen"));
    QMenu* extras = bar->addMenu(QStringLiteral("Extras"));
    Taschenrechner1 = add(extras, "Taschenrechner1", QStringLiteral("Taschenrechner"));
    QMenu* hilfe = bar->addMenu(QStringLiteral("Hilfe"));
    Hilfeanzeigen1 = add(hilfe, "Hilfeanzeigen1", QStringLiteral("Hilfe anzeigen"));
    Info1 = add(hilfe, "Info1", QStringLiteral("Info"));

    connectAction(Schlieen1, &TForm1::Schlieen1Click);
    connectAction(SchlieenSichern1, &TForm1::SchlieenSichern1Click);
    connectAction(Hilfeanzeigen1, &TForm1::Hilfeanzeigen1Click);
    connectAction(Drucken1, &TForm1::Drucken1Click);
    connectAction(DruckenmitKopie1, &TForm1::DruckenmitKopie1Click);
    connectAction(ListeDrucken1, &TForm1::ListeDrucken1Click);
    connectAction(Nameeintragen1, &TForm1::Nameeintragen1Click);
}

void TForm1::buildButtonBar(QWidget* central)
{
    Panel2 = new QFrame(central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(24, 112, 681, 25);
    fill(Panel2, ButtonBarGrey);

    struct BarButton {
        THoverButton** button;
        const char* name;
        QString caption;
        int left, width;
        QColor face, text, hoverText;
        int pixels;
    };
    const QColor buttonFace = palette().color(QPalette::Button);
    const BarButton bar[] = {
        {&HoverButton1, "HoverButton1", QStringLiteral("+Neu"), 104, 65, QColor(0, 0, 255), Qt::white,
         Qt::yellow, 13},
        {&HoverButton2, "HoverButton2", QStringLiteral("Ändern"), 170, 65, buttonFace, Qt::black, Qt::white,
         12},
        {&HoverButton5, "HoverButton5", QStringLiteral("- Löschen"), 236, 70, buttonFace, Qt::black,
         Qt::white, 12},
        {&HoverButton4, "HoverButton4", QStringLiteral("Abbrechen"), 307, 65, buttonFace, Qt::black,
         Qt::white, 12},
        {&HoverButton3, "HoverButton3", QStringLiteral("Speichern"), 373, 73, PrintRed, Qt::white, Qt::yellow,
         13},
        {&HoverButton6, "HoverButton6", QStringLiteral("Filtern"), 448, 70, buttonFace, Qt::black, Qt::white,
         11},
        {&HoverButton7, "HoverButton7", QStringLiteral("Drucken"), 520, 65, buttonFace, Qt::black, Qt::white,
         11},
        {&HoverButton10, "HoverButton10", QStringLiteral("Hilfe"), 592, 85, buttonFace, Qt::black, Qt::white,
         11},
    };
    for (const BarButton& s : bar) {
        auto* b = new THoverButton(Panel2);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setGeometry(s.left, 0, s.width, 22);
        b->setCaption(s.caption);
        b->setFont(bold(QFont(QStringLiteral("Arial")), s.pixels));
        b->setColor(s.face);
        b->setFontColor(s.text);
        b->setColorOverCaption(s.hoverText);
        b->setColorBorder(QColor(153, 143, 130));
        b->setColorOver(DarkBlue);
        b->setColorDown(QColor(216, 190, 10));
        *s.button = b;
    }
    connectClick(HoverButton1, &TForm1::HoverButton1Click);
    connectClick(HoverButton2, &TForm1::HoverButton2Click);
    connectClick(HoverButton3, &TForm1::HoverButton3Click);
    connectClick(HoverButton4, &TForm1::HoverButton4Click);
    connectClick(HoverButton5, &TForm1::HoverButton5Click);
    connectClick(HoverButton10, &TForm1::HoverButton10Click);
    connectClick(HoverButton7, &TForm1::HoverButton7Click);

    FlatDataNavigator1 = new TFlatDataNavigator(central);
    FlatDataNavigator1->setObjectName(QStringLiteral("FlatDataNavigator1"));
    FlatDataNavigator1->setButtonsVisible({nbFirst, nbPrior, nbNext, nbLast});
    FlatDataNavigator1->setGeometry(26, 112, 100, 22);
    fill(FlatDataNavigator1, QColor(192, 192, 192));
    FlatDataNavigator1->raise();
}

void TForm1::buildReceiptArea(QWidget* central)
{
    Panel1 = new QFrame(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(24, 144, 545, 377);
    fill(Panel1, Qt::white);

    HeadingLabel = caption(Panel1, QStringLiteral("Rendalix"), 14, 6, CaptionBlue);
    HeadingLabel->setObjectName(QStringLiteral("HeadingLabel"));
    HeadingLabel->setFont(bold(QFont(QStringLiteral("Arial"), 20)));
    HeadingLabel->adjustSize();

    // Amount block, top right
    FlatDataMemo1 = new TFlatDataMemo(Panel1);
    FlatDataMemo1->setObjectName(QStringLiteral("FlatDataMemo1"));
    FlatDataMemo1->setGeometry(352, 12, 96, 24);
    FlatDataMemo1->setAlignment(Qt::AlignRight);
    {
        QPalette p = FlatDataMemo1->palette();
        p.setColor(QPalette::Base, EntryGrey);
        FlatDataMemo1->setPalette(p);
    }
    FlatDataMemo1->setToolTip(QStringLiteral("Bruttobetrag eintragen"));
    caption(Panel1, QStringLiteral(","), 451, 18, Qt::black);
    FlatDataEdit1 = entry(QStringLiteral("FlatDataEdit1"), 458, 14, 34, true);
    FlatDataEdit1->setMaxLength(2);
    FlatDataEdit1->setToolTip(QStringLiteral("Bruttobetrag eintragen"));
    caption(Panel1, QStringLiteral("EUR"), 352, 38, CaptionBlue);
    caption(Panel1, QStringLiteral("Cent"), 458, 38, CaptionBlue);

    FlatDataEdit15 = entry(QStringLiteral("FlatDataEdit15"), 352, 58, 40, true);
    FlatDataEdit15->setMaxLength(2);
    FlatDataEdit2 = entry(QStringLiteral("FlatDataEdit2"), 420, 58, 110, false);
    FlatDataEdit2->setToolTip(QStringLiteral("Feld wird vom Programm ausgefüllt"));
    MwStLabel = caption(Panel1, QStringLiteral("%MwSt  "), 352, 81, CaptionBlue);
    MwStEuroLabel = caption(Panel1, QStringLiteral("MwSt EUR"), 420, 81, CaptionBlue);
    FlatDataEdit3 = entry(QStringLiteral("FlatDataEdit3"), 420, 100, 110, false);
    FlatDataEdit3->setToolTip(QStringLiteral("Feld wird vom Programm ausgefüllt"));
    NettoLabel = caption(Panel1, QStringLiteral("Netto"), 420, 123, CaptionBlue);
    GesamtbetragLabel = caption(Panel1, QStringLiteral("Gesamtbetrag"), 352, 0, CaptionBlue);
    GesamtbetragLabel->hide();

    // Number, words, issuer, purpose, place and date
    caption(Panel1, QStringLiteral("Nr."), 14, 52, CaptionBlue);
    FlatDataEdit10 = entry(QStringLiteral("FlatDataEdit10"), 40, 50, 70, false);
    FlatDataEdit10->setToolTip(QStringLiteral("Feld wird vom Programm ausgefüllt"));
    FlatDataEdit18 = entry(QStringLiteral("FlatDataEdit18"), 14, 96, 320, false);
    WorteLabel =
        caption(Panel1, QStringLiteral("Gesamtbetrag EUR in Worten (Cent wie oben)"), 14, 119, CaptionBlue);
    FlatDataEdit4 = entry(QStringLiteral("FlatDataEdit4"), 14, 140, 320, false);
    VonLabel = caption(Panel1, QStringLiteral("von"), 14, 163, CaptionBlue);
    FlatDataEdit5 = entry(QStringLiteral("FlatDataEdit5"), 14, 184, 320, true);
    FuerLabel = caption(Panel1, QStringLiteral("für"), 14, 207, CaptionBlue);
    FlatDataEdit6 = entry(QStringLiteral("FlatDataEdit6"), 14, 228, 170, false);
    caption(Panel1, QStringLiteral("den"), 190, 231, Qt::black);
    FlatDataEditDate1 = new TFlatDataEditDate(Panel1);
    FlatDataEditDate1->setObjectName(QStringLiteral("FlatDataEditDate1"));
    FlatDataEditDate1->setGeometry(216, 228, 118, 21);
    FlatDataEditDate1->setColors(EntryGrey);
    FlatDataEditDate1->calendarButtonCaption = QStringLiteral("&Heute");
    DankendLabel = caption(Panel1, QStringLiteral("dankend erhalten       Ort, Datum"), 14, 251, CaptionBlue);

    // Payer, right column
    FlatDataEdit7 = entry(QStringLiteral("FlatDataEdit7"), 352, 150, 84, true);
    FlatDataEdit8 = entry(QStringLiteral("FlatDataEdit8"), 440, 150, 90, true);
    caption(Panel1, QStringLiteral("Vorname                  Name"), 352, 173, CaptionBlue);
    FlatDataEdit9 = entry(QStringLiteral("FlatDataEdit9"), 352, 194, 178, true);
    caption(Panel1, QStringLiteral("Straße"), 352, 217, CaptionBlue);
    FlatDataEdit11 = entry(QStringLiteral("FlatDataEdit11"), 352, 238, 50, true);
    FlatDataEdit12 = entry(QStringLiteral("FlatDataEdit12"), 406, 238, 124, true);
    caption(Panel1, QStringLiteral("PLZ"), 352, 261, CaptionBlue);
    caption(Panel1, QStringLiteral("Ort"), 406, 261, CaptionBlue);

    // Tax data and signature
    FlatDataEdit13 = entry(QStringLiteral("FlatDataEdit13"), 14, 284, 150, true);
    caption(Panel1, QStringLiteral("Steuer-Nr.:"), 14, 307, CaptionBlue);
    FlatDataEdit14 = entry(QStringLiteral("FlatDataEdit14"), 170, 284, 164, true);
    caption(Panel1, QStringLiteral("Finanzamt"), 170, 307, CaptionBlue);
    caption(Panel1, QStringLiteral("_______________________________"), 352, 318, CaptionBlue);
    caption(Panel1, QStringLiteral("Stempel / Unterschrift des Empfängers"), 352, 336, CaptionBlue);

    FlatDataRichEdit1 = new TFlatDataRichEdit(Panel1);
    FlatDataRichEdit1->setObjectName(QStringLiteral("FlatDataRichEdit1"));
    FlatDataRichEdit1->setGeometry(260, 50, 80, 21);
    FlatDataRichEdit1->hide();

    for (TFlatDataEdit* e : {FlatDataEdit10, FlatDataEdit3, FlatDataEdit2})
        e->setFocusPolicy(Qt::ClickFocus); // no tab stop

    // Tab order of the receipt area
    QWidget* order[] = {FlatDataMemo1,  FlatDataEdit1,  FlatDataEdit15, FlatDataEdit5,  FlatDataEditDate1,
                        FlatDataEdit7,  FlatDataEdit8,  FlatDataEdit9,  FlatDataEdit11, FlatDataEdit12,
                        FlatDataEdit13, FlatDataEdit14, FlatDataEdit4,  FlatDataEdit6,  FlatDataEdit18};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    const auto run = [this](void (TForm1::*handler)()) {
        return [this, handler] { Dialogs::guarded(this, [&] { (this->*handler)(); }); };
    };
    connect(FlatDataEdit1, &TFlatDataEdit::left, this, run(&TForm1::SpeedButton1Click));
    connect(FlatDataEdit10, &TFlatDataEdit::clickedByMouse, this, run(&TForm1::SpeedButton5Click));
    // Queued, so that the box opens after the focus has settled.
    connect(FlatDataEdit3, &TFlatDataEdit::entered, this, run(&TForm1::SpeedButton5Click),
            Qt::QueuedConnection);
    connect(FlatDataEdit2, &TFlatDataEdit::entered, this, run(&TForm1::SpeedButton5Click),
            Qt::QueuedConnection);
    connect(FlatDataEdit18, &TFlatDataEdit::clickedByMouse, this, run(&TForm1::SpeedButton8Click));
    connect(FlatDataEdit4, &TFlatDataEdit::clickedByMouse, this,
            [this] { Dialogs::guarded(this, [this] { SpeedButton6Click(); }); });
    connect(FlatDataEdit6, &TFlatDataEdit::clickedByMouse, this,
            [this] { Dialogs::guarded(this, [this] { SpeedButton6Click(); }); });
}

void TForm1::buildIssuerPanel()
{
    Panel3 = new QFrame(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(0, 0, 545, 321);
    fill(Panel3, Qt::white);
    auto* hint =
        caption(Panel3,
                QStringLiteral("Klicken Sie auf \"Neu\", tragen Sie Ihren Firmennamen und Ihren Ort ein. "
                               "Klicken Sie auf speichern."),
                14, 10, CaptionBlue);
    hint->setWordWrap(true);
    hint->setGeometry(14, 10, 517, 32);

    FlatDataNavigator2 = new TFlatDataNavigator(Panel3);
    FlatDataNavigator2->setObjectName(QStringLiteral("FlatDataNavigator2"));
    FlatDataNavigator2->setButtonsVisible({nbInsert, nbDelete, nbEdit, nbPost, nbCancel});
    const QStringList texts = {QStringLiteral("Anfang"), QStringLiteral("vor"),
                               QStringLiteral("zurück"), QStringLiteral("Ende"),
                               QStringLiteral("neu"),    QStringLiteral("löschen"),
                               QStringLiteral("ändern"), QStringLiteral("speichern"),
                               QStringLiteral("rückg."), QStringLiteral("aktual.")};
    FlatDataNavigator2->setButtonsCaption(texts);
    FlatDataNavigator2->setHints(texts);
    FlatDataNavigator2->setButtonsShowCaption(true);
    FlatDataNavigator2->setFont(bold(QFont(QStringLiteral("MS Sans Serif"), 8)));
    FlatDataNavigator2->setGeometry(14, 48, 400, 41);

    caption(Panel3, QStringLiteral("Name (Firmenname)"), 14, 100, CaptionBlue);
    FlatDataEdit16 = new TFlatDataEdit(Panel3);
    FlatDataEdit16->setObjectName(QStringLiteral("FlatDataEdit16"));
    FlatDataEdit16->setGeometry(14, 116, 400, 21);
    FlatDataEdit16->setColors(EntryGrey);
    caption(Panel3, QStringLiteral("Ort"), 14, 144, CaptionBlue);
    FlatDataEdit17 = new TFlatDataEdit(Panel3);
    FlatDataEdit17->setObjectName(QStringLiteral("FlatDataEdit17"));
    FlatDataEdit17->setGeometry(14, 160, 260, 21);
    FlatDataEdit17->setColors(EntryGrey);

    FlatDataGrid1 = new TListGrid(Panel3);
    FlatDataGrid1->setObjectName(QStringLiteral("FlatDataGrid1"));
    FlatDataGrid1->setGeometry(14, 192, 517, 90);
    FlatDataGrid1->setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(255, 128, 0); }"));

    HoverButton9 = new THoverButton(Panel3);
    HoverButton9->setObjectName(QStringLiteral("HoverButton9"));
    HoverButton9->setCaption(QStringLiteral("Schließen"));
    HoverButton9->setFont(bold(QFont(QStringLiteral("Arial")), 12));
    HoverButton9->setGeometry(445, 290, 86, 22);
    HoverButton9->setColorOver(DarkBlue);
    HoverButton9->setColorOverCaption(Qt::white);
    connectClick(HoverButton9, &TForm1::HoverButton9Click);
}

void TForm1::buildRightColumn(QWidget* central)
{
    caption(central, QStringLiteral("Sortierung"), 576, 167, Qt::white);
    DBSortCombo1 = new QComboBox(central);
    DBSortCombo1->setObjectName(QStringLiteral("DBSortCombo1"));
    DBSortCombo1->setGeometry(576, 144, 121, 21);
    DBSortCombo1->setFont(bold(font()));
    DBSortCombo1->setFocusPolicy(Qt::ClickFocus);

    caption(central, QStringLiteral("Suchen (Name)"), 576, 215, Qt::white);
    FlatEdit3 = new QLineEdit(central);
    FlatEdit3->setObjectName(QStringLiteral("FlatEdit3"));
    FlatEdit3->setGeometry(576, 192, 121, 21);
    FlatEdit3->setFrame(false);
    connect(FlatEdit3, &QLineEdit::textChanged, this,
            [this] { Dialogs::guarded(this, [this] { FlatEdit3Change(); }); });

    caption(central, QStringLiteral("Kopieren"), 576, 264, Qt::white);
    DBActionBar1 = new QFrame(central);
    DBActionBar1->setObjectName(QStringLiteral("DBActionBar1"));
    DBActionBar1->setGeometry(576, 240, 121, 22);
    DBActionBar1->setToolTip(QStringLiteral("Datensatz kopieren"));
    auto* copy = new QToolButton(DBActionBar1);
    copy->setObjectName(QStringLiteral("DBActionBar1Copy"));
    copy->setText(QStringLiteral("Kopieren"));
    copy->setAutoRaise(true);
    copy->setGeometry(0, 0, 121, 22);
    fill(DBActionBar1, palette().color(QPalette::Button));

    Panel4 = new QFrame(central);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(572, 144, 153, 377);
    fill(Panel4, PrintRed);
    const QFont title = bold(QFont(QStringLiteral("Arial")), 24);
    const QFont label = bold(QFont(QStringLiteral("Arial")), 15);
    const auto white = [this](QWidget* parent, const QString& text, int x, int y, int w, int h,
                              const QFont& f) {
        QLabel* l = caption(parent, text, x, y, Qt::white);
        l->setFont(f);
        l->setGeometry(x, y, w, h);
    };
    white(Panel4, QStringLiteral("Drucken"), 29, 24, 95, 29, title);
    white(Panel4, QStringLiteral("Drucken 1 Exemplar"), 6, 96, 142, 18, label);
    white(Panel4, QStringLiteral("Drucken mit Kopie"), 11, 152, 131, 18, label);
    white(Panel4, QStringLiteral("Liste drucken"), 27, 208, 97, 18, label);

    const auto printButton = [this](const char* name, const QString& text, int top) {
        auto* b = new THoverButton(Panel4);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(8, top, 137, 22);
        b->setCaption(text);
        b->setFont(bold(QFont(QStringLiteral("Arial")), 16));
        b->setColorBorder(QColor(153, 143, 130));
        b->setColorOver(DarkBlue);
        b->setColorOverCaption(Qt::white);
        b->setColorDown(QColor(216, 190, 10));
        return b;
    };
    HoverButton11 = printButton("HoverButton11", QStringLiteral("Drucken"), 72);
    HoverButton12 = printButton("HoverButton12", QStringLiteral("Drucken"), 128);
    HoverButton13 = printButton("HoverButton13", QStringLiteral("Drucken"), 185);
    HoverButton14 = printButton("HoverButton14", QStringLiteral("Abbrechen"), 240);
    connectClick(HoverButton11, &TForm1::HoverButton11Click);
    connectClick(HoverButton12, &TForm1::HoverButton12Click);
    connectClick(HoverButton13, &TForm1::HoverButton13Click);
    connectClick(HoverButton14, &TForm1::HoverButton14Click);

    Doc = new TPrintEngine(this);
    Doc->setObjectName(QStringLiteral("Doc"));
    Doc->caption = QStringLiteral("Klicken Sie auf das Druckersymbol um den Druck zu starten. "
                                  "Klicken Sie auf Stop um den Vorgang abzubrechen.");
    Doc->setProperty(TPrintEngine::tbAbout, false);
}

void TForm1::buildRecordButtons(QWidget* central)
{
    const auto make = [this, central](const char* name, TDBSpeedButtonType type) {
        auto* b = new TDBSpeedButton(central);
        b->setObjectName(QString::fromLatin1(name));
        b->setDataButtonType(type);
        b->setDataSource(DataSource1);
        b->confirmDelete = true;
        b->hide();
        return b;
    };
    dbSBtnNew = make("dbSBtnNew", TDBSpeedButtonType::nbInsert);
    dbSBtnEdit = make("dbSBtnEdit", TDBSpeedButtonType::nbEdit);
    dbSBtnDelete = make("dbSBtnDelete", TDBSpeedButtonType::nbDelete);
    dbSBtnCancel = make("dbSBtnCancel", TDBSpeedButtonType::nbCancel);
    dbSBtnSave = make("dbSBtnSave", TDBSpeedButtonType::nbPost);

    ExeSpeedButton1 = new TExeSpeedButton(Panel4);
    ExeSpeedButton1->setObjectName(QStringLiteral("ExeSpeedButton1"));
    ExeSpeedButton1->exeName = QStringLiteral("Rendalix_Sichern.exe");
    ExeSpeedButton1->hide();
}

void TForm1::bindFields()
{
    const auto bind = [](auto* control, TDataSource* source, const char* field) {
        control->setDataSource(source);
        control->setDataField(QString::fromLatin1(field));
    };
    bind(FlatDataEdit10, DataSource1, "Nr");
    bind(FlatDataMemo1, DataSource1, "Euro");
    bind(FlatDataEdit1, DataSource1, "Cent");
    bind(FlatDataEdit3, DataSource1, "Netto");
    bind(FlatDataEdit15, DataSource1, "MwSt");
    bind(FlatDataEditDate1, DataSource1, "Datum");
    bind(FlatDataEdit7, DataSource1, "Vorname");
    bind(FlatDataEdit8, DataSource1, "Name");
    bind(FlatDataEdit9, DataSource1, "Stasse");
    bind(FlatDataEdit11, DataSource1, "PLZ");
    bind(FlatDataEdit12, DataSource1, "Ort");
    bind(FlatDataEdit5, DataSource1, "Zweck");
    bind(FlatDataEdit18, DataSource1, "Worte");
    bind(FlatDataEdit13, DataSource1, "Steuer-Nr");
    bind(FlatDataEdit14, DataSource1, "Finanzamt");
    bind(FlatDataEdit2, DataSource1, "Mwst_Euro");
    bind(FlatDataRichEdit1, DataSource1, "Brutto");
    bind(FlatDataEdit4, DataSource2, "Name");
    bind(FlatDataEdit6, DataSource2, "Ort");
    bind(FlatDataEdit16, DataSource2, "Name");
    bind(FlatDataEdit17, DataSource2, "Ort");
    for (TFlatDataEdit* e : {FlatDataEdit4, FlatDataEdit6})
        e->setDataReadOnly(true); // edited on the issuer panel
    // Filled by the program alone; its texts still reach the fields on posting.
    for (TFlatDataEdit* e : {FlatDataEdit10, FlatDataEdit3, FlatDataEdit2, FlatDataEdit18})
        e->setDataReadOnly(true);

    ListGrid1->setDataSource(DataSource1);
    ListGrid1->setColumns({{QStringLiteral("Nr"), {}, 42},
                           {QStringLiteral("Name"), {}, 120},
                           {QStringLiteral("Vorname"), {}, 84},
                           {QStringLiteral("Zweck"), {}, 171},
                           {QStringLiteral("Brutto"), {}, 68},
                           {QStringLiteral("Datum"), {}, 64},
                           {QStringLiteral("Stasse"), QStringLiteral("Straße"), 104},
                           {QStringLiteral("PLZ"), {}, 48},
                           {QStringLiteral("Ort"), {}, 133},
                           {QStringLiteral("Steuer-Nr"), {}, 150},
                           {QStringLiteral("Finanzamt"), {}, 135}});
    ListGrid2->setDataSource(DataSource1);
    ListGrid2->setColumns({{QStringLiteral("Nr"), {}, 46},
                           {QStringLiteral("Datum"), {}, 64},
                           {QStringLiteral("Vorname"), {}, 83},
                           {QStringLiteral("Name"), {}, 64},
                           {QStringLiteral("Brutto"), {}, 72},
                           {QStringLiteral("Zweck"), {}, 146},
                           {QStringLiteral("PLZ"), {}, 49},
                           {QStringLiteral("Ort"), {}, 95}});
    FlatDataGrid1->setDataSource(DataSource2);
    FlatDataGrid1->setColumns({{QStringLiteral("Name"), {}, 46 * 7}, {QStringLiteral("Ort"), {}, 31 * 6}});
    FlatDataNavigator1->setDataSource(DataSource1);
    FlatDataNavigator2->setDataSource(DataSource2);
}

// ---------------------------------------------------------------- handlers

void TForm1::HoverButton1Click()
{
    FlatDataMemo1->setFocus();
    dbSBtnNew->Click();
}

void TForm1::HoverButton2Click()
{
    dbSBtnEdit->Click();
}

// "Speichern": zero defaults, gross text, net and VAT, words, then the post.
// An error stops the sequence where it arose; the texts stay as far as it
// got and the receipt stays in edit.
void TForm1::HoverButton3Click()
{
    computeAmounts();
    dbSBtnSave->Click();
}

void TForm1::computeAmounts()
{
    SpeedButton3Click();
    SpeedButton1Click();
    SpeedButton2Click();
    SpeedButton7Click();
}

void TForm1::SpeedButton3Click()
{
    if (FlatDataEdit15->text().isEmpty())
        FlatDataEdit15->setText(QStringLiteral("0"));
    if (FlatDataMemo1->text().isEmpty())
        FlatDataMemo1->setText(QStringLiteral("0"));
    if (FlatDataEdit1->text().isEmpty())
        FlatDataEdit1->setText(QStringLiteral("0"));
}

// The cent text as the user meant it. What the user typed counts as typed,
// also after leaving the field has shown it in the field's format ("05"
// shows as "5"): "5" is fifty cents, "05" five. A one-digit text shown from
// a stored receipt may stand for either; there the receipt's own gross
// amount tells which, so that saving it again keeps its amount.
QString TForm1::centTextForGross() const
{
    if (FlatDataEdit1->typedSinceLoad())
        return FlatDataEdit1->typedText();
    const QString cent = FlatDataEdit1->text();
    if (cent.size() != 1 || cent[0] < QLatin1Char('1') || cent[0] > QLatin1Char('9'))
        return cent;
    const TField* brutto = Table1->active() ? Table1->findField(QStringLiteral("Brutto")) : nullptr;
    if (!brutto || brutto->isNull())
        return cent;
    const long long cents = std::llround(std::fabs(brutto->asFloat()) * 100.0) % 100;
    return cents == cent[0].digitValue() ? QLatin1Char('0') + cent : cent;
}

void TForm1::SpeedButton1Click()
{
    FlatDataRichEdit1->setText(Amounts::grossText(FlatDataMemo1->text(), centTextForGross()));
}

void TForm1::SpeedButton2Click()
{
    const long double b = Amounts::heldNumber(FlatDataRichEdit1->text());
    const long double m = Amounts::heldNumber(FlatDataEdit15->text());
    const long double n = Amounts::net(b, m);
    FlatDataEdit3->setText(Amounts::floatToText(n));
    FlatDataEdit2->setText(Amounts::floatToText(Amounts::vat(b, n)));
}

void TForm1::SpeedButton7Click()
{
    FlatDataEdit18->setText(Amounts::words(FlatDataMemo1->text()));
}

void TForm1::SpeedButton5Click()
{
    Dialogs::showInformation(
        this, QStringLiteral("Weitere Infos, klicken Sie auf Hilfe oder F1"),
        QStringLiteral("Die Felder \"Nr\" + \"MwSt EUR\" + \"Netto\" werden beim Speichern "
                       "automatisch vom Programm ausgefüllt. "));
}

void TForm1::SpeedButton8Click()
{
    Dialogs::showInformation(this, QStringLiteral("Weitere Infos, klicken Sie auf Hilfe oder F1"),
                             QStringLiteral("Das Feld wird automatisch vom Programm ausgefüllt. "));
}

void TForm1::HoverButton4Click()
{
    dbSBtnCancel->Click();
}

void TForm1::HoverButton5Click()
{
    dbSBtnDelete->Click();
}

void TForm1::HoverButton10Click()
{
    Help::showTopic(this, 100);
}

void TForm1::Hilfeanzeigen1Click()
{
    Help::showTopic(this, 100);
}

// Incremental search on the first field of the active order: a pending edit
// ends first (a changed receipt is stored, an unchanged one dropped), then
// the list moves to the first record at or after the text, or to the last.
void TForm1::FlatEdit3Change()
{
    Table1->findNearest({FlatEdit3->text()});
}

// Starts the backup program and closes the window. A backup the user asked
// for must never silently not happen: when the program cannot be started,
// the user is told so before the window closes.
void TForm1::SchlieenSichern1Click()
{
    if (!confirmClose())
        return;
    if (!ExeSpeedButton1->Click())
        Dialogs::show(this, {QStringLiteral("Rendalix"),
                             QStringLiteral("Das Sicherungsprogramm \"%1\" konnte nicht gestartet werden. "
                                            "Es wurde keine Sicherung angelegt.")
                                 .arg(ExeSpeedButton1->exeName),
                             QMessageBox::Warning, QMessageBox::Ok});
    close();
}

void TForm1::SpeedButton6Click()
{
    Panel3->show();
    Panel3->raise();
    Panel2->hide();
    FlatDataNavigator1->hide();
}

void TForm1::Nameeintragen1Click()
{
    Panel3->show();
    Panel3->raise();
}

void TForm1::HoverButton9Click()
{
    Panel3->hide();
    Panel2->show();
    FlatDataNavigator1->show();
    FlatDataNavigator1->raise();
}

void TForm1::Schlieen1Click()
{
    close();
}

bool TForm1::confirmClose()
{
    if (!Table1->active() || !Table1->hasPendingChanges())
        return true;
    const auto answer = Dialogs::show(
        this, {QStringLiteral("Rendalix"), QStringLiteral("Änderungen an der Quittung speichern?"),
               QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel});
    switch (answer) {
    case QMessageBox::Yes:
        // A failed save has shown its error; the receipt stays open to fix.
        return Dialogs::guarded(this, [this] { HoverButton3Click(); }) &&
               Table1->state() == TDataSetState::dsBrowse;
    case QMessageBox::No:
        Table1->cancel();
        return true;
    default:
        return false;
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!confirmClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w != this && w->isVisible())
            w->close();
    QCoreApplication::quit();
}

// ---------------------------------------------------------------- printing

ReceiptTexts TForm1::receiptTexts() const
{
    ReceiptTexts t;
    t.nr = FlatDataEdit10->text();
    t.brutto = FlatDataRichEdit1->text();
    t.mwst = FlatDataEdit15->text();
    t.mwstEuro = FlatDataEdit2->text();
    t.netto = FlatDataEdit3->text();
    t.worte = FlatDataEdit18->text();
    t.zweck = FlatDataEdit5->text();
    t.datum = FlatDataEditDate1->text();
    t.vorname = FlatDataEdit7->text();
    t.name = FlatDataEdit8->text();
    t.stasse = FlatDataEdit9->text();
    t.plz = FlatDataEdit11->text();
    t.ort = FlatDataEdit12->text();
    t.steuerNr = FlatDataEdit13->text();
    t.finanzamt = FlatDataEdit14->text();
    t.issuerName = FlatDataEdit4->text();
    t.issuerOrt = FlatDataEdit6->text();
    t.heading = HeadingLabel->text();
    t.gesamtbetrag = GesamtbetragLabel->text();
    t.mwstCaption = MwStLabel->text();
    t.mwstEuroCaption = MwStEuroLabel->text();
    t.nettoCaption = NettoLabel->text();
    t.worteCaption = WorteLabel->text();
    t.von = VonLabel->text();
    t.fuer = FuerLabel->text();
    t.dankend = DankendLabel->text();
    return t;
}

bool TForm1::openReceiptDocument()
{
    if (Doc->OpenDoc())
        return true;
    // Writing into the open document would print one receipt over another.
    Doc->raisePreview();
    return false;
}

void TForm1::Drucken1Click()
{
    if (!openReceiptDocument())
        return;
    ReceiptForms::writeOneCopy(*Doc, receiptTexts());
    Doc->PreviewDoc();
}

void TForm1::DruckenmitKopie1Click()
{
    if (!openReceiptDocument())
        return;
    ReceiptForms::writeWithCopy(*Doc, receiptTexts());
    Doc->PreviewDoc();
}

void TForm1::ListeDrucken1Click()
{
    // The list print comes with the list print component.
}

void TForm1::HoverButton7Click()
{
    Panel4->show();
    Panel4->raise();
}

void TForm1::HoverButton11Click()
{
    Drucken1Click();
    Panel4->hide();
}

void TForm1::HoverButton12Click()
{
    DruckenmitKopie1Click();
    Panel4->hide();
}

void TForm1::HoverButton13Click()
{
    ListeDrucken1Click();
    Panel4->hide();
}

void TForm1::HoverButton14Click()
{
    Panel4->hide();
}
