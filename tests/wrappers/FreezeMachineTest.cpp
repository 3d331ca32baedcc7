// The freeze machine in its slots (types 91 and 16), with node streams and real signals: captures
// that outlive their input, the counter's timing, the scan window, the rate step, bad input and
// the audio thread's allocations.
#include "wrappers/support/AllocationCounter.h"
#include "wrappers/support/WrappedSlot.h"

#include "wrappers/FreezeSlotAccess.h"
#include "wrappers/KQ_FreezeMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using sorbel_test::WrappedSlot;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// Where a freeze type keeps the controls the tests set.
struct Layout
{
    int type, freeze, gap, width, scan, mix, on;
    int volume[4];
};

constexpr Layout kMachine { 91, 0, 15, 17, 16, 53, 54, { 11, 12, 13, 14 } };
constexpr Layout kVivaruri { 16, 0, 1, 16, 15, 50, 51, { 7, 8, 9, 10 } };

// Amplitude of the component at f Hz (a Goertzel filter over the whole signal).
double amplitude_at (const std::vector<float>& x, double f, double rate = kRate)
{
    const double w = kTwoPi * f / rate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos (w);
    const double im = s2 * std::sin (w);
    return 2.0 * std::sqrt (re * re + im * im) / (double) x.size();
}

class FreezeRig
{
public:
    explicit FreezeRig (const Layout& l, double rate = kRate) : layout (l), slot (l.type, rate), sample_rate (rate)
    {
        slot.set (layout.mix, 1.0f);
        slot.set (layout.on, 1.0f);
        for (int v : layout.volume)
            slot.set (v, 1.0f);
    }

    // Runs `seconds` of audio whose left and right input sample i (counted from the rig's start)
    // is input (i); returns the left output.
    std::vector<float> run (double seconds, const std::function<float (long)>& input = {})
    {
        std::vector<float> out ((size_t) std::lround (seconds * sample_rate));
        play (seconds, input, out.data());
        return out;
    }

    // The same without allocating: the left output goes to `out` when it is not null.
    void play (double seconds, const std::function<float (long)>& input, float* out)
    {
        const long total = (long) std::lround (seconds * sample_rate);
        float l[64], r[64];
        for (long pos = 0; pos < total; pos += 64)
        {
            const int n = (int) std::min (64L, total - pos);
            for (int i = 0; i < n; ++i)
                l[i] = r[i] = input ? input (clock + i) : 0.0f;
            slot.run (l, r, n);
            if (out != nullptr)
                std::copy_n (l, n, out + pos);
            clock += n;
        }
    }

    // Samples until the counter reaches `target` (at most `limit` seconds), in whole blocks.
    long samples_until_counter (float target, double limit)
    {
        const long start = clock;
        while (machine().get_counter() != target && clock - start < (long) (limit * sample_rate))
            play (64.0 / sample_rate, {}, nullptr);
        return clock - start;
    }

    KQ_FreezeMachine& machine() { return *sorbel::slot::freeze_machine_of (slot.slot().get_module()); }

    const Layout& layout;
    WrappedSlot slot;
    double sample_rate;
    long clock = 0;
};

std::function<float (long)> sine (double f, double rate = kRate)
{
    return [f, rate] (long i) { return (float) (0.5 * std::sin (kTwoPi * f * (double) i / rate)); };
}

// With this gap the counter rises by one slot every quarter of a second, so a freeze switched on
// at 0.25 s engages slot k at (k + 1)/4 s. Sine k plays from 1/8 s before that until 1/8 s after,
// so that each capture (the two analysis frames after its switch) holds one steady sine.
constexpr double kSlotFreqs[4] = { 440.0, 660.0, 990.0, 1485.0 };
constexpr float kQuarterSecondGap = 0.5870f; // 8 g^4 + 0.05 = 1.0 s for 0 -> 4
constexpr double kFreezeStart = 0.25;

