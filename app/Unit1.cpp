#include "Unit1.h"

#include "base/Shown.h"

#include "DBSpeedButton.h"
#include "ExeSpeedButton.h"
#include "amounts/Amounts.h"

#include "about/AboutBox.h"
#include "base/Errors.h"
#include "calc/PocketCalculator.h"
#include "db/Alias.h"
#include "db/NumText.h"
#include "db/Schema.h"
#include "db/Table.h"
#include "export/ListExport.h"
#include "filter/FieldsSetDialog.h"
#include "jobs/JobWindow.h"
#include "listprint/GridListPrint.h"
#include "listprint/ListPreviewForm.h"
#include "platform/BookLock.h"
#include "platform/Help.h"
#include "platform/SingleInstance.h"
#include "print/PrintEngine.h"
#include "print/ReceiptForms.h"
#include "report/PeriodDialog.h"
#include "report/PeriodReport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QShortcut>
#include <cmath>

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    createComponents();
    setupUi(this);
    move(37, -2); // the stored position; a form file sizes a top-level window only
    // Captions size themselves to their text, as the design's labels do.
    for (QLabel* label : findChildren<QLabel*>())
        if (!label->wordWrap())
            label->adjustSize();
    createRecordButtons();
    bindControls();
    connectHandlers();

    // A changed receipt that is stored by leaving it (a new record, a search,
    // another order, a copy) gets its amounts computed as "Speichern" does,
    // so that no stored receipt has amounts that disagree with its euros,
    // cents and rate. A failure keeps the receipt in edit.
    Table1->setBeforeImplicitPost([this] {
        computeAmounts();
        confirmReceipt();
    });

    takeBookLock();
    Table1->open();
    Table2->open();
    checkJournals();
}

void TForm1::takeBookLock()
{
    bookLock = std::make_unique<TBookLock>();
    // Several seats write a book on a server; the server keeps them apart.
    if (!Alias::connection(QString::fromLatin1(Alias::ReceiptBook)).isEmpty())
        return;
    const QString folder = Alias::folder(QString::fromLatin1(Alias::ReceiptBook));
    const TBookLock::State state = bookLock->acquire(folder, Schema::receiptTable().fileName);
    m_bookHeld = state == TBookLock::State::HeldByOther;
    m_bookHeldBy = bookLock->holder();
    m_lockDoubt = bookLock->doubt();
    // Any doubt about the lock reads only: two writers must never meet.
    const bool readOnly = m_bookHeld || state == TBookLock::State::Doubtful;
    Table1->setReadOnly(readOnly);
    Table2->setReadOnly(readOnly);
}

TForm1::~TForm1()
{
    // Work still running stops first; it owns what it reads.
    JobWindow::endJobsOf(this);
    // The tables close with the window, before the controls that follow them,
    // and the book's lock goes after them.
    try {
        Table1->close();
        Table2->close();
    } catch (...) {
        // closing only lets go; nothing of a receipt is lost here
    }
    bookLock.reset();
}

void TForm1::FormCreate()
{
    Panel3->hide();
    Panel4->hide();
    Table1->last();
    if (m_bookHeld)
        Dialogs::showInformation(
            this, QStringLiteral("Rendalix"),
            QStringLiteral("Das Quittungsbuch wird gerade in einem anderen Rendalix bearbeitet%1. Es wird "
                           "hier nur zum Lesen geöffnet; Änderungen sind erst möglich, wenn das andere "
                           "Programm beendet ist.")
                .arg(m_bookHeldBy.isEmpty() ? QString() : QStringLiteral(" (von %1)").arg(m_bookHeldBy)));
    else if (!m_lockDoubt.isEmpty())
        Dialogs::show(this,
                      {QStringLiteral("Rendalix"),
                       QStringLiteral("Das Quittungsbuch kann nicht sicher gesperrt werden. %1\n\nEs wird "
                                      "hier nur zum Lesen geöffnet, damit nie zwei Programme zugleich "
                                      "darin schreiben. Beheben Sie die Ursache und starten Sie Rendalix "
                                      "neu.")
                           .arg(m_lockDoubt),
                       QMessageBox::Warning, QMessageBox::Ok, true});
    else
        reportJournalState();
    reportJournalFindings();
}

