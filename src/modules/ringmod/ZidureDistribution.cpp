/*
 * Builds the table of neighbouring waves at compile time and looks up a voice's wave in it by its
 * distance from the nearer end of its group.
 */
#include "modules/ringmod/ZidureDistribution.h"

#include <algorithm>

namespace
{
constexpr std::array<std::array<uint16_t, kZidurePlaces>, kZidureWaves> make_table()
{
    std::array<std::array<uint16_t, kZidurePlaces>, kZidureWaves> t {};
    for (int r = 0; r < kZidureWaves; ++r)
    {
        const int base = r - r % kZidureFamily;
        const int at = r % kZidureFamily;
        for (int j = 0; j < kZidurePlaces; ++j)
        {
            // j = 1, 2, 3, 4, ... -> +1, -1, +2, -2, ...
            const int step = (j + 1) / 2;
            const int offset = j % 2 == 1 ? step : -step;
            // C++ remainders can be negative, hence the added family size: row 39 with offset -1
            // gives 38, so wave 77.
            const int k = ((at + offset) % kZidureFamily + kZidureFamily) % kZidureFamily;
            t[(size_t) r][(size_t) j] = (uint16_t) (base + k);
        }
    }
    return t;
}
}

const std::array<std::array<uint16_t, kZidurePlaces>, kZidureWaves> OSC_ZIDURE_DISTRIBUTION = make_table();

int SORBEL_zidure_wave (int r, int v, int count) noexcept
{
    if (count <= 0 || r < 0 || r >= kZidureWaves)
        return r;
    // Mirrored voices share a place: of 7 voices, 1 and 5 both get place 1.
    const int j = std::clamp (std::min (v, count - 1 - v), 0, kZidurePlaces - 1);
    return OSC_ZIDURE_DISTRIBUTION[(size_t) r][(size_t) j];
}
