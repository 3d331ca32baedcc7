// Cutting a part of a block into the engine's fixed 64-sample sub-blocks and a shorter remainder.
#pragma once

#include <cstdint>

namespace sorbel
{
inline constexpr int kSubBlockLength = 64;

// Calls fn(start, count) for each sub-block of an n-sample part, in order.
template <typename Fn>
void forEachSubBlock (int64_t n, Fn&& fn)
{
    if (n <= kSubBlockLength)
    {
        fn (int64_t { 0 }, n);
        return;
    }
    const int64_t whole = n / kSubBlockLength;
    for (int64_t i = 0; i < whole; ++i)
        fn (i * kSubBlockLength, int64_t { kSubBlockLength });
    if (n % kSubBlockLength > 0)
        fn (whole * kSubBlockLength, n % kSubBlockLength);
}
}
