#pragma once

#include "db/Alias.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// A receipt book of the benchmarks' own: settings and data folders in a
// scratch home, the generated receipt table copied under the alias.
namespace BenchBook
{

// Before the application starts: offscreen, with the scratch folders.
inline void useScratchHome(const QTemporaryDir& home)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toUtf8());
}

// After it started: the receipt table and an empty issuer table.
inline void copyReceipts(const QString& source)
{
    const QString folder = Alias::folder(QString::fromLatin1(Alias::ReceiptBook));
    Folders::ensure(folder);
    QFile::copy(source, QDir(folder).filePath("rendalix.db"));
    Setup::createTable(folder, Schema::issuerTable());
}

// After it started: the alias names the book on a server instead.
inline void useServerBook(const QString& connection)
{
    QDir().mkpath(QFileInfo(Alias::aliasFile()).path());
    QFile alias(Alias::aliasFile());
    alias.open(QIODevice::WriteOnly | QIODevice::Truncate);
    alias.write("[Verbindungen]\nZe-Rendalix=" + connection.toUtf8() + "\n");
}

} // namespace BenchBook
