// The book's server connection at the level of libpq, against a throwaway
// PostgreSQL server the test run starts: values travel as parameters, the
// German order of the sort keys holds as bytes, a failed statement names
// the server's reason, a transaction not committed leaves nothing, and no
// message shows a password.
#include "base/Errors.h"
#include "db/Collation.h"
#include "db/journal/ChangeJournal.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerBook.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

class TestPg : public QObject
{
    Q_OBJECT

    QString m_connection;

private Q_SLOTS:
    void initTestCase()
    {
        QFile info(qEnvironmentVariable("RENDALIX_PG_INFO"));
        if (!info.open(QIODevice::ReadOnly))
            QSKIP("no test server (tests/pg/pg-server.sh)");
        m_connection = QString::fromUtf8(info.readLine()).trimmed();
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
    }

    // Four seats save at once, each giving up now and then after it took
    // the lock and wrote, and one seat's connection is killed again and
    // again (it says so, connects anew and goes on): the numbers that stay
    // are 1 … N without a gap or a double, and the journal is one chain in
    // commit order, one entry per receipt, each with the receipt as stored.
    void seatsSaveAtOnce()
    {
        {
            Pg::Connection admin(m_connection);
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS sitze"));
            admin.exec(QStringLiteral("CREATE DATABASE sitze"));
        }
        const QString book = m_connection + QStringLiteral(" dbname=sitze");
        TServerBook::create(book);
        constexpr int Seats = 4, Saves = 75;
        std::atomic<int> committed{0}, killed{0};
        std::atomic<bool> saving{true};
        std::vector<std::thread> seats;
        std::vector<QString> failures(Seats);
        for (int s = 0; s < Seats; ++s)
            seats.emplace_back([&, s] {
                try {
                    const QString seatBook = book + QStringLiteral(" application_name=platz%1").arg(s + 1);
                    auto seat = std::make_unique<TServerBook>(seatBook, QStringLiteral("platz%1").arg(s + 1));
                    QRandomGenerator rng(quint32(100 + s));
                    for (int k = 0; k < Saves; ++k) {
                        QVariantList values;
                        for (const QString& f : TServerBook::valueFields())
                            values << (f == QLatin1String("Name")
                                           ? QVariant(QStringLiteral("Sitz %1 – Ä%2").arg(s).arg(k))
                                       : f == QLatin1String("Datum")  ? QVariant(QStringLiteral("2026-12-14"))
                                       : f == QLatin1String("Brutto") ? QVariant(double(k) + 0.5)
                                                                      : QVariant());
                        const bool giveUp = rng.bounded(5) == 0;
                        try {
                            seat->add(values, giveUp);
                        } catch (const EDatabaseError& e) {
                            // Only the seat that is killed loses a save, and is told.
                            if (s != Seats - 1 ||
                                !(e.message().contains(QStringLiteral("unterbrochen")) ||
                                  e.message().startsWith(QStringLiteral("Keine Verbindung"))))
                                throw;
                            ++killed;
                            for (seat.reset(); !seat;) {
                                try {
                                    seat = std::make_unique<TServerBook>(
                                        seatBook, QStringLiteral("platz%1").arg(s + 1));
                                } catch (const EDatabaseError&) {
                                    // killed while it connected: once more
                                }
                            }
                            continue;
                        }
                        if (!giveUp)
                            ++committed;
                    }
                } catch (const ERendalixError& e) {
                    failures[size_t(s)] = e.message();
                }
            });
        std::thread killer([&] {
            Pg::Connection admin(book);
            while (saving) {
                admin.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                          "WHERE application_name = $1"),
                           {QStringLiteral("platz%1").arg(Seats)});
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        for (std::thread& t : seats)
            t.join();
        saving = false;
        killer.join();
        for (const QString& f : failures)
            QVERIFY2(f.isEmpty(), qPrintable(f));
        qInfo("%d saves committed, %d lost to a killed connection", committed.load(), killed.load());

        Pg::Connection c(book);
        const Pg::Result numbers = c.exec(QStringLiteral("SELECT \"Nr\" FROM rendalix ORDER BY \"Nr\""));
        QCOMPARE(numbers.rows(), committed.load());
        for (int i = 0; i < numbers.rows(); ++i)
            QCOMPARE(numbers.integer(i, 0), qint64(i + 1));
        const Pg::Result journal = c.exec(QStringLiteral(
            "SELECT \"Daten\", \"Hash\", \"Nr\", \"Bestand\" FROM protokoll ORDER BY \"Eintrag\""));
        QCOMPARE(journal.rows(), committed.load());
        std::vector<ChangeJournal::Stored> chain;
        for (int i = 0; i < journal.rows(); ++i) {
            const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(journal.bytes(i, 0));
            QVERIFY(e);
            QCOMPARE(e->number, qint64(i + 1));
            QCOMPARE(e->nr, journal.integer(i, 2));
            QCOMPARE(journal.integer(i, 3), qint64(i + 1));
            chain.push_back({*e, journal.bytes(i, 1)});
        }
        QVERIFY(!ChangeJournal::firstBroken(chain));
        const Pg::Result head = c.exec(QStringLiteral("SELECT letzte_nr, eintraege, hash FROM kopf"));
        QCOMPARE(head.integer(0, 0), qint64(committed.load()));
        QCOMPARE(head.bytes(0, 2), chain.back().hash);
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
