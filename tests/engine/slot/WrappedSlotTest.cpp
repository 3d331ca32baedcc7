// Every wrapped effect type (60 to 90) through its slot: the processor behind the dry/wet law,
// the events it gets, the enable fade, the constant-zero mix, no allocation, bad streams.
#include "wrappers/support/AllocationCounter.h"
#include "wrappers/support/WrappedSlot.h"
#include "wrappers/support/WrapperHarness.h"

#include "dsp/processors/colorme/ColorMe.h"
#include "dsp/processors/cpx/Zadoro.h"
#include "dsp/processors/dclip/DiodeClipper.h"
#include "dsp/processors/dist1/DistoSimple.h"
#include "dsp/processors/dist2/Disto2x.h"
#include "dsp/processors/dist3/Dist3.h"
#include "dsp/processors/distapf/DistApf.h"
#include "dsp/processors/distpwm/DistoPwm.h"
#include "dsp/processors/distpwm2/DistoPwm2.h"
#include "dsp/processors/dly1/Delay.h"
#include "dsp/processors/dodrid/DodareRidaru.h"
#include "dsp/processors/drezv/DururEzov.h"
#include "dsp/processors/dtone1/DistTone.h"
#include "dsp/processors/dzvr/Duzuvur.h"
#include "dsp/processors/freqsh/FrequencyShifter.h"
#include "dsp/processors/fv/Freeverb.h"
#include "dsp/processors/lpfs/Squeezer.h"
#include "dsp/processors/phase1/Phaser.h"
#include "dsp/processors/phase2/Phaser2.h"
#include "dsp/processors/psh1/PitchShift1.h"
#include "dsp/processors/rvvz/RavevEvoraz.h"
#include "dsp/processors/rzvz/RurezIvuzavov.h"
#include "dsp/processors/sfreeze/SFreeze.h"
#include "dsp/processors/spkem/SpeakerEmu.h"
#include "dsp/processors/trem1/Tremolo.h"
#include "dsp/processors/tremh/RedeVuri.h"
#include "dsp/processors/verb2/Riroriroz.h"
#include "dsp/processors/wah1/Wah.h"
#include "dsp/processors/wah2/Wah2.h"
#include "dsp/processors/zderiv/ZododEriv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace sorbel_test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMoog = 76;

using Events = std::vector<std::pair<int, float>>;
using EventsOf = std::function<Events (int block)>;
using BareRender = std::function<void (Signal&, Signal&, const EventsOf&, bool inputFade)>;

// Renders in place, block by block, and stands as the reference for the slot's wet signal. Each
// pass handles 64 samples from pos, so the signal length has to be a multiple of 64; the caller
// passes 64 * 40. The events for a block are sent before that block is processed, so they already
// apply to its first sample.
template <class P>
void render_bare (Signal& l, Signal& r, const EventsOf& events, bool inputFade)
{
    // A slot resets its processor twice before the first block (when the wrapper is built and
    // when the slot is tuned); one processor here starts from its defaults only after the second.
    BareProcessor<P> bare (kRate);
    int latency = 0;
    bare.processor().reset (kRate, 64, latency);
    // Lives outside the block loop because the rise spans blocks: at 0.005 a sample it needs about
    // 200 samples, so it ends early in the fourth block. The first sample is multiplied by 0.
    float fade = 0.0f;
    for (size_t pos = 0, b = 0; pos < l.size(); pos += 64, ++b)
    {
        for (const auto& [k, v] : events ((int) b))
            bare.send (k, v);
        // The delay's processor input rises over 200 samples after its switch-on reset.
        for (size_t i = pos; inputFade && i < pos + 64 && fade < 1.0f; ++i)
        {
            l[i] *= fade;
            r[i] *= fade;
            fade = std::min (1.0f, fade + 0.005f);
        }
        bare.process (l.data() + pos, r.data() + pos, 64);
    }
}

// What one effect type is expected to do in its slot. The tests below loop over these rows, so a
// wrong number here shows up as a failure of that type in several tests.
struct TypeCase
{
    int type;
    int fed;          // processor parameters the slot feeds (events of the first block)
    // Also the index from which the bare comparison starts, because the slot's output is still
    // being faded before it.
    int fadeIn;       // samples from off to fully on
    int fadeOut;      // samples from fully on to off (one more may be needed)
    // The slot's wet output is this factor times the bare processor's output.
    float wetScale;
    bool inputFade;
    BareRender bare;  // null: the type has its own comparison (the Moog filter)
};

