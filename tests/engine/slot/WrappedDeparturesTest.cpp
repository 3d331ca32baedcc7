// Wrapped types that depart from the plain pattern, through their slots: the diode clipper's
// clamp, quantiser and level; the compressor's mode switch; the delay's and the plate reverb's
// switch-on reset, input fade and clear; the tails that resume; the spectral freeze's block split;
// the Moog filter's key tracking; rates.
#include "wrappers/KQ_Delay.h"
#include "wrappers/KQ_DiodeClipper.h"
#include "wrappers/KQ_MoogLpf.h"
#include "wrappers/KQ_SpectralFreeze.h"
#include "wrappers/support/WrappedSlot.h"
#include "wrappers/support/WrapperHarness.h"

#include "dsp/processors/dclip/DiodeClipper.h"
#include "dsp/processors/dly1/DelayDesc.h"
#include "dsp/processors/fv/FreeverbDesc.h"
#include "dsp/processors/verb2/RirorirozDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace sorbel_test;

namespace
{
// The rate of the bare processor and the twin wrapper. Slots made without a rate have to run at
// the same one, or the comparisons between them would not hold.
constexpr double kRate = 48000.0;

// Turns a value in natural units into the normalised one that the slot's parameters take, through
// the descriptor of the processor. The descriptor is made once for each D, on the first call.
template <class D>
float nrm (int index, double nat)
{
    static const D desc;
    return (float) desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, index).conv_nat_to_nrm (nat);
}

// Sum of squares over [from, to), cut short at the end of the signal, so `to` may lie past it. The
// squares are taken in double, where even the smallest float does not underflow: the result is
// exactly 0.0 only if every sample in the range is zero.
double energy (const Signal& s, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        e += (double) s[i] * s[i];
    return e;
}

// Index of the largest magnitude in [from, to), the earliest one on a tie, and `from` itself when
// the range is silent. Nothing is cut short here as it is in energy(), so `to` must not exceed the
// signal's size.
size_t loudest (const Signal& s, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (std::abs (s[i]) > std::abs (s[best]))
            best = i;
    return best;
}

// Fully off: "On" low until the fade is over, then a few more blocks.
void switch_fully_off (WrappedSlot& s, Signal& l, Signal& r, size_t& pos)
{
    s.set_on (false);
    // Six blocks are 384 samples, which the signals must still have after pos. They are processed
    // in place, and pos moves past them so that the caller goes on behind the fade.
    s.run (l, r, pos, pos + 64 * 6);
    pos += 64 * 6;
    // A fatal assertion leaves only this helper, so the calling test still runs on after a failure
    // here.
    ASSERT_EQ (s.wrapper().get_enable_level(), 0.0f);
}
}

// ---- 63: diode clipper

