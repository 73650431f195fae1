// The book on a PostgreSQL server, against a throwaway server the test run
// starts: values travel as parameters, the German order of the sort keys
// holds as bytes, the database's rights and a trigger guard the journal,
// every write keeps the rules of what is final under the head's lock, a
// seat never overwrites another's change unseen, four seats keep numbers
// gapless and the chain whole, and a folder book moves onto the server with
// its journal going on.
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Alias.h"
#include "db/Book.h"
#include "db/BookReader.h"
#include "db/Collation.h"
#include "db/Schema.h"
#include "db/Sqlite.h"
#include "db/TableFile.h"
#include "db/journal/ChangeJournal.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerBackup.h"
#include "db/pg/ServerBook.h"
#include "db/pg/ServerCheck.h"
#include "db/pg/ServerSetup.h"
#include "support/BookFolder.h"
#include "support/ReceiptRow.h"
#include "support/TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{

// A receipt's values for the server book.
QVariantList receipt(const QString& name, const QString& date, double gross = 10, const QString& purpose = {})
{
    QVariantList values;
    for (const QString& f : TServerBook::valueFields(Schema::receiptTable()))
        values << (f == QLatin1String("Name")                          ? QVariant(name)
                   : f == QLatin1String("Datum")                       ? QVariant(date)
                   : f == QLatin1String("Brutto")                      ? QVariant(gross)
                   : f == QLatin1String("Zweck") && !purpose.isEmpty() ? QVariant(purpose)
                                                                       : QVariant());
    return values;
}

QVariant field(const ChangeJournal::Fields& fields, const QString& name)
{
    for (const auto& [n, v] : fields)
        if (n == name)
            return v;
    return {};
}