// Picks the render_bare instance for P and stores it in the row, so processors of unrelated
// classes fit in one vector. The row no longer knows its class; the type number and P have to be
// paired correctly where tc is called.
template <class P>
TypeCase tc (int type, int fed, int fadeIn = 200, int fadeOut = 201, float wetScale = 1.0f, bool inputFade = false)
{
    return { type, fed, fadeIn, fadeOut, wetScale, inputFade, render_bare<P> };
}

// One row for each number from 60 to 90, in order. The stress suite at the end takes its types
// from its own range instead, so a new type has to be added in both places.
std::vector<TypeCase> all_types()
{
    using namespace ziv::pi;
    // Most rows keep the default fade of 200 samples in and 201 out. The Moog row is written out
    // by hand because it has no bare render, which tc would always fill in.
    return {
        tc<colorme::ColorMe> (60, 14), tc<cpx::Zadoro> (61, 7, 1000, 1000), tc<dly1::Delay> (62, 10, 200, 201, 1.0f, true),
        tc<dclip::DiodeClipper> (63, 4), tc<dist3::Dist3> (64, 14), tc<distapf::DistApf> (65, 3),
        tc<dist2::Disto2x> (66, 18), tc<distpwm::DistoPwm> (67, 1), tc<distpwm2::DistoPwm2> (68, 3),
        tc<dist1::DistoSimple> (69, 3), tc<dtone1::DistTone> (70, 3), tc<dzvr::Duzuvur> (71, 11),
        tc<fv::Freeverb> (72, 8), tc<freqsh::FrequencyShifter> (73, 1), tc<tremh::RedeVuri> (74, 20),
        tc<zderiv::ZododEriv> (75, 26), { kMoog, 10, 1200, 1200, 1.0f, false, nullptr },
        tc<rvvz::RavevEvoraz> (77, 9), tc<rzvz::RurezIvuzavov> (78, 25), tc<phase1::Phaser> (79, 15),
        tc<phase2::Phaser2> (80, 18), tc<psh1::PitchShift1> (81, 2), tc<drezv::DururEzov> (82, 19),
        tc<spkem::SpeakerEmu> (83, 7), tc<lpfs::Squeezer> (84, 5), tc<trem1::Tremolo> (85, 5),
        tc<wah1::Wah> (86, 2), tc<wah2::Wah2> (87, 2), tc<verb2::Riroriroz> (88, 20),
        tc<sfreeze::SpectralFreeze> (89, 14, 200, 201, 2.0f), tc<dodrid::DodareRidaru> (90, 13),
    };
}

// Settings that make the processor work audibly, the same for the slot and the bare processor.
float value_for (int type, int k)
{
    if (type == 61 && k == 7)
        return 0.0f; // "limiter On" off: the processor runs
    if (type == 63 && k == 2)
        return 0.0f; // no quantiser
    if (type == 63 && k == 4)
        return 1.0f; // full level
    if (type == 89 && k == 0)
        return 0.2f; // slot 1 not frozen (its ramp below stays under 0.5)
    if (type == kMoog && k == 0)
        return 0.3f; // mode 3 (mode 10 would not run the processor)
    // The fractional part spreads neighbouring parameters well apart, and the last line maps it to
    // 0.15 up to 0.85. For type 60 and k = 0, x is 0.618 + 22.2 = 22.818, so the value is 0.15 +
    // 0.7 * 0.818, about 0.723. The limit leaves room for the ramp, which adds at most 63 * 0.0005
    // = 0.0315 and so stays below 1.
    const float x = 0.618034f * (float) (k + 1) + 0.37f * (float) type;
    return 0.15f + 0.7f * (x - std::floor (x));
}

// The value processor parameter k gets from the slot's values.
float processor_value (int type, int k, float slotValue)
{
    return type == 63 && k == 2 ? 0.0f : slotValue;
}

