#pragma once

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

// What the benchmarks report: milliseconds since a timer started, and the
// median of repeated measurements.
namespace Timing
{

inline double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace Timing