std::function<float (long)> four_sines()
{
    return [] (long i) {
        const double t = (double) i / kRate;
        const long slot = std::clamp ((long) std::floor ((t - kFreezeStart + 0.125) / 0.25), 0L, 3L);
        return (float) (0.5 * std::sin (kTwoPi * kSlotFreqs[slot] * t));
    };
}

// Plays the four sines, switching the freeze amount to `amount` at kFreezeStart.
void capture_four (FreezeRig& rig, float amount)
{
    rig.slot.set (rig.layout.gap, kQuarterSecondGap);
    rig.run (kFreezeStart, four_sines());
    rig.slot.set (rig.layout.freeze, amount);
    rig.run (1.1, four_sines());
}

std::array<double, 4> slot_amplitudes (const std::vector<float>& x)
{
    std::array<double, 4> a {};
    for (size_t k = 0; k < 4; ++k)
        a[k] = amplitude_at (x, kSlotFreqs[k]);
    return a;
}
}

TEST (FreezeMachineSlot, FrozenSineKeepsSoundingLongAfterTheInputStops)
{
    for (const Layout* layout : { &kMachine, &kVivaruri })
    {
        SCOPED_TRACE (layout->type);
        FreezeRig rig (*layout);
        rig.run (0.2, sine (440.0)); // a steady tone before the capture
        rig.slot.set (layout->freeze, 1.0f);
        rig.run (0.5, sine (440.0));
        ASSERT_GT (rig.machine().get_gate_level(), 0.99f);

        rig.run (3.0); // silence in
        const auto late = rig.run (0.5);
        const double at440 = amplitude_at (late, 440.0);
        EXPECT_GT (at440, 0.1);
        EXPECT_GT (at440, 20.0 * amplitude_at (late, 550.0));
        EXPECT_GT (at440, 20.0 * amplitude_at (late, 330.0));

        // Released, the players stop and the slot passes its (silent) input again.
        rig.slot.set (layout->freeze, 0.0f);
        rig.run (0.2);
        const auto released = rig.run (0.1);
        EXPECT_LT (amplitude_at (released, 440.0), 1e-6);
    }
}

TEST (FreezeMachineSlot, FourCapturesFollowTheScanWindowAndSlotVolumes)
{
    struct Case
    {
        float width, position;
        int muted; // slot whose volume is 0, or -1
        std::array<double, 4> gain;
    };
    const double h = std::sqrt (0.5);
    const Case cases[] = {
        { 0.0f, 0.6f, -1, { 1, 1, 1, 1 } },                        // width 0 changes nothing
        { 0.5f, 0.0f, -1, { 1, 0, 0, 0 } },                        // g^2 = 1 - 4 d
        { 0.5f, 0.125f, -1, { h, h, 0, 0 } },
        { 0.5f, 0.9f, -1, { std::sqrt (0.6), 0, 0, std::sqrt (0.4) } }, // 0.9 is 0.1 from slot 0
        { 1.0f, 0.0625f, -1, { h, 0, 0, 0 } },                      // 0 at a distance of 0.125
        { 0.25f, 0.0f, -1, { 1, 0.5, 0, 0.5 } },                    // g^2 = 1 - 3 d below 0.5
        { 1.0f, 0.25f, -1, { 0, 1, 0, 0 } },
        { 1.0f, 0.5f, -1, { 0, 0, 1, 0 } },
        { 1.0f, 0.75f, -1, { 0, 0, 0, 1 } },
        { 1.0f, 0.75f, 3, { 0, 0, 0, 0 } },                         // "V.SL.4" 0 removes it
        { 0.0f, 0.0f, 1, { 1, 0, 1, 1 } },
    };

    for (const Layout* layout : { &kMachine, &kVivaruri })
    {
        SCOPED_TRACE (layout->type);
        FreezeRig rig (*layout);
        capture_four (rig, 1.0f);
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE (rig.machine().get_slot_ready (k)) << k;

        rig.run (0.2);
        const auto reference = slot_amplitudes (rig.run (0.25));
        for (double a : reference)
            ASSERT_GT (a, 0.05);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "width " << c.width << " position " << c.position << " muted " << c.muted);
            rig.slot.set (layout->width, c.width);
            rig.slot.set (layout->scan, c.position);
            for (int k = 0; k < 4; ++k)
                rig.slot.set (layout->volume[k], k == c.muted ? 0.0f : 1.0f);
            rig.run (0.02); // the scan gains slew 500 steps per second
            const auto a = slot_amplitudes (rig.run (0.25));
            for (size_t k = 0; k < 4; ++k)
                EXPECT_NEAR (a[k] / reference[k], c.gain[k], 0.03) << "slot " << k;
        }
    }
}

