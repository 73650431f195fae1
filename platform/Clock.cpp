/*
 * Today's date comes from a replaceable function held in a static; an empty one means the system
 * clock.
 */
#include "Clock.h"

namespace Clock
{

namespace
{
std::function<QDate()>& source()
{
    static std::function<QDate()> s;
    return s;
}
} // namespace

QDate today()
{
    return source() ? source()() : QDate::currentDate();
}

void setTodayForTesting(std::function<QDate()> s)
{
    source() = std::move(s);
}

} // namespace Clock