// ---------------------------------------------------------------- building

// The tables, data sources and components the window owns besides its
// controls.
void TForm1::createComponents()
{
    const auto named = [this](auto* object, const char* name) {
        object->setObjectName(QString::fromLatin1(name));
        return object;
    };
    Table1 = named(new TTable(this), "Table1");
    Table2 = named(new TTable(this), "Table2");
    Table3 = named(new TTable(this), "Table3");
    DataSource1 = named(new TDataSource(this), "DataSource1");
    DataSource2 = named(new TDataSource(this), "DataSource2");
    DataSource3 = named(new TDataSource(this), "DataSource3");
    DataSource1->setDataSet(Table1);
    DataSource2->setDataSet(Table2);
    DataSource3->setDataSet(Table3);

    const QString alias = QString::fromLatin1(Alias::ReceiptBook);
    Table1->setDatabaseName(alias);
    Table1->setTableName(Schema::receiptTable().fileName);
    Table1->setIndexName(QStringLiteral("Name_ind"));
    Table1->setFiltered(true);
    for (const TFieldDef& f : Schema::receiptTable().fields)
        if (f.amount)
            Table1->setFieldDisplayFormat(f.name, QStringLiteral("0.00"));
    Table2->setDatabaseName(alias);
    Table2->setTableName(Schema::issuerTable().fileName);
    Table3->setDatabaseName(alias);
    Table3->setTableName(Schema::vatTable().fileName);

    OneInstance1 = named(new TOneInstance(this), "OneInstance1");
    OneInstance1->setMainWindow(this);

    createFilterDialog();
    createListPrint();

    PocketCalculator1 = named(new TPocketCalculator(this), "PocketCalculator1");
    PocketCalculator1->Title = QStringLiteral("Taschenrechner");

    Doc = named(new TPrintEngine(this), "Doc");
    Doc->caption = QStringLiteral("Klicken Sie auf das Druckersymbol um den Druck zu starten. "
                                  "Klicken Sie auf Stop um den Vorgang abzubrechen.");
    Doc->setFlag(TPrintEngine::tbAbout, false);
}

// The filter dialog: eleven conditions on the receipt table, applied
// (still empty) as the table opens.
void TForm1::createFilterDialog()
{
    DBFilterDialog1 = new TDBFilterDialog(this);
    DBFilterDialog1->setObjectName(QStringLiteral("DBFilterDialog1"));
    for (const char* field : {"Datum", "Vorname", "Name", "Stasse", "PLZ", "Ort", "Land", "Zweck",
                              "Steuer-Nr", "Finanzamt", "Brutto"})
        DBFilterDialog1->fields().add()->setFieldName(QString::fromLatin1(field));
    DBFilterDialog1->fields().setDefaultFields(false);
    {
        TFSStyleOptions& style = DBFilterDialog1->panel().styleOptions();
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(11);
        font.setBold(true);
        style.setColor(QColor(214, 214, 214));
        style.setTextFont(font);
        style.setEditFont(font);
        style.setFont(font);
    }
    DBFilterDialog1->helpContext = 100;
    DBFilterDialog1->setOptions(soClear | soHelp | soNext | soFilter);
    DBFilterDialog1->setFiltered(true);
    DBFilterDialog1->setDataSource(DataSource1);
    DBFilterDialog1->loaded();
}

// The receipt list on paper: "Zadozevozi" over every page, the columns
// of the hidden grid ListGrid2, margins 2, 2, 1 and 0.5 cm.
void TForm1::createListPrint()
{
    GridListPrint1 = new TGridListPrint(this);
    GridListPrint1->setObjectName(QStringLiteral("GridListPrint1"));
    GridListPrint1->DocumentName = QStringLiteral("Quittungsliste");
    {
        TPageMargins& page = GridListPrint1->Page();
        page.TopMargin = marginFromDouble(2.0);
        page.BottomMargin = marginFromDouble(2.0);
        page.LeftMargin = marginFromDouble(1.0);
        page.RightMargin = marginFromDouble(0.5);
        TPageBand& header = GridListPrint1->PageHeader();
        header.CenterText = QStringList{QStringLiteral("Zadozevozi")};
        header.Font = QFont(QStringLiteral("Arial"), 12, QFont::Bold);
        GridListPrint1->PageFooter().Font = QFont(QStringLiteral("MS Sans Serif"), 8);
        GridListPrint1->SetPrintFontName(QStringLiteral("Arial"));
    }
}

