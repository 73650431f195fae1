#pragma once

#include <QString>

class TPrintSink;

// The texts a receipt form prints, as the main window's controls show them
// at the moment of printing, and the captions of its labels.
struct ReceiptTexts {
    QString nr, brutto, mwst, mwstEuro, netto, worte, zweck, datum;
    QString vorname, name, stasse, plz, ort, steuerNr, finanzamt;
    QString issuerName, issuerOrt;
    QString note; // a line of its own beside the address: why no VAT is shown, say
    QString heading = QStringLiteral("Rendalix");
    QString gesamtbetrag = QStringLiteral("Gesamtbetrag");
    QString mwstCaption = QStringLiteral("%MwSt  ");
    QString mwstEuroCaption = QStringLiteral("MwSt EUR");
    QString nettoCaption = QStringLiteral("Netto");
    QString worteCaption = QStringLiteral("Gesamtbetrag EUR in Worten (Cent wie oben)");
    QString von = QStringLiteral("von");
    QString fuer = QStringLiteral("für");
    QString dankend = QStringLiteral("dankend erhalten       Ort, Datum");
};

namespace ReceiptForms
{

// The receipt block: 32 texts at fixed positions in 0.1 mm, y shifted by
// `dy`; the heading followed by `headingSuffix`; the note, when there is
// one, as a 33rd.
void writeBlock(TPrintSink& sink, const ReceiptTexts& t, int dy = 0, const QString& headingSuffix = {});

// One copy: the block in the upper part of the page (32 texts).
void writeOneCopy(TPrintSink& sink, const ReceiptTexts& t);

// Receipt with copy: the block, the same block 15 cm lower marked
// " (Kopie)", the turned copy stamp and a closing full stop (66 texts).
void writeWithCopy(TPrintSink& sink, const ReceiptTexts& t);

} // namespace ReceiptForms
