// The filter's values: an entered text converted to each field type, and
// the stored forms "Values" and "CommentTexts" read back into the field
// conditions of the receipt table, whatever their shape. A conversion may
// refuse a text with its message; nothing else may happen.
#include "FuzzInput.h"
#include "base/Errors.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "filter/FieldsSetError.h"
#include "filter/FilterValue.h"
#include "filter/RecordFilter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>

namespace
{

struct Book {
    QTemporaryDir dir;
    TTable table;
    TDataSource source;
    TRecordFilter filter;
    Book()
    {
        for (const TTableDef& def : Schema::allTables())
            Setup::createTable(dir.path(), def);
        table.setDatabaseName(dir.path());
        table.setTableName(QStringLiteral("rendalix.db"));
        table.open();
        source.setDataSet(&table);
        filter.setDataSource(&source);
    }
};

Book* book = nullptr;

// A nested list from the bytes: what a damaged or foreign stored form may
// hold, lists of lists of integers, numbers and texts.
QVariant element(FuzzInput& in, int depth)
{
    const uint8_t kind = in.take();
    switch (kind % 5) {
    case 0:
        return int(int8_t(in.take()));
    case 1:
        return double(int8_t(in.take())) * 1000.5;
    case 2: {
        QString s;
        for (int n = in.take() % 12; n > 0 && in.size > 0; --n)
            s += QChar(char16_t(in.take() < 128 ? '0' + in.take() % 60 : 0xE4));
        return s;
    }
    case 3:
        if (depth < 4) {
            QVariantList list;
            for (int n = in.take() % 5; n > 0 && in.size > 0; --n)
                list << element(in, depth + 1);
            return list;
        }
        return {};
    default:
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    book = new Book;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in{data, size};
    const int mode = in.take() % 3;
    if (mode == 0) {
        const auto type = TFieldType(in.take() % (int(ftAutoInc) + 1));
        const QString text = in.rest();
        const bool valid = FilterValue::isValidText(text, type);
        try {
            const QVariant v = FilterValue::fromText(text, type);
            if (!valid)
                std::abort(); // isValidText must agree with fromText
            FilterValue::toText(v, type);
            FilterValue::compare(v, v);
        } catch (const ERendalixError&) {
            if (valid)
                std::abort();
        }
        return 0;
    }
    QVariantList stored;
    while (in.size > 0)
        stored << element(in, 0);
    try {
        if (mode == 1)
            book->filter.fields().readValues(stored);
        else
            book->filter.fields().readCommentTexts(stored);
        book->filter.fields().storedValues();
        book->filter.fields().storedCommentTexts();
    } catch (const ERendalixError&) {
    }
    return 0;
}