// One parameter (0; the cutoff for the Moog filter, whose parameter 0 is a mode index) ramps
// slightly within each block when asked; the others are constant.
struct Settings
{
    int type;
    int ramped;
    // Filled only below the mix index. Later entries stay 0 and are not sent: apply takes the mix
    // and the on state from its arguments.
    std::vector<float> values;
    // apply passes a bare pointer to this array to the slot. The tests that call apply on a
    // temporary Settings pass rampFirst as false, so no pointer into a dead object is handed out
    // there.
    std::array<float, 64> ramp {};

    Settings (WrappedSlot& s, int t) : type (t), ramped (t == kMoog ? 2 : 0), values ((size_t) s.param_count())
    {
        for (int k = 0; k < s.mix_index(); ++k)
            values[(size_t) k] = value_for (type, k);
        // The ramp starts exactly at the constant value. That lets the bare processor be sent
        // values[0] in every block and still match a slot that takes the first sample of the
        // stream as the block's event.
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = values[(size_t) ramped] + 0.0005f * (float) i;
    }

    void apply (WrappedSlot& s, float mix, bool on, bool rampFirst) const
    {
        for (int k = 0; k < s.mix_index(); ++k)
            s.set (k, values[(size_t) k]);
        // Comes after the loop so that the ramp, not the constant, is the last thing set for this
        // parameter.
        if (rampFirst)
            s.set_per_sample (ramped, ramp.data());
        s.set_mix (mix);
        s.set_on (on);
    }

    // Events the processor gets: every fed parameter in the first block, then the ramped one.
    EventsOf events (int fed, bool rampFirst) const
    {
        // The lambda captures the this pointer, so the Settings object must outlive the function
        // it returns. With fed = 3, block 0 gives events 0, 1 and 2 in that order; later blocks
        // give none, or only event 0 when the ramp is on.
        return [this, fed, rampFirst] (int block) {
            Events e;
            for (int k = 0; k < fed; ++k)
                if (block == 0 || (rampFirst && k == 0))
                    e.emplace_back (k, processor_value (type, k, values[(size_t) k]));
            return e;
        };
    }
};
}

TEST (WrappedSlot, MixOneIsTheBareProcessorAndHalfMixAddsTheInput)
{
    constexpr size_t kLength = 64 * 40;
    Signal inL, inR;
    make_music (inL, inR, kLength);
    for (const auto& c : all_types())
    {
        if (! c.bare)
            continue;
        for (bool rampFirst : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "type " << c.type << (rampFirst ? " per-sample" : " constant"));
            // Never run; it only supplies the parameter count and the mix index that Settings
            // needs.
            WrappedSlot probe (c.type);
            const Settings settings (probe, c.type);
            Signal bareL = inL, bareR = inR;
            c.bare (bareL, bareR, settings.events (c.fed, rampFirst), c.inputFade);

            for (float mix : { 1.0f, 0.5f })
            {
                // A new slot for each mix, so its processor starts from the same state as the bare
                // one, whose single render serves both mixes.
                WrappedSlot s (c.type);
                settings.apply (s, mix, true, rampFirst);
                Signal l = inL, r = inR;
                s.run (l, r);
                SCOPED_TRACE (mix);
                // Both renders start at sample 0 and only the comparison waits. A processor with
                // memory can match here only if the slot fed it the same input during the fade as
                // well.
                for (size_t i = (size_t) c.fadeIn; i < kLength; ++i)
                {
                    const float wetL = c.wetScale * bareL[i], wetR = c.wetScale * bareR[i];
                    if (mix == 1.0f)
                    {
                        // At a mix of 1 the dry signal is gone entirely and the match must be
                        // exact to the bit.
                        ASSERT_EQ (l[i], wetL) << i;
                        ASSERT_EQ (r[i], wetR) << i;
                    }
                    else
                    {
                        // At half mix both signals are at full level, not half each: an input of
                        // 0.2 and a wet sample of 0.3 give 0.5. The tolerance allows for rounding
                        // in the sum.
                        ASSERT_NEAR (l[i], wetL + inL[i], 1e-5f) << i;
                        ASSERT_NEAR (r[i], wetR + inR[i], 1e-5f) << i;
                    }
                }
            }
        }
    }
}

