/*
 * Checks the page description layer in three ways: how the leading markup group is parsed into a
 * TextStyle, how a filled receipt form is exported to PDF, and how a page is painted into an
 * image. The receipt form is written through DocSink into a Pdl::Document, and the items on its
 * first page give the expected positions and styles. The PDF tests read the file back with the
 * external pdftotext and pdftohtml tools and convert their point coordinates to the document's 0.1
 * mm units, so both tools must be on the PATH. The Arial substitution made in initTestCase applies
 * to every later test.
 */
#include "pdl/PdlDocument.h"
#include "print/PrintSink.h"
#include "print/ReceiptForms.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Adapts a Pdl::Document to the TPrintSink interface that the receipt forms write to, forwarding
// Print and NewPage unchanged. It holds only a reference, so the document must outlive the sink.
struct DocSink : TPrintSink {
    Pdl::Document& doc;
    explicit DocSink(Pdl::Document& d) : doc(d) {}
    int Print(int x, int y, const QString& t) override { return doc.print(x, y, t); }
    void NewPage() override { doc.newPage(); }
};

// The receipt of the worked examples, with umlauts and ß, and a payer whose
// name looks like markup.
ReceiptTexts sampleReceipt()
{
    ReceiptTexts t;
    t.nr = "17";
    t.brutto = "1234,56";
    t.mwst = "19";
    t.mwstEuro = "197,11";
    t.netto = "1037,45";
    t.worte = "eintausendzweihundertvierunddreissig";
    t.zweck = "Gartenpflege";
    t.datum = "01.02.03";
    t.vorname = "Jörg";
    t.name = "[B,S40]Müller";
    t.stasse = "Großstraße 5";
    t.plz = "50667";
    t.ort = "Köln";
    t.steuerNr = "123/456/78901";
    t.finanzamt = "Köln-Altstadt";
    t.issuerName = "Gärtnerei Weiß";
    t.issuerOrt = "Düsseldorf";
    return t;
}

// One word reported by pdftotext, with its box converted from points to 0.1 mm units and measured
// from the top-left of the page.
struct Word {
    double xMin, yMin, xMax, yMax; // 0.1 mm
    QString text;
};

// Runs pdftotext in bounding-box mode with output to stdout and collects every word element of its
// HTML. The exit state is not checked, so a missing tool or a run past the 30 s wait yields
// whatever was read, possibly nothing; callers catch an empty list.
QList<Word> wordsOf(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    QList<Word> out;
    const double toUnits = 254.0 / 72.0; // points to 0.1 mm
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        QString text = m.captured(5);
        // Undoes the escaping pdftotext applies to word text, so words can be compared with the
        // plain strings the document holds.
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        // For example, a word 72 pt from the left edge becomes 254 units, which is 25.4 mm.
        out.append({m.captured(1).toDouble() * toUnits, m.captured(2).toDouble() * toUnits,
                    m.captured(3).toDouble() * toUnits, m.captured(4).toDouble() * toUnits, text});
    }
    return out;
}

} // namespace

