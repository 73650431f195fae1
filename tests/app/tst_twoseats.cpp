// Two programs on one book on the test server, each a seat of its own
// (its own user folders, role and connection), driven through their main
// windows: what one saves the other shows, a receipt one has in edit the
// other only reads until it is saved, and a seat whose connection the
// server cut keeps the typed receipt and saves it once it is back.
#include "db/pg/Pg.h"
#include "db/pg/ServerSetup.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace
{

// One program, started as its seat's user would start it.
class Seat
{
public:
    Seat(const QString& home, const QString& connection)
    {
        for (const char* sub : {"config/Rendalix", "data", "cache", "runtime", "tmp"})
            QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(home + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile aliases(home + QStringLiteral("/config/Rendalix/aliases.ini"));
        if (aliases.open(QIODevice::WriteOnly))
            aliases.write("[Verbindungen]\nZe-Rendalix=" + connection.toUtf8() + '\n');
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(QStringLiteral(RENDALIX_SEAT_PROGRAM), QStringList());
    }
    ~Seat()
    {
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(10000))
            m_p.kill();
    }

    bool ready() { return m_p.waitForStarted(10000) && readLine() == "bereit"; }

    // What the window shows after the user did `action`.
    QJsonObject operator()(const QString& action)
    {
        m_p.write(action.toUtf8() + '\n');
        return QJsonDocument::fromJson(readLine()).object();
    }

private:
    QProcess m_p;

    QByteArray readLine()
    {
        while (!m_p.canReadLine())
            if (!m_p.waitForReadyRead(30000))
                return {};
        return m_p.readLine().trimmed();
    }
};

QString said(const QJsonObject& shown)
{
    return shown.value(QStringLiteral("meldung")).toString();
}

// Asks the window until `holds` is true of what it shows, for up to 3 s.
template <typename F> QJsonObject waitUntil(Seat& seat, F holds)
{
    QJsonObject shown = seat(QStringLiteral("zeige"));
    for (int i = 0; i < 30 && !holds(shown); ++i) {
        QTest::qWait(100);
        shown = seat(QStringLiteral("zeige"));
    }
    return shown;
}

} // namespace

class TestTwoSeats : public QObject
{
    Q_OBJECT

    QString m_admin;
    QString m_book;
    QTemporaryDir m_homes;

private Q_SLOTS:
    void initTestCase()
    {
        m_admin = TestSupport::testServer();
        if (m_admin.isEmpty())
            QSKIP("no test server (tests/pg/pg-server.sh)");
        m_book = TestSupport::freshDatabase(m_admin, QStringLiteral("zweiplaetze"));
        ServerSetup::create(m_book);
        ServerSetup::addSeat(m_book, QStringLiteral("anna"));
        ServerSetup::addSeat(m_book, QStringLiteral("bert"));
    }

    void twoProgramsOnOneBook()
    {
        Seat anna(m_homes.filePath(QStringLiteral("anna, Büro 1")), m_book + QStringLiteral(" user=anna"));
        Seat bert(m_homes.filePath(QStringLiteral("bert, Büro 2")), m_book + QStringLiteral(" user=bert"));
        QVERIFY(anna.ready());
        QVERIFY(bert.ready());

        // What one saves, the other shows within a second.
        QJsonObject shown = anna(QStringLiteral("neu Müller"));
        QVERIFY2(said(shown).isEmpty(), qPrintable(said(shown)));
        QCOMPARE(shown.value("nr").toInt(), 1);
        shown = waitUntil(bert, [](const QJsonObject& s) { return s.value("anzahl").toInt() == 1; });
        QCOMPARE(shown.value("anzahl").toInt(), 1);
        QCOMPARE(shown.value("name").toString(), QStringLiteral("Müller"));

        // A receipt in edit on one seat is only read on the other, until
        // it is saved; then the other shows the change and may edit.
        bert(QStringLiteral("gehe 1"));
        QCOMPARE(bert(QStringLiteral("aendern")).value("zustand").toString(), QStringLiteral("edit"));
        shown = anna(QStringLiteral("aendern"));
        QCOMPARE(shown.value("zustand").toString(), QStringLiteral("browse"));
        QVERIFY2(said(shown).startsWith(QStringLiteral("Quittung Nr. 1 wird gerade von bert auf ")),
                 qPrintable(said(shown)));
        bert(QStringLiteral("name Müller-Lüdenscheidt"));
        shown = bert(QStringLiteral("speichern"));
        QVERIFY2(said(shown).isEmpty(), qPrintable(said(shown)));
        QCOMPARE(shown.value("zustand").toString(), QStringLiteral("browse"));
        shown = waitUntil(anna, [](const QJsonObject& s) {
            return s.value("name").toString() == QStringLiteral("Müller-Lüdenscheidt");
        });
        QCOMPARE(shown.value("name").toString(), QStringLiteral("Müller-Lüdenscheidt"));
        QCOMPARE(anna(QStringLiteral("aendern")).value("zustand").toString(), QStringLiteral("edit"));
        QCOMPARE(anna(QStringLiteral("abbrechen")).value("zustand").toString(), QStringLiteral("browse"));

        // The server cuts anna's seat off: her save says so once and keeps
        // the typed receipt; once she is let in again, it is saved once.
        const QString seatRole = ServerSetup::seatRole(QStringLiteral("zweiplaetze"));
        {
            Pg::Connection admin(m_book);
            admin.exec(
                QStringLiteral("REVOKE CONNECT ON DATABASE zweiplaetze FROM PUBLIC, %1").arg(seatRole));
            admin.exec(
                QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = "
                               "'anna'"));
        }
        shown = anna(QStringLiteral("neu Zander"));
        QVERIFY2(said(shown).startsWith(QStringLiteral("Keine Verbindung zum Quittungsbuch")) &&
                     said(shown).contains(QStringLiteral("Es wurde nichts gespeichert")),
                 qPrintable(said(shown)));
        QCOMPARE(shown.value("zustand").toString(), QStringLiteral("insert"));
        QCOMPARE(shown.value("name").toString(), QStringLiteral("Zander"));
        Pg::Connection(m_book).exec(
            QStringLiteral("GRANT CONNECT ON DATABASE zweiplaetze TO %1").arg(seatRole));
        shown = anna(QStringLiteral("speichern"));
        QVERIFY2(said(shown).isEmpty(), qPrintable(said(shown)));
        QCOMPARE(shown.value("zustand").toString(), QStringLiteral("browse"));
        QCOMPARE(shown.value("nr").toInt(), 2);
        shown = waitUntil(bert, [](const QJsonObject& s) { return s.value("anzahl").toInt() == 2; });
        QCOMPARE(shown.value("anzahl").toInt(), 2);

        const Pg::Result journal = Pg::Connection(m_book).exec(
            QStringLiteral("SELECT \"Benutzer\" FROM rendalix.protokoll ORDER BY \"Eintrag\""));
        QStringList users;
        for (int i = 0; i < journal.rows(); ++i)
            users << journal.text(i, 0);
        QCOMPARE(users, QStringList({"anna", "bert", "anna"}));
    }
};

QTEST_MAIN(TestTwoSeats)
#include "tst_twoseats.moc"