TEST (WrappedSlot, EventsForEveryFedParameterFirstThenOnlyChangedOrPerSample)
{
    for (const auto& c : all_types())
    {
        SCOPED_TRACE (c.type);
        WrappedSlot s (c.type);
        const Settings settings (s, c.type);
        settings.apply (s, 1.0f, true, false);
        float l[64] = {}, r[64] = {};
        s.run (l, r, 64);
        // The first block sends every fed parameter, whether or not its value differs from the
        // processor's default.
        EXPECT_EQ (s.wrapper().get_event_count(), c.fed);
        s.run (l, r, 64);
        EXPECT_EQ (s.wrapper().get_event_count(), 0);
        // Sets the same constants again, which must not count as changes; only the ramped
        // parameter may give an event.
        settings.apply (s, 1.0f, true, true);
        s.run (l, r, 64);
        // An assertion, not an expectation, because the next lines read event 0.
        ASSERT_EQ (s.wrapper().get_event_count(), 1);
        EXPECT_EQ (s.wrapper().get_event (0).index, settings.ramped);
        if (c.type != kMoog)
        {
            EXPECT_EQ (s.wrapper().get_event (0).val, settings.ramp[0]); // the Moog cutoff is mapped
        }
        // Nothing is set before this run. The stream starts with the same value as in the last
        // block, yet a per-sample parameter still gives its event.
        s.run (l, r, 64);
        EXPECT_EQ (s.wrapper().get_event_count(), 1);
    }
}

TEST (WrappedSlot, OnAtHalfIsOffAndTheFadesTakeTheirLength)
{
    for (const auto& c : all_types())
    {
        SCOPED_TRACE (c.type);
        WrappedSlot s (c.type);
        Settings (s, c.type).apply (s, 1.0f, true, false);
        // Overrides the on state that apply has just set. Exactly 0.5 must count as off, with the
        // buffers returned bit for bit.
        s.set (s.on_index(), 0.5f);
        Signal l (64), r (64);
        make_music (l, r, 64);
        const Signal l0 = l;
        s.run (l, r);
        EXPECT_EQ (l, l0);
        EXPECT_FALSE (s.slot().get_is_active());

        // One sample per call: count the calls until the level is full, then empty again.
        s.set (s.on_index(), 0.5000001f);
        float x = 0.25f, y = -0.25f;
        int in = 0;
        do
        {
            s.run (&x, &y, 1);
            // The limit of 5000 ends the loop if the level never fills; the count then fails the
            // length check below instead of hanging the test.
            ++in;
        } while (s.wrapper().get_enable_level() < 1.0f && in < 5000);
        EXPECT_TRUE (s.slot().get_is_active());
        s.set_on (false);
        int out = 0;
        do
        {
            s.run (&x, &y, 1);
            ++out;
            // Checked at every sample of the fade: a remainder of 1e-6 or less already counts as
            // inactive, although the loop runs on until the level is exactly 0.
            EXPECT_EQ (s.slot().get_is_active(), s.wrapper().get_enable_level() > 1e-6f);
        } while (s.wrapper().get_enable_level() > 0.0f && out < 5000);
        EXPECT_FALSE (s.slot().get_is_active());
        // Exact for all types but the Moog filter. A default row must take 200 calls in and 201 or
        // 202 out; the Moog filter may take 1198 to 1202 either way.
        EXPECT_NEAR (in, c.fadeIn, c.type == kMoog ? 2 : 0);
        EXPECT_GE (out, c.fadeOut - (c.type == kMoog ? 2 : 0));
        EXPECT_LE (out, c.fadeOut + (c.type == kMoog ? 2 : 1));
    }
}