TEST (FreezeMachineSlot, AHeldAmountOfPointSixFreezesThreeSlots)
{
    FreezeRig rig (kMachine);
    capture_four (rig, 0.6f);
    EXPECT_NEAR (rig.machine().get_counter(), 2.4f, 0.01f);

    rig.run (0.2);
    const auto a = slot_amplitudes (rig.run (0.25));
    EXPECT_GT (a[0], 0.05);
    EXPECT_GT (a[1], 0.05);
    EXPECT_GT (a[2], 0.05);
    EXPECT_LT (a[3], 0.01 * a[2]);
}

TEST (FreezeMachineSlot, CounterRisesIn8GapToTheFourthPlusAFiftiethAndFallsInATenth)
{
    struct Case
    {
        float gap;
        double rise;
    };
    for (const Case c : { Case { 0.0f, 0.05 }, Case { 0.5f, 0.55 }, Case { 1.0f, 8.05 } })
    {
        SCOPED_TRACE (c.gap);
        FreezeRig rig (kMachine);
        rig.slot.set (kMachine.gap, c.gap);
        rig.slot.set (kMachine.freeze, 1.0f);
        const long rise = rig.samples_until_counter (4.0f, c.rise + 1.0);
        // The counter adds its step in single precision, which runs up to half a percent slow
        // on the longest rise.
        EXPECT_NEAR ((double) rise, c.rise * kRate, 64.0 + 0.006 * c.rise * kRate);

        rig.slot.set (kMachine.freeze, 0.0f);
        const long fall = rig.samples_until_counter (0.0f, 1.0);
        EXPECT_NEAR ((double) fall, 0.1 * kRate, 64.0);
    }
}

TEST (FreezeMachineSlot, RateStepRetunesTheStepsAndKeepsTheFreezeState)
{
    FreezeRig rig (kMachine);
    rig.slot.set (kMachine.freeze, 1.0f);
    rig.run (0.3, sine (440.0));
    ASSERT_EQ (rig.machine().get_counter(), 4.0f);

    rig.slot.slot().prepareToPlay (96000.0, 64, 0, nullptr);
    auto& m = rig.machine();
    EXPECT_EQ (m.get_sample_rate(), 96000.0);
    EXPECT_FLOAT_EQ (m.get_fall_step(), 40.0f / 96000.0f);
    EXPECT_FLOAT_EQ (m.get_scan_slew_step(), 500.0f / 96000.0f);
    EXPECT_EQ (m.get_counter(), 4.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (m.get_slot_flag (k));

    // Released at the new rate, the fall takes a tenth of a second of 96 kHz samples.
    rig.sample_rate = 96000.0;
    rig.slot.set (kMachine.freeze, 0.0f);
    EXPECT_NEAR ((double) rig.samples_until_counter (0.0f, 1.0), 9600.0, 64.0);

    // Rates that cannot be used tune for 44100 Hz.
    for (double bad : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        KQ_FreezeMachine machine (bad, 64);
        EXPECT_EQ (machine.get_sample_rate(), 44100.0);
        machine.set_Samplerate (bad);
        EXPECT_EQ (machine.get_sample_rate(), 44100.0);
    }
}

TEST (FreezeMachineSlot, OffOrFullyDryPassesTheInputBitForBit)
{
    struct Case
    {
        float on, mix;
    };
    for (const Case c : { Case { 0.0f, 1.0f }, Case { 1.0f, 0.0f } })
    {
        FreezeRig rig (kMachine);
        rig.slot.set (kMachine.on, c.on);
        rig.slot.set (kMachine.mix, c.mix);
        rig.slot.set (kMachine.freeze, 1.0f);
        const auto out = rig.run (0.3, sine (440.0));
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], sine (440.0) ((long) i)) << i;
        EXPECT_EQ (rig.slot.slot().get_is_active(), c.on > 0.5f);
    }
}

