#include "db/Schema.h"
#include "db/journal/ChangeJournal.h"
#include "db/journal/JournalText.h"

#include <QTest>

using namespace ChangeJournal;

// The journal's chain: its canonical form as documented (checked against
// hashes an independent implementation computed from the description), and
// every kind of tampering found at the entry where it happened.
class TestChangeJournal : public QObject
{
    Q_OBJECT

    static Fields receipt(double gross)
    {
        return {{QStringLiteral("Nr"), qint64(17)},
                {QStringLiteral("Name"), QStringLiteral("Müller")},
                {QStringLiteral("Brutto"), gross},
                {QStringLiteral("Datum"), QStringLiteral("2026-03-03")},
                {QStringLiteral("Zweck"), QVariant()}};
    }

    static std::vector<Stored> chain()
    {
        Entry first;
        first.number = 1;
        first.time = QDateTime(QDate(2026, 3, 3), QTime(10, 15, 30, 250), Qt::UTC);
        first.user = QStringLiteral("anna");
        first.kind = Kind::New;
        first.nr = 17;
        first.after = receipt(100.0);
        Entry second = first;
        second.number = 2;
        second.time = QDateTime(QDate(2026, 3, 3), QTime(10, 16), Qt::UTC);
        second.kind = Kind::Changed;
        second.before = receipt(100.0);
        second.after = receipt(101.0);
        Entry third = second;
        third.number = 3;
        third.kind = Kind::Deleted;
        third.before = receipt(101.0);
        third.after = {};
        std::vector<Stored> out;
        QByteArray previous;
        for (const Entry& e : {first, second, third}) {
            previous = chainHash(previous, e);
            out.push_back({e, previous});
        }
        return out;
    }

private Q_SLOTS:
    void theFormIsTheDocumentedOne()
    {
        const std::vector<Stored> entries = chain();
        QCOMPARE(entries[0].hash.toHex(),
                 QByteArray("66a59b9b60c410c73cc1a725221fa0cb2228eaadc405668ade6303ecd8edd3b0"));
        QCOMPARE(entries[1].hash.toHex(),
                 QByteArray("c4c92e044274504fb6b286a8a94539ae1b0ed2e5ec40ca5214f569b71f7e8aaf"));
        QVERIFY(canonicalBytes(entries[0].entry).startsWith("RDXJ\x01"));
        // A time given in another zone is the same moment in UTC.
        Entry local = entries[0].entry;
        local.time = local.time.toOffsetFromUtc(3600);
        QCOMPARE(canonicalBytes(local), canonicalBytes(entries[0].entry));
        QVERIFY(!firstBroken(entries).has_value());
    }

