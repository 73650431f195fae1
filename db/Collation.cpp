#include "Collation.h"

#include "Schema.h"

#include <QCollator>
#include <QLocale>

namespace Collation
{

namespace
{

const QCollator& german()
{
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

int callback(void*, int lenA, const void* a, int lenB, const void* b)
{
    return compareGerman(QStringView(static_cast<const char16_t*>(a), lenA / 2),
                         QStringView(static_cast<const char16_t*>(b), lenB / 2));
}

} // namespace

int compareGerman(QStringView a, QStringView b)
{
    const int c = german().compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void install(sqlite3* db)
{
    sqlite3_create_collation_v2(db, Schema::GermanCollation, SQLITE_UTF16_ALIGNED, nullptr, callback,
                                nullptr);
}

} // namespace Collation
