#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

// Receipts added in bulk to an existing receipt table, for demonstrations
// and benchmarks: each with its entry in the change journal, as the program
// records a new one, and with the sort keys the engine keeps; in batches of
// one transaction each.
class TReceiptAppender
{
public:
    // Opens the table at `filePath` to add values of the fields named (by
    // their stored names). Throws EDatabaseError with a German message when
    // the file is missing or cannot be opened, or names a field it lacks.
    TReceiptAppender(const QString& filePath, const QStringList& fields);
    // Rolls back a batch that was not committed.
    ~TReceiptAppender();
    TReceiptAppender(const TReceiptAppender&) = delete;
    TReceiptAppender& operator=(const TReceiptAppender&) = delete;

    // Starts a batch.
    void begin();
    // Adds one receipt, its values in the order of the fields; returns its number.
    qint64 add(const QVariantList& values);
    // Adds the Storno of receipt `cancelled` (its values with the amounts
    // turned negative), recorded as the program records one.
    qint64 addStorno(qint64 cancelled, const QVariantList& values);
    // Makes the batch lasting.
    void commit();

private:
    qint64 insert(const QVariantList& values, qint64 cancelled);
    struct Open;
    std::unique_ptr<Open> m;
};
