/*
 * Writes a receipt as marked-up texts through a TPrintSink, each Print call giving x and y in
 * tenths of a millimetre and a bracketed style prefix in front of the text. writeBlock lays out
 * one receipt; the two entry points place it once, or twice on one page with a copy stamp.
 */
#include "ReceiptForms.h"

#include "PrintSink.h"

namespace ReceiptForms
{

namespace
{

// Shared style prefixes; the bracketed tags reach the sink as part of the text.
const QString Blue8 = QStringLiteral("[B,S8,R,RGB 000 000 255]");
const QString Black10 = QStringLiteral("[B,S10,RGB 000 000 000]");
const QString Black11 = QStringLiteral("[B,S11,RGB 000 000 000]");
const QString Black12 = QStringLiteral("[B,S12,RGB 000 000 000]");

QString rule(int length)
{
    // A blue line of underscores, length counted in characters; callers print it 5 units below a
    // text so that it underlines it.
    return QStringLiteral("[B,S11,R,RGB 000 000 255]") + QString(length, QLatin1Char('_'));
}

} // namespace

// Every y is shifted by dy: with dy 1500 the heading lands at 1700 and the last caption at 2755.
void writeBlock(TPrintSink& sink, const ReceiptTexts& t, int dy, const QString& headingSuffix)
{
    const QString space = QStringLiteral(" ");
    sink.Print(250, 200 + dy, QStringLiteral("[B,S20,R,RGB 000 000 255]") + t.heading + headingSuffix);
    sink.Print(1600, 210 + dy,
               QStringLiteral("[B,U,S12,RGB 000 000 000]") + t.brutto + QStringLiteral(" EUR"));
    sink.Print(1600, 260 + dy, QStringLiteral("[B,UO,S8,R,RGB 000 000 255]") + t.gesamtbetrag);
    sink.Print(1480, 300 + dy, Black12 + t.mwst + QStringLiteral(" %"));
    sink.Print(1610, 300 + dy, Black12 + t.mwstEuro + QStringLiteral(" EUR"));
    sink.Print(1450, 340 + dy, Blue8 + t.mwstCaption);
    sink.Print(1600, 340 + dy, Blue8 + t.mwstEuroCaption);
    sink.Print(1600, 380 + dy, Black12 + t.netto + QStringLiteral(" EUR"));
    sink.Print(1600, 420 + dy, Blue8 + t.nettoCaption);
    sink.Print(250, 300 + dy, QStringLiteral("[B,S12,RGB 000 000 000]Nr.: ") + t.nr);
    // The amount in words is framed by "--" on both sides.
    sink.Print(250, 400 + dy, QStringLiteral("[B,S11,RGB 000 000 000]--") + t.worte + QStringLiteral("--"));
    sink.Print(250, 405 + dy, rule(50));
    sink.Print(250, 450 + dy, Blue8 + t.worteCaption);
    sink.Print(250, 550 + dy, Black11 + t.issuerName);
    sink.Print(250, 555 + dy, rule(50));
    sink.Print(250, 605 + dy, Blue8 + t.von);
    sink.Print(250, 680 + dy, Black11 + t.zweck);
    sink.Print(250, 685 + dy, rule(50));
    sink.Print(250, 735 + dy, Blue8 + t.fuer);
    sink.Print(250, 810 + dy, Black11 + t.issuerOrt + QStringLiteral(" den ") + t.datum);
    sink.Print(250, 815 + dy, rule(50));
    sink.Print(250, 865 + dy, Blue8 + t.dankend);
    sink.Print(250, 950 + dy, Black10 + t.vorname + space + t.name);
    sink.Print(250, 1000 + dy, Black10 + t.stasse);
    sink.Print(250, 1050 + dy, Black10 + t.plz + space + t.ort);
    sink.Print(250, 1055 + dy, rule(27));
    sink.Print(250, 1105 + dy, QStringLiteral("[B,S8,R,RGB 000 000 255]Anschrift"));
    sink.Print(250, 1200 + dy, Black10 + t.steuerNr + space + t.finanzamt);
    sink.Print(250, 1205 + dy, rule(27));
    sink.Print(250, 1255 + dy, QStringLiteral("[B,S8,R,RGB 000 000 255]Steuer-Nr. / Finanzamt "));
    // Without a note nothing is printed here, so the block stays at 32 texts.
    if (!t.note.isEmpty())
        sink.Print(1100, 1000 + dy, Black10 + t.note);
    sink.Print(1100, 1205 + dy, rule(37));
    sink.Print(1100, 1255 + dy,
               QStringLiteral("[B,S8,R,RGB 000 000 255]Stempel / Unterschrift des Empfängers "));
}

void writeOneCopy(TPrintSink& sink, const ReceiptTexts& t)
{
    writeBlock(sink, t);
}

void writeWithCopy(TPrintSink& sink, const ReceiptTexts& t)
{
    writeBlock(sink, t);
    // The second block sits 1500 units, 15 cm, lower, and its heading reads e.g. "Rendalix
    // (Kopie)".
    writeBlock(sink, t, 1500, QStringLiteral(" (Kopie)"));
    // The stamp and the closing full stop use fixed positions, not shifted by any dy.
    sink.Print(1800, 2200, QStringLiteral("[BO,U,S22,RGB 000 000 255,ROT2700]K  o  p  i  e "));
    sink.Print(1700, 2700, QStringLiteral("[BO,UO,S6,RGB 000 000 000,ROT00]."));
}

} // namespace ReceiptForms
