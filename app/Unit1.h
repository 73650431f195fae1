#pragma once

#include <QMainWindow>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TDataSource;
class TFlatDataEdit;
class TFlatDataEditDate;
class TFlatDataMemo;
class TFlatDataNavigator;
class TFlatDataRichEdit;
class THoverButton;
class TListGrid;
class TDBSpeedButton;
class TExeSpeedButton;
class TOneInstance;
class TPrintEngine;
struct ReceiptTexts;
class TTable;

// The main window of the receipt book. Its components carry the names the
// rest of the program and the tests know them by.
class TForm1 : public QMainWindow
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

    // Receipt list and button bar
    TListGrid* ListGrid1 = nullptr;
    TListGrid* ListGrid2 = nullptr; // hidden; the list print's source
    TFlatDataNavigator* FlatDataNavigator1 = nullptr;
    QFrame* Panel2 = nullptr;
    THoverButton* HoverButton1 = nullptr;  // "+Neu"
    THoverButton* HoverButton2 = nullptr;  // "Ändern"
    THoverButton* HoverButton5 = nullptr;  // "- Löschen"
    THoverButton* HoverButton4 = nullptr;  // "Abbrechen"
    THoverButton* HoverButton3 = nullptr;  // "Speichern"
    THoverButton* HoverButton6 = nullptr;  // "Filtern"
    THoverButton* HoverButton7 = nullptr;  // "Drucken"
    THoverButton* HoverButton10 = nullptr; // "Hilfe"

    // Receipt area
    QFrame* Panel1 = nullptr;
    TFlatDataEdit* FlatDataEdit10 = nullptr;        // Nr
    TFlatDataMemo* FlatDataMemo1 = nullptr;         // Euro
    TFlatDataEdit* FlatDataEdit1 = nullptr;         // Cent
    TFlatDataEdit* FlatDataEdit3 = nullptr;         // Netto
    TFlatDataEdit* FlatDataEdit15 = nullptr;        // MwSt
    TFlatDataEditDate* FlatDataEditDate1 = nullptr; // Datum
    TFlatDataEdit* FlatDataEdit7 = nullptr;         // Vorname
    TFlatDataEdit* FlatDataEdit8 = nullptr;         // Name
    TFlatDataEdit* FlatDataEdit9 = nullptr;         // Stasse
    TFlatDataEdit* FlatDataEdit11 = nullptr;        // PLZ
    TFlatDataEdit* FlatDataEdit12 = nullptr;        // Ort
    TFlatDataEdit* FlatDataEdit5 = nullptr;         // Zweck
    TFlatDataEdit* FlatDataEdit18 = nullptr;        // Worte
    TFlatDataEdit* FlatDataEdit13 = nullptr;        // Steuer-Nr
    TFlatDataEdit* FlatDataEdit14 = nullptr;        // Finanzamt
    TFlatDataEdit* FlatDataEdit2 = nullptr;         // Mwst_Euro
    TFlatDataRichEdit* FlatDataRichEdit1 = nullptr; // Brutto, hidden
    TFlatDataEdit* FlatDataEdit4 = nullptr;         // issuer Name
    TFlatDataEdit* FlatDataEdit6 = nullptr;         // issuer Ort
    QLabel* HeadingLabel = nullptr;                 // "Rendalix"
    // Captions the receipt forms print as the window shows them
    QLabel* GesamtbetragLabel = nullptr; // hidden "Gesamtbetrag"
    QLabel* MwStLabel = nullptr;
    QLabel* MwStEuroLabel = nullptr;
    QLabel* NettoLabel = nullptr;
    QLabel* WorteLabel = nullptr;
    QLabel* VonLabel = nullptr;
    QLabel* FuerLabel = nullptr;
    QLabel* DankendLabel = nullptr;

    // Issuer panel
    QFrame* Panel3 = nullptr;
    TFlatDataNavigator* FlatDataNavigator2 = nullptr;
    TFlatDataEdit* FlatDataEdit16 = nullptr;
    TFlatDataEdit* FlatDataEdit17 = nullptr;
    TListGrid* FlatDataGrid1 = nullptr;
    THoverButton* HoverButton9 = nullptr; // "Schließen"

    // Right-hand column and print panel
    QComboBox* DBSortCombo1 = nullptr;
    QLineEdit* FlatEdit3 = nullptr;
    QFrame* DBActionBar1 = nullptr;
    QFrame* Panel4 = nullptr;
    THoverButton* HoverButton11 = nullptr; // over "Drucken 1 Exemplar"
    THoverButton* HoverButton12 = nullptr; // over "Drucken mit Kopie"
    THoverButton* HoverButton13 = nullptr; // over "Liste drucken"
    THoverButton* HoverButton14 = nullptr; // "Abbrechen"

    // The print document engine of the receipt forms
    TPrintEngine* Doc = nullptr;

    // Hidden VAT rate controls
    QPlainTextEdit* DBMemo1 = nullptr;
    QLineEdit* DBEdit1 = nullptr;

    // Menu
    QAction* Drucken1 = nullptr;
    QAction* DruckenmitKopie1 = nullptr;
    QAction* ListeDrucken1 = nullptr;
    QAction* SchlieenSichern1 = nullptr;
    QAction* Schlieen1 = nullptr;
    QAction* Nameeintragen1 = nullptr;
    QAction* Taschenrechner1 = nullptr;
    QAction* Hilfeanzeigen1 = nullptr;
    QAction* Info1 = nullptr;

    TOneInstance* OneInstance1 = nullptr;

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
    // The texts of the receipt as the controls show them now.
    ReceiptTexts receiptTexts() const;
    // Before the window closes: a receipt with changes is saved ("Ja"),
    // dropped ("Nein") or kept open ("Abbrechen"). Returns whether the
    // window may close.
    bool confirmClose();

protected:
    // Closing the main window ends the program: the other windows close with
    // it and the message loop ends.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void buildButtonBar(QWidget* central);
    void buildReceiptArea(QWidget* central);
    void buildIssuerPanel();
    void buildRightColumn(QWidget* central);
    void buildRecordButtons(QWidget* central);
    void bindFields();
    void openTables();
    QLabel* caption(QWidget* parent, const QString& text, int x, int y, const QColor& color);
    TFlatDataEdit* entry(const QString& name, int x, int y, int w, bool userField);
    void connectClick(THoverButton* button, void (TForm1::*handler)());
    void connectAction(QAction* action, void (TForm1::*handler)());
    QString centTextForGross() const;
    void computeAmounts();
    // Opens a document for a receipt form; when a preview is still open the
    // engine says so and that preview comes to the front instead.
    bool openReceiptDocument();
};
