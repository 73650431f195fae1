// Windows-1252 for the accounting program's import: what the code page
// holds goes through byte for byte, what it lacks is transliterated and
// said so.
#include "export/Cp1252.h"

#include <QTest>

class TestCp1252 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a text with the bytes expected for it and says whether every character exists
    // in the code page. A row with false expects a replacement spelling instead: the letter
    // without its accent, a customary spelling, or one question mark per character.
    void textsAndTheirBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("heldAsItIs");
        QTest::newRow("ASCII") << QStringLiteral("Miete 3/2026") << QByteArray("Miete 3/2026") << true;
        QTest::newRow("Umlaute und ß") << QStringLiteral("Größe Äpfel Übel")
                                       << QByteArray("Gr\xF6\xDF"
                                                     "e \xC4pfel \xDC"
                                                     "bel")
                                       << true;
        QTest::newRow("Euro und Anführungszeichen") << QStringLiteral("„5 €“ – ‘x’")
                                                    << QByteArray("\x84"
                                                                  "5 \x80\x93 \x96 \x91x\x92")
                                                    << true;
        QTest::newRow("Zeichen 0x80 bis 0x9F ohne Entsprechung")
            << QStringLiteral("Š Ž š ž Ÿ … ‰") << QByteArray("\x8A \x8E \x9A \x9E \x9F \x85 \x89") << true;
        QTest::newRow("Zeichen mit fehlendem Akzent") << QStringLiteral("Łódź Dvořák Kőszeg")
                                                      << QByteArray("L\xF3"
                                                                    "dz Dvor\xE1k Koszeg")
                                                      << false;
        QTest::newRow("übliche Schreibung") << QStringLiteral("→ ẞ Ħ") << QByteArray("-> SS H") << false;
        QTest::newRow("sonst ein Fragezeichen") << QStringLiteral("日本 ✓") << QByteArray("?? ?") << false;
        // The emoji takes two UTF-16 code units in a QString but still becomes a single question
        // mark.
        QTest::newRow("Zeichen außerhalb der Grundebene")
            << QStringLiteral("a😀b") << QByteArray("a?b") << false;
    }
    void textsAndTheirBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, heldAsItIs);
        // The buffer already holds a byte, so the comparison below shows that append adds after
        // existing content rather than replacing it.
        QByteArray out("x");
        // append returns whether the text was held as it is, so a transliterated row returns false
        // even though bytes were written.
        QCOMPARE(Cp1252::append(out, text), heldAsItIs);
        QCOMPARE(out, "x" + bytes);
        // What the file says, read back: the text itself only when held as it is.
        QCOMPARE(Cp1252::transliterated(text) == text, heldAsItIs);
    }
};

QTEST_GUILESS_MAIN(TestCp1252)
#include "tst_cp1252.moc"
