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