TEST (WrappedDiodeClipper, InputIsLimitedOnBothPathsAndLevelActsOnTheWetOnly)
{
    constexpr size_t kLength = 64 * 20;
    Signal inL (kLength), inR (kLength), clampedL (kLength), clampedR (kLength);
    for (size_t i = 0; i < kLength; ++i)
    {
        // A peak of 1.5 makes the limit at 1 act. The two channels differ in frequency and sign,
        // so a swapped or shared channel would not match its reference.
        inL[i] = 1.5f * std::sin (0.02f * (float) i);
        inR[i] = -1.5f * std::sin (0.031f * (float) i);
        clampedL[i] = std::clamp (inL[i], -1.0f, 1.0f);
        clampedR[i] = std::clamp (inR[i], -1.0f, 1.0f);
    }
    const float gain = 0.4f, cutoff = 0.8f, preClip = 0.6f;

    // Mix 0.5, "Level" 1: the processor's output on the limited input plus the limited input.
    BareProcessor<ziv::pi::dclip::DiodeClipper> bare (kRate);
    // The reference gets the limited input and the same parameter values as the slot, in blocks of
    // the same 64 samples. Parameter 2 is 0 here because that is the value the wrapper sends the
    // processor for it.
    int latency = 0;
    bare.processor().reset (kRate, 64, latency);
    for (const auto& [k, v] : { std::pair { 0, gain }, { 1, cutoff }, { 2, 0.0f }, { 3, preClip } })
        bare.send (k, v);
    Signal wetL = clampedL, wetR = clampedR;
    for (size_t pos = 0; pos < kLength; pos += 64)
        bare.process (wetL.data() + pos, wetR.data() + pos, 64);

    // Expected is level * wet + limited input, both parts at full weight although the mix is 0.5.
    // Where the input is 1.5, "Level" 0 must therefore give 1.0: neither 1.5 nor a halved 0.5.
    for (float level : { 1.0f, 0.0f })
    {
        WrappedSlot s (63);
        s.set (0, gain);
        s.set (1, cutoff);
        s.set (2, 0.0f);
        s.set (3, preClip);
        s.set (4, level);
        s.set_mix (0.5f);
        s.set_on (true);
        Signal l = inL, r = inR;
        s.run (l, r);
        // The comparison begins at sample 200, so whatever the switch-on does to the first samples
        // is not judged.
        for (size_t i = 200; i < kLength; ++i)
        {
            // "Level" 0 leaves only the dry half: the limited input itself.
            if (level == 0.0f)
                ASSERT_EQ (l[i], clampedL[i]) << i;
            else
                ASSERT_NEAR (l[i], wetL[i] + clampedL[i], 1e-6f) << i;
            // One formula serves both levels on the right channel, since the wet term drops out at
            // level 0.
            ASSERT_NEAR (r[i], level * wetR[i] + clampedR[i], 1e-6f) << i;
        }
    }

    // A constant mix of 0 does not even limit the input.
    WrappedSlot off (63);
    off.set_on (true);
    off.set_mix (0.0f);
    Signal l = inL, r = inR;
    off.run (l, r);
    // The input peaks near 1.5, so a limiter still at work on this path would break the equality.
    EXPECT_EQ (l, inL);
}

// Checks the quantiser alone on known values and then through the slot, by asking of each output
// sample whether it lies on the quantiser's grid.
TEST (WrappedDiodeClipper, QuantiserBlendsIn256StepsWhileShapeAndCutoffHoldStill)
{
    struct Case { float in, out; };
    // Neighbouring steps lie 2/255, about 0.00784, apart. The input 0.5 goes to 127/255 =
    // 0.4980392, the step nearer zero, and -0.5 mirrors it. 0.0078 is just short of one step and
    // gives 0, while 2 and -3 end at the limits of 1 and -1.
    for (const Case c : { Case { 0.5f, 0.4980392f }, Case { 0.005f, 0.0f }, Case { 2.0f, 1.0f },
                          Case { -0.5f, -0.4980392f }, Case { 0.0078f, 0.0f }, Case { -3.0f, -1.0f } })
        EXPECT_NEAR (KQ_DiodeClipper::quantise (c.in), c.out, 1e-6f) << c.in;

    auto on_grid = [] (float y) {
        // Maps the grid to whole numbers: 0.4980392 gives 1.4980392 * 127.5 = 191. Zero would give
        // 127.5, which is not whole, so it needs a clause of its own. The tolerance absorbs float
        // rounding.
        const float k = (y + 1.0f) * 127.5f;
        return y == 0.0f || std::abs (k - std::round (k)) < 1e-3f;
    };
    for (bool cutoffPerSample : { false, true })
    {
        WrappedSlot s (63);
        s.set (0, 0.5f);
        s.set (1, 0.9f);
        s.set (2, 1.0f); // "Shape" 1: the quantised signal alone
        s.set (3, 0.5f);
        s.set (4, 1.0f);
        s.set_mix (1.0f);
        s.set_on (true);
        float cut[64];
        // Every value equals the constant cutoff of the other run. The two runs differ only in how
        // the cutoff arrives, per sample or as one value, and that alone must decide whether the
        // quantiser acts.
        std::fill (cut, cut + 64, 0.9f);
        if (cutoffPerSample)
            s.set_per_sample (1, cut);
        Signal l, r;
        make_music (l, r, 64 * 10);
        s.run (l, r);
        int offGrid = 0;
        // Of the 640 samples the last 384 are judged. Without the quantiser some may still meet
        // the grid by chance, so more than 100 misses are asked for rather than all of them.
        for (size_t i = 256; i < l.size(); ++i)
            offGrid += on_grid (l[i]) ? 0 : 1;
        if (cutoffPerSample)
            EXPECT_GT (offGrid, 100) << "no quantiser while the cutoff moves per sample";
        else
            EXPECT_EQ (offGrid, 0);
    }
}