void TForm1::createRecordButtons()
{
    const auto make = [this](const char* name, TDBSpeedButtonType type) {
        auto* b = new TDBSpeedButton(centralWidget());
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
    // Started from the menu, the backup program shows its outcome in a window.
    ExeSpeedButton1->parameter = QStringLiteral("--fenster");
    ExeSpeedButton1->hide();
}

// The data sources of the data-aware controls; their fields are part of
// the design.
void TForm1::bindControls()
{
    for (auto* e : Panel1->findChildren<TFlatDataEdit*>())
        e->setDataSource(DataSource1);
    for (TFlatDataEdit* e : {FlatDataEdit4, FlatDataEdit6, FlatDataEdit16, FlatDataEdit17})
        e->setDataSource(DataSource2); // the issuer's name and place
    for (auto* e : Panel5->findChildren<TFlatDataEdit*>())
        e->setDataSource(DataSource1);
    FlatDataCheck1->setDataSource(DataSource1);
    FlatDataCombo1->setDataSource(DataSource1);
    FlatDataMemo1->setDataSource(DataSource1);
    FlatDataRichEdit1->setDataSource(DataSource1);
    ListGrid1->setDataSource(DataSource1);
    ListGrid2->setDataSource(DataSource1);
    // Final receipts carry a lock, cancelled ones and Stornos a crossed circle.
    ListGrid1->dataModel().setRowMarks([this](int row) -> TDataSetModel::RowMark {
        const TReceiptMark m = Table1->rowMark(row);
        switch (m.kind) {
        case TReceiptMark::Fixed:
            return {QIcon(QStringLiteral(":/pictures/LOCKED.svg")), m.text};
        case TReceiptMark::Cancelled:
        case TReceiptMark::Storno:
            return {QIcon(QStringLiteral(":/pictures/STORNO.svg")), m.text};
        case TReceiptMark::None:
            break;
        }
        return {};
    });
    GridListPrint1->SetListGrid(ListGrid2);
    FlatDataGrid1->setDataSource(DataSource2);
    FlatDataNavigator1->setDataSource(DataSource1);
    FlatDataNavigator2->setDataSource(DataSource2);
    DBSortCombo1->setDataSource(DataSource1);
    DBActionBar1->setDataSource(DataSource1);
}

void TForm1::connectHandlers()
{
    connectCommands();
    connectFieldEvents();
    // Long-running work disables what would start another pass over the book.
    connect(&TBusy::instance(), &TBusy::changed, this, &TForm1::showBusy);

    connectKeys();
}

// The buttons and the menu.
void TForm1::connectCommands()
{
    const auto click = [this](THoverButton* button, void (TForm1::*handler)()) {
        connect(button, &THoverButton::clicked, this, guardedHandler(handler));
    };
    click(HoverButton1, &TForm1::HoverButton1Click);
    click(HoverButton2, &TForm1::HoverButton2Click);
    click(HoverButton3, &TForm1::HoverButton3Click);
    click(HoverButton4, &TForm1::HoverButton4Click);
    click(HoverButton5, &TForm1::HoverButton5Click);
    click(HoverButton6, &TForm1::HoverButton6Click);
    click(HoverButton7, &TForm1::HoverButton7Click);
    click(HoverButton9, &TForm1::HoverButton9Click);
    click(HoverButton10, &TForm1::HoverButton10Click);
    click(HoverButton11, &TForm1::HoverButton11Click);
    click(HoverButton12, &TForm1::HoverButton12Click);
    click(HoverButton13, &TForm1::HoverButton13Click);
    click(HoverButton14, &TForm1::HoverButton14Click);

    const auto menu = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, guardedHandler(handler));
    };
    menu(Drucken1, &TForm1::Drucken1Click);
    menu(DruckenmitKopie1, &TForm1::DruckenmitKopie1Click);
    menu(ListeDrucken1, &TForm1::ListeDrucken1Click);
    menu(ListeExportieren1, &TForm1::ListeExportieren1Click);
    menu(Auswertung1, &TForm1::Auswertung1Click);
    menu(SchlieenSichern1, &TForm1::SchlieenSichern1Click);
    menu(Schlieen1, &TForm1::Schlieen1Click);
    menu(Nameeintragen1, &TForm1::Nameeintragen1Click);
    menu(Hilfeanzeigen1, &TForm1::Hilfeanzeigen1Click);
    menu(Taschenrechner1, &TForm1::Taschenrechner1Click);
    menu(BuchPruefen1, &TForm1::BuchPruefen1Click);
    menu(Festschreiben1, &TForm1::Festschreiben1Click);
    menu(ERechnung1, &TForm1::ERechnung1Click);
    menu(ERechnungenZeitraum1, &TForm1::ERechnungenZeitraum1Click);
    menu(Stammdaten1, &TForm1::Stammdaten1Click);
    for (const ExportCommand& e : exportCommands())
        connect(this->*e.action, &QAction::triggered, this,
                [this, &e] { Dialogs::guarded(this, [&] { runExport(e); }); });
    menu(QuittungStornieren1, &TForm1::QuittungStornieren1Click);
    menu(Aenderungsprotokoll1, &TForm1::Aenderungsprotokoll1Click);
    menu(SicherungZurueckspielen1, &TForm1::SicherungZurueckspielen1Click);
    // The receipt area says when a receipt is cancelled or is a Storno.
    connect(DataSource1, &TDataSource::dataChanged, this, &TForm1::showStornoMark);
    connect(DataSource1, &TDataSource::stateChanged, this, &TForm1::showStornoMark);
    connect(DataSource1, &TDataSource::dataChanged, this, &TForm1::showBusinessFields);
    connect(DataSource1, &TDataSource::stateChanged, this, &TForm1::showBusinessFields);
    connect(DataSource2, &TDataSource::dataChanged, this, &TForm1::showBusinessFields);
    menu(Info1, &TForm1::Info1Click);
}

