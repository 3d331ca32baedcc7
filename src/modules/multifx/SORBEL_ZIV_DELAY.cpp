// Short delay line of the multi-effect.
#include "modules/multifx/SORBEL_ZIV_DELAY.h"

#include <algorithm>
#include <cmath>

void SORBEL_ZIV_DELAY::resize (int64_t newLength)
{
    length = std::max<int64_t> (16, newLength);
    for (auto& line : lines)
        line.assign ((size_t) length, 0.0f);
    write_index = 0;
}

void SORBEL_ZIV_DELAY::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    write_index = 0;
}

float SORBEL_ZIV_DELAY::read (int c, double d) const noexcept
{
    const auto& y = lines[c != 0 ? 1 : 0];
    d = d >= 2.0 ? std::min (d, (double) (length - 8)) : 2.0; // also catches NaN
    double e = (double) write_index - d;
    if (e < 0.0)
        e += (double) length;
    auto i = (int64_t) e; // e >= 0: truncation is the floor
    const float phi = (float) (e - (double) i);
    if (i >= length)
        i -= length;
    const auto wrap = [this] (int64_t k) { return (size_t) (k < 0 ? k + length : k >= length ? k - length : k); };
    const float ym1 = y[wrap (i - 1)], y0 = y[(size_t) i], y1 = y[wrap (i + 1)], y2 = y[wrap (i + 2)];
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * phi + c2) * phi + c1) * phi + y0;
}
