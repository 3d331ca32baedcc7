// All-pass chain and tap line per side, with the reverbs' tone filter in front.
#include "modules/classic/Vorlo_FX_Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using sorbel::classic::clamp_safe;
using sorbel::classic::guard;

namespace
{
// The masks wrap correctly only while both ring sizes are powers of two.
constexpr int64_t kStageMask = Vorlo_FX_Reverb::kStageSize - 1;
constexpr int64_t kTapMask = Vorlo_FX_Reverb::kTapLineSize - 1;
constexpr std::array<float, Vorlo_FX_Reverb::kStages> kStageBase { 19.0f, 80.0f, 130.0f, 225.0f };
constexpr std::array<int64_t, Vorlo_FX_Reverb::kStages> kInitialLengths { 1912, 3559, 4909, 7474 };
// Small offsets added to the common tap spread, so that the taps of a side fall close together but
// not on the same sample.
constexpr std::array<double, Vorlo_FX_Reverb::kTaps> kTapOffset { 0.0253, 0.029, 0.0322, 0.038,
                                                                  0.043,  0.05,  0.053,  0.07 };
// The spreads that "Rnd 1" = "Rnd 2" = 0.5 give.
constexpr float kInitialAllpassSpread = 51.838173f;
constexpr float kInitialTapSpread = 50.012253f;
}

// The feedback read lies one sample further back than the forward read. The new value is stored
// before the forward read, so a length of 0 returns the sample just written.
double Vorlo_FX_Reverb::Stage::process (double v) noexcept
{
    const double u = guard (v + g * memory[(size_t) ((write - length - 1) & kStageMask)]);
    memory[(size_t) (write & kStageMask)] = u;
    last = guard (memory[(size_t) ((write - length) & kStageMask)] - g * u);
    ++write;
    return last;
}

void Vorlo_FX_Reverb::Stage::clear() noexcept
{
    // Only the slots read before they are written again after a restart at 0 can hold old sound:
    // the last length + 1 of the ring.
    const int64_t count = std::min (length + 1, kStageSize);
    std::fill (memory.end() - count, memory.end(), 0.0);
    write = 0;
    last = 0.0;
}

// Derives one spread for all stages and one for all taps, and reports whether anything changed.
// For 0.5 and 0.5 the product is 62.612725, d is 0.612725 and b is 50, giving 51.838 and 50.0123.
// It does not touch the stage lengths; the caller has to follow up with set_new_size.
bool Vorlo_FX_Reverb::Side::set_spreads (float rnd1, float rnd2) noexcept
{
    if (rnd1 == last_rnd1 && rnd2 == last_rnd2)
        return false;
    last_rnd1 = rnd1;
    last_rnd2 = rnd2;
    const double whole = std::fabs ((double) rnd1 * 125.22545);
    const auto d = (float) (whole - std::floor (whole));
    const float b = 100.0f * rnd2;
    allpass_spread.fill (b + 3.0f * d);
    tap_spread.fill (b + 0.02f * d);
    return true;
}

void Vorlo_FX_Reverb::Side::set_lengths (float x) noexcept
{
    for (size_t k = 0; k < (size_t) kStages; ++k)
    {
        // The sample rate plays no part. The first stage with spread 51.838 and x = 8.51 gives
        // 70.838 * 4.3 * 8.51, truncated to 2592 samples. The limit below keeps length + 1 inside
        // the ring.
        const double len = ((double) kStageBase[k] + allpass_spread[k]) * 4.3 * (double) x;
        stages[k].length = (int64_t) clamp_safe (std::trunc (len), 0.0, (double) (kStageSize - 2));
    }
}

void Vorlo_FX_Reverb::Side::set_taps (double sampleRate) noexcept
{
    // At 44100 Hz a spread of 50.012253 puts the first tap at 22067 samples and the one with
    // offset 0.07 at 22087.
    for (size_t k = 0; k < (size_t) kTaps; ++k)
        taps[k] = (int64_t) std::ceil (((double) tap_spread[k] + kTapOffset[k]) * sampleRate * 0.01);
}

Vorlo_FX_Reverb::Vorlo_FX_Reverb (double sampleRate)
    : sample_rate (sampleRate)
{
    for (auto& side : sides)
    {
        side.allpass_spread.fill (kInitialAllpassSpread);
        side.tap_spread.fill (kInitialTapSpread);
        for (size_t k = 0; k < (size_t) kStages; ++k)
            side.stages[k].length = kInitialLengths[k];
        side.set_taps (sample_rate);
    }
}

void Vorlo_FX_Reverb::set_Samplerate (double sampleRate)
{
    // Only the taps depend on the rate; stage lengths and stored sound stay as they are.
    sample_rate = sampleRate;
    for (auto& side : sides)
        side.set_taps (sample_rate);
}

