#pragma once

#include "ui_Unit1.h"

#include "base/Errors.h"
#include "einvoice/EInvoice.h"
#include "export/Exports.h"
#include "platform/Dialogs.h"
#include "report/PeriodReport.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

class TDataSource;
class TDBFilterDialog;
class TDBSpeedButton;
class TGridListPrint;
class TPocketCalculator;
class TBookLock;
class TExeSpeedButton;
class TJournalForm;
class TOneInstance;
class TPrintEngine;
struct ReceiptTexts;
class TTable;

// The main window of the receipt book. Its design (every control's
// position, size, colours, captions, fonts and tooltips) is the form
// Unit1.ui; this class adds the tables and components, binds the controls
// and holds the handlers. Controls and components carry the names the rest
// of the program and the tests know them by.
class TForm1 : public QMainWindow, public Ui::TForm1
{
    Q_OBJECT
public:
    // Builds the window and opens the receipt and issuer tables; throws the
    // engine's error when a table cannot be opened.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Tables and data sources
    TTable* Table1 = nullptr; // receipts, "rendalix.db"
    TTable* Table2 = nullptr; // issuer, "Name.db"
    TTable* Table3 = nullptr; // VAT rates, "Mwst.DB", never opened
    TDataSource* DataSource1 = nullptr;
    TDataSource* DataSource2 = nullptr;
    TDataSource* DataSource3 = nullptr;

    // The print document engine of the receipt forms
    TPrintEngine* Doc = nullptr;
    // The filter dialog behind "Filtern"
    TDBFilterDialog* DBFilterDialog1 = nullptr;
    // The receipt list's print, over the hidden grid ListGrid2
    TGridListPrint* GridListPrint1 = nullptr;
    // "Extras – Taschenrechner"
    TPocketCalculator* PocketCalculator1 = nullptr;

    TOneInstance* OneInstance1 = nullptr;

    // The book's own lock; when another program holds it, the tables open
    // for reading only and the user is told who holds it.
    std::unique_ptr<TBookLock> bookLock;
    QString bookHeldBy() const { return m_bookHeldBy; }

    // Hidden record command buttons behind the button bar
    TDBSpeedButton* dbSBtnNew = nullptr;
    TDBSpeedButton* dbSBtnEdit = nullptr;
    TDBSpeedButton* dbSBtnDelete = nullptr;
    TDBSpeedButton* dbSBtnCancel = nullptr;
    TDBSpeedButton* dbSBtnSave = nullptr;
    // The backup launcher, hidden on the print panel
    TExeSpeedButton* ExeSpeedButton1 = nullptr;