void TForm1::connectFieldEvents()
{
    connect(FlatDataEdit1, &TFlatDataEdit::left, this, guardedHandler(&TForm1::SpeedButton1Click));
    connect(FlatDataEdit10, &TFlatDataEdit::clickedByMouse, this, guardedHandler(&TForm1::SpeedButton5Click));
    // Queued, so that the box opens after the focus has settled.
    connect(FlatDataEdit3, &TFlatDataEdit::entered, this, guardedHandler(&TForm1::SpeedButton5Click),
            Qt::QueuedConnection);
    connect(FlatDataEdit2, &TFlatDataEdit::entered, this, guardedHandler(&TForm1::SpeedButton5Click),
            Qt::QueuedConnection);
    connect(FlatDataEdit18, &TFlatDataEdit::clickedByMouse, this, guardedHandler(&TForm1::SpeedButton8Click));
    connect(FlatDataEdit4, &TFlatDataEdit::clickedByMouse, this, guardedHandler(&TForm1::SpeedButton6Click));
    connect(FlatDataEdit6, &TFlatDataEdit::clickedByMouse, this, guardedHandler(&TForm1::SpeedButton6Click));
    connect(FlatEdit3, &QLineEdit::textChanged, this, guardedHandler(&TForm1::FlatEdit3Change));
}