TEST (WrappedSlot, ConstantZeroMixLeavesBuffersAndProcessorAlone)
{
    constexpr size_t kLength = 64 * 36;
    Signal inL, inR;
    make_music (inL, inR, kLength);
    for (const auto& c : all_types())
    {
        SCOPED_TRACE (c.type);
        // A pauses for 12 blocks at a constant mix of 0 that B never sees.
        WrappedSlot a (c.type), b (c.type);
        const Settings settings (a, c.type);
        settings.apply (a, 1.0f, true, false);
        settings.apply (b, 1.0f, true, false);
        Signal al = inL, ar = inR, bl = inL, br = inR;
        // These 768 samples are fewer than the 1000 that type 61 needs to fade in, so that type is
        // paused in the middle of its fade.
        a.run (al, ar, 0, 64 * 12);
        b.run (bl, br, 0, 64 * 12);
        a.set_mix (0.0f);
        a.run (al, ar, 64 * 12, 64 * 24);
        for (size_t i = 64 * 12; i < 64 * 24; ++i)
        {
            ASSERT_EQ (al[i], inL[i]) << i;
            ASSERT_EQ (ar[i], inR[i]) << i;
        }
        if (c.type == kMoog)
        {
            EXPECT_EQ (a.wrapper().get_enable_level(), 0.0f); // drops at once, then restarts reset
            continue;
        }
        // Type 71 is let through because it goes on processing at a zero mix; for the others the
        // wrapper must report that the processor did not run.
        EXPECT_FALSE (a.wrapper().get_processed() && c.type != 71);
        a.set_mix (1.0f);
        // Both slots now get the same last 12 blocks. B goes straight from block 12 to block 24,
        // so equal output means that the pause left A's state where it was.
        Signal tailL (inL.begin() + 64 * 24, inL.end()), tailR (inR.begin() + 64 * 24, inR.end());
        Signal al2 = tailL, ar2 = tailR, bl2 = tailL, br2 = tailR;
        a.run (al2, ar2);
        b.run (bl2, br2);
        if (c.type == 71)
            EXPECT_NE (al2, bl2) << "DuzuVur keeps running at a zero mix";
        else
            EXPECT_EQ (al2, bl2);
    }
}

TEST (WrappedSlot, AfterAFaultTheProcessorForgetsWhatItHeld)
{
    // Samples that are not numbers enter the delay's line; without a clear they come back as its
    // echo. A fault reset clears the processor at its next block, allocating nothing.
    const auto echoes_after_fault = [] (bool reset) {
        WrappedSlot s (62);
        for (int k = 0; k < s.param_count(); ++k)
            s.set (k, 0.5f);
        // On and mix are set after the loop because it puts 0.5 in every parameter, and 0.5 counts
        // as off.
        s.set_on (true);
        s.set_mix (1.0f);
        float l[64], r[64];
        // 1280 samples, well past the 200-sample fade, so the delay is fully on when the bad block
        // arrives.
        for (int b = 0; b < 20; ++b)
        {
            std::fill_n (l, 64, 0.1f);
            std::fill_n (r, 64, 0.1f);
            s.run (l, r, 64);
        }
        std::fill_n (l, 64, std::numeric_limits<float>::quiet_NaN());
        std::fill_n (r, 64, std::numeric_limits<float>::quiet_NaN());
        s.run (l, r, 64);
        long allocations = 0;
        if (reset)
        {
            sorbel_test::AllocationCounter counter;
            s.slot().reset_after_fault();
            allocations = counter.count();
        }
        int nonFinite = 0;
        for (int b = 0; b < 750; ++b) // one second
        {
            std::fill_n (l, 64, 0.0f);
            std::fill_n (r, 64, 0.0f);
            // A new counter for each block, read right after the run, so the test's own work is
            // not counted.
            sorbel_test::AllocationCounter counter;
            s.run (l, r, 64);
            allocations += counter.count();
            for (int i = 0; i < 64; ++i)
                nonFinite += std::isfinite (l[i]) && std::isfinite (r[i]) ? 0 : 1;
        }
        EXPECT_EQ (allocations, 0);
        return nonFinite;
    };
    // The run without a reset proves that the bad samples do come back; otherwise the zero in the
    // next check would show nothing.
    EXPECT_GT (echoes_after_fault (false), 0);
    EXPECT_EQ (echoes_after_fault (true), 0);
}

TEST (WrappedSlot, NoAllocationOnTheAudioPath)
{
    Signal l, r;
    make_music (l, r, 64 * 100);
    for (const auto& c : all_types())
    {
        SCOPED_TRACE (c.type);
        WrappedSlot s (c.type);
        const Settings settings (s, c.type);
        // Created after the slot and the settings, whose vectors allocate when they are built.
        // From here on every step is counted, including the parameter changes and Clear_Buffers.
        AllocationCounter counter;
        settings.apply (s, 0.7f, true, true);
        s.run (l, r, 0, 64 * 30);             // fade in, steady, per-sample parameter
        s.set_on (false);
        s.run (l, r, 64 * 30, 64 * 60);       // fade out, then off
        settings.apply (s, 1.0f, true, false); // switch-on from fully off (some types reset here)
        s.run (l, r, 64 * 60, 64 * 80, 29);
        s.slot().Clear_Buffers();
        s.set_on (false);
        s.run (l, r, 64 * 80, 64 * 100, 64);
        EXPECT_EQ (counter.count(), 0);
    }
}