class TestPdl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Makes every request for Arial resolve to Liberation Sans, a metric-compatible font, so
    // measured text sizes do not depend on the fonts installed on the machine.
    void initTestCase() { QFont::insertSubstitution("Arial", "Liberation Sans"); }

    // Each row gives a text, what applyMarkup should leave of it, and the style it should write
    // into a fresh TextStyle. The last rows show the defaults of a fresh style: not bold, not
    // underlined, 10 pt, black, unturned.
    void markup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<double>("size");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("rotation");
        QTest::newRow("value") << "[B,U,S12,RGB 000 000 000]1234,56 EUR"
                               << "1234,56 EUR" << true << true << 12.0 << QColor(0, 0, 0) << 0;
        QTest::newRow("caption") << "[B,UO,S8,R,RGB 000 000 255]Gesamtbetrag"
                                 << "Gesamtbetrag" << true << false << 8.0 << QColor(0, 0, 255) << 0;
        // BO clears bold and U sets underline; the spaces between the letters stay part of the
        // returned text.
        QTest::newRow("stamp") << "[BO,U,S22,RGB 000 000 255,ROT2700]K  o  p  i  e "
                               << "K  o  p  i  e " << false << true << 22.0 << QColor(0, 0, 255) << 2700;
        QTest::newRow("full stop") << "[BO,UO,S6,RGB 000 000 000,ROT00]."
                                   << "." << false << false << 6.0 << QColor(0, 0, 0) << 0;
        // Only the leading group is parsed: the second group comes back as ordinary text, and its
        // S40 does not reach the style.
        QTest::newRow("typed text stays text")
            << "[B,S10,RGB 000 000 000][S40]Müller"
            << "[S40]Müller" << true << false << 10.0 << QColor(0, 0, 0) << 0;
        // A group that does not start the text is not markup, so the string comes back whole and
        // the style keeps its defaults; the same holds for a group without a closing bracket.
        QTest::newRow("no group") << "Müller [B]"
                                  << "Müller [B]" << false << false << 10.0 << QColor(0, 0, 0) << 0;
        QTest::newRow("unclosed group") << "[B,S12 Müller"
                                        << "[B,S12 Müller" << false << false << 10.0 << QColor(0, 0, 0) << 0;
    }
    // applyMarkup returns the text after the group and writes the group's settings into the style
    // passed by reference.
    void markup()
    {
        QFETCH(QString, text);
        QFETCH(QString, rest);
        QFETCH(bool, bold);
        QFETCH(bool, underline);
        QFETCH(double, size);
        QFETCH(QColor, color);
        QFETCH(int, rotation);
        Pdl::TextStyle style;
        QCOMPARE(Pdl::applyMarkup(text, style), rest);
        QCOMPARE(style.bold, bold);
        QCOMPARE(style.underline, underline);
        QCOMPARE(style.pointSize, size);
        QCOMPARE(style.color, color);
        QCOMPARE(style.rotation, rotation);
    }

    void styleCarriesOverToTheNextText()
    {
        Pdl::Document doc("t", 2100, 2970, 0);
        doc.print(0, 0, "[B,U,S12]a");
        // The style persists in the document between print calls. This group only clears
        // underline, so b inherits bold and 12 pt from the text before it.
        doc.print(0, 0, "[UO]b");
        const Pdl::TextItem& b = doc.pages()[0].items[1];
        QVERIFY(b.style.bold);
        QVERIFY(!b.style.underline);
        QCOMPARE(b.style.pointSize, 12.0);
    }

    void pdfPutsEveryTextAtItsPlace()
    {
        // 131076 is the flag word TPrintEngine reports after configureLikeDoc, so the export runs
        // with the engine's own settings.
        Pdl::Document doc("Quittung", 2100, 2970, 131076);
        DocSink sink(doc);
        const ReceiptTexts t = sampleReceipt();
        ReceiptForms::writeWithCopy(sink, t);
        // The count guards the loop below against a form that prints fewer texts without any
        // error.
        QCOMPARE(doc.pages()[0].items.size(), 66);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("quittung.pdf");
        QCOMPARE(Pdl::exportPdf(doc, pdf), QString());
        const QList<Word> words = wordsOf(pdf);
        QVERIFY(!words.isEmpty());
        // Setting this variable keeps a copy of the PDF for inspection, because the temporary
        // folder is removed when dir goes out of scope.
        if (qEnvironmentVariableIsSet("RENDALIX_KEEP_PDF"))
            QFile::copy(pdf, qEnvironmentVariable("RENDALIX_KEEP_PDF"));

        // Each unturned text's first word starts at the text's position:
        // x at the left, y at the top of the line box, within 0.5 mm.
        int checked = 0;
        const auto& items = doc.pages()[0].items;
        for (const Pdl::TextItem& item : items) {
            // Takes the first non-empty word separated by spaces, since pdftotext splits texts at
            // spaces; leading spaces are skipped.
            const QString first = item.text.section(' ', 0, 0, QString::SectionSkipEmpty);
            // Rotated texts are checked separately below. Empty texts and texts starting with an
            // underscore are not matched against words.
            if (first.isEmpty() || item.style.rotation || first.startsWith('_'))
                continue;
            // The same word may occur more than once on the page, so among all words with that
            // text the one nearest the expected position is taken.
            const Word* best = nullptr;
            for (const Word& w : words)
                if (w.text == first && (!best || std::hypot(w.xMin - item.x, w.yMin - item.y) <
                                                     std::hypot(best->xMin - item.x, best->yMin - item.y)))
                    best = &w;
            QVERIFY2(best, qPrintable("missing: " + first));
            QVERIFY2(std::abs(best->xMin - item.x) <= 5 && std::abs(best->yMin - item.y) <= 5,
                     qPrintable(QString("%1 at %2,%3 instead of %4,%5")
                                    .arg(first)
                                    .arg(best->xMin, 0, 'f', 1)
                                    .arg(best->yMin, 0, 'f', 1)
                                    .arg(item.x)
                                    .arg(item.y)));
            // The line box is as high as the font's size says.
            const double height = best->yMax - best->yMin;
            // For a 12 pt text: 12 × 254 / 72 ≈ 42.3 units, times 1.149 ≈ 48.6, and the 5 %
            // tolerance allows about ±2.4 units.
            const double expected = item.style.pointSize * 254.0 / 72.0 * 1.149;
            QVERIFY2(std::abs(height - expected) <= expected * 0.05,
                     qPrintable(QString("%1: height %2, expected %3").arg(first).arg(height).arg(expected)));
            ++checked;
        }
        // At least 50 of the 66 items must have been matched, so skipped texts cannot empty the
        // check.
        QVERIFY(checked >= 50);
        // The markup-looking name is printed as the user typed it.
        QVERIFY(
            std::any_of(words.begin(), words.end(), [](const Word& w) { return w.text == "[B,S40]Müller"; }));
        // The copy stamp stands turned: its letters run downwards from
        // (1800, 2200), each lying to the left of x = 1800.
        QList<Word> stamp;
        // The window below y 2190 and between x 1700 and 1810 isolates the stamp from the rest of
        // the form. The double spaces make each letter a separate word, and each must be a piece
        // of "Kopie".
        for (const Word& w : words)
            if (w.yMin >= 2190 && w.xMin > 1700 && w.xMax <= 1810 && QString("Kopie").contains(w.text))
                stamp << w;
        // There are five letters, K, o, p, i and e. The first one in pdftotext's output order is
        // taken as the topmost.
        QCOMPARE(stamp.size(), 5);
        QVERIFY(std::abs(stamp[0].xMax - 1800) <= 5);
        QVERIFY(std::abs(stamp[0].yMin - 2200) <= 5);
        // Strictly increasing tops show that the letters follow one another downwards.
        for (int i = 1; i < stamp.size(); ++i)
            QVERIFY(stamp[i].yMin > stamp[i - 1].yMin);
    }

    void pdfShowsColoursAndWeights()
    {
        Pdl::Document doc("Quittung", 2100, 2970, 0);
        DocSink sink(doc);
        ReceiptForms::writeWithCopy(sink, sampleReceipt());
        QTemporaryDir dir;
        const QString pdf = dir.filePath("q.pdf");
        QCOMPARE(Pdl::exportPdf(doc, pdf), QString());
        QProcess xml;
        // Runs pdftohtml in quiet XML mode, without images, writing to stdout. Each text element
        // refers to a fontspec id, and that fontspec carries the family and the colour.
        xml.start("pdftohtml", {"-xml", "-i", "-stdout", "-q", pdf});
        xml.waitForFinished(30000);
        const QString out = QString::fromUtf8(xml.readAllStandardOutput());
        // font id -> (family, colour)
        QHash<QString, QPair<QString, QString>> fonts;
        static const QRegularExpression fontSpec(
            "<fontspec id=\"(\\d+)\" size=\"[\\d.]+\" family=\"([^\"]+)\" color=\"(#[0-9a-f]+)\"/>");
        for (auto it = fontSpec.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            // A later fontspec with the same id replaces the earlier one in the hash.
            fonts.insert(m.captured(1), {m.captured(2), m.captured(3)});
        }
        // Finds the first text element whose content begins with the given text, optionally after
        // a <b>, and returns its font's family and colour. No match yields an empty pair, which
        // fails the comparisons below.
        const auto fontOf = [&](const QString& text) -> QPair<QString, QString> {
            // The text is escaped so that characters such as the dot or brackets are matched
            // literally.
            const QRegularExpression line("font=\"(\\d+)\"[^>]*>(?:<b>)?" + QRegularExpression::escape(text));
            const auto m = line.match(out);
            return m.hasMatch() ? fonts.value(m.captured(1)) : QPair<QString, QString>();
        };
        QCOMPARE(fontOf("Rendalix").second, QStringLiteral("#0000ff"));    // blue heading
        QCOMPARE(fontOf("1234,56 EUR").second, QStringLiteral("#000000")); // black value
        QCOMPARE(fontOf("Stempel").second, QStringLiteral("#0000ff"));
        // Bold texts come wrapped in <b>; the turned stamp is the one that is not.
        QVERIFY(out.contains("<b>Rendalix</b>"));
        QVERIFY(out.contains("<b>Gärtnerei Weiß</b>"));
        // The K must follow the element's opening tag directly, with no <b> in between, which
        // shows that the stamp is not bold.
        QVERIFY(out.contains(QRegularExpression(">K[^<]*</text>")));
    }

    void renderedPageShowsTheForm()
    {
        Pdl::Document doc("Quittung", 2100, 2970, 0);
        DocSink sink(doc);
        ReceiptForms::writeOneCopy(sink, sampleReceipt());
        QImage page(1050, 1485, QImage::Format_RGB32); // 0.2 mm a pixel
        page.fill(Qt::white);
        QPainter painter(&page);
        // The target rectangle is the whole image, so a document point at (x, y) in 0.1 mm lands
        // at pixel (x/2, y/2).
        Pdl::renderPage(painter, doc, 0, QRectF(0, 0, page.width(), page.height()));
        painter.end();
        // Blue ink in the heading at (250, 200), black in the gross amount
        // at (1600, 210), nothing in the lower half.
        const auto inkIn = [&page](QRect r, auto predicate) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (predicate(page.pixelColor(x, y)))
                        return true;
            return false;
        };
        const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; };
        const auto black = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
        // The heading at (250, 200) maps to pixel (125, 100); this 200 × 40 pixel box must contain
        // blue and no black.
        QVERIFY(inkIn(QRect(125, 100, 200, 40), blue));
        QVERIFY(!inkIn(QRect(125, 100, 200, 40), black));
        // The gross amount at (1600, 210) becomes pixel (800, 105).
        QVERIFY(inkIn(QRect(800, 105, 150, 25), black));
        // Rows 760 to 1459, from 152 mm downwards, must stay pure white when only one copy is
        // written.
        QVERIFY(!inkIn(QRect(0, 760, 1050, 700), [](QColor c) { return c != Qt::white; }));
    }
};

// Runs every slot above inside a GUI application, which font lookups and text painting need.
QTEST_MAIN(TestPdl)
#include "tst_pdl.moc"
