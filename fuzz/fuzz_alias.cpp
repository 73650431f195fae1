// The alias file "aliases.ini" as a user or another program may have
// written it: any content gives a folder or none, never a crash.
#include "FuzzInput.h"
#include "db/Alias.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{
QTemporaryDir* config = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    config = new QTemporaryDir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
    QDir(config->path()).mkpath(QStringLiteral("Rendalix"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QFile file(Alias::aliasFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    Alias::configuredFolder(QString::fromLatin1(Alias::ReceiptBook));
    Alias::configuredFolder(QStringLiteral("Ändern, bitte"));
    return 0;
}
