#include "ServerBackup.h"

#include "Pg.h"
#include "ServerCheck.h"
#include "base/Errors.h"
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
#include <sys/stat.h>

namespace ServerBackup
{

namespace
{

const QString DumpName = QStringLiteral("buch.dump");
const QString TipsName = QStringLiteral("Pruefsummen.txt");
const QString Failed = QStringLiteral(" (nicht bestanden)");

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

QString databaseOf(const QString& connection)
{
    Pg::Connection c(connection);
    return c.exec(QStringLiteral("SELECT current_database()")).text(0, 0);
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

} // namespace ServerBackup
