// The book's server connection at the level of libpq, against a throwaway
// PostgreSQL server the test run starts: values travel as parameters, the
// German order of the sort keys holds as bytes, a failed statement names
// the server's reason, a transaction not committed leaves nothing, and no
// message shows a password.
#include "base/Errors.h"
#include "db/Collation.h"
#include "db/pg/Pg.h"

#include <QFile>
#include <QTest>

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