TEST (WrappedSlot, NoStreamValueReachesAProcessorUnclamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : all_types())
    {
        SCOPED_TRACE (c.type);
        WrappedSlot s (c.type);
        Settings (s, c.type).apply (s, 1.0f, true, false);
        float l[64] = {}, r[64] = {};
        // A block with good values first, so the first-block events are out of the way and their
        // count tells how many parameters are fed.
        s.run (l, r, 64);
        const int fed = s.wrapper().get_event_count();
        // Cycles through not-a-number, too high and too low: parameter 0 gets NaN, 1 gets 7 and 2
        // gets -3.
        for (int k = 0; k < s.mix_index(); ++k)
            s.set (k, k % 3 == 0 ? nan : (k % 3 == 1 ? 7.0f : -3.0f));
        s.run (l, r, 64);
        for (int i = 0; i < s.wrapper().get_event_count(); ++i)
        {
            const auto& e = s.wrapper().get_event (i);
            EXPECT_FALSE (std::isnan (e.val));
            EXPECT_GE (e.val, 0.0f);
            EXPECT_LE (e.val, 1.0f);
        }
        // A bad value may give no event at all, so the values the wrapper remembers are checked
        // too.
        for (int k = 0; k < fed; ++k)
            EXPECT_FALSE (std::isnan (s.wrapper().get_cached_value (k)));
    }
}

class WrappedSlotStress : public testing::TestWithParam<int>
{
};

TEST_P (WrappedSlotStress, RandomPerSampleStreamsAndLoudNoiseStayFinite)
{
    const int type = GetParam();
    WrappedSlot s (type);
    // Seeded with the type, so a failing type sees the same streams and noise on every run.
    std::mt19937 gen ((unsigned) type);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_real_distribution<float> loud (-8.0f, 8.0f);
    // Sized once before the loop and never resized, so the pointers given to set_per_sample stay
    // valid while the slot runs.
    std::vector<std::array<float, 64>> streams ((size_t) s.param_count());
    float l[64], r[64];
    constexpr int kBlocks = (int) (48000 * 60 / 64); // one minute at 48 kHz
    bool finite = true;
    for (int b = 0; b < kBlocks && finite; ++b)
    {
        // New values every 16 blocks. In between, a stream's 64 samples repeat, so it also jumps
        // at each block border.
        if (b % 16 == 0)
        {
            for (int k = 0; k < s.param_count(); ++k)
            {
                auto& v = streams[(size_t) k];
                for (auto& x : v)
                    x = unit (gen);
                // Off for 400 blocks out of every 1600, about 0.53 s in 2.13 s: blocks 1200 to
                // 1599 are the first. As 400 is a multiple of 16, the switch falls exactly on a
                // redraw.
                if (k == s.on_index())
                    s.set (k, (b / 400) % 4 == 3 ? 0.0f : 1.0f); // on most of the time, off now and then
                else if (unit (gen) < 0.6f)
                    s.set_per_sample (k, v.data());
                else
                    s.set (k, v[0]);
            }
        }
        for (int i = 0; i < 64; ++i)
        {
            l[i] = loud (gen);
            r[i] = loud (gen);
        }
        s.run (l, r, 64);
        for (int i = 0; i < 64; ++i)
            finite = finite && std::isfinite (l[i]) && std::isfinite (r[i]);
    }
    EXPECT_TRUE (finite) << "type " << type;
}

// The end of the range is exclusive, so the last type is 90. The name function gives test names
// such as Type60, which makes a single type easy to select.
INSTANTIATE_TEST_SUITE_P (AllWrappedTypes, WrappedSlotStress, testing::Range (60, 91),
                          [] (const testing::TestParamInfo<int>& p) { return "Type" + std::to_string (p.param); });