TEST (FreezeMachineSlot, GarbageStreamsKeepTheCounterDefinedAndTheOutputFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float garbage[] = { nan, inf, -inf, -3.0f, 7.0f, 0.3f, 1.0f, 0.0f };
    float wild[64];
    for (int i = 0; i < 64; ++i)
        wild[i] = garbage[(size_t) i % 8];

    FreezeRig rig (kMachine);
    const int streams[] = { kMachine.freeze, kMachine.scan, kMachine.mix, 11, 12, 13, 14 };
    for (int k : streams)
        rig.slot.set_per_sample (k, wild);
    for (int k : { kMachine.gap, kMachine.width, 4, 5, 6, 7, 31, 32 })
        rig.slot.set (k, nan);

    const auto out = rig.run (0.5, sine (440.0));
    for (float x : out)
        ASSERT_TRUE (std::isfinite (x));
    const float c = rig.machine().get_counter();
    EXPECT_TRUE (c >= 0.0f && c <= 4.0f) << c;

    // A NaN amount stands for 0, a NaN gap for 0: a counter driven up by 1 then released by NaN.
    rig.slot.set (kMachine.freeze, 1.0f);
    rig.run (0.1, sine (440.0));
    EXPECT_EQ (rig.machine().get_counter(), 4.0f);
    rig.slot.set (kMachine.freeze, nan);
    rig.run (0.15);
    EXPECT_EQ (rig.machine().get_counter(), 0.0f);
}

TEST (FreezeMachineSlot, AudioThreadAllocatesNothingSteadyOrFading)
{
    FreezeRig rig (kMachine);
    rig.slot.set (kMachine.freeze, 1.0f);
    rig.slot.set (kMachine.gap, 0.2f);
    rig.slot.set (kMachine.width, 0.7f);
    float scan[64];
    for (int i = 0; i < 64; ++i)
        scan[i] = (float) i / 64.0f;
    rig.slot.set_per_sample (kMachine.scan, scan);

    const auto tone = sine (440.0);
    sorbel_test::AllocationCounter counter;
    rig.play (0.5, tone, nullptr); // captures, slave copies, gate fade, scan slew
    rig.slot.set (kMachine.mix, 0.4f);
    rig.slot.set (kMachine.on, 0.0f);
    rig.play (0.1, tone, nullptr); // enable crossfade down
    rig.slot.set (kMachine.on, 1.0f);
    rig.slot.set (kMachine.freeze, 0.0f);
    rig.play (0.3, tone, nullptr); // crossfade up, release
    EXPECT_EQ (counter.count(), 0);
}

TEST (FreezeMachineSlot, CallerBuffersOffAlignmentGiveTheSameOutput)
{
    FreezeRig aligned (kMachine), shifted (kMachine);
    alignas (16) float a[2][68], b[2][68];
    const auto tone = sine (440.0);
    for (FreezeRig* rig : { &aligned, &shifted })
    {
        rig->slot.set (kMachine.freeze, 1.0f);
        rig->slot.set (kMachine.width, 0.3f);
        rig->slot.set (kMachine.mix, 0.7f);
    }
    for (long block = 0; block < 400; ++block)
    {
        for (int i = 0; i < 64; ++i)
            a[0][i] = a[1][i] = b[0][i + 1] = b[1][i + 1] = tone (block * 64 + i);
        aligned.slot.run (a[0], a[1], 64);
        shifted.slot.run (b[0] + 1, b[1] + 1, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (a[0][i], b[0][i + 1]) << block << " " << i;
    }
}