// The message of what `write` throws; empty when it throws nothing.
template <typename F> QString refusal(F&& write)
{
    try {
        write();
    } catch (const EDatabaseError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestPg : public QObject
{
    Q_OBJECT

    QString m_connection;
    QTemporaryDir m_folders;

    // A new, empty database `name` with a receipt book set up in it; its
    // connection.
    QString freshBook(const QString& name)
    {
        const QString book = TestSupport::freshDatabase(m_connection, name);
        ServerSetup::create(book);
        return book;
    }

    // Three receipts of November saved in `book`, and a backup of it made
    // in `backups`; the backup's folder.
    static QString backUpThreeReceipts(const QString& book, const QString& backups)
    {
        {
            TServerBook seat(book);
            for (int i = 0; i < 3; ++i)
                seat.add(receipt(QStringLiteral("Kunde %1").arg(i), QStringLiteral("2026-11-01")));
        }
        return ServerBackup::save(book, backups, 5).folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_connection = TestSupport::testServer();
        if (m_connection.isEmpty())
            QSKIP("no test server (tests/pg/pg-server.sh)");
        QVERIFY(m_folders.isValid());
        Pg::Connection c(m_connection);
        c.exec(QStringLiteral("DROP TABLE IF EXISTS namen"));
        c.exec(QStringLiteral("CREATE TABLE namen (nr bigint PRIMARY KEY, name text, schluessel bytea)"));
    }

    // Names with umlauts, quotes and a semicolon, stored as parameters with
    // their sort keys: the server orders the keys as bytes, as the program
    // orders them, whatever its own collation.
    void germanOrderAsBytes()
    {
        Pg::Connection c(m_connection);
        const QStringList names{QStringLiteral("Zorn"),    QStringLiteral("Öztürk"),
                                QStringLiteral("becker"),  QStringLiteral("Äbel; DROP TABLE namen"),
                                QStringLiteral("O'Brien"), QStringLiteral("Müller"),
                                QStringLiteral("Mueller")};
        {
            Pg::Transaction t(c);
            for (int i = 0; i < names.size(); ++i)
                c.exec(QStringLiteral("INSERT INTO namen VALUES ($1, $2, $3)"),
                       {qint64(i + 1), names[i], Collation::sortKey(names[i])});
            t.commit();
        }
        QStringList expected = names;
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return Collation::sortKey(a) < Collation::sortKey(b);
        });
        const Pg::Result r =
            c.exec(QStringLiteral("SELECT name, schluessel FROM namen ORDER BY schluessel, nr"));
        QStringList read;
        for (int i = 0; i < r.rows(); ++i) {
            read << r.text(i, 0);
            QCOMPARE(r.bytes(i, 1), Collation::sortKey(r.text(i, 0)));
        }
        QCOMPARE(read, expected);
    }

    // What is not committed is not there; a refused statement says why,
    // with the server's SQLSTATE.
    void refusedAndRolledBack()
    {
        Pg::Connection c(m_connection);
        {
            Pg::Transaction t(c);
            c.exec(QStringLiteral("INSERT INTO namen VALUES (100, 'weg', NULL)"));
        }
        QCOMPARE(c.exec(QStringLiteral("SELECT count(*) FROM namen WHERE nr = 100")).integer(0, 0), 0);
        try {
            c.exec(QStringLiteral("INSERT INTO namen VALUES (1, 'doppelt', NULL)"));
            QFAIL("a number twice was taken");
        } catch (const EDatabaseError& e) {
            QCOMPARE(c.lastState(), QStringLiteral("23505"));
            QCOMPARE(e.code(), Pg::stateCode(QStringLiteral("23505")));
            QVERIFY2(e.message().startsWith(QStringLiteral("Der Server des Quittungsbuchs „postgres auf ")),
                     qPrintable(e.message()));
        }
        // The connection goes on after a refusal.
        QCOMPARE(c.exec(QStringLiteral("SELECT 1")).integer(0, 0), 1);

        // Statements sent together: a refusal among them stops those after
        // it, the commit too, and the transaction is undone.
        {
            Pg::Transaction t(c, QString());
            const std::vector<Pg::Result> r =
                c.execAll({{QStringLiteral("BEGIN")},
                           {QStringLiteral("INSERT INTO namen VALUES (101, 'weg', NULL) RETURNING nr")}});
            QCOMPARE(r.size(), size_t(2));
            QCOMPARE(r[1].integer(0, 0), 101);
            try {
                t.commit({{QStringLiteral("INSERT INTO namen VALUES (1, 'doppelt', NULL)")},
                          {QStringLiteral("INSERT INTO namen VALUES (102, 'weg', NULL)")}});
                QFAIL("a number twice was taken");
            } catch (const EDatabaseError&) {
                QCOMPARE(c.lastState(), QStringLiteral("23505"));
            }
        }
        QCOMPARE(c.exec(QStringLiteral("SELECT count(*) FROM namen WHERE nr > 100")).integer(0, 0), 0);
        QCOMPARE(
            c.execAll({{QStringLiteral("SELECT $1::int"), {7}}, {QStringLiteral("SELECT 8")}})[1].integer(0,
                                                                                                          0),
            8);
    }

    // The set-up takes only an empty database; the seat role may append to
    // the journal but never change, delete or empty it, and neither may
    // the owner (a trigger); a database without a book is not opened.
    void rightsGuardTheJournal()
    {
        const QString book = freshBook(QStringLiteral("rechte"));
        QVERIFY(refusal([&] {
                    ServerSetup::create(book);
                }).contains(QStringLiteral("enthält bereits ein Quittungsbuch")));
        const QString foreign = TestSupport::freshDatabase(m_connection, QStringLiteral("fremd"));
        Pg::Connection(foreign).exec(QStringLiteral("CREATE TABLE kunden (id integer)"));
        QVERIFY(refusal([&] {
                    ServerSetup::create(foreign);
                }).contains(QStringLiteral("ist nicht leer (1 Tabellen)")));
        QVERIFY(
            refusal([&] { TServerBook{foreign}; }).contains(QStringLiteral("enthält kein Quittungsbuch")));

        QVERIFY(ServerSetup::addSeat(book, QStringLiteral("anna")).contains(QStringLiteral("anna")));
        const QString asAnna = book + QStringLiteral(" user=anna");
        TServerBook seat(asAnna);
        QCOMPARE(seat.add(receipt(QStringLiteral("Özdemir"), QStringLiteral("2026-12-01"))), 1);
        seat.change(Schema::receiptTable(), 1, seat.stored(Schema::receiptTable(), 1),
                    receipt(QStringLiteral("Özdemir"), QStringLiteral("2026-12-02")));
        for (const QString& sql : {QStringLiteral("UPDATE rendalix.protokoll SET \"Benutzer\" = 'bert'"),
                                   QStringLiteral("DELETE FROM rendalix.protokoll WHERE \"Eintrag\" = 2"),
                                   QStringLiteral("TRUNCATE rendalix.protokoll"),
                                   QStringLiteral("DROP TABLE rendalix.protokoll")}) {
            Pg::Connection anna(asAnna);
            QVERIFY2(!refusal([&] { anna.exec(sql); }).isEmpty(), qPrintable(sql));
            QCOMPARE(anna.lastState().left(2), QStringLiteral("42"));
            Pg::Connection owner(book);
            if (!sql.startsWith(QLatin1String("DROP"))) {
                QVERIFY2(refusal([&] { owner.exec(sql); }).contains(QStringLiteral("nur ergänzt")),
                         qPrintable(sql));
            }
        }
        // Appending is all a seat may do, and only in its place: the next
        // number, chained, under its own name.
        const QString chained = QStringLiteral(
            "sha256((SELECT \"Hash\" FROM rendalix.protokoll WHERE \"Eintrag\" = 2) || '\\x01'::bytea)");
        for (const auto& [values, refused] :
             {std::pair{QStringLiteral("4, 'z', 'anna', 1, 0, 1, '\\x01', %1, 0").arg(chained),
                        QStringLiteral("Protokolleintrag 4 folgt nicht auf Eintrag 2")},
              std::pair{QStringLiteral("3, 'z', 'anna', 1, 0, 1, '\\x01', '\\x00', 0"),
                        QStringLiteral("Protokolleintrag 3 ist nicht an die Kette gehängt")},
              std::pair{QStringLiteral("3, 'z', 'bert', 1, 0, 1, '\\x01', %1, 0").arg(chained),
                        QStringLiteral("Protokolleintrag 3 nennt bert, geschrieben hat ihn anna")}}) {
            Pg::Connection anna(asAnna);
            const QString said = refusal(
                [&] { anna.exec(QStringLiteral("INSERT INTO rendalix.protokoll VALUES (%1)").arg(values)); });
            QVERIFY2(said.contains(refused), qPrintable(said));
        }
        Pg::Connection c(book);
        QCOMPARE(c.exec(QStringLiteral("SELECT count(*) FROM rendalix.protokoll")).integer(0, 0), 2);
        QVERIFY(ServerCheck::run(c, Schema::receiptTable()).deviations.isEmpty());
    }

    // Each write keeps the rules of what is final under the head's lock, and
    // a change or deletion made from a state another seat has changed since
    // is refused and says who made that change.
    void rulesUnderTheLock()
    {
        const QString book = freshBook(QStringLiteral("regeln"));
        const TTableDef& def = Schema::receiptTable();
        for (const QString& user : {QStringLiteral("anna"), QStringLiteral("bert")})
            ServerSetup::addSeat(book, user);
        TServerBook anna(book + QStringLiteral(" user=anna")), bert(book + QStringLiteral(" user=bert"));
        QCOMPARE(anna.add(receipt(QStringLiteral("Meier"), QStringLiteral("2026-03-03"), 50)), 1);
        QCOMPARE(anna.add(receipt(QStringLiteral("Schulz"), QStringLiteral("2026-07-01"), 70)), 2);
        QCOMPARE(anna.add(receipt(QStringLiteral("Weiß"), QStringLiteral("2026-08-01"), 90)), 3);
        const auto seen = anna.stored(def, 2);
        bert.change(def, 2, bert.stored(def, 2),
                    receipt(QStringLiteral("Schulze"), QStringLiteral("2026-07-01"), 70));
        QVERIFY(refusal([&] {
                    anna.change(def, 2, seen,
                                receipt(QStringLiteral("Schulz"), QStringLiteral("2026-07-02")));
                }).startsWith(QStringLiteral("Die Quittung Nr. 2 wurde inzwischen von bert (")));
        QCOMPARE(field(anna.stored(def, 2), QStringLiteral("Name")).toString(), QStringLiteral("Schulze"));
        const auto third = anna.stored(def, 3);
        bert.remove(def, 3, bert.stored(def, 3));
        QVERIFY(refusal([&] {
                    anna.change(def, 3, third, receipt(QStringLiteral("Weiß"), QStringLiteral("2026-08-02")));
                }).contains(QStringLiteral("wurde inzwischen von bert")));

        anna.fixUntil(QDate(2026, 6, 30));
        QCOMPARE(bert.fixedUntil(), QDate(2026, 6, 30));
        const QString changeFinal = refusal([&] {
            bert.change(def, 1, bert.stored(def, 1),
                        receipt(QStringLiteral("Meyer"), QStringLiteral("2026-03-03"), 50));
        });
        QVERIFY2(
            changeFinal.startsWith(QStringLiteral("Die Quittung Nr. 1 vom 03.03.2026 ist festgeschrieben")),
            qPrintable(changeFinal));
        QVERIFY(refusal([&] {
                    bert.remove(def, 2, bert.stored(def, 2));
                }).contains(QStringLiteral("wurde vor der Festschreibung am")));
        QVERIFY(refusal([&] {
                    bert.add(receipt(QStringLiteral("Alt"), QStringLiteral("2026-06-30")));
                }).startsWith(QStringLiteral("Das Buch ist bis zum 30.06.2026 festgeschrieben")));
        QVERIFY(
            refusal([&] {
                bert.fixUntil(QDate(2026, 6, 1));
                // A head rewritten behind the program's back changes nothing of it:
                // the Festschreibung and the numbers come from the journal.
                Pg::Connection(book).exec(
                    QStringLiteral("UPDATE rendalix.kopf SET festgeschrieben_bis = NULL, letzte_nr = 1"));
                QVERIFY(
                    refusal([&] {
                        bert.change(def, 1, bert.stored(def, 1),
                                    receipt(QStringLiteral("Meyer"), QStringLiteral("2026-03-03"), 50));
                    }).startsWith(QStringLiteral("Die Quittung Nr. 1 vom 03.03.2026 ist festgeschrieben")));
            }).contains(QStringLiteral("kann nur vorrücken")));
        // A Storno cancels once; neither it nor what it cancels changes.
        QCOMPARE(bert.storno(1, receipt(QStringLiteral("Meier"), QStringLiteral("2026-12-01"), -50)), 4);
        QVERIFY(refusal([&] {
                    anna.storno(1, receipt(QStringLiteral("Meier"), QStringLiteral("2026-12-01"), -50));
                }).contains(QStringLiteral("bereits durch Quittung Nr. 4 storniert")));
        QVERIFY(refusal([&] {
                    anna.storno(4, receipt(QStringLiteral("Meier"), QStringLiteral("2026-12-01"), 50));
                }).contains(QStringLiteral("ist selbst ein Storno")));
        QVERIFY(refusal([&] {
                    anna.change(def, 4, anna.stored(def, 4),
                                receipt(QStringLiteral("M"), QStringLiteral("2026-12-02")));
                }).contains(QStringLiteral("ist das Storno zu Quittung Nr. 1")));
        QVERIFY(refusal([&] {
                    anna.storno(3, receipt(QStringLiteral("Weiß"), QStringLiteral("2026-12-01")));
                }).contains(QStringLiteral("gibt es nicht mehr")));
        // Numbers go on after the refusals without a gap; the book checks clean.
        QCOMPARE(anna.add(receipt(QStringLiteral("Neu"), QStringLiteral("2026-12-03"))), 5);
        Pg::Connection c(book);
        const ServerCheck::Result check = ServerCheck::run(c, def);
        QVERIFY2(check.deviations.isEmpty(), qPrintable(check.deviations.join(QLatin1Char('\n'))));
        QCOMPARE(check.records, 4);
        QCOMPARE(check.entries, 8);
        // A Storno whose amounts do not cancel its receipt's as it stands now
        // is refused.
        QCOMPARE(refusal([&] {
                     bert.storno(5, receipt(QStringLiteral("Neu"), QStringLiteral("2026-12-04"), -1));
                 }),
                 QStringLiteral(
                     "Das Storno hebt die Quittung Nr. 5 nicht auf (Brutto -1,00 gegen 10,00); sie wurde "
                     "vielleicht inzwischen geändert. Es ist nicht gespeichert."));
    }

    // What the check names on the server: a receipt changed, one taken out,
    // one put in behind the program's back, and an entry rewritten by an
    // administrator who turned the trigger off.
    void checkNamesTampering_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("named");
        QTest::newRow("changed") << "UPDATE rendalix.rendalix SET \"Brutto\" = 1 WHERE \"Nr\" = 2"
                                 << "Quittung Nr. 2 wurde außerhalb von Rendalix geändert";
        QTest::newRow("taken out") << "DELETE FROM rendalix.rendalix WHERE \"Nr\" = 3"
                                   << "Quittung Nr. 3 fehlt";
        QTest::newRow("put in") << "INSERT INTO rendalix.rendalix (\"Nr\", \"Name\") VALUES (9, 'X')"
                                << "Quittung Nr. 9 steht in keinem Protokolleintrag";
        QTest::newRow("entry rewritten") << "ALTER TABLE rendalix.protokoll DISABLE TRIGGER "
                                            "protokoll_bleibt; UPDATE rendalix.protokoll SET "
                                            "\"Benutzer\" = 'x' WHERE \"Eintrag\" = 2"
                                         << "Protokolleintrag 2 wurde verändert";
        QTest::newRow("newest entry taken out") << "ALTER TABLE rendalix.protokoll DISABLE TRIGGER "
                                                   "protokoll_bleibt; DELETE FROM rendalix.protokoll "
                                                   "WHERE \"Eintrag\" = 4"
                                                << "Der Kopf der Quittungstabelle stimmt nicht";
        QTest::newRow("storno no longer cancels")
            << "UPDATE rendalix.rendalix SET \"Brutto\" = 13 WHERE \"Nr\" = 3"
            << "Das Storno Quittung Nr. 4 hebt Quittung Nr. 3 nicht auf: Brutto -12,00 gegen 13,00";
    }
    void checkNamesTampering()
    {
        QFETCH(QString, sql);
        QFETCH(QString, named);
        const QString book = freshBook(QStringLiteral("faelschung"));
        {
            TServerBook seat(book);
            for (int i = 0; i < 3; ++i)
                seat.add(receipt(QStringLiteral("Kunde %1").arg(i), QStringLiteral("2026-12-01"), 10 + i));
            seat.storno(3, receipt(QStringLiteral("Kunde 2"), QStringLiteral("2026-12-02"), -12));
        }
        Pg::Connection c(book);
        for (const QString& statement : sql.split(QStringLiteral("; ")))
            c.exec(statement);
        const ServerCheck::Result check = ServerCheck::run(c, Schema::receiptTable());
        QVERIFY2(check.deviations.join(QLatin1Char('\n')).contains(named),
                 qPrintable(check.deviations.join(QLatin1Char('\n'))));
    }

    // Four seats write at once: new receipts, changes of any receipt made
    // from what the seat read, Stornos, and saves given up after the lock
    // and the writes, while a fifth advances the Festschreibung and one
    // seat's connection is killed again and again (it says so, connects
    // anew and goes on). Then the numbers are 1 … N without a gap or a
    // double, the journal is one whole chain in commit order with every
    // record as it records it, every change was made from the state its
    // seat had read (no update lost), and nothing was saved into the period
    // festgeschrieben after its Festschreibung.
    void seatsWriteAtOnce()
    {
        const QString book = freshBook(QStringLiteral("sitze"));
        const TTableDef& def = Schema::receiptTable();
        constexpr int Seats = 4, Writes = 300;
        for (int s = 1; s <= Seats; ++s)
            ServerSetup::addSeat(book, QStringLiteral("platz%1").arg(s));
        std::atomic<int> killed{0}, refused{0}, changes{0}, changeRefused{0};
        std::mutex seen;
        QHash<QString, QString> sawBefore; // a change's purpose -> the purpose its seat read before
        std::atomic<bool> writing{true};
        std::vector<std::thread> seats;
        std::vector<QString> failures(Seats + 1);
        for (int s = 0; s < Seats; ++s)
            seats.emplace_back([&, s] {
                const QString name = QStringLiteral("platz%1").arg(s + 1);
                const QString seatBook = book + QStringLiteral(" user=") + name;
                try {
                    std::unique_ptr<TServerBook> seat;
                    const auto connect = [&] {
                        while (!seat) {
                            try {
                                seat = std::make_unique<TServerBook>(seatBook);
                            } catch (const EDatabaseError&) {
                                if (s != Seats - 1)
                                    throw;
                                // killed while it connected: once more
                            }
                        }
                    };
                    connect();
                    QRandomGenerator rng(quint32(100 + s));
                    for (int k = 0; k < Writes; ++k) {
                        const int what = int(rng.bounded(10));
                        const QString date =
                            QDate(2026, 12, 1).addDays(rng.bounded(28)).toString(Qt::ISODate);
                        try {
                            const qint64 last =
                                seat->connection()
                                    .exec(QStringLiteral("SELECT letzte_nr FROM rendalix.kopf"))
                                    .integer(0, 0);
                            const qint64 some = last > 0 ? 1 + qint64(rng.bounded(quint32(last))) : 0;
                            if (what < 6 || some == 0) {
                                seat->add(receipt(QStringLiteral("Sitz %1 – Ä%2").arg(s).arg(k), date,
                                                  k + 0.5, QStringLiteral("neu")),
                                          what == 9);
                            } else if (what < 9) {
                                // One of the newest, which the other seats change too.
                                const qint64 hot =
                                    last - qint64(rng.bounded(quint32(std::min<qint64>(last, 4))));
                                const auto before = seat->stored(def, hot);
                                std::this_thread::sleep_for(std::chrono::microseconds(rng.bounded(2000)));
                                const QString token = QStringLiteral("%1-%2").arg(name).arg(k);
                                {
                                    const std::lock_guard<std::mutex> hold(seen);
                                    sawBefore.insert(token,
                                                     field(before, QStringLiteral("Zweck")).toString());
                                }
                                seat->change(def, hot, before,
                                             receipt(field(before, QStringLiteral("Name")).toString(), date,
                                                     k, token));
                                ++changes;
                            } else {
                                const auto original = seat->stored(def, some);
                                seat->storno(some,
                                             receipt(QStringLiteral("Storno"), date,
                                                     -field(original, QStringLiteral("Brutto")).toDouble()));
                            }
                        } catch (const EDatabaseError& e) {
                            const QString& m = e.message();
                            if (m.contains(QStringLiteral("inzwischen")))
                                ++changeRefused;
                            if (m.contains(QStringLiteral("inzwischen")) ||
                                m.contains(QStringLiteral("festgeschrieben")) ||
                                m.contains(QStringLiteral("storniert")) ||
                                m.contains(QStringLiteral("Storno")) ||
                                m.contains(QStringLiteral("gibt es nicht mehr"))) {
                                ++refused;
                                continue;
                            }
                            // Only the seat that is killed loses a write, and is told.
                            if (s != Seats - 1 || !(m.contains(QStringLiteral("unterbrochen")) ||
                                                    m.startsWith(QStringLiteral("Keine Verbindung"))))
                                throw;
                            ++killed;
                            seat.reset();
                            connect();
                        }
                    }
                } catch (const ERendalixError& e) {
                    failures[size_t(s)] = e.message();
                }
            });
        std::thread fixer([&] {
            try {
                TServerBook owner(book);
                for (int day = 1; day <= 10 && writing; ++day) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    owner.fixUntil(QDate(2026, 12, day));
                }
            } catch (const ERendalixError& e) {
                failures[Seats] = e.message();
            }
        });
        std::thread killer([&] {
            Pg::Connection admin(book);
            while (writing) {
                admin.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                          "WHERE application_name LIKE $1"),
                           {QStringLiteral("Rendalix: platz%1 auf %").arg(Seats)});
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        for (std::thread& t : seats)
            t.join();
        writing = false;
        fixer.join();
        killer.join();
        for (const QString& f : failures)
            QVERIFY2(f.isEmpty(), qPrintable(f));

        Pg::Connection c(book);
        const ServerCheck::Result check = ServerCheck::run(c, def);
        QVERIFY2(check.deviations.isEmpty(), qPrintable(check.deviations.join(QLatin1Char('\n'))));
        // Numbers: every number given is a receipt or was deleted, none twice.
        const Pg::Result numbers =
            c.exec(QStringLiteral("SELECT \"Nr\" FROM rendalix.rendalix ORDER BY \"Nr\""));
        const qint64 last = c.exec(QStringLiteral("SELECT letzte_nr FROM rendalix.kopf")).integer(0, 0);
        QCOMPARE(qint64(numbers.rows()), last);
        for (int i = 0; i < numbers.rows(); ++i)
            QCOMPARE(numbers.integer(i, 0), qint64(i + 1));
        qInfo("%lld receipts, %lld entries, %d changes (%d refused: changed by another seat), %d writes "
              "refused "
              "in all, %d lost to a killed connection",
              last, check.entries, changes.load(), changeRefused.load(), refused.load(), killed.load());
        QVERIFY(changes > 0 && refused > 0);

        // The whole chain, and what each entry says.
        const Pg::Result journal =
            c.exec(QStringLiteral("SELECT \"Daten\", \"Hash\" FROM rendalix.protokoll ORDER BY \"Eintrag\""));
        std::vector<ChangeJournal::Stored> chain;
        QDate fixed;
        int changed = 0;
        for (int i = 0; i < journal.rows(); ++i) {
            const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(journal.bytes(i, 0));
            QVERIFY(e);
            chain.push_back({*e, journal.bytes(i, 1)});
            if (e->kind == ChangeJournal::Kind::Festschreibung) {
                fixed = QDate::fromString(field(e->after, QStringLiteral("Festgeschrieben bis")).toString(),
                                          Qt::ISODate);
                continue;
            }
            const QDate dated =
                QDate::fromString(field(e->after, QStringLiteral("Datum")).toString(), Qt::ISODate);
            QVERIFY2(!fixed.isValid() || dated > fixed,
                     qPrintable(QStringLiteral("Eintrag %1").arg(e->number)));
            if (e->kind == ChangeJournal::Kind::Changed) {
                ++changed;
                // Made from the state its seat had read, not over another's change.
                QCOMPARE(field(e->before, QStringLiteral("Zweck")).toString(),
                         sawBefore.value(field(e->after, QStringLiteral("Zweck")).toString()));
            }
        }
        QVERIFY(!ChangeJournal::firstBroken(chain));
        QCOMPARE(fixed, QDate(2026, 12, 10));
        // Every change the seats were told of is in the journal; the killed
        // seat's may be there without its answer.
        QVERIFY(changed >= changes.load());
        QVERIFY(changeRefused > 0); // seats did change the same receipts at once
    }

    // Seats see each other: a receipt one saves is told to the other within
    // a second; a receipt one has in edit is refused to the other with who
    // has it, until the first lets go or its connection ends; a seat whose
    // connection was killed connects anew with its next save.
    void seatsSeeEachOther()
    {
        const QString book = freshBook(QStringLiteral("nachbarn"));
        const TTableDef& def = Schema::receiptTable();
        for (const QString& user : {QStringLiteral("anna"), QStringLiteral("bert")})
            ServerSetup::addSeat(book, user);
        TServerBook anna(book + QStringLiteral(" user=anna"));
        TServerBook bert(book + QStringLiteral(" user=bert"));
        bert.listen();
        anna.listen();
        QCOMPARE(anna.add(receipt(QStringLiteral("Jäger"), QStringLiteral("2026-12-14"))), 1);
        QElapsedTimer told;
        told.start();
        QVector<TServerBook::Change> changes = bert.changes(1000);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].table, QStringLiteral("rendalix"));
        QCOMPARE(changes[0].key, 1);
        QVERIFY(anna.changes(0).isEmpty()); // not told of its own save
        qInfo("told after %lld ms", told.elapsed());

        QCOMPARE(anna.beginEdit(def, 1), QString());
        QCOMPARE(anna.beginEdit(def, 1), QString());
        const QString host = QSysInfo::machineHostName();
        QCOMPARE(bert.beginEdit(def, 1),
                 QStringLiteral("Quittung Nr. 1 wird gerade von anna auf %1 bearbeitet").arg(host));
        QCOMPARE(bert.beginEdit(def, 2), QString());
        anna.endEdit(def, 1);
        QCOMPARE(bert.beginEdit(def, 1), QString());
        bert.endEdit(def, 1);
        QCOMPARE(anna.beginEdit(def, 1), QString());

        Pg::Connection(m_connection)
            .exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE application_name LIKE 'Rendalix: anna auf %'"));
        QTRY_COMPARE(bert.beginEdit(def, 1), QString()); // gone with anna's connection
        QCOMPARE(anna.add(receipt(QStringLiteral("Kühn"), QStringLiteral("2026-12-14"))), 2);
        QCOMPARE(bert.changes(1000).value(0).key, 2);
        QCOMPARE(anna.beginEdit(def, 1),
                 QStringLiteral("Quittung Nr. 1 wird gerade von bert auf %1 bearbeitet").arg(host));
    }

    // A folder book moves onto an empty server book: every receipt with its
    // number, its journal as it was and one entry that names the move; the
    // Festschreibung holds there, and numbers go on after the last one
    // given. A book that is not whole, or a server book that is not empty,
    // is refused.
    void folderBookMovesOntoTheServer()
    {
        const QString folder = m_folders.filePath(QStringLiteral("Daten, Büro Ä/Ze Rendalix"));
        QVERIFY(TestSupport::makeBook(folder));
        const QString receipts = QDir(folder).filePath(QStringLiteral("rendalix.db"));
        DemoReceipts::add(receipts, 800, 9);
        DemoReceipts::addIssuer(QDir(folder).filePath(QStringLiteral("Name.db")));
        qint64 deletedLast = 0;
        {
            TTableFile file;
            file.open(receipts);
            file.fixUntil(QDate(2020, 6, 30));
            // Longer than the field's declared size, as folder books hold them.
            file.insertRow(TestSupport::receiptRow({{"Brutto", 7.0},
                                                    {"Name", QStringLiteral("Gebäudetechnik Müller & Söhne "
                                                                            "Meisterbetrieb GmbH & Co. KG")},
                                                    {"Datum", QStringLiteral("2026-12-02")}}));
            deletedLast = file.insertRow(TestSupport::receiptRow({{"Brutto", 5.0},
                                                                  {"Name", QStringLiteral("Zuletzt")},
                                                                  {"Datum", QStringLiteral("2026-12-02")}}));
            file.deleteRow(deletedLast);
        }
        const QString book = freshBook(QStringLiteral("umzug"));
        const QStringList done = ServerSetup::moveFolder(book, folder);
        QVERIFY2(done.join(QLatin1Char('\n')).contains(QStringLiteral("Quittungstabelle: 801 Datensätze")),
                 qPrintable(done.join(QLatin1Char('\n'))));

        Pg::Connection c(book);
        for (const TTableDef& def : {Schema::receiptTable(), Schema::issuerTable()}) {
            const ServerCheck::Result check = ServerCheck::run(c, def);
            QVERIFY2(check.deviations.isEmpty(), qPrintable(check.deviations.join(QLatin1Char('\n'))));
        }
        const Pg::Result last = c.exec(
            QStringLiteral("SELECT \"Daten\" FROM rendalix.protokoll ORDER BY \"Eintrag\" DESC LIMIT 1"));
        const std::optional<ChangeJournal::Entry> move = ChangeJournal::parse(last.bytes(0, 0));
        QVERIFY(move);
        QCOMPARE(move->kind, ChangeJournal::Kind::Uebernahme);
        QCOMPARE(field(move->after, QStringLiteral("Übernommen aus")).toString(),
                 QDir(folder).absolutePath());
        TServerBook seat(book);
        QCOMPARE(seat.fixedUntil(), QDate(2020, 6, 30));
        QCOMPARE(seat.add(receipt(QStringLiteral("Erste auf dem Server"), QStringLiteral("2026-12-14"))),
                 deletedLast + 1);
        // The Stornos of the folder book still cancel their receipts once.
        const Pg::Result pair = c.exec(
            QStringLiteral("SELECT \"Nr\", \"Bezug\" FROM rendalix.protokoll WHERE \"Art\" = 4 LIMIT 1"));
        QCOMPARE(pair.rows(), 1);
        QVERIFY(
            refusal([&] {
                seat.storno(pair.integer(0, 1), receipt(QStringLiteral("S"), QStringLiteral("2026-12-14")));
            }).contains(QStringLiteral("bereits durch Quittung Nr. %1 storniert").arg(pair.integer(0, 0))));

        QVERIFY(refusal([&] {
                    ServerSetup::moveFolder(book, folder);
                }).contains(QStringLiteral("ist nicht leer")));
        // A folder book changed behind the program's back stays where it is.
        {
            Sqlite::Connection file;
            file.open(receipts, SQLITE_OPEN_READWRITE, 1000);
            Sqlite::execute(file.db(), QStringLiteral("UPDATE rendalix SET Brutto = 1 WHERE Nr = 7"));
        }
        const QString other = freshBook(QStringLiteral("umzug2"));
        QVERIFY(refusal([&] {
                    ServerSetup::moveFolder(other, folder);
                }).contains(QStringLiteral("Quittung Nr. 7 wurde außerhalb von Rendalix geändert")));
        Pg::Connection empty(other);
        QCOMPARE(empty.exec(QStringLiteral("SELECT count(*) FROM rendalix.protokoll")).integer(0, 0), 0);
    }

    // An office sets up its book from the command line: the book with a
    // seat for anna, the folder book moved onto it; the check passes, and
    // names a receipt changed behind the program's back.
    void officeSetsUpFromTheCommandLine()
    {
        const QString folder = m_folders.filePath(QStringLiteral("Büro, alt/Ze Rendalix"));
        QVERIFY(TestSupport::makeBook(folder));
        DemoReceipts::add(QDir(folder).filePath(QStringLiteral("rendalix.db")), 60, 3);
        const QString book = TestSupport::freshDatabase(m_connection, QStringLiteral("buero"));
        const auto run = [](const char* program, const QStringList& arguments, int& status) {
            QProcess p;
            p.start(QString::fromUtf8(program), arguments);
            if (!p.waitForStarted(10000))
                return p.errorString();
            if (!p.waitForFinished(120000))
                return QStringLiteral("läuft noch");
            status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        };
        int status = -1;
        QString said = run(RENDALIX_SETUP_PROGRAM,
                           {QStringLiteral("--server"), book, QStringLiteral("--platz"),
                            QStringLiteral("anna"), QStringLiteral("--uebernehmen"), folder},
                           status);
        QVERIFY2(status == 0, qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Platzrolle buero_platz")) &&
                     said.contains(QStringLiteral("anna")) &&
                     said.contains(QStringLiteral("Quittungstabelle: 60 Datensätze")),
                 qPrintable(said));
        said = run(RENDALIX_BACKUP_PROGRAM, {QStringLiteral("--pruefen"), QStringLiteral("--server"), book},
                   status);
        QVERIFY2(status == 0 && said.contains(QStringLiteral("Ergebnis: keine Abweichungen")),
                 qPrintable(said));
        said = run(RENDALIX_BACKUP_PROGRAM,
                   {QStringLiteral("--server"), book, m_folders.filePath(QStringLiteral("Büro-Sicherungen"))},
                   status);
        QVERIFY2(status == 0 && said.contains(QStringLiteral("Gesichert und geprüft")), qPrintable(said));
        Pg::Connection(book).exec(
            QStringLiteral("UPDATE rendalix.rendalix SET \"Name\" = 'X' WHERE \"Nr\" = 5"));
        said = run(RENDALIX_BACKUP_PROGRAM, {QStringLiteral("--pruefen"), QStringLiteral("--server"), book},
                   status);
        QVERIFY2(status == 1 &&
                     said.contains(QStringLiteral("Quittung Nr. 5 wurde außerhalb von Rendalix geändert")),
                 qPrintable(said));
        // Once set up, the book is not set up over again.
        said = run(RENDALIX_SETUP_PROGRAM, {QStringLiteral("--server"), book}, status);
        QVERIFY2(status == 1 && said.contains(QStringLiteral("enthält bereits ein Quittungsbuch")),
                 qPrintable(said));
    }

    // A backup is a dump that counts once a copy of it passed the check on
    // a throwaway database, which is gone afterwards; the oldest beyond the
    // number to keep go. A dump of a book that fails the check is kept,
    // marked, and never thinned out.
    void backupIsCheckedInACopy()
    {
        const QString book = freshBook(QStringLiteral("sicherung"));
        {
            TServerBook seat(book);
            for (int i = 0; i < 5; ++i)
                seat.add(receipt(QStringLiteral("Kunde %1").arg(i), QStringLiteral("2026-12-01"), 10 + i));
        }
        const QString backups = m_folders.filePath(QStringLiteral("Sicherungen, Server Ä"));
        // What a backup killed halfway left yesterday goes; what one running
        // now has made stays.
        QVERIFY(QDir().mkpath(backups + QStringLiteral("/.2026-12-13_08-00-00")));
        const QString running = QStringLiteral(".") +
                                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                                QStringLiteral("-9");
        QVERIFY(QDir().mkpath(QDir(backups).filePath(running)));
        const QString leftover = QStringLiteral("rendalix_pruefung_1_%1")
                                     .arg(QDateTime::currentDateTime().addDays(-1).toMSecsSinceEpoch());
        Pg::Connection(m_connection).exec(QStringLiteral("CREATE DATABASE %1").arg(leftover));
        QStringList made;
        for (int i = 0; i < 3; ++i) {
            const ServerBackup::Saved s = ServerBackup::save(book, backups, 2);
            QVERIFY2(s.findings.isEmpty(), qPrintable(s.findings.join(QLatin1Char('\n'))));
            QCOMPARE(s.receipts, 5);
            made << s.folder;
            if (i == 0)
                QCOMPARE(s.cleanedUp,
                         (QStringList{backups + QStringLiteral("/.2026-12-13_08-00-00"), leftover}));
        }
        QVERIFY(QFileInfo::exists(QDir(backups).filePath(running)));
        QVERIFY(QDir(QDir(backups).filePath(running)).removeRecursively());
        QCOMPARE(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
        QVERIFY(!QFileInfo::exists(made[0]));
        QFile tips(QDir(made[2]).filePath(QStringLiteral("Pruefsummen.txt")));
        QVERIFY(tips.open(QIODevice::ReadOnly));
        Pg::Connection c(book);
        const ServerCheck::Result live = ServerCheck::run(c, Schema::receiptTable());
        QVERIFY(tips.readAll().contains("rendalix.db 5 " + live.newestHash.toHex()));
        const QFileInfo dump(QDir(made[2]).filePath(QStringLiteral("buch.dump")));
        QVERIFY(dump.size() > 0);
        QCOMPARE(dump.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(
            c.exec(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname LIKE 'rendalix_pruefung%'"))
                .integer(0, 0),
            0);

        c.exec(QStringLiteral("UPDATE rendalix.rendalix SET \"Brutto\" = 1 WHERE \"Nr\" = 2"));
        const ServerBackup::Saved bad = ServerBackup::save(book, backups, 1);
        QVERIFY(bad.folder.endsWith(QStringLiteral(" (nicht bestanden)")));
        QVERIFY(
            bad.findings.join(QLatin1Char('\n')).contains(QStringLiteral("Quittung Nr. 2 wurde außerhalb")));
        QVERIFY(QFileInfo::exists(made[2])); // the last one that passed stays

        // The newest entry taken out with its receipt, and the head set to
        // match, by an administrator who turned the trigger off: the book
        // alone checks clean; what the backups recorded names it.
        c.exec(QStringLiteral("UPDATE rendalix.rendalix SET \"Brutto\" = 11 WHERE \"Nr\" = 2"));
        c.exec(QStringLiteral("ALTER TABLE rendalix.protokoll DISABLE TRIGGER protokoll_bleibt"));
        c.exec(QStringLiteral("DELETE FROM rendalix.protokoll WHERE \"Eintrag\" = 5"));
        c.exec(QStringLiteral("ALTER TABLE rendalix.protokoll ENABLE TRIGGER protokoll_bleibt"));
        c.exec(QStringLiteral("DELETE FROM rendalix.rendalix WHERE \"Nr\" = 5"));
        c.exec(QStringLiteral(
            "UPDATE rendalix.kopf SET eintraege = 4, bestand = 4, hash = (SELECT \"Hash\" FROM "
            "rendalix.protokoll WHERE \"Eintrag\" = 4)"));
        QCOMPARE(ServerCheck::audit(book).deviations, 0);
        const BookAudit::Report against = ServerCheck::audit(book, backups);
        QVERIFY2(
            against.lines.join(QLatin1Char('\n'))
                .contains(QStringLiteral("Das Änderungsprotokoll endet mit Eintrag 4, die Sicherung vom ")),
            qPrintable(against.lines.join(QLatin1Char('\n'))));
    }

    // A backup put back in the book's place: nothing unrecorded. The
    // restored journal names what it discards, the Festschreibung made
    // since stays, no number given since is given again, a backup made
    // since is not taken for a laundering, and the replaced book stays in
    // a database of its own. Refused while a seat is connected.
    void restoreJournalsWhatItDiscards()
    {
        const QString book = freshBook(QStringLiteral("zurueck"));
        const QString backups = m_folders.filePath(QStringLiteral("Sicherungen zurück"));
        const QString kept = backUpThreeReceipts(book, backups);
        {
            TServerBook seat(book);
            seat.add(receipt(QStringLiteral("Später"), QStringLiteral("2026-12-01")));
            seat.add(receipt(QStringLiteral("Noch später"), QStringLiteral("2026-12-02")));
            seat.fixUntil(QDate(2026, 11, 30));
        }
        QThread::sleep(1); // a backup of its own second
        ServerBackup::save(book, backups, 5);
        {
            TServerBook seat(book); // a seat still at work
            QVERIFY(refusal([&] {
                        ServerBackup::restore(book, backups, kept);
                    }).contains(QStringLiteral("arbeiten gerade andere Programme")));
        }
        QVERIFY(refusal([&] {
                    ServerBackup::restore(book, backups, backups);
                }).contains(QStringLiteral("ist keine Sicherung")));

        const ServerBackup::Restored r = ServerBackup::restore(book, backups, kept);
        QVERIFY2(r.loss.startsWith(
                     QStringLiteral("Die Quittungen Nr. 4 bis 5 und 1 Änderung seit der Sicherung vom ")),
                 qPrintable(r.loss));
        QVERIFY(r.loss.contains(QStringLiteral("Die Festschreibung bis zum 30.11.2026 bleibt bestehen.")));
        TServerBook seat(book);
        QCOMPARE(seat.fixedUntil(), QDate(2026, 11, 30));
        QCOMPARE(seat.add(receipt(QStringLiteral("Danach"), QStringLiteral("2026-12-03"))), 6);
        Pg::Connection c(book);
        const Pg::Result entry = c.exec(QStringLiteral(
            "SELECT \"Daten\" FROM rendalix.protokoll WHERE \"Art\" = 7 ORDER BY \"Eintrag\" DESC LIMIT 1"));
        QCOMPARE(entry.rows(), 1);
        const auto parsed = ChangeJournal::parse(entry.bytes(0, 0));
        QVERIFY(parsed);
        QCOMPARE(field(parsed->after, QStringLiteral("Verworfene Quittungen")).toString(),
                 QStringLiteral("4 bis 5"));
        QCOMPARE(field(parsed->after, QStringLiteral("Verworfene Einträge")).toString(),
                 QStringLiteral("4 bis 6"));
        QVERIFY(!field(parsed->after, QStringLiteral("Verworfene Sicherungsstände")).isNull());
        QCOMPARE(field(parsed->before, QStringLiteral("Höchste Nummer")).toLongLong(), 5);
        const BookAudit::Report check = ServerCheck::audit(book, backups);
        QVERIFY2(check.deviations == 0, qPrintable(check.lines.join(QLatin1Char('\n'))));
        QCOMPARE(Pg::Connection(Pg::withDatabase(book, r.replacedAs))
                     .exec(QStringLiteral("SELECT count(*) FROM rendalix.rendalix"))
                     .integer(0, 0),
                 5);
    }

    // A restore killed after it shut the book to the seats: while it may
    // still run the book stays shut and a second restore is refused; once
    // its process is gone the next backup finds the book unchanged, opens
    // it again and removes the half copy. A book shut by its administrator,
    // with no copy of a restore beside it, is left as he shut it.
    void killedRestoreIsUndone()
    {
        const QString book = freshBook(QStringLiteral("abgebrochen"));
        const QString backups = m_folders.filePath(QStringLiteral("Sicherungen, abgebrochen"));
        const QString kept = backUpThreeReceipts(book, backups);
        TServerBook(book).add(receipt(QStringLiteral("Später"), QStringLiteral("2026-12-01")));
        QByteArray before;
        {
            Pg::Connection c(book);
            before = ServerCheck::run(c, Schema::receiptTable()).newestHash;
        }

        Pg::Connection admin(m_connection);
        const auto shut = [&] {
            return admin
                       .exec(QStringLiteral("SELECT NOT datallowconn FROM pg_database WHERE datname = "
                                            "'abgebrochen'"))
                       .text(0, 0) == QLatin1String("t");
        };
        // Killed with what it started, as a closed terminal kills it.
        QProcess restore;
        restore.setChildProcessModifier([] { ::setpgid(0, 0); });
        restore.start(QString::fromUtf8(RENDALIX_BACKUP_PROGRAM),
                      {QStringLiteral("--server"), book, QStringLiteral("--restore"), kept,
                       QStringLiteral("--ja"), backups});
        QVERIFY(restore.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(shut() || restore.state() == QProcess::NotRunning, 20000);
        QVERIFY2(shut(), restore.readAll().constData());
        QCOMPARE(ServerBackup::recover(book), QString()); // it is still at work
        QVERIFY(shut());
        QVERIFY(refusal([&] {
                    ServerBackup::restore(book, backups, kept);
                }).contains(QStringLiteral("wird gerade von einem anderen Programm zurückgespielt")));
        ::kill(-pid_t(restore.processId()), SIGKILL);
        QVERIFY(restore.waitForFinished(10000));
        QVERIFY(shut());
        QVERIFY(refusal([&] { TServerBook seat(book); }).contains(QStringLiteral("Zurückspielen")));
        // Its sessions end with it: the one in the copy, and the one that
        // held the restore's lock (of the class "REST").
        QTRY_COMPARE_WITH_TIMEOUT(
            admin
                .exec(
                    QStringLiteral(
                        "SELECT (SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend' "
                        "AND datname LIKE 'abgebrochen\\_zurueck\\_%') + (SELECT count(*) FROM pg_locks "
                        "WHERE "
                        "locktype = 'advisory' AND classid = %1)")
                        .arg(0x52455354))
                .integer(0, 0),
            0, 20000);

        const ServerBackup::Saved s = ServerBackup::save(book, backups, 5);
        QVERIFY2(s.reopened.contains(QStringLiteral("ist unverändert und für alle Plätze wieder offen")),
                 qPrintable(s.reopened));
        QVERIFY(!shut());
        QCOMPARE(admin
                     .exec(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname LIKE "
                                          "'abgebrochen\\_%'"))
                     .integer(0, 0),
                 0);
        QCOMPARE(s.receipts, 4);
        Pg::Connection c(book);
        QCOMPARE(ServerCheck::run(c, Schema::receiptTable()).newestHash, before);
        QCOMPARE(ServerCheck::audit(book, backups).deviations, 0);

        admin.exec(QStringLiteral("ALTER DATABASE abgebrochen ALLOW_CONNECTIONS false"));
        QCOMPARE(ServerBackup::recover(book), QString());
        QVERIFY(shut());
        admin.exec(QStringLiteral("ALTER DATABASE abgebrochen ALLOW_CONNECTIONS true"));
    }

    // A password that ~/.pgpass does not hold is asked for once per server
    // and role, kept in memory only, and handed to the backup's programs in
    // a password file of their own; no message shows it.
    void passwordAskedOnce()
    {
        const QString book = freshBook(QStringLiteral("kennwort"));
        const QString secret = QStringLiteral("Ge:heim\\1 ä");
        {
            Pg::Connection admin(m_connection);
            admin.exec(QStringLiteral("DROP ROLE IF EXISTS kennwort"));
            admin.exec(QStringLiteral("CREATE ROLE kennwort LOGIN CREATEDB PASSWORD '%1'").arg(secret));
        }
        ServerSetup::addSeat(book, QStringLiteral("kennwort"));
        const QString asSeat = book + QStringLiteral(" user=kennwort");
        const QString refused = refusal([&] { Pg::Connection c(asSeat); });
        QVERIFY2(refused.startsWith(QStringLiteral("Keine Verbindung zum Quittungsbuch „kennwort auf ")),
                 qPrintable(refused));
        int asked = 0;
        Pg::setPasswordAsker([&](const QString& target) {
            ++asked;
            return target.contains(QStringLiteral("(kennwort)")) ? secret : QString();
        });
        const auto forget = qScopeGuard([] { Pg::setPasswordAsker({}); });
        {
            TServerBook seat(asSeat);
            QCOMPARE(seat.add(receipt(QStringLiteral("Mit Kennwort"), QStringLiteral("2026-12-14"))), 1);
        }
        const ServerBackup::Saved s =
            ServerBackup::save(asSeat, m_folders.filePath(QStringLiteral("Sicherungen mit Kennwort")), 3);
        QVERIFY2(s.findings.isEmpty(), qPrintable(s.findings.join(QLatin1Char('\n'))));
        QCOMPARE(s.receipts, 1);
        QCOMPARE(asked, 1);
    }

    // An alias may name a book on a server: the exports and the backup
    // program take it from there, and nothing falls back to the default
    // folder, where an empty book would take the receipts.
    void aliasNamesAServerBook()
    {
        const QString book = freshBook(QStringLiteral("alias"));
        TServerBook(book).add(receipt(QStringLiteral("Über den Alias"), QStringLiteral("2026-12-14")));
        QDir().mkpath(QFileInfo(Alias::aliasFile()).path());
        {
            QFile file(Alias::aliasFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[Verbindungen]\nZe-Rendalix=" + book.toUtf8() + "\n");
        }
        const auto removeAlias = qScopeGuard([] { QFile::remove(Alias::aliasFile()); });
        const QString alias = QString::fromLatin1(Alias::ReceiptBook);
        QCOMPARE(Alias::connection(alias), book);
        const TBook fromAlias = TBook::ofAlias(alias);
        QVERIFY(fromAlias.onServer());
        QCOMPARE(fromAlias.read(Schema::receiptTable(), {})->highestNumber(), 1);
        QVERIFY(refusal([&] { Alias::folder(alias); })
                    .startsWith(QStringLiteral(
                        "Das Quittungsbuch des Alias „Ze-Rendalix“ liegt auf dem Server „alias auf ")));
        QProcess p;
        p.start(QStringLiteral(RENDALIX_BACKUP_PROGRAM), {QStringLiteral("--pruefen")});
        QVERIFY(p.waitForFinished(60000));
        const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0 && said.contains(QStringLiteral("auf dem Server")) &&
                     said.contains(QStringLiteral("Quittungstabelle: 1 Datensatz")),
                 qPrintable(said));
    }

    // A server that is not there: the message names the target, never the
    // password of the connection string.
    void noServerNoPassword()
    {
        const QString connection = QStringLiteral(
            "host=/nonexistent/socket dbname=buch user=anna password=geheim connect_timeout=2");
        try {
            Pg::Connection c(connection);
            QFAIL("connected");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral(
                         "Keine Verbindung zum Quittungsbuch „buch auf /nonexistent/socket (anna)“")),
                     qPrintable(e.message()));
            QVERIFY(!e.message().contains(QStringLiteral("geheim")));
        }
        QCOMPARE(Pg::shown(QStringLiteral("postgresql://anna:geheim@server.local:5433/buch")),
                 QStringLiteral("„buch auf server.local:5433 (anna)“"));
    }
};

QTEST_MAIN(TestPg)
#include "tst_pg.moc"