// The commands of receipt entry from the keyboard, as the buttons' tips
// say; the buttons themselves take no focus. F1 anywhere in the window:
// help topic 100.
void TForm1::connectKeys()
{
    const struct {
        THoverButton* button;
        QKeySequence keys;
        const char* named;
        void (TForm1::*handler)();
    } keys[] = {
        {HoverButton1, QKeySequence(Qt::CTRL | Qt::Key_N), "Strg+N", &TForm1::HoverButton1Click},
        {HoverButton2, QKeySequence(Qt::Key_F2), "F2", &TForm1::HoverButton2Click},
        {HoverButton3, QKeySequence(Qt::CTRL | Qt::Key_S), "Strg+S", &TForm1::HoverButton3Click},
        {HoverButton6, QKeySequence(Qt::CTRL | Qt::Key_F), "Strg+F", &TForm1::HoverButton6Click},
        {HoverButton7, QKeySequence(Qt::CTRL | Qt::Key_P), "Strg+P", &TForm1::HoverButton7Click},
    };
    for (const auto& k : keys) {
        auto* shortcut = new QShortcut(k.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        THoverButton* button = k.button;
        connect(shortcut, &QShortcut::activated, this, [this, button, handler = k.handler] {
            if (button->isEnabled()) // what the button refuses, its key refuses too
                guardedHandler(handler)();
        });
        button->setToolTip(QStringLiteral("%1 (%2)").arg(button->caption(), QLatin1String(k.named)));
    }

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, guardedHandler(&TForm1::Hilfeanzeigen1Click));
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
    // Browsing, the post that follows says that nothing is in edit.
    const bool editing =
        Table1->state() == TDataSetState::dsEdit || Table1->state() == TDataSetState::dsInsert;
    computeAmounts();
    if (editing)
        confirmReceipt();
    dbSBtnSave->Click();
    if (editing && Table1->state() == TDataSetState::dsBrowse)
        checkSmallBusinessLimits();
}

void TForm1::computeAmounts()
{
    // Under the small-business rule a new receipt carries no VAT; a receipt
    // from before keeps its rate.
    if (smallBusiness() && Table1->state() == TDataSetState::dsInsert)
        FlatDataEdit15->setText(QStringLiteral("0"));
    SpeedButton3Click();
    SpeedButton1Click();
    SpeedButton2Click();
    SpeedButton7Click();
}

// A receipt is a tax record: it is not saved without its day, and one over
// nothing only when the user means it. (A day that is no day is refused by
// the field when it is stored.)
void TForm1::confirmReceipt()
{
    if (FlatDataEditDate1->text().trimmed().isEmpty()) {
        markFaulty(FlatDataEditDate1);
        throw EConvertError(
            QStringLiteral("Die Quittung hat kein Datum. Geben Sie das Datum ein; ohne gültiges "
                           "Datum wird eine Quittung nicht gespeichert."));
    }
    if (Amounts::heldNumber(FlatDataRichEdit1->text()) == 0 &&
        Dialogs::show(this, {QStringLiteral("Speichern"),
                             QStringLiteral("Die Quittung lautet über 0,00 €. Trotzdem speichern?"),
                             QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}) !=
            QMessageBox::Yes) {
        markFaulty(FlatDataMemo1);
        throw EAbort();
    }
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
    // The gross text is the euros', unless they are a whole number and the
    // cents spoil it.
    QWidget* gross =
        NumText::parseInt(FlatDataMemo1->text()) ? static_cast<QWidget*>(FlatDataEdit1) : FlatDataMemo1;
    const long double b = readFrom(gross, [&] { return Amounts::heldNumber(FlatDataRichEdit1->text()); });
    const long double m =
        readFrom(FlatDataEdit15, [&] { return Amounts::heldNumber(FlatDataEdit15->text()); });
    const long double n = readFrom(FlatDataMemo1, [&] { return Amounts::net(b, m); });
    FlatDataEdit3->setText(Amounts::floatToText(n));
    FlatDataEdit2->setText(Amounts::floatToText(readFrom(FlatDataMemo1, [&] { return Amounts::vat(b, n); })));
}

void TForm1::SpeedButton7Click()
{
    FlatDataEdit18->setText(
        readFrom(FlatDataMemo1, [this] { return Amounts::words(FlatDataMemo1->text()); }));
}

