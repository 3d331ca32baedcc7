// One reading of a single-cycle wave as 12 band-limited levels, each the previous one low-passed
// and decimated by 2 around the cycle, stored once per period with only the guard samples the
// bank's 12-tap reader reaches. Built on the builder thread, read-only afterwards.
#pragma once

#include <array>
#include <memory>

namespace sorbel::wavebank
{
class WavePyramid
{
public:
    static constexpr int kLength = 2048; // samples of level 0
    static constexpr int kLevels = 12;
    // The reader's kernel spans index - 5 .. index + 6 for an index of 0 .. the level's length.
    static constexpr int kGuardBefore = 5;
    static constexpr int kGuardAfter = 7;
    // Taps on each side of the centre of the half-band low-pass (41 kept of the 81-tap impulse).
    static constexpr int kHalfTaps = 40;

    static constexpr int level_length (int level) noexcept { return kLength >> level; }

    // The low-pass as the pyramid uses it: centre tap first, then one side, from an 81-tap
    // symmetric impulse (taps 40 .. 80), in single precision.
    using HalfFilter = std::array<float, kHalfTaps + 1>;
    static HalfFilter half_filter (const double impulse[81]) noexcept;

    WavePyramid() = default;
    WavePyramid (WavePyramid&&) noexcept = default;
    WavePyramid& operator= (WavePyramid&&) noexcept = default;

    // Level 0 is one period of kLength samples; the lower levels follow from it.
    void build (const float* period, const HalfFilter& filter);
    bool empty() const noexcept { return data == nullptr; }

    // Sample 0 of a level; indices -kGuardBefore .. length + kGuardAfter - 1 are readable and
    // wrap around the cycle.
    const float* level (int l) const noexcept { return data.get() + kOffsets[size_t (l)] + kGuardBefore; }

private:
    // Where each level's guard block starts; the last entry is the whole size.
    static constexpr std::array<int, 13> kOffsets = [] {
        std::array<int, 13> o {};
        for (int l = 0; l < 12; ++l)
            o[size_t (l + 1)] = o[size_t (l)] + 5 + (2048 >> l) + 7;
        return o;
    }();
    static constexpr int kFloats = kOffsets[12];
    static_assert (kLevels == 12 && kLength == 2048 && kGuardBefore == 5 && kGuardAfter == 7, "offsets above");

    float* level_mut (int l) noexcept { return data.get() + kOffsets[size_t (l)] + kGuardBefore; }
    void wrap_guards (int l) noexcept;

    std::unique_ptr<float[]> data;
};
}