// Lengths are set before clearing because Stage::clear wipes only as many slots as the current
// length needs. Making a stage longer without clearing afterwards could bring back old sound. Each
// call therefore also cuts the running tail.
void Vorlo_FX_Reverb::set_new_size (float x)
{
    // The right side runs a little longer than the left for the same spreads.
    sides[0].set_lengths (x + 0.01f);
    sides[1].set_lengths (x + 0.011f);
    Clear_Buffers();
}

void Vorlo_FX_Reverb::Clear_Buffers()
{
    for (auto& side : sides)
    {
        for (auto& stage : side.stages)
            stage.clear();
        std::fill (side.tap_line.begin(), side.tap_line.end(), 0.0);
        side.running = 0.0;
    }
    // Both sides share this counter, so their tap lines are emptied together.
    tap_counter = 0;
}

void Vorlo_FX_Reverb::filter (float* left, float* right, int n, float size, FxStream send,
                              float color, float leftRnd1, float leftRnd2, float rightRnd1,
                              float rightRnd2, FxStream dryWet, bool on)
{
    // Settings are not looked at while the effect is off. A change made meanwhile still differs
    // from the stored values and is applied on the next active call.
    if (n < 1 || ! fade.begin (on))
        return;

    color = clamp_safe (color, 0.0f, 1.0f);
    if (color != last_color)
    {
        tone.set_color (color, sample_rate);
        last_color = color;
    }
    const float x = 17.0f * clamp_safe (size, 0.0f, 1.0f);
    // The scaled value is compared, since set_new_size clears the reverb and must not run for an
    // unchanged size.
    if (x != last_size)
    {
        set_new_size (x);
        last_size = x;
    }
    // Runs after the size check, so last_size is current when the lengths are rebuilt.
    // set_new_size handles both sides, so new values for one side silence the tails of both.
    const bool left_changed = sides[0].set_spreads (clamp_safe (leftRnd1, 0.0f, 1.0f),
                                                    clamp_safe (leftRnd2, 0.0f, 1.0f));
    if (left_changed)
        set_new_size (last_size);
    if (sides[1].set_spreads (clamp_safe (rightRnd1, 0.0f, 1.0f), clamp_safe (rightRnd2, 0.0f, 1.0f)))
        set_new_size (last_size);

    for (int pos = 0; pos < n; pos += sorbel::classic::kMaxBlock)
    {
        const int len = std::min (sorbel::classic::kMaxBlock, n - pos);
        filter_block (left + pos, right + pos, len, send.from (pos), dryWet.from (pos), on);
    }
}

void Vorlo_FX_Reverb::filter_block (float* left, float* right, int n, FxStream send,
                                    FxStream dryWet, bool on)
{
    std::memcpy (dry_l.data(), left, sizeof (float) * (size_t) n);
    std::memcpy (dry_r.data(), right, sizeof (float) * (size_t) n);
    const bool copies = fade.needs_copy (on);
    if (copies)
        fade.keep_input (left, right, n);

    // A transparent tone filter is skipped entirely, so its state does not advance.
    const bool toned = ! tone.is_transparent();
    float* const io[2] = { left, right };
    for (int i = 0; i < n; ++i)
    {
        const double s = (double) send.at (i);
        for (size_t c = 0; c < 2; ++c)
        {
            auto& side = sides[c];
            float sample = io[c][i];
            if (toned)
                sample = guard (tone.process ((int) c, sample));

            // The send level scales only what enters the chain; the dry copy keeps its level.
            double v = guard ((double) sample * s);
            for (auto& stage : side.stages)
                v = stage.process (v);
            side.running = v;

            // The sample is stored before the taps are read, and the taps look backwards from this
            // position. Each tap counts 0.075 * 4 = 0.3 in the output.
            side.tap_line[(size_t) (tap_counter & kTapMask)] = v;
            double sum = 0.0;
            for (const auto t : side.taps)
                sum += 0.075 * side.tap_line[(size_t) ((tap_counter - t) & kTapMask)];
            io[c][i] = (float) guard (4.0 * sum);
        }
        // Advances once per frame, after both channels, so left and right write to the same
        // position in their own lines.
        ++tap_counter;
    }

    // The loop leaves only reverb in the buffers, so a constant mix of 1 is already complete.
    if (dryWet.per_sample() || dryWet.first() != 1.0f)
    {
        sorbel::classic::mix_dry_wet (left, dry_l.data(), dryWet, n);
        sorbel::classic::mix_dry_wet (right, dry_r.data(), dryWet, n);
    }
    if (copies)
        fade.apply (left, right, n, on);
}