void TForm1::markFaulty(QWidget* field)
{
    field->setFocus(Qt::OtherFocusReason);
    QMetaObject::invokeMethod(field, "selectAll");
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

void TForm1::HoverButton6Click()
{
    TBusy::instance().checkIdle();
    DBFilterDialog1->Execute();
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
    TBusy::instance().checkIdle(); // the backup would copy a book being read
    if (!confirmClose())
        return;
    if (!ExeSpeedButton1->Click())
        Dialogs::show(this, {QStringLiteral("Rendalix"),
                             QStringLiteral("Das Sicherungsprogramm „%1“ konnte nicht gestartet werden. "
                                            "Es wurde keine Sicherung angelegt.")
                                 .arg(ExeSpeedButton1->programName()),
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
    if (!stopRunningWork())
        return false;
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

bool TForm1::stopRunningWork()
{
    TBusy& busy = TBusy::instance();
    if (!busy.active())
        return true;
    const auto answer = Dialogs::show(
        this, {QStringLiteral("Rendalix"),
               QStringLiteral("„%1“ läuft noch. Abbrechen und Rendalix beenden?").arg(busy.what()),
               QMessageBox::Question, QMessageBox::Yes | QMessageBox::No});
    if (answer != QMessageBox::Yes)
        return false;
    busy.stopAll();
    if (TListPreviewForm* preview = TGridListPrint::previewForm(false))
        preview->ListPreview1->recorder().Abort();
    return true;
}

void TForm1::showBusy(bool busy)
{
    for (QAction* a : {ListeDrucken1, ListeExportieren1, Auswertung1, SchlieenSichern1,
                       SicherungZurueckspielen1, BuchPruefen1})
        a->setEnabled(!busy);
    for (const ExportCommand& e : exportCommands())
        (this->*e.action)->setEnabled(!busy);
    for (QWidget* w : std::initializer_list<QWidget*>{HoverButton6, HoverButton13})
        w->setEnabled(!busy);
    DBSortCombo1->setBusy(busy);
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
    if (smallBusiness() && Amounts::heldNumber(t.mwst.isEmpty() ? QStringLiteral("0") : t.mwst) == 0)
        t.note = QStringLiteral("Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.");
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
    Doc->setMailSubject(receiptMailSubject());
    Doc->PreviewDoc();
}

void TForm1::DruckenmitKopie1Click()
{
    if (!openReceiptDocument())
        return;
    ReceiptForms::writeWithCopy(*Doc, receiptTexts());
    Doc->setMailSubject(receiptMailSubject());
    Doc->PreviewDoc();
}

QString TForm1::receiptMailSubject() const
{
    const QString number = Table1->fieldByName(QStringLiteral("Nr"))->asString();
    return number.isEmpty() ? QStringLiteral("Quittung") : QStringLiteral("Quittung Nr. %1").arg(number);
}

void TForm1::Taschenrechner1Click()
{
    PocketCalculator1->RunDialog();
}

void TForm1::Info1Click()
{
    TAboutBox5 box(this);
    box.exec();
}

void TForm1::ListeDrucken1Click()
{
    GridListPrint1->Preview();
}

void TForm1::ListeExportieren1Click()
{
    TBusy::instance().checkIdle();
    ListExport::run(this, *Table1);
}

// The sums are counted as a job on a connection of its own; the report
// opens in the preview when they are there.
void TForm1::Auswertung1Click()
{
    TBusy::instance().checkIdle();
    Table1->checkBrowseMode();
    QDate from, to;
    if (!TPeriodDialog::ask(this, from, to))
        return;
    auto report = std::make_shared<PeriodReport::Result>();
    JobWindow::start(
        this, QStringLiteral("Auswertung"), QStringLiteral("Die Auswertung wird berechnet …"),
        [report, book = Table1->book(), from, to](TJob&) { *report = PeriodReport::compute(book, from, to); },
        [this, report](TJob&) { showReport(*report); });
}

void TForm1::showReport(const PeriodReport::Result& report)
{
    if (!openReceiptDocument())
        return;
    Doc->setMailSubject(
        QStringLiteral("Auswertung %1 bis %2").arg(Shown::date(report.from), Shown::date(report.to)));
    PeriodReport::write(report, QDate::currentDate(),
                        [this](int x, int y, const QString& text) { Doc->Print(x, y, text); });
    Doc->PreviewDoc();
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
    // The panel goes once the list's route has run, whichever way it ended.
    try {
        ListeDrucken1Click();
    } catch (...) {
        Panel4->hide();
        throw;
    }
    if (GridListPrint1->running())
        connect(GridListPrint1, &TGridListPrint::runEnded, Panel4, &QWidget::hide, Qt::SingleShotConnection);
    else
        Panel4->hide();
}

void TForm1::HoverButton14Click()
{
    Panel4->hide();
}