// The events are the parameter changes the wrapper sent in the latest run. The first run sends
// processor parameters 0 to 3 in order and leaves out slot parameter 4, "Level"; later runs send
// only what changed.
TEST (WrappedDiodeClipper, ClippingShapeIsHeldAtItsFirstKindAndSentOnce)
{
    WrappedSlot s (63);
    for (int k = 0; k < 5; ++k)
        s.set (k, 0.7f);
    s.set_mix (1.0f);
    s.set_on (true);
    float l[64] = {}, r[64] = {};
    s.run (l, r, 64);
    ASSERT_EQ (s.wrapper().get_event_count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (s.wrapper().get_event (i).index, i);
    // The slot's parameter 2 stands at 0.7, yet the processor is sent 0.
    EXPECT_EQ (s.wrapper().get_event (2).val, 0.0f);
    s.set (0, 0.2f);
    s.set (2, 0.1f); // "Shape" is the wrapper's blend, not the processor's shape
    s.run (l, r, 64);
    // Two slot parameters changed but only number 0 is sent, as number 2 never reaches the
    // processor.
    ASSERT_EQ (s.wrapper().get_event_count(), 1);
    EXPECT_EQ (s.wrapper().get_event (0).index, 0);
}

// ---- 61: compressor

TEST (WrappedCpx, LimiterSwitchChoosesTheModeAndHardClipChangesNothing)
{
    Signal inL, inR;
    make_music (inL, inR, 64 * 30);
    // The switch turns on strictly above 0.5, so 0.5 itself is still off and 0.51 is on.
    for (float limiter : { 0.5f, 0.51f })
    {
        Signal outs[2];
        for (int hardClip = 0; hardClip < 2; ++hardClip)
        {
            WrappedSlot s (61);
            // Seven different values from 0.3 to 0.6, one for each parameter that the processor is
            // sent.
            for (int k = 0; k < 7; ++k)
                s.set (k, 0.3f + 0.05f * (float) k);
            s.set (7, limiter);
            s.set (8, (float) hardClip);
            s.set (9, 1.0f);
            s.set_mix (1.0f);
            s.set_on (true);
            Signal l = inL, r = inR;
            // The first block runs by itself because the event count covers the latest run only,
            // and the parameters are sent at the start. The call after the check takes the signal
            // on from sample 64 to its end.
            s.run (l, r, 0, 64);
            // Zadoro mode sends the seven parameters; demask mode does not run the processor.
            EXPECT_EQ (s.wrapper().get_event_count(), limiter > 0.5f ? 0 : 7) << limiter;
            s.run (l, r, 64);
            outs[hardClip] = l;
        }
        EXPECT_EQ (outs[0], outs[1]) << limiter;
        // Two untouched copies of the input would also equal each other, so the output must differ
        // from the input as well.
        EXPECT_NE (outs[0], inL);
    }
}

// ---- 62 delay, 88 plate reverb: switch-on reset, input fade, clear

namespace
{
// A delay slot with 0.1 s echoes (4800 samples at 48 kHz) and no dry signal in its output.
void set_delay (WrappedSlot& s)
{
    using namespace ziv::pi::dly1;
    s.set (Param_LVL_IN, nrm<DelayDesc> (Param_LVL_IN, 0.0));
    s.set (Param_LVL_DLY, nrm<DelayDesc> (Param_LVL_DLY, 1.0));
    for (int t : { (int) Param_TIME_L, (int) Param_TIME_R })
        s.set (t, nrm<DelayDesc> (t, 0.1));
    // A feedback of 0.5 makes each repeat quieter than the one before, so loudest() finds the
    // first echo and its distance from the pulse is the delay time.
    for (int f : { (int) Param_FDBK_L, (int) Param_FDBK_R })
        s.set (f, nrm<DelayDesc> (f, 0.5));
    for (int f : { (int) Param_FILTER_L, (int) Param_FILTER_R })
        s.set (f, nrm<DelayDesc> (f, 0.0));
    s.set (Param_LINK, 0.0f);
    s.set (Param_PINGPONG, 0.0f);
    s.set_mix (1.0f);
    s.set_on (true);
}

// The cast is not checked at run time: the slot must have been made with type 62.
KQ_Delay& delay_of (WrappedSlot& s) { return static_cast<KQ_Delay&> (s.wrapper()); }
}

// A pulse at sample 512 is due back at 5312. The slot is switched off while that echo is still in
// the line, once until the fade is over and once for a single block. Only the first way may lose
// the echo.
TEST (WrappedDelay, SwitchOnFromFullyOffForgetsOldEchoesAndFadesTheInputIn)
{
    constexpr size_t kLength = 48000;
    for (bool fullyOff : { true, false })
    {
        WrappedSlot s (62);
        set_delay (s);
        Signal l (kLength, 0.0f), r (kLength, 0.0f);
        s.run (l, r, 0, 512); // switch-on reset and input fade are over
        l[512] = r[512] = 1.0f;
        s.run (l, r, 512, 1024);
        size_t pos = 1024;
        if (fullyOff)
            switch_fully_off (s, l, r, pos);
        else
        {
            s.set_on (false); // back on within the fade-out: no reset
            s.run (l, r, pos, pos + 64);
            pos += 64;
            EXPECT_GT (s.wrapper().get_enable_level(), 0.0f);
        }
        s.set_on (true);
        s.run (l, r, pos, kLength);
        // Exact silence is asked for, as the input after the pulse is all zeros. In the other case
        // the search ends at 12000, which takes in the second echo at 10112, but that one is
        // quieter than the first.
        if (fullyOff)
            EXPECT_EQ (energy (l, pos, kLength), 0.0) << "old echoes came back";
        else
            EXPECT_NEAR ((double) loudest (l, pos, 12000), 512.0 + 4800.0, 2.0) << "the tail is kept";
    }

    // After the reset the processor's input rises from silence over 200 samples.
    WrappedSlot s (62);
    set_delay (s);
    float x[64] = {}, y[64] = {};
    s.run (x, y, 64);
    // The fade grows by 0.005 a sample: 0.32 after one block, 0.96 after three, and after four it
    // is held at 1 instead of reaching 1.28.
    EXPECT_NEAR (delay_of (s).get_input_fade(), 64 * 0.005f, 1e-5f);
    s.run (x, y, 64);
    s.run (x, y, 64);
    EXPECT_LT (delay_of (s).get_input_fade(), 1.0f);
    s.run (x, y, 64);
    EXPECT_EQ (delay_of (s).get_input_fade(), 1.0f);
}

// The slot stays switched on throughout, so only the clear can remove the echo of the pulse. It
// comes after sample 1024, well before the echo is due at 5312, and sets the input fade to 0 at
// once, before another block runs.
TEST (WrappedDelay, ClearEmptiesTheLinesAndRestartsTheInputFade)
{
    WrappedSlot s (62);
    set_delay (s);
    Signal l (30000, 0.0f), r (30000, 0.0f);
    s.run (l, r, 0, 512);
    l[512] = r[512] = 1.0f;
    s.run (l, r, 512, 1024);
    s.slot().Clear_Buffers();
    EXPECT_EQ (delay_of (s).get_input_fade(), 0.0f);
    s.run (l, r, 1024, 30000);
    EXPECT_EQ (energy (l, 1024, 30000), 0.0);
}

// The delay time is never set again after the rate change. The echo must come 9600 samples after
// the pulse, where the old rate would give 4800, so the processor has to be tuned anew from the
// values it was last sent.
TEST (WrappedDelay, AfterARateChangeResetsAndClearsUseTheNewRateAndTheLastValues)
{
    WrappedSlot s (62);
    set_delay (s);
    Signal l (40000, 0.0f), r (40000, 0.0f);
    s.run (l, r, 0, 512);
    s.slot().prepareToPlay (96000.0, 64, 0, nullptr);
    EXPECT_EQ (s.wrapper().get_sample_rate(), 96000.0);
    s.slot().Clear_Buffers();
    // These 512 samples of silence give the input fade time to finish after the clear, so the
    // pulse that follows is not weakened.
    s.run (l, r, 512, 1024);
    EXPECT_EQ (s.wrapper().get_event_count(), 0) << "nothing is sent again";
    l[1024] = r[1024] = 1.0f;
    s.run (l, r, 1024, 20000);
    EXPECT_NEAR ((double) loudest (l, 1025, 20000), 1024.0 + 9600.0, 2.0) << "0.1 s at 96 kHz";

    // A switch-on reset after the rate change also works at the new rate.
    size_t pos = 20000;
    // The slot is off from 20000 to 20384 and the new pulse falls at 20896. Its echo is due at
    // 30496, and the second one, at 40096, lies outside the signal.
    switch_fully_off (s, l, r, pos);
    s.set_on (true);
    s.run (l, r, pos, pos + 512);
    pos += 512;
    l[pos] = r[pos] = 1.0f;
    s.run (l, r, pos, 40000);
    EXPECT_NEAR ((double) loudest (l, pos + 1, 40000), (double) pos + 9600.0, 2.0);
}

namespace
{
void set_plate (WrappedSlot& s)
{
    using namespace ziv::pi::verb2;
    // Gives every parameter before the mix a middle value first. The lines below then override
    // some of them, so they must come after this loop.
    for (int k = 0; k < s.mix_index(); ++k)
        s.set (k, 0.5f);
    // With no dry signal, whatever sounds after the input has stopped comes from the reverb's
    // tank.
    s.set (Param_LVL_DRY, 0.0f);
    s.set (Param_LVL_DIF, nrm<RirorirozDesc> (Param_LVL_DIF, 1.0));
    s.set (Param_DECAY, nrm<RirorirozDesc> (Param_DECAY, 0.9));
    s.set (Param_FREEZE, 0.0f);
    s.set (Param_FLUSH, 0.0f);
    s.set_mix (1.0f);
    s.set_on (true);
}
}

TEST (WrappedRiroriroz, SwitchOnFromFullyOffAndClearEmptyTheTank)
{
    for (int variant = 0; variant < 3; ++variant) // 0 fully off, 1 back on within the fade, 2 clear
    {
        SCOPED_TRACE (variant);
        WrappedSlot s (88);
        set_plate (s);
        Signal l, r;
        make_music (l, r, 48000);
        s.run (l, r, 0, 9600);
        // Music fills the tank for 9600 samples and the input is silent from there on, so the
        // energy measured later is tail alone.
        std::fill (l.begin() + 9600, l.end(), 0.0f);
        std::fill (r.begin() + 9600, r.end(), 0.0f);
        size_t pos = 9600;
        if (variant == 0)
            switch_fully_off (s, l, r, pos);
        else if (variant == 1)
        {
            s.set_on (false);
            s.run (l, r, pos, pos + 64);
            pos += 64;
        }
        else
            s.slot().Clear_Buffers();
        s.set_on (true);
        s.run (l, r, pos, pos + 9600);
        // This variant shows that the tail is loud enough to be heard, so the near silence of the
        // other two comes from emptying the tank and not from a natural decay.
        if (variant == 1)
            EXPECT_GT (energy (l, pos, pos + 9600), 1e-3);
        else
            EXPECT_LT (energy (l, pos, pos + 9600), 1e-12);
    }
}

// A slot clear of a fully switched-off delay or plate reverb (the worker's, as a randomize's
// silence begins) leaves the processor as the switch-on reset would: the switch-on finds it made
// and skips it, and sounds to the bit as one that resets itself; a processor that ran since its
// last reset is reset at the switch-on as before.
TEST (WrappedDelayAndPlate, ASwitchOnAfterAClearOfTheSwitchedOffSlotSoundsAsItsOwnReset)
{
    for (int type : { 62, 88 })
    {
        SCOPED_TRACE (type);
        Signal out[2];
        // out[0] holds the slot that resets itself at the switch-on, out[1] the one cleared while
        // it was off. Both see the same music and the same block positions up to then.
        for (bool cleared : { false, true })
        {
            WrappedSlot s (type);
            if (type == 62)
                set_delay (s);
            else
                set_plate (s);
            Signal l, r;
            make_music (l, r, 3 * 9600);
            s.run (l, r, 0, 9600);
            size_t pos = 9600;
            switch_fully_off (s, l, r, pos);
            EXPECT_FALSE (s.wrapper().processor_fresh());
            if (cleared)
            {
                s.slot().Clear_Buffers();
                EXPECT_TRUE (s.wrapper().processor_fresh());
            }
            s.set_on (true);
            s.run (l, r, pos, 3 * 9600);
            // Running makes the processor stale again, so a later switch-on may not skip its
            // reset.
            EXPECT_FALSE (s.wrapper().processor_fresh());
            out[cleared ? 1 : 0].assign (l.begin() + (long) pos, l.end());
            // Keeps the comparison below from passing on two silent signals.
            EXPECT_GT (energy (l, pos, 3 * 9600), 1e-3);
        }
        // memcmp reads out[0]'s length from both buffers, so the sizes must agree first. It
        // compares bits, so even a zero of the other sign counts as a difference.
        ASSERT_EQ (out[0].size(), out[1].size());
        EXPECT_EQ (std::memcmp (out[0].data(), out[1].data(), sizeof (float) * out[0].size()), 0);
    }
}

// The counterpart of the delay and the plate reverb: these two types are not reset at a switch-on,
// so after a full switch-off with silent input the old sound must still be there.
TEST (WrappedTails, FreeverbAndDodareRidaruResumeTheirTailsAfterAFullSwitchOff)
{
    using namespace ziv::pi;
    for (int type : { 72, 90 })
    {
        SCOPED_TRACE (type);
        WrappedSlot s (type);
        for (int k = 0; k < s.mix_index(); ++k)
            s.set (k, 0.5f);
        if (type == 72)
        {
            s.set (fv::Param_REFLECT, nrm<fv::FreeverbDesc> (fv::Param_REFLECT, 0.95));
            s.set (fv::Param_LVL_DRY, 0.0f);
            s.set (fv::Param_MODE, 0.0f);
        }
        else
        {
            s.set (0, 1.0f); // freeze slot 1 on: it keeps playing what it caught
            for (int k : { 2, 4, 6 })
                s.set (k, 0.0f);
            s.set (10, 1.0f); // dry muted
        }
        s.set_mix (1.0f);
        s.set_on (true);
        Signal l, r;
        make_music (l, r, 48000 * 2);
        s.run (l, r, 0, 48000);
        // One second of music is followed by one of silence, so what sounds after the switch-on
        // can only come from what the processor kept.
        std::fill (l.begin() + 48000, l.end(), 0.0f);
        std::fill (r.begin() + 48000, r.end(), 0.0f);
        size_t pos = 48000;
        switch_fully_off (s, l, r, pos);
        s.set_on (true);
        s.run (l, r, pos, pos + 4800);
        // A reset processor would give exact silence here.
        EXPECT_GT (energy (l, pos + 1000, pos + 4800), 1e-5) << "the tail resumes";
    }
}

// ---- 89: spectral freeze block split

TEST (WrappedSpectralFreeze, BlockSplitsAtRisingFreezeSwitches)
{
    // Runs the split on up to four switches. A vector of one value becomes a constant stream, a
    // longer one a stream per sample, and switches not given stay zeroed. The buffer has room for
    // both ends and a rise of every switch at every sample; the returned count then cuts it to
    // size.
    auto points = [] (std::vector<std::vector<float>> switches, long n) {
        KQ_Stream s[4] = {};
        for (size_t k = 0; k < switches.size(); ++k)
            s[k] = switches[k].size() == 1 ? KQ_Stream { switches[k].data(), 0 } : KQ_Stream { switches[k].data(), 1 };
        std::vector<int> out (4 * (size_t) n + 2);
        out.resize ((size_t) sorbel::slot::freeze_split_points (s, n, out.data()));
        return out;
    };
    auto rise = [] (int at, int fallAt = 64) {
        std::vector<float> v (64, 0.0f);
        for (int i = at; i < fallAt; ++i)
            v[(size_t) i] = 1.0f;
        return v;
    };
    const std::vector<float> low { 0.0f }, high { 1.0f };
    using P = std::vector<int>;
    // The result starts with 0 and ends with the block length. Rises in between come out in
    // ascending order whichever switch they belong to, and two at the same sample give one point.
    // A switch already high at sample 0 adds none.
    EXPECT_EQ (points ({ rise (20), low, low, low }, 64), (P { 0, 20, 64 }));
    EXPECT_EQ (points ({ rise (20), rise (10), low, low }, 64), (P { 0, 10, 20, 64 }));
    EXPECT_EQ (points ({ rise (20), low, rise (20), low }, 64), (P { 0, 20, 64 }));
    EXPECT_EQ (points ({ rise (20, 40), low, low, low }, 64), (P { 0, 64 })) << "rise and fall: no split";
    EXPECT_EQ (points ({ high, low, low, rise (0) }, 64), (P { 0, 64 }));
    EXPECT_EQ (points ({ rise (0), low, low, low }, 1), (P { 0, 1 }));

    // Through the slot: the same as calling the wrapper for samples 0-19 and 20-63.
    WrappedSlot s (89);
    // The twin is the same wrapper driven by hand. It must see the same values and the same
    // division into calls as the one inside the slot, or the final bit-for-bit comparison fails.
    KQ_SpectralFreeze twin (kRate, 64);
    twin.set_Samplerate (kRate);
    std::vector<float> values (13, 0.0f);
    for (int k = 0; k < 13; ++k)
        values[(size_t) k] = (k % 2 == 1) ? 0.6f : (k >= 8 ? 0.3f : 0.0f);
    for (int k = 0; k < 13; ++k)
        s.set (k, values[(size_t) k]);
    // Parameter 13 is not among the 13 streams: the twin gets it as the separate argument 0.4.
    s.set (13, 0.4f);
    s.set_mix (1.0f);
    s.set_on (true);
    Signal l, r;
    make_music (l, r, 64 * 40);
    Signal tl = l, tr = r;
    const std::vector<float> freeze = rise (20);
    std::vector<KQ_Stream> streams (13);
    for (int k = 0; k < 13; ++k)
        streams[(size_t) k] = { &values[(size_t) k], 0 };
    const float mix = 1.0f;
    for (size_t pos = 0; pos < l.size(); pos += 64)
    {
        // The freeze switch is low for blocks 0 to 29, rises at sample 20 of block 30 and stays
        // high afterwards.
        const bool splitBlock = pos == 64 * 30;
        if (splitBlock)
            s.set_per_sample (0, freeze.data());
        else
            s.set (0, pos > 64 * 30 ? 1.0f : 0.0f);
        s.run (l.data() + pos, r.data() + pos, 64);
        const float frozenValue = pos > 64 * 30 ? 1.0f : 0.0f;
        if (splitBlock)
        {
            streams[0] = { freeze.data(), 1 };
            twin.filter_SpectralFreeze (tl.data() + pos, tr.data() + pos, streams.data(), 0.4f, { &mix, 0 }, true, 20);
            // The second call covers the remaining 44 samples, so the audio pointers and the
            // freeze stream all move on by 20. The other streams have stride 0 and stay where they
            // are.
            streams[0] = { freeze.data() + 20, 1 };
            twin.filter_SpectralFreeze (tl.data() + pos + 20, tr.data() + pos + 20, streams.data(), 0.4f, { &mix, 0 }, true, 44);
        }
        else
        {
            // Pointed anew on each pass, since frozenValue lives only until the pass ends.
            streams[0] = { &frozenValue, 0 };
            twin.filter_SpectralFreeze (tl.data() + pos, tr.data() + pos, streams.data(), 0.4f, { &mix, 0 }, true, 64);
        }
    }
    EXPECT_EQ (l, tl);
    EXPECT_EQ (r, tr);
}

// ---- 76: Moog filter's keyboard tracking through the slot

TEST (WrappedMoog, KeyTrackingFollowsTheCurrentNote)
{
    WrappedSlot s (76);
    s.set (0, 0.3f); // mode 3
    s.set (2, 0.5f);
    s.set (13, 1.0f); // "LIN"
    s.set (14, 1.0f); // "KEY"
    s.set_mix (1.0f);
    s.set_on (true);
    auto& moog = static_cast<KQ_MoogLpf&> (s.wrapper());
    float l[64] = {}, r[64] = {};
    s.slot().note_midishot = 72;
    // 37 blocks are 2368 samples, just short of the 2400 that make 50 ms at 48 kHz, so the offset
    // must still be below its goal. The two blocks after them bring it to 2496 samples, past the
    // end of the glide.
    for (int b = 0; b < 37; ++b)
        s.run (l, r, 64);
    EXPECT_LT (moog.get_key_offset(), 0.1f);
    s.slot().note_midishot = -1; // no note: the glide goes on
    s.run (l, r, 64);
    s.run (l, r, 64);
    EXPECT_NEAR (moog.get_key_offset(), 0.1f, 1e-6f) << "+0.1 (one octave) 50 ms after note 72";
    EXPECT_EQ (moog.get_stored_mode(), 3);
    s.run (l, r, 64);
    // Parameter 2 is set to 0.5 and the key offset adds 0.1, so the value in use is 0.6.
    EXPECT_NEAR (moog.get_cached_value (2), 0.6f, 1e-6f);

    s.slot().note_midishot = 72;
    s.set (14, 0.0f); // "KEY" off: back to no offset
    // Forty blocks are 2560 samples, about 53 ms, after which the offset must be exactly zero and
    // not merely close to it.
    for (int b = 0; b < 40; ++b)
        s.run (l, r, 64);
    EXPECT_EQ (moog.get_key_offset(), 0.0f);
}

// ---- rates

TEST (WrappedRates, UnusableRatesTuneEveryWrapperFor44100)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int type = 60; type <= 90; ++type)
    {
        // 1000 Hz is a positive rate and is refused all the same, like zero and a negative one.
        for (double rate : { 1000.0, 0.0, -1.0 })
        {
            WrappedSlot s (type, rate);
            EXPECT_EQ (s.wrapper().get_sample_rate(), 44100.0) << type << " " << rate;
        }
        WrappedSlot s (type);
        // An unusable rate also replaces a good one already in use: the wrapper goes to 44100 and
        // does not keep its former rate. The next usable rate is then taken as usual.
        s.slot().prepareToPlay (nan, 64, 0, nullptr);
        EXPECT_EQ (s.wrapper().get_sample_rate(), 44100.0) << type;
        s.slot().prepareToPlay (96000.0, 64, 0, nullptr);
        EXPECT_EQ (s.wrapper().get_sample_rate(), 96000.0) << type;
    }
}
