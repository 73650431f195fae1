// Dates and times as typed into a receipt or a filter condition
// ("dd.mm.yy", "d.m.yyyy", "hh:mm:ss", …): a date or nothing, and a date
// read is a valid one.
#include "FuzzInput.h"
#include "db/NumText.h"
#include "filter/FilterValue.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in{data, size};
    const QDate today(2000 + in.take() % 100, 1 + in.take() % 12, 1 + in.take() % 28);
    const QString text = in.rest();
    if (const auto d = NumText::parseDate(text, today)) {
        if (!d->isValid())
            std::abort();
        NumText::parseDate(NumText::formatDate(*d), today);
    }
    if (const auto d = FilterValue::readDate(text); d && !d->isValid())
        std::abort();
    if (const auto t = FilterValue::readTime(text); t && !t->isValid())
        std::abort();
    if (const auto dt = FilterValue::readDateTime(text); dt && !dt->isValid())
        std::abort();
    return 0;
}