    // Handlers
    void FormCreate();
    void HoverButton1Click();
    void HoverButton2Click();
    void HoverButton3Click();
    void HoverButton4Click();
    void HoverButton5Click();
    void HoverButton6Click(); // "Filtern"
    void HoverButton9Click();
    void SpeedButton1Click(); // gross text
    void SpeedButton2Click(); // net and VAT
    void SpeedButton3Click(); // zero defaults
    void SpeedButton5Click(); // information: fields the program fills
    void SpeedButton7Click(); // amount in words
    void SpeedButton8Click(); // information: the words field
    void SpeedButton6Click();
    void Nameeintragen1Click();
    void Schlieen1Click();
    void SchlieenSichern1Click();
    void HoverButton10Click();
    void Hilfeanzeigen1Click();
    void FlatEdit3Change();
    void HoverButton7Click();  // show the print panel
    void HoverButton11Click(); // one copy, then hide the panel
    void HoverButton12Click(); // with copy, then hide the panel
    void HoverButton13Click(); // list, then hide the panel
    void HoverButton14Click(); // hide the panel
    void Drucken1Click();
    void DruckenmitKopie1Click();
    void ListeDrucken1Click();
    void ListeExportieren1Click();
    void Auswertung1Click();
    void Taschenrechner1Click();
    void BuchPruefen1Click();
    void Festschreiben1Click();
    void QuittungStornieren1Click();
    void Aenderungsprotokoll1Click();
    void SicherungZurueckspielen1Click();
    // Tests: told the program and arguments a restore would start, instead
    // of starting them; returns whether it started.
    static void setRestoreStartForTesting(std::function<bool(const QString&, const QStringList&)> start);
    // The journal window, while it is open.
    TJournalForm* journalWindow() const;
    void showStornoMark();
    void Info1Click();
    // E-invoices (EInvoiceCommands.cpp)
    void ERechnung1Click();
    void ERechnungenZeitraum1Click();
    void Stammdaten1Click();
    void showBusinessFields();
    // The issuer line shown, as an e-invoice names it; whether it works
    // under the small-business rule (§ 19 UStG).
    EInvoice::Seller issuer() const;
    bool smallBusiness() const;
    void checkSmallBusinessLimits();
    // "Quittung Nr. 12": the subject of an e-mail sending the receipt.
    QString receiptMailSubject() const;
    // The texts of the receipt as the controls show them now.
    ReceiptTexts receiptTexts() const;
    // Before the window closes: a receipt with changes is saved ("Ja"),
    // dropped ("Nein") or kept open ("Abbrechen"). Returns whether the
    // window may close.
    bool confirmClose();
    // Long-running work when the window closes: stopped after a question;
    // false when the user lets it go on.
    bool stopRunningWork();
    // Disables, while work runs, what would start another pass over the
    // book or change what the work reads.
    void showBusy(bool busy);
    void showReport(const PeriodReport::Result& report);

protected:
    // Closing the main window ends the program: the other windows close with
    // it and the message loop ends.
    void closeEvent(QCloseEvent* event) override;

private:
    void printJournal(const TJournalForm& form);
    void exportJournal(const TJournalForm& form);

    QPointer<TJournalForm> m_journalWindow;
    QString m_bookHeldBy;
    QString m_lockDoubt; // why the book lock is in doubt; the book then reads only
    bool m_bookHeld = false;
    QStringList m_journalFindings; // of the quick check at opening
    QString m_smallBusinessWarned; // the small-business warning last given

    void createComponents();
    void takeBookLock();
    void checkJournals();
    void reportJournalState();
    void reportJournalFindings();
    void createRecordButtons();
    void bindControls();
    void connectHandlers();
    void startRestore(const QString& backup, const QString& folder);
    void connectCommands();
    void connectFieldEvents();
    void connectKeys();
    void createFilterDialog();
    void createListPrint();
    // The exports of the menu, by their names in the table of exports: the
    // action that starts one and what it asks before it runs (false when
    // the user cancels).
    struct ExportCommand {
        QString name;
        QAction* TForm1::*action;
        bool (TForm1::*ask)(const Exports::Kind& kind, Exports::Request& request);
    };
    static const std::vector<ExportCommand>& exportCommands();
    void runExport(const ExportCommand& command);
    bool askDatev(const Exports::Kind& kind, Exports::Request& request);
    bool askAudit(const Exports::Kind& kind, Exports::Request& request);
    // A handler as a slot: an error it throws ends in the common error box.
    auto guardedHandler(void (TForm1::*handler)())
    {
        return [this, handler] { Dialogs::guarded(this, [&] { (this->*handler)(); }); };
    }
    // A step of the save sequence reading a field's text: when it fails, the
    // focus goes to that field with its text selected, and the error on.
    template <typename F> auto readFrom(QWidget* field, F&& read)
    {
        try {
            return read();
        } catch (const ERendalixError&) {
            markFaulty(field);
            throw;
        }
    }
    void markFaulty(QWidget* field);
    QString centTextForGross() const;
    void computeAmounts();
    void confirmReceipt();
    // Opens a document for a receipt form; when a preview is still open the
    // engine says so and that preview comes to the front instead.
    bool openReceiptDocument();
};
