#pragma once

#include <QDate>
#include <functional>

// Today's date as the program sees it; tests fix it.
namespace Clock
{

QDate today();
void setTodayForTesting(std::function<QDate()> source); // empty: the system clock

} // namespace Clock
