// White noise of a module's own: a 32-bit linear congruential generator giving 15-bit values, so
// no module shares (or races on) the C library's process-wide generator.
#pragma once

#include <cstdint>

namespace sorbel::capture
{
class NoiseSource
{
public:
    explicit NoiseSource (uint32_t seed = 0x5EEDu) noexcept : state (seed) {}

    // 0..32767.
    int next15() noexcept
    {
        state = state * 1103515245u + 12345u;
        return (int) ((state >> 16) & 0x7FFFu);
    }

    // -1..1 (exclusive of 1): r / 16384 - 1 for a fresh 15-bit r.
    float next_bipolar() noexcept { return (float) next15() / 16384.0f - 1.0f; }

private:
    uint32_t state;
};
}
