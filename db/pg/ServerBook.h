#pragma once

#include "Pg.h"

#include <QStringList>
#include <QVariantList>
#include <memory>

// The receipt book on a PostgreSQL server, as several seats write it. Every
// write takes one lock, on the book's head row (the last number, the
// journal's count and newest hash), in the same transaction as the receipt
// and its journal entry: numbers stay gapless after a rollback and are
// never given twice, and the hash chain is one chain in commit order.
// Texts are ordered by the sort keys the program computes, stored as bytes,
// not by a server collation.
class TServerBook
{
public:
    // Connects as `user` writes (the journal's user name).
    TServerBook(const QString& connection, QString user);
    ~TServerBook();

    // Creates the book's tables and its head row in an empty database;
    // throws EDatabaseError when one of them is there already.
    static void create(const QString& connection);

    // The fields a new receipt is given values of, in the declaration's
    // order (all but the number).
    static QStringList valueFields();

    // A new receipt with its journal entry; its number. `rollBack` undoes
    // it all before committing (tests: a seat that gives up halfway). When
    // the connection is lost with the commit's answer, the seat connects
    // anew and asks the server whether the transaction was committed: the
    // receipt is there and its number returned, or the error is thrown, so
    // that a seat never saves a receipt twice.
    qint64 add(const QVariantList& values, bool rollBack = false);

    Pg::Connection& connection() { return *m_c; }

private:
    qint64 write(const QVariantList& values, bool rollBack, qint64& nr, qint64& transaction);
    std::unique_ptr<Pg::Connection> m_c;
    QString m_connection;
    QString m_user;
};