    // Whatever is changed, the chain breaks at that entry.
    void tamperingIsFoundWhereItHappened_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("brokenAt");
        QTest::newRow("Betrag geändert") << 0 << 1;
        QTest::newRow("Benutzer geändert") << 1 << 0;
        QTest::newRow("Zeit geändert") << 2 << 2;
        QTest::newRow("Art geändert") << 3 << 2;
        QTest::newRow("Eintrag entfernt") << 4 << 1;
        QTest::newRow("Einträge vertauscht") << 5 << 1;
        QTest::newRow("Feld ergänzt") << 6 << 0;
        QTest::newRow("Hash neu berechnet, Nachfolger nicht") << 7 << 2;
    }
    void tamperingIsFoundWhereItHappened()
    {
        QFETCH(int, how);
        QFETCH(int, brokenAt);
        std::vector<Stored> entries = chain();
        switch (how) {
        case 0:
            entries[1].entry.after[2].second = 1010.0;
            break;
        case 1:
            entries[0].entry.user = QStringLiteral("bernd");
            break;
        case 2:
            entries[2].entry.time = entries[2].entry.time.addSecs(-60);
            break;
        case 3:
            entries[2].entry.kind = Kind::Storno;
            break;
        case 4:
            entries.erase(entries.begin() + 1);
            break;
        case 5:
            std::swap(entries[1], entries[2]);
            break;
        case 6:
            entries[0].entry.after << QPair<QString, QVariant>(QStringLiteral("Ort"), QStringLiteral("Köln"));
            break;
        case 7:
            entries[1].entry.after[2].second = 1010.0;
            entries[1].hash = chainHash(entries[0].hash, entries[1].entry);
            break;
        }
        const std::optional<size_t> broken = firstBroken(entries);
        QVERIFY(broken.has_value());
        QCOMPARE(int(*broken), brokenAt);
    }

    // The newest entries taken out leave a whole chain: only the newest
    // hash kept elsewhere tells.
    void theNewestHashCatchesAShortenedChain()
    {
        std::vector<Stored> entries = chain();
        const QByteArray newest = entries.back().hash;
        entries.pop_back();
        QVERIFY(!firstBroken(entries).has_value());
        QVERIFY(entries.back().hash != newest);
    }

    void valuesKeepTheirTypes()
    {
        // 17 as an integer, as a real and as a text are three different states.
        Entry a;
        a.after = {{QStringLiteral("Euro"), qint64(17)}};
        Entry b = a;
        b.after[0].second = 17.0;
        Entry c = a;
        c.after[0].second = QStringLiteral("17");
        QVERIFY(canonicalBytes(a) != canonicalBytes(b));
        QVERIFY(canonicalBytes(a) != canonicalBytes(c));
        QVERIFY(canonicalBytes(b) != canonicalBytes(c));
        QCOMPARE(kindName(Kind::Uebernahme), QStringLiteral("Übernahme"));
    }

    // An entry's bytes read back to the entry; its head is read without
    // taking the fields apart; bytes cut short or with a byte too many are
    // no entry.
    // What an entry did reads the same whether its values were taken apart
    // first (the journal window) or read straight from its bytes (exports).
    void changesReadTheSameFromTheBytes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        const QList<std::pair<const char*, QVariant>> values{{"amount", 98.365},
                                                             {"whole", 105.0},
                                                             {"fraction", 5.5},
                                                             {"negative", -0.5},
                                                             {"huge", 1e300},
                                                             {"integer", qint64(42)},
                                                             {"text", QStringLiteral("Fa. „Müller“; Köln")},
                                                             {"empty", QString()},
                                                             {"null", QVariant()},
                                                             {"bytes", QByteArray("\x00\x01", 2)},
                                                             {"not a date", QStringLiteral("2026-13-01")}};
        for (const Kind kind : {Kind::New, Kind::Deleted, Kind::Storno, Kind::Uebernahme, Kind::Changed})
            for (const auto& [name, v] : values)
                QTest::addRow("%s, %s", qPrintable(kindName(kind)), name) << int(kind) << v;
    }
    void changesReadTheSameFromTheBytes()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        Entry e;
        e.number = 5;
        e.time = QDateTime(QDate(2026, 3, 3), QTime(10, 0), Qt::UTC);
        e.user = QStringLiteral("anna");
        e.kind = Kind(kind);
        e.nr = 17;
        Fields state = receipt(119.0);
        state.append({QStringLiteral("Netto"), value});
        state.append({QStringLiteral("Zweck"), value});
        state.append({QStringLiteral("Datum"), value});
        if (e.kind == Kind::Deleted)
            e.before = state;
        else
            e.after = state;
        if (e.kind == Kind::Changed)
            e.before = receipt(100.0);
        const TTableDef& def = Schema::receiptTable();
        QCOMPARE(QString::fromUtf8(JournalText::changes(def, canonicalBytes(e))),
                 JournalText::changes(def, e));
    }

    void entriesReadBack()
    {
        for (const Stored& s : chain()) {
            const QByteArray bytes = canonicalBytes(s.entry);
            const std::optional<Entry> e = parse(bytes);
            QVERIFY(e);
            QCOMPARE(canonicalBytes(*e), bytes);
            QCOMPARE(e->after, s.entry.after);
            const std::optional<Head> h = readHead(bytes);
            QVERIFY(h);
            QCOMPARE(h->number, s.entry.number);
            QCOMPARE(h->user, QByteArrayView("anna"));
            QCOMPARE(bytes.mid(h->afterBegin), fieldBytes(s.entry.after));
            QVERIFY(!parse(bytes.chopped(1)));
            QVERIFY(!readHead(bytes + 'x'));
        }
        // An entry stored as its bytes chains as SHA-256 over the previous
        // hash and those bytes.
        const std::vector<Stored> entries = chain();
        QCOMPARE(sha256(QByteArray(), canonicalBytes(entries[0].entry)), entries[0].hash);
        QCOMPARE(sha256(entries[0].hash, canonicalBytes(entries[1].entry)), entries[1].hash);
    }
};

QTEST_GUILESS_MAIN(TestChangeJournal)
#include "tst_changejournal.moc"
