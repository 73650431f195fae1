#include "ServerBook.h"

#include "base/Errors.h"
#include "db/Collation.h"
#include "db/Schema.h"
#include "db/journal/ChangeJournal.h"
#include "db/journal/JournalTable.h"

#include <QDateTime>
#include <chrono>
#include <thread>

namespace
{

QString pgType(const TFieldDef& f)
{
    switch (f.type) {
    case ftAutoInc:
        return QStringLiteral("bigint PRIMARY KEY");
    case ftFloat:
        return QStringLiteral("double precision");
    case ftDate:
        return QStringLiteral("date");
    case ftString:
        return QStringLiteral("varchar(%1)").arg(f.size);
    case ftInteger:
        return QStringLiteral("bigint");
    default:
        return QStringLiteral("text");
    }
}

// A stored value as the journal records it, whatever engine stored it:
// numbers as the field's type holds them, days and texts as text.
QVariant journaled(const TFieldDef& f, const Pg::Result& r, int column)
{
    if (r.isNull(0, column))
        return {};
    switch (f.type) {
    case ftAutoInc:
    case ftInteger:
        return r.integer(0, column);
    case ftFloat:
        return r.text(0, column).toDouble();
    default:
        return r.text(0, column);
    }
}

} // namespace

TServerBook::TServerBook(const QString& connection, QString user)
    : m_c(std::make_unique<Pg::Connection>(connection)), m_connection(connection), m_user(std::move(user))
{
}

TServerBook::~TServerBook() = default;

QStringList TServerBook::valueFields()
{
    QStringList out;
    for (const TFieldDef& f : Schema::receiptTable().fields)
        if (f.type != ftAutoInc)
            out << f.name;
    return out;
}

void TServerBook::create(const QString& connection)
{
    Pg::Connection c(connection);
    const TTableDef& def = Schema::receiptTable();
    QStringList columns;
    for (const TFieldDef& f : def.fields)
        columns << Schema::quoted(f.name) + QLatin1Char(' ') + pgType(f);
    for (const QString& f : Schema::sortKeyedFields(def))
        columns << Schema::quoted(Schema::sortKeyColumn(f)) + QStringLiteral(" bytea");
    Pg::Transaction t(c);
    c.exec(QStringLiteral("CREATE TABLE %1 (%2)")
               .arg(Schema::quoted(def.sqlName), columns.join(QStringLiteral(", "))));
    for (const TIndexDef& ix : def.indexes)
        c.exec(Schema::indexStatement(def.sqlName, ix));
    c.exec(QStringLiteral("CREATE TABLE %1 (\"Eintrag\" bigint PRIMARY KEY, \"Zeit\" text NOT NULL, "
                          "\"Benutzer\" text NOT NULL, \"Art\" integer NOT NULL, \"Nr\" bigint NOT NULL, "
                          "\"Bestand\" bigint NOT NULL, \"Daten\" bytea NOT NULL, \"Hash\" bytea NOT NULL, "
                          "\"Bezug\" bigint NOT NULL)")
               .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name))));
    // The head: one row, the only thing every write locks.
    c.exec(
        QStringLiteral("CREATE TABLE kopf (id integer PRIMARY KEY CHECK (id = 1), letzte_nr bigint NOT NULL, "
                       "eintraege bigint NOT NULL, bestand bigint NOT NULL, hash bytea NOT NULL, "
                       "festgeschrieben_bis date)"));
    c.exec(QStringLiteral("INSERT INTO kopf VALUES (1, 0, 0, 0, ''::bytea, NULL)"));
    t.commit();
}

qint64 TServerBook::add(const QVariantList& values, bool rollBack)
{
    qint64 nr = 0, transaction = 0;
    try {
        return write(values, rollBack, nr, transaction);
    } catch (const EDatabaseError&) {
        if (transaction == 0 || !m_c->lost())
            throw;
        // The commit may have been done before its answer was lost.
        for (int attempt = 0;; ++attempt) {
            try {
                m_c = std::make_unique<Pg::Connection>(m_connection);
                const Pg::Result status = m_c->exec(QStringLiteral("SELECT txid_status($1)"), {transaction});
                if (status.text(0, 0) == QLatin1String("committed"))
                    return nr;
                break;
            } catch (const EDatabaseError&) {
                if (attempt == 4)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        throw;
    }
}

// One attempt: the transaction's id is known once the head is locked.
qint64 TServerBook::write(const QVariantList& values, bool rollBack, qint64& nr, qint64& transaction)
{
    const TTableDef& def = Schema::receiptTable();
    const QStringList fields = valueFields();
    if (values.size() != fields.size())
        throw EDatabaseError(
            QStringLiteral("Eine Quittung hat %1 Felder, nicht %2").arg(fields.size()).arg(values.size()));
    Pg::Transaction t(*m_c);
    const Pg::Result head = m_c->exec(
        QStringLiteral("SELECT letzte_nr, eintraege, bestand, hash FROM kopf WHERE id = 1 FOR UPDATE"));
    if (head.rows() != 1)
        throw EDatabaseError(QStringLiteral("Dem Quittungsbuch %1 fehlt sein Kopf").arg(m_c->target()));
    nr = head.integer(0, 0) + 1;
    transaction = m_c->exec(QStringLiteral("SELECT txid_current()")).integer(0, 0);
    const qint64 entries = head.integer(0, 1);
    const qint64 count = head.integer(0, 2);
    const QByteArray previous = head.bytes(0, 3);

    QStringList names{QStringLiteral("\"Nr\"")}, places{QStringLiteral("$1")};
    QVector<QVariant> parameters{nr};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        names << Schema::quoted(fields[i]);
        parameters << values[i];
        places << QStringLiteral("$%1").arg(parameters.size());
    }
    for (const QString& f : Schema::sortKeyedFields(def)) {
        names << Schema::quoted(Schema::sortKeyColumn(f));
        const QVariant text = values[fields.indexOf(f)];
        parameters << (text.isNull() ? QVariant() : QVariant(Collation::sortKey(text.toString())));
        places << QStringLiteral("$%1").arg(parameters.size());
    }
    QStringList returned;
    for (const TFieldDef& f : def.fields)
        returned << (f.type == ftDate
                         ? QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(Schema::quoted(f.name))
                         : Schema::quoted(f.name));
    const Pg::Result stored =
        m_c->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                      .arg(Schema::quoted(def.sqlName), names.join(QStringLiteral(", ")),
                           places.join(QStringLiteral(", ")), returned.join(QStringLiteral(", "))),
                  parameters);
    ChangeJournal::Entry e;
    e.number = entries + 1;
    e.time = QDateTime::currentDateTimeUtc();
    e.user = m_user;
    e.kind = ChangeJournal::Kind::New;
    e.nr = nr;
    for (int i = 0; i < def.fields.size(); ++i) {
        const QVariant v = journaled(def.fields[i], stored, i);
        if (def.fields[i].since == 0 || !v.isNull())
            e.after.append({def.fields[i].name, v});
    }
    const QByteArray bytes = ChangeJournal::canonicalBytes(e);
    const QByteArray hash = ChangeJournal::sha256(previous, bytes);
    m_c->exec(QStringLiteral("INSERT INTO %1 VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0)")
                  .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name))),
              {e.number, e.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")), e.user, int(e.kind), nr,
               count + 1, bytes, hash});
    m_c->exec(QStringLiteral(
                  "UPDATE kopf SET letzte_nr = $1, eintraege = $2, bestand = $3, hash = $4 WHERE id = 1"),
              {nr, e.number, count + 1, hash});
    if (rollBack)
        return 0; // the transaction's end undoes it all
    t.commit();
    return nr;
}
