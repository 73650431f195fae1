/*
 * Caches two ICU collators for German and builds on them the comparisons, sort keys, order version
 * and SQLite collation that the tables use. german() is the case-insensitive order: secondary
 * strength, punctuation not ignorable, digits compared one by one. germanWithCase() adds case at
 * tertiary strength, and only compareLocale reaches it. sortKey and version both use german(), so
 * stored keys and the stored version describe the same order.
 */
#include "Collation.h"

#include "Schema.h"
#include "base/Errors.h"

#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/uversion.h>

namespace Collation
{

namespace
{

// Secondary strength and no ignorable punctuation: what the order has meant
// since the first tables. A change here must change the tag, so that stored
// keys are built anew.
constexpr char SettingsTag[] = "de/secondary";

// Sets the strength before a caller adds other attributes, and throws ERendalixError when ICU
// cannot open the de_DE collator.
UCollator* openGerman(UCollationStrength strength)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("de_DE", &status);
    if (U_FAILURE(status))
        throw ERendalixError(QStringLiteral("Die deutsche Sortierung ist nicht verfügbar (%1)")
                                 .arg(QString::fromLatin1(u_errorName(status))));
    ucol_setStrength(c, strength);
    return c;
}

UCollator* german()
{
    // Built once, on first use, and shared by every caller afterwards; the attributes are set
    // before any comparison or key can use the collator.
    static UCollator* const collator = [] {
        UCollator* c = openGerman(UCOL_SECONDARY);
        UErrorCode status = U_ZERO_ERROR;
        ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
        return c;
    }();
    return collator;
}

UCollator* germanWithCase()
{
    static UCollator* const collator = openGerman(UCOL_TERTIARY);
    return collator;
}

int compareWith(UCollator* collator, QStringView a, QStringView b)
{
    // ucol_strcoll takes UTF-16 with explicit lengths, so the views need no terminating zero; the
    // result is folded to -1, 0 or 1.
    const UCollationResult r =
        ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                     reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

int callback(void*, int lenA, const void* a, int lenB, const void* b)
{
    // SQLite passes lengths in bytes, and the collation is registered for UTF-16, so halving gives
    // code units: 10 bytes become 5 units. The SQL collation always ignores case.
    return compareGerman(QStringView(static_cast<const char16_t*>(a), lenA / 2),
                         QStringView(static_cast<const char16_t*>(b), lenB / 2));
}

} // namespace

int compareGerman(QStringView a, QStringView b)
{
    return compareWith(german(), a, b);
}

int compareLocale(QStringView a, QStringView b, bool ignoreCase)
{
    return compareWith(ignoreCase ? german() : germanWithCase(), a, b);
}

QByteArray sortKey(QStringView text)
{
    // A first guess of three bytes per unit plus 16. ucol_getSortKey returns the length it needs,
    // counting the final zero; when that is larger than the buffer, the buffer grows to it and the
    // key is built again. For example, a text of 4 units gets 28 bytes, and a key needing 31
    // triggers a resize to 31 and a second call.
    QByteArray key(int(text.size()) * 3 + 16, Qt::Uninitialized);
    const auto* s = reinterpret_cast<const UChar*>(text.utf16());
    int32_t n = ucol_getSortKey(german(), s, int32_t(text.size()), reinterpret_cast<uint8_t*>(key.data()),
                                int32_t(key.size()));
    if (n > key.size()) {
        key.resize(n);
        n = ucol_getSortKey(german(), s, int32_t(text.size()), reinterpret_cast<uint8_t*>(key.data()),
                            int32_t(key.size()));
    }
    // The key ends in a zero byte that its length already counts: without
    // it, keys still compare as the texts do.
    key.resize(n > 0 ? n - 1 : 0);
    return key;
}

QString version()
{
    // Computed once; joins the settings tag with ICU's collator version, so a change of either
    // yields a different string.
    static const QString v = [] {
        UVersionInfo info;
        ucol_getVersion(german(), info);
        char text[U_MAX_VERSION_STRING_LENGTH] = {};
        u_versionToString(info, text);
        return QStringLiteral("%1/icu-collator-%2").arg(QLatin1String(SettingsTag), QLatin1String(text));
    }();
    return v;
}

void install(sqlite3* db)
{
    // Registered with SQLITE_UTF16_ALIGNED so that SQLite hands callback aligned UTF-16,
    // converting other encodings first; no user data and no destructor are passed.
    sqlite3_create_collation_v2(db, Schema::GermanCollation, SQLITE_UTF16_ALIGNED, nullptr, callback,
                                nullptr);
}

} // namespace Collation
