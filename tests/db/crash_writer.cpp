// Saves receipts through the table engine until it is killed. After each
// post has returned it writes one line "Nr<TAB>Name<TAB>Brutto" to standard
// output: a receipt on that line was saved, and must survive the kill. Then
// it changes the receipt's purpose, so that kills also fall into changes,
// each with its entry in the change journal.
#include "db/Table.h"

#include <QCoreApplication>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray run = argv[2];
    TTable t;
    t.setDatabaseName(folder);
    t.setTableName(QStringLiteral("rendalix.db"));
    t.open();
    for (int i = 0;; ++i) {
        const QString name = QStringLiteral("Kunde %1-%2 Müller").arg(QString::fromLatin1(run)).arg(i);
        const double gross = 100.0 + i + (i % 100) / 100.0;
        t.insert();
        t.fieldByName(QStringLiteral("Name"))->setAsString(name);
        t.fieldByName(QStringLiteral("Brutto"))->setValue(gross);
        t.fieldByName(QStringLiteral("Euro"))->setValue(100 + i);
        t.fieldByName(QStringLiteral("Cent"))->setValue(i % 100);
        t.post();
        const QByteArray line = QByteArray::number(t.fieldByName(QStringLiteral("Nr"))->asInteger()) + '\t' +
                                name.toUtf8() + '\t' + QByteArray::number(gross, 'g', 17) + '\n';
        if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
            return 3;
        t.edit();
        t.fieldByName(QStringLiteral("Zweck"))->setAsString(QStringLiteral("geändert %1").arg(i));
        t.post();
    }
}
