#include "ServerBackup.h"

#include "Pg.h"
#include "ServerBook.h"
#include "ServerCheck.h"
#include "ServerSetup.h"
#include "base/Errors.h"
#include "db/Backup.h"
#include "db/Schema.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <optional>
#include <sys/stat.h>

namespace ServerBackup
{

namespace
{

const QString DumpName = QStringLiteral("buch.dump");
const QString TipsName = QStringLiteral("Pruefsummen.txt");
const QString Failed = QStringLiteral(" (nicht bestanden)");
constexpr int RestoreLock = 0x52455354; // the class of the restore lock's key

// One of PostgreSQL's client programs: from the PATH, else Debian's.
QString program(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    const QString debian = QStringLiteral("/usr/lib/postgresql/15/bin/") + name;
    if (QFileInfo(debian).isExecutable())
        return debian;
    throw EDatabaseError(
        QStringLiteral(
            "Das Programm %1 fehlt (Debian-Paket postgresql-client); ohne es gibt es keine Sicherung")
            .arg(name));
}

// Runs a client program; its own message when it fails. A password the
// user gave goes to it in a password file of its own that only the user can
// read and that is gone afterwards, never on its command line.
void run(const QString& name, const QStringList& arguments, const QString& connection)
{
    QProcess p;
    QTemporaryFile passFile;
    if (QByteArray password = Pg::knownPassword(connection); !password.isEmpty()) {
        password.replace('\\', "\\\\").replace(':', "\\:");
        const bool written =
            passFile.open() && passFile.write("*:*:*:*:" + password + '\n') > 0 && passFile.flush();
        password.fill('\0');
        if (!written)
            throw EDatabaseError(
                QStringLiteral("Die Kennwortdatei für %1 kann nicht geschrieben werden").arg(name));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSFILE"), passFile.fileName());
        p.setProcessEnvironment(environment);
    }
    // What it writes is the user's alone from the first byte on.
    p.setChildProcessModifier([] { ::umask(077); });
    p.start(program(name), arguments);
    if (!p.waitForStarted(10000))
        throw EDatabaseError(QStringLiteral("%1 startet nicht: %2").arg(name, p.errorString()));
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw EDatabaseError(QStringLiteral("%1 ist fehlgeschlagen: %2")
                                 .arg(name, QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
}

// The name of the database `connection` reaches: as the connection names
// it, without connecting (a book shut by a restore killed halfway cannot be
// asked), else as the server says.
QString databaseOf(const QString& connection)
{
    if (const QString named = Pg::databaseNamed(connection); !named.isEmpty())
        return named;
    Pg::Connection c(connection);
    return c.exec(QStringLiteral("SELECT current_database()")).text(0, 0);
}

// The lock a restore holds on the server for its whole run, on the
// database „postgres“: one restore of a book at a time, and what a restore
// left is touched only while none runs. The server frees it with the
// session, also when the restore is killed.
bool lockRestore(Pg::Connection& admin, const QString& name)
{
    return admin
               .exec(QStringLiteral("SELECT pg_try_advisory_lock(%1, hashtext($1))").arg(RestoreLock), {name})
               .text(0, 0) == QLatin1String("t");
}

// Freed at once, not with the session: a session's end reaches the server
// a moment later, and the next restore may already be asking.
void unlockRestore(Pg::Connection& admin, const QString& name) noexcept
{
    try {
        admin.exec(QStringLiteral("SELECT pg_advisory_unlock(%1, hashtext($1))").arg(RestoreLock), {name});
    } catch (...) {
        // the session's end frees it
    }
}

// The databases a restore of the book `name` makes its copy in.
QString restoredPrefix(const QString& name)
{
    return name.left(40) + QStringLiteral("_zurueck_");
}

// A restore shuts the book to every seat while it works and gives it its
// new database in one transaction at the end. Killed before that, it left
// the book unchanged but shut, and its half-made copy beside it: the copy
// is removed and the book opened again. Only under the restore lock. What
// it did, as a sentence; empty when nothing was left.
QString reopen(Pg::Connection& admin, const QString& name)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{8}_\\d{6}$"));
    const QString prefix = restoredPrefix(name);
    const Pg::Result copies = admin.exec(
        QStringLiteral("SELECT datname FROM pg_database WHERE starts_with(datname, $1)"), {prefix});
    QStringList left;
    for (int i = 0; i < copies.rows(); ++i)
        if (stamp.match(copies.text(i, 0).mid(prefix.size())).hasMatch())
            left << copies.text(i, 0);
    if (left.isEmpty())
        return {};
    QStringList kept;
    for (const QString& half : std::as_const(left)) {
        try {
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(Schema::quoted(half)));
        } catch (const EDatabaseError&) {
            kept << half; // a program still works in it: it stays for now
        }
    }
    const QString what =
        kept.isEmpty()
            ? QStringLiteral("die halbe Kopie (%1) wurde entfernt").arg(left.join(QStringLiteral(", ")))
            : QStringLiteral("die halbe Kopie (%1) bleibt, solange ein Programm darin "
                             "arbeitet, und geht mit der nächsten Sicherung")
                  .arg(kept.join(QStringLiteral(", ")));
    const Pg::Result shut =
        admin.exec(QStringLiteral("SELECT NOT datallowconn FROM pg_database WHERE datname = $1"), {name});
    if (shut.rows() != 1 || shut.text(0, 0) != QLatin1String("t"))
        return QStringLiteral("Von einem abgebrochenen Zurückspielen blieb eine halbe Kopie; ") + what;
    admin.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(Schema::quoted(name)));
    return QStringLiteral("Ein Zurückspielen wurde abgebrochen, bevor es fertig war; das Quittungsbuch "
                          "„%1“ ist unverändert und für alle Plätze wieder offen, %2")
        .arg(name, what);
}

// The backups in `backups` that passed, newest last.
QStringList passed(const QString& backups)
{
    static const QRegularExpression name(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(-\\d+)?$"));
    QStringList out;
    for (const QString& entry : QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (name.match(entry).hasMatch() && Folders::isRealFolder(QDir(backups).filePath(entry)))
            out << QDir(backups).filePath(entry);
    return out;
}

// What backups killed halfway left, from six hours ago and before: their
// hidden folders here (a link only as the link) and their throwaway
// databases on the server. What it removed.
QStringList removeLeftovers(const QString& backups, Pg::Connection& admin)
{
    static const QRegularExpression hidden(
        QStringLiteral("^\\.(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d)(-\\d+)?$"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-6 * 3600);
    QStringList removed;
    for (const QString& entry :
         QDir(backups).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = hidden.match(entry);
        if (!m.hasMatch() ||
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd_HH-mm-ss")) >= before)
            continue;
        const QString path = QDir(backups).filePath(entry);
        if (Folders::isLink(path) ? QFile::remove(path) : Folders::removeTree(path))
            removed << path;
    }
    const Pg::Result copies = admin.exec(QStringLiteral(
        "SELECT datname FROM pg_database WHERE datname ~ '^rendalix_pruefung_[0-9]+_[0-9]+$'"));
    for (int i = 0; i < copies.rows(); ++i) {
        const QString name = copies.text(i, 0);
        if (name.section(QLatin1Char('_'), 3).toLongLong() >= before.toMSecsSinceEpoch())
            continue;
        try {
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
            removed << name;
        } catch (const EDatabaseError&) {
            // not ours to drop (another role's): it stays for the administrator
        }
    }
    return removed;
}

} // namespace

std::vector<BookCheck::Known> recorded(const QString& backups, const QString& fileName)
{
    std::vector<BookCheck::Known> out;
    for (const QString& backup : passed(backups)) {
        QFile tips(QDir(backup).filePath(TipsName));
        if (!tips.open(QIODevice::ReadOnly))
            continue;
        const QString name = QFileInfo(backup).fileName();
        const QDateTime when = QDateTime::fromString(name.left(19), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        for (const QByteArray& line : tips.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && QString::fromUtf8(parts[0]) == fileName)
                out.push_back({{parts[1].toLongLong(), QByteArray::fromHex(parts[2]), {}},
                               QStringLiteral("Sicherung vom %1")
                                   .arg(when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))});
        }
    }
    return out;
}

QString defaultFolder(const QString& connection)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Rendalix/Server-Sicherungen/") + databaseOf(connection);
}

Saved save(const QString& connection, const QString& backups, int keep)
{
    Folders::ensureOwn(backups);
    Saved saved;
    saved.reopened = recover(connection);
    Pg::Connection admin(connection);
    saved.cleanedUp = removeLeftovers(backups, admin);
    const QString base = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString name = base;
    const auto taken = [&](const QString& n) {
        const QString path = QDir(backups).filePath(n);
        return QFileInfo::exists(path) || Folders::isLink(path) || QFileInfo::exists(path + Failed);
    };
    for (int n = 2; taken(name) || !Folders::createNew(QDir(backups).filePath(QLatin1Char('.') + name)); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    // Made under a hidden name; it gets its own once it passed.
    const QString making = QDir(backups).filePath(QLatin1Char('.') + name);
    auto removeMade = qScopeGuard([&] { Folders::removeTree(making); });
    const QString dump = QDir(making).filePath(DumpName);
    run(QStringLiteral("pg_dump"),
        {QStringLiteral("--format=custom"), QStringLiteral("--file"), dump, QStringLiteral("--dbname"),
         connection},
        connection);

    // The check of the copy, in a database that is gone afterwards.
    const QString copy = QStringLiteral("rendalix_pruefung_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch());
    admin.exec(QStringLiteral("CREATE DATABASE %1").arg(copy));
    const auto dropCopy = qScopeGuard([&] {
        try {
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(copy));
        } catch (...) {
            // it stays for the administrator; its name says what it was
        }
    });
    const QString copied = Pg::withDatabase(connection, copy);
    run(QStringLiteral("pg_restore"),
        {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"), QStringLiteral("--exit-on-error"),
         QStringLiteral("--dbname"), copied, dump},
        connection);
    const BookAudit::Report report = ServerCheck::audit(copied, backups);
    QByteArray tips;
    {
        Pg::Connection c(copied);
        for (const TTableDef& def : Schema::allTables()) {
            if (!def.journaled)
                continue;
            const ServerCheck::Result r = ServerCheck::run(c, def);
            tips += def.fileName.toUtf8() + ' ' + QByteArray::number(r.entries) + ' ' + r.newestHash.toHex() +
                    '\n';
            if (def.fileName == Schema::receiptTable().fileName)
                saved.receipts = r.records;
        }
    }
    QString error;
    if (!Folders::writePrivateFile(QDir(making).filePath(TipsName), tips, &error) ||
        !Folders::writePrivateFile(QDir(making).filePath(QStringLiteral("Pruefung.txt")),
                                   report.lines.join(QLatin1Char('\n')).toUtf8() + '\n', &error))
        throw EDatabaseError(error);
    if (report.deviations > 0)
        saved.findings = report.lines;
    saved.folder = QDir(backups).filePath(name + (report.deviations > 0 ? Failed : QString()));
    if (!QDir().rename(making, saved.folder))
        throw EDatabaseError(
            QStringLiteral("„%1“ kann nicht nach „%2“ umbenannt werden").arg(making, saved.folder));
    removeMade.dismiss();
    // Thinned to the number to keep, of those that passed.
    if (saved.findings.isEmpty()) {
        const QStringList all = passed(backups);
        for (qsizetype i = 0; i + keep < all.size(); ++i)
            if (Folders::removeTree(all[i]))
                saved.removed << all[i];
    }
    return saved;
}

namespace
{

// What a restore discards of one journaled table, against the live book.
struct Discard {
    qint64 liveCount = 0;
    QByteArray liveHash;
    qint64 common = 0; // entries both chains share
    QDate liveFixed;
    qint64 highest = 0; // the highest number the live book gave out
    std::vector<qint64> lostReceipts;
    QStringList discardedTips;
};

QByteArray hashAt(Pg::Connection& c, const QString& journal, qint64 entry)
{
    const Pg::Result r =
        c.exec(QStringLiteral("SELECT \"Hash\" FROM %1 WHERE \"Eintrag\" = $1").arg(journal), {entry});
    return r.rows() ? r.bytes(0, 0) : QByteArray();
}

Discard discardOf(Pg::Connection& live, Pg::Connection& copy, const TTableDef& def, const QString& backups)
{
    using ChangeJournal::Kind;
    const QString journal = TServerBook::qualified(def, QString::fromLatin1(JournalTable::Name));
    Discard d;
    const Pg::Result tip =
        live.exec(QStringLiteral("SELECT \"Eintrag\", \"Hash\" FROM %1 ORDER BY \"Eintrag\" DESC LIMIT 1")
                      .arg(journal));
    if (tip.rows()) {
        d.liveCount = tip.integer(0, 0);
        d.liveHash = tip.bytes(0, 1);
    }
    const qint64 restoredCount =
        copy.exec(QStringLiteral("SELECT coalesce(max(\"Eintrag\"), 0) FROM %1").arg(journal)).integer(0, 0);
    // Chained hashes that differ once differ ever after: the shared part
    // is found by halving.
    qint64 lo = 0, hi = std::min(restoredCount, d.liveCount);
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo + 1) / 2;
        if (hashAt(live, journal, mid) == hashAt(copy, journal, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    d.common = lo;
    d.liveFixed = TServerBook(live).fixation(def).day;
    const Pg::Result highest = live.exec(
        QStringLiteral(
            "SELECT greatest((SELECT max(\"Nr\") FROM %1), (SELECT letzte_nr FROM %2), (SELECT max(%3) "
            "FROM %4))")
            .arg(journal, TServerBook::qualified(def, QStringLiteral("kopf")),
                 Schema::quoted(TServerBook::keyOf(def)), TServerBook::qualified(def, def.sqlName)));
    d.highest = highest.integer(0, 0);
    // A restore before this one may have discarded higher numbers still.
    const Pg::Result restores =
        live.exec(QStringLiteral("SELECT \"Daten\" FROM %1 WHERE \"Nr\" = 0 AND \"Art\" = %2")
                      .arg(journal)
                      .arg(int(Kind::Zurueckspielen)));
    for (int i = 0; i < restores.rows(); ++i)
        if (const auto e = ChangeJournal::parse(restores.bytes(i, 0)))
            for (const auto& [name, value] : e->before)
                if (name == JournalTable::highestNumberField())
                    d.highest = std::max(d.highest, value.toLongLong());
    const Pg::Result lost =
        live.exec(QStringLiteral("SELECT DISTINCT \"Nr\" FROM %1 WHERE \"Eintrag\" > $1 AND "
                                 "\"Art\" IN (%2, %3) AND \"Nr\" <> 0 ORDER BY 1")
                      .arg(journal)
                      .arg(int(Kind::New))
                      .arg(int(Kind::Storno)),
                  {d.common});
    for (int i = 0; i < lost.rows(); ++i)
        d.lostReceipts.push_back(lost.integer(i, 0));
    for (const BookCheck::Known& k : recorded(backups, def.fileName))
        if (k.tip.count > d.common && k.tip.count <= d.liveCount &&
            hashAt(live, journal, k.tip.count) == k.tip.hash)
            d.discardedTips << JournalTable::tipKey(k.tip);
    return d;
}

} // namespace

QString recover(const QString& connection)
{
    const QString name = databaseOf(connection);
    std::optional<Pg::Connection> admin;
    try {
        admin.emplace(Pg::withDatabase(connection, QStringLiteral("postgres")));
    } catch (const EDatabaseError&) {
        return {}; // no restore could have run from here either
    }
    if (!lockRestore(*admin, name))
        return {}; // that restore is still at work
    const auto unlock = qScopeGuard([&] { unlockRestore(*admin, name); });
    return reopen(*admin, name);
}

Restored restore(const QString& connection, const QString& backups, const QString& backupFolder)
{
    const QString backup = QFileInfo(backupFolder).absoluteFilePath();
    const QString dump = QDir(backup).filePath(DumpName);
    if (!passed(QFileInfo(backup).absolutePath()).contains(backup) || !QFileInfo(dump).isFile() ||
        Folders::isLink(backup))
        throw EDatabaseError(
            QStringLiteral("„%1“ ist keine Sicherung eines Buchs auf dem Server, die ihre Prüfung "
                           "bestanden hat; sie wird nicht zurückgespielt.")
                .arg(backup));
    const QDateTime taken =
        QDateTime::fromString(QFileInfo(backup).fileName().left(19), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString named =
        QStringLiteral("der Sicherung vom %1").arg(taken.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));

    const QString name = databaseOf(connection);
    Pg::Connection admin(Pg::withDatabase(connection, QStringLiteral("postgres")));
    if (!lockRestore(admin, name))
        throw EDatabaseError(QStringLiteral("Das Quittungsbuch „%1“ wird gerade von einem anderen "
                                            "Programm zurückgespielt; es wurde nichts geändert.")
                                 .arg(name));
    const auto unlock = qScopeGuard([&] { unlockRestore(admin, name); });
    Restored done;
    done.reopened = reopen(admin, name);
    auto live = std::make_unique<Pg::Connection>(connection);
    const auto refuseOthers = [&] {
        const Pg::Result others =
            live->exec(QStringLiteral("SELECT DISTINCT coalesce(nullif(application_name, ''), usename) FROM "
                                      "pg_stat_activity WHERE datname = current_database() AND pid <> "
                                      "pg_backend_pid() ORDER BY 1"));
        QStringList who;
        for (int i = 0; i < others.rows(); ++i)
            who << others.text(i, 0);
        if (!who.isEmpty())
            throw EDatabaseError(
                QStringLiteral("Mit dem Quittungsbuch %1 arbeiten gerade andere Programme (%2). "
                               "Zurückgespielt wird erst, wenn sie beendet sind; es wurde "
                               "nichts geändert.")
                    .arg(live->target(), who.join(QStringLiteral(", "))));
    };
    refuseOthers();

    // The copy first: killed from here on, its name tells the next backup
    // or restore what to undo.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString restoredName = restoredPrefix(name) + stamp;
    const QString replacedName = (name.left(40) + QStringLiteral("_ersetzt_") + stamp);
    admin.exec(QStringLiteral("CREATE DATABASE %1").arg(Schema::quoted(restoredName)));
    auto dropRestored = qScopeGuard([&] {
        try {
            admin.exec(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(Schema::quoted(restoredName)));
        } catch (...) {
            // it stays for the administrator; its name says what it was
        }
    });
    // Nobody comes in meanwhile.
    const QString quotedName = Schema::quoted(name);
    admin.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(quotedName));
    auto letIn = qScopeGuard([&] {
        try {
            admin.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(quotedName));
        } catch (...) {
            // the next backup or restore opens it again
        }
    });
    refuseOthers();
    const QString restored = Pg::withDatabase(connection, restoredName);
    run(QStringLiteral("pg_restore"),
        {QStringLiteral("--exit-on-error"), QStringLiteral("--dbname"), restored, dump}, connection);
    // The rights on the database itself are not in a dump.
    admin.exec(QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(Schema::quoted(restoredName)));
    admin.exec(QStringLiteral("GRANT CONNECT, TEMPORARY ON DATABASE %1 TO %2, %3")
                   .arg(Schema::quoted(restoredName), Schema::quoted(ServerSetup::ownerRole(name)),
                        Schema::quoted(ServerSetup::seatRole(name))));

    Backup::Loss loss;
    loss.backup = named;
    {
        Pg::Connection copy(restored);
        TServerBook book(copy);
        const QString fixedField = QString::fromLatin1(JournalTable::FixedField);
        const auto day = [](const QDate& d) {
            return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
        };
        for (const TTableDef& def : Schema::allTables()) {
            if (!def.journaled)
                continue;
            const Discard d = discardOf(*live, copy, def, backups);
            const QString journal = TServerBook::qualified(def, QString::fromLatin1(JournalTable::Name));
            const qint64 restoredCount =
                copy.exec(QStringLiteral("SELECT coalesce(max(\"Eintrag\"), 0) FROM %1").arg(journal))
                    .integer(0, 0);
            const QDate restoredFixed = book.fixation(def).day;
            Pg::Transaction t(copy);
            book.record(
                def, ChangeJournal::Kind::Zurueckspielen,
                {{QStringLiteral("Einträge"), d.liveCount},
                 {QStringLiteral("Neuester Hash"), QString::fromLatin1(d.liveHash.toHex())},
                 {fixedField, day(d.liveFixed)},
                 {JournalTable::highestNumberField(), d.highest}},
                {{QStringLiteral("Sicherung"), QFileInfo(backup).fileName()},
                 {QStringLiteral("Einträge der Sicherung"), restoredCount},
                 {QStringLiteral("Verworfene Einträge"),
                  d.liveCount > d.common
                      ? QVariant(QStringLiteral("%1 bis %2").arg(d.common + 1).arg(d.liveCount))
                      : QVariant()},
                 {QStringLiteral("Verworfene Quittungen"),
                  d.lostReceipts.empty() ? QVariant()
                                         : QVariant(Backup::rangesText(Backup::ranges(d.lostReceipts)))},
                 {QStringLiteral("Ersetzte Datenbank"), replacedName},
                 {JournalTable::discardedTipsField(),
                  d.discardedTips.isEmpty() ? QVariant() : QVariant(d.discardedTips.join(QLatin1Char(';')))}},
                d.highest);
            // A Festschreibung never moves back.
            if (d.liveFixed.isValid() && (!restoredFixed.isValid() || d.liveFixed > restoredFixed)) {
                book.record(def, ChangeJournal::Kind::Festschreibung, {{fixedField, day(restoredFixed)}},
                            {{fixedField, day(d.liveFixed)}}, 0);
                if (def.fileName == Schema::receiptTable().fileName)
                    loss.fixedKept = d.liveFixed;
            }
            t.commit();
            if (def.fileName == Schema::receiptTable().fileName) {
                loss.receipts = Backup::ranges(d.lostReceipts);
                loss.changes = std::max<qint64>(0, d.liveCount - d.common - qint64(d.lostReceipts.size()));
            }
        }
    }
    const BookAudit::Report check = ServerCheck::audit(restored, backups);
    if (check.deviations > 0)
        throw EDatabaseError(
            QStringLiteral("Die zurückgespielte Sicherung besteht die Prüfung nicht; das Buch "
                           "bleibt, wie es war:\n%1")
                .arg(check.lines.join(QLatin1Char('\n'))));

    // The swap is one transaction: killed at any moment, the book is the
    // old one or the restored one, never none.
    live.reset();
    {
        Pg::Transaction swap(admin);
        admin.exec(
            QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(quotedName, Schema::quoted(replacedName)));
        admin.exec(
            QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(Schema::quoted(restoredName), quotedName));
        admin.exec(
            QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(Schema::quoted(replacedName)));
        swap.commit();
    }
    letIn.dismiss();
    dropRestored.dismiss();
    done.replacedAs = replacedName;
    done.loss = loss.text();
    return done;
}

} // namespace ServerBackup
