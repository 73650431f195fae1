/*
 * Checks that the change journal printout keeps every change whole, stays inside the page and
 * spreads across numbered pages. JournalPrint::write is fed through Sink, which records each Print
 * and NewPage in a Pdl::Document of the journal's page size. A callback supplies the row for each
 * index that write asks for. pageText rejoins a page's cut lines with blanks so wrapped content
 * can be searched as one text. checkWithinThePage measures every text against the right margin and
 * the lowest line.
 */
#include "pdl/PdlDocument.h"
#include "print/PrintSink.h"
#include "report/JournalPrint.h"

#include <QTest>

// The change journal on paper: every change readable, wrapped within the
// page, over as many pages as it takes.
class TestJournalPrint : public QObject
{
    Q_OBJECT

    struct Sink : TPrintSink {
        Pdl::Document doc{QStringLiteral("Änderungsprotokoll"), JournalPrint::PageWidth,
                          JournalPrint::PageHeight, 0};
        // Passes on doc.print's result, so write sees whatever the document returns for each text.
        int Print(int x, int y, const QString& t) override { return doc.print(x, y, t); }
        void NewPage() override { doc.newPage(); }
    };

    static TJournalList::Row entry(qint64 number, const QString& changes)
    {
        // The number fills two fields of the row, and the last field is the 64-letter hash that
        // the tests look for.
        return {number,
                QStringLiteral("13.12.2026 10:15:00"),
                QStringLiteral("anna"),
                QStringLiteral("neu"),
                number,
                changes,
                QString(64, QLatin1Char('a'))};
    }

    // Every text of a page, its lines joined by blanks as they were cut.
    static QString pageText(const Pdl::Page& page)
    {
        QStringList texts;
        for (const Pdl::TextItem& i : page.items)
            texts << i.text;
        return texts.join(QLatin1Char(' '));
    }

    // Nothing printed reaches past the right margin or below the last line.
    static void checkWithinThePage(const Pdl::Document& doc)
    {
        for (const Pdl::Page& page : doc.pages())
            for (const Pdl::TextItem& i : page.items) {
                // A text may end at most one unit past JournalPrint::Right, measured in its own
                // style.
                QVERIFY2(i.x + Pdl::textWidth(i.text, i.style) <= JournalPrint::Right + 1,
                         qPrintable(i.text));
                QVERIFY2(i.y <= 2900, qPrintable(i.text));
            }
    }

private Q_SLOTS:
    // A new receipt with every field long: all of it is on paper.
    void everyChangeIsReadable()
    {
        const QStringList fields{
            QStringLiteral("Vorname Anna-Katharina"),
            QStringLiteral("Name Müller-Lüdenscheidt und Söhne Baubedarf"),
            QStringLiteral("Straße Hauptstraße 123, Hinterhaus, 3. Obergeschoss links"),
            QStringLiteral("Ort Göttingen"),
            QStringLiteral("Zweck Beratung und Planung der Sanierung des Dachstuhls im Objekt Weender "
                           "Landstraße 5 nach Angebot vom 01.10.2026"),
            QStringLiteral("Steuer-Nr. 20/123/45678"),
            QStringLiteral("Finanzamt Göttingen"),
            QStringLiteral("Worte eintausendzweihundertvierunddreißig"),
            QStringLiteral("Brutto 1234,56"),
        };
        Sink sink;
        JournalPrint::write(sink, QStringLiteral("Änderungsprotokoll"), QDate(2026, 12, 13), 1,
                            [&](qint64) { return entry(1, fields.join(QStringLiteral("; "))); });
        QCOMPARE(sink.doc.pageCount(), 1);
        const QString text = pageText(sink.doc.pages()[0]);
        for (const QString& f : fields)
            QVERIFY2(text.contains(f), qPrintable(f + QStringLiteral(" fehlt in: ") + text));
        QVERIFY(text.contains(QString(64, QLatin1Char('a')))); // the hash
        QVERIFY(text.contains(QStringLiteral("Seite 1 von 1")));
        checkWithinThePage(sink.doc);
    }

    // Many entries: pages in order, each numbered, every entry once.
    void manyEntriesTakeSeveralPages()
    {
        Sink sink;
        JournalPrint::write(
            sink, QStringLiteral("Änderungsprotokoll"), QDate(2026, 12, 13), 120, [](qint64 i) {
                // Index i yields entry 120 - i, so indexes 0 to 119 give entries 120 down to 1;
                // each 150-letter Zweck forces wrapping and pushes the output past one page.
                return entry(120 - i,
                             QStringLiteral("Name Kunde %1; Zweck %2").arg(i).arg(QString(150, 'x')));
            });
        QVERIFY(sink.doc.pageCount() > 1);
        QString all;
        for (int p = 0; p < sink.doc.pageCount(); ++p) {
            const QString text = pageText(sink.doc.pages()[p]);
            QVERIFY(text.contains(QStringLiteral("Seite %1 von %2").arg(p + 1).arg(sink.doc.pageCount())));
            all += text;
        }
        for (int n = 1; n <= 120; ++n)
            QCOMPARE(all.count(QStringLiteral("Eintrag %1 ").arg(n)), 1);
        checkWithinThePage(sink.doc);
    }

    // Beyond the most entries on paper, the last page says where the rest is.
    void theRestIsNamed()
    {
        Sink sink;
        // Five more entries than the printout takes, so the last page must name those five.
        const qint64 count = JournalPrint::MostEntries + 5;
        JournalPrint::write(sink, QStringLiteral("Änderungsprotokoll"), QDate(2026, 12, 13), count,
                            [](qint64 i) { return entry(i + 1, QStringLiteral("Name X")); });
        QVERIFY(pageText(sink.doc.pages().last()).contains(QStringLiteral("… und 5 ältere Einträge")));
    }

    void wrapsAtBlanksAndWithinLongWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("words")
            << QStringLiteral("Beratung und Planung der Sanierung des Dachstuhls ").repeated(8).trimmed();
        // This text has no blank at all, so wrap has to cut inside the word.
        QTest::newRow("one long word") << QString(400, QLatin1Char('W'));
        QTest::newRow("empty") << QString();
    }
    void wrapsAtBlanksAndWithinLongWords()
    {
        QFETCH(QString, text);
        Pdl::TextStyle style;
        Pdl::applyMarkup(QStringLiteral("[S8]"), style);
        // Width 1000 under the [S8] markup; the same markup is applied to style so the test
        // measures as wrap does.
        const QStringList lines = JournalPrint::wrap(text, QStringLiteral("[S8]"), 1000);
        for (const QString& l : lines)
            QVERIFY2(Pdl::textWidth(l, style) <= 1000, qPrintable(l));
        const QString rejoined =
            text.contains(QLatin1Char(' ')) ? lines.join(QLatin1Char(' ')) : lines.join(QString());
        QCOMPARE(rejoined, text);
    }
};

QTEST_MAIN(TestJournalPrint)
#include "tst_journalprint.moc"
