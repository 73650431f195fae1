#pragma once

#include <QString>
#include <QStringList>

// Setting up a receipt book on a PostgreSQL server, as rendalix-setup does
// it for an office. The database's own rights guard the book: the tables
// belong to the owner role "<Datenbank>_eigentuemer"; the seat role
// "<Datenbank>_platz" reads and writes records and appends to the journals
// but may never change or delete a journal entry, and a trigger refuses
// that to the owner too.
namespace ServerSetup
{

QString ownerRole(const QString& database);
QString seatRole(const QString& database);

// Whether the database holds a receipt book.
bool hasBook(const QString& connection);

// Creates the book in the empty database `connection` names: its tables,
// journals and heads, and the two roles. Refuses a database that holds
// anything (a book already, or other tables). What was done, one German
// line each.
QStringList create(const QString& connection);

// Lets the login role `user` write the book as a seat; creates the role,
// without a password, when the server has none of that name. What was
// done, one line.
QString addSeat(const QString& connection, const QString& user);

// Moves the folder book in `folder` onto the book just created on the
// server, which must be empty: every record with its number, each journal
// as it is (its chain goes on unbroken), and one entry "Übernahme" per
// journal that names the folder and the journal's checksum there. The
// folder book is checked first and must be whole; it is locked meanwhile
// and stays as it was.
QStringList moveFolder(const QString& connection, const QString& folder);

} // namespace ServerSetup
