// What checking the change journal's chain costs: canonical bytes and
// SHA-256 for entries as large as a changed receipt (every field before and
// after), for 100,000 and 1,000,000 entries. The figure a whole check of a
// book must stay near is SQLite's integrity check of the same file
// (bench_table).
#include "db/journal/ChangeJournal.h"

#include "Timing.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ChangeJournal::Fields receipt;
    const char* names[] = {"Nr",      "Euro",      "Cent",      "Netto",     "MwSt",   "Datum",
                           "Vorname", "Name",      "Stasse",    "PLZ",       "Ort",    "Land",
                           "Zweck",   "Steuer-Nr", "Finanzamt", "Mwst_Euro", "Brutto", "Worte"};
    for (const char* n : names)
        receipt << qMakePair(QString::fromLatin1(n), QVariant(QStringLiteral("Beispielwert %1").arg(n)));
    receipt[0].second = qint64(4711);
    receipt[16].second = 1234.56;
    for (const int count : {100000, 1000000}) {
        ChangeJournal::Entry e;
        e.time = QDateTime::currentDateTimeUtc();
        e.user = QStringLiteral("anna");
        e.kind = ChangeJournal::Kind::Changed;
        e.before = receipt;
        e.after = receipt;
        QElapsedTimer timer;
        timer.start();
        QByteArray hash;
        for (int i = 1; i <= count; ++i) {
            e.number = i;
            e.nr = i;
            hash = ChangeJournal::chainHash(hash, e);
        }
        const double ms = Timing::ms(timer);
        std::printf("%d changed receipts chained: %.0f ms (%.2f µs per entry, %d bytes each)\n", count, ms,
                    ms * 1000.0 / count, int(ChangeJournal::canonicalBytes(e).size()));
    }
    return 0;
}
