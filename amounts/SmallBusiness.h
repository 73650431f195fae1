#pragma once

#include <QString>

// The turnover limits of the small-business rule (§ 19 UStG, as they apply
// since 2025): a business is small in a year when its turnover of the year
// before did not pass 25.000 € and that of the year itself does not pass
// 100.000 €; once it does, the rule ends with the receipt that passes it.
namespace SmallBusiness
{

inline constexpr qint64 PreviousYearLimitCents = 2'500'000;
inline constexpr qint64 YearLimitCents = 10'000'000;

// What the receipts of `year` and of the year before say of the rule, in
// German; empty while both are within their limits.
QString warning(int year, qint64 yearCents, qint64 previousYearCents);

} // namespace SmallBusiness
