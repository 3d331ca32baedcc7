// The seed voice in its slot (type 18) and the VAVU FX slot (type 17): trigger scan, construction
// and rate step, the block's mix (modulated streams, pans, scan window, group volume), pitched
// playback through the plain and grain heads, freeze playback, bad input and allocations.
#include "wrappers/support/AllocationCounter.h"
#include "wrappers/support/WrappedSlot.h"

#include "dsp/processors/sfreeze/SFreeze.h"
#include "wrappers/FreezeSlotAccess.h"
#include "wrappers/Seed_FX.h"
#include "wrappers/Seed_VOICE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using sorbel_test::WrappedSlot;

constexpr double kTwoPi = 6.283185307179586;

// Parameter indices of type 18.
constexpr int kLfoVolume = 0, kVolume = 8, kVolumeDepth = 9, kPitch = 12, kScan = 16, kWidth = 20,
              kRandomness = 23, kVoiceVolume = 24, kVoicePitch = 28, kVoicePan = 32, kWide = 114,
              kGrainAmount = 116;

class SeedRig
{
public:
    explicit SeedRig (double rate = 44100.0) : slot (18, rate)
    {
        slot.set (kVolume, 1.0f);
        slot.set (kPitch, 0.5f);
        for (int v = 0; v < 4; ++v)
        {
            slot.set (kVoiceVolume + v, v == 0 ? 1.0f : 0.0f);
            slot.set (kVoicePitch + v, 0.5f);
            slot.set (kVoicePan + v, 0.5f);
        }
        trigger.addEvent (juce::MidiMessage::noteOn (16, 60, 0.8f), 0);
        set_source ([] (int) { return 1.0f; });
    }

    Seed_VOICE& voice() { return *sorbel::slot::seed_voice_of (slot.slot().get_module()); }

    void set_source (const std::function<float (int)>& f)
    {
        float block[64];
        for (int i = 0; i < 64; ++i)
            block[i] = f (i);
        voice().fill_source_block (block, block);
    }

    // Renders `samples` in sub-blocks of `block` onto silence (or onto `input` when given), with
    // the channel-16 trigger in every sub-block when `pitched`. Allocates nothing.
    void play (long samples, bool pitched, float* outLeft, float* outRight, int block = 64, const float* input = nullptr)
    {
        for (long pos = 0; pos < samples; pos += block)
        {
            const int n = (int) std::min<long> (block, samples - pos);
            float l[64], r[64];
            for (int i = 0; i < n; ++i)
                l[i] = r[i] = input != nullptr ? input[pos + i] : 0.0f;
            run_block (l, r, n, pitched ? trigger : none, &records);
            if (outLeft != nullptr)
                std::copy_n (l, n, outLeft + pos);
            if (outRight != nullptr)
                std::copy_n (r, n, outRight + pos);
        }
    }

    std::vector<float> left, right;

    void render (long samples, bool pitched = true, int block = 64)
    {
        left.assign ((size_t) samples, 0.0f);
        right.assign ((size_t) samples, 0.0f);
        play (samples, pitched, left.data(), right.data(), block);
    }

    void run_block (float* l, float* r, int n, juce::MidiBuffer& midi, WTS_StructureList* list)
    {
        int triggers[67] = {};
        slot.slot().process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr,
                                    false, list, midi, 0, 0, n, false, false);
    }

    WrappedSlot slot;
    juce::MidiBuffer trigger, none;
    WTS_Structure record;
    WTS_StructureList records { &record, &record, &record, &record };
};

// The gain of a fade that starts at `from` and moves by `step` per sample towards `to`.
std::vector<float> fade (float from, float to, float step, long length)
{
    std::vector<float> g ((size_t) length);
    float x = from;
    for (auto& v : g)
    {
        v = x;
        x = to > from ? std::min (to, x + step) : std::max (to, x - step);
    }
    return g;
}
}

TEST (SeedVoiceTrigger, OnlyASingleChannel16ChannelMessageTriggersWithItsFirstDataByte)
{
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> events;
        int trigger;
    };
    const std::uint8_t sysex[] = { 0x7D, 0x01 };
    const Case cases[] = {
        { "note-on 60", { juce::MidiMessage::noteOn (16, 60, 0.5f) }, 60 },
        { "note-off 61", { juce::MidiMessage::noteOff (16, 61) }, 61 },
        { "second event", { juce::MidiMessage::noteOn (16, 60, 0.5f), juce::MidiMessage::noteOff (16, 60) }, -1 },
        { "channel 15", { juce::MidiMessage::noteOn (15, 60, 0.5f) }, -1 },
        { "controller 7", { juce::MidiMessage::controllerEvent (16, 7, 100) }, 7 },
        { "program 5", { juce::MidiMessage::programChange (16, 5) }, 5 },
        { "SysEx", { juce::MidiMessage::createSysExMessage (sysex, 2) }, -1 },
        { "no event", {}, -1 },
    };
    for (const auto& c : cases)
    {
        juce::MidiBuffer midi;
        for (const auto& m : c.events)
            midi.addEvent (m, 3);
        EXPECT_EQ (Seed_VOICE::scan_trigger (&midi), c.trigger) << c.what;
    }
    EXPECT_EQ (Seed_VOICE::scan_trigger (nullptr), -1);
}

TEST (SeedVoiceSlot, CrossfadeAndRateCompensationFollowTheFlooredRate)
{
    struct Case
    {
        double rate;
        int crossfade;
        double tuned;
    };
    const Case cases[] = {
        { 44100.0, 661, 44100.0 }, { 48000.0, 719, 48000.0 }, { 96000.0, 1439, 96000.0 },
        { 0.0, 661, 44100.0 }, { -1.0, 661, 44100.0 }, { std::numeric_limits<double>::quiet_NaN(), 661, 44100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        SeedRig rig (c.rate);
        auto& v = rig.voice();
        EXPECT_EQ (v.get_sample_rate(), c.tuned);
        EXPECT_EQ (v.get_crossfade_length(), c.crossfade);
        EXPECT_EQ (v.get_crossfade_step(), 1.0f / (float) c.crossfade);
        EXPECT_FLOAT_EQ (v.get_rate_compensation(), (float) (44100.0 / c.tuned));
        EXPECT_FALSE (rig.slot.slot().get_is_active());

        Seed_VOICE direct (nullptr, c.rate);
        EXPECT_EQ (direct.get_crossfade_length(), c.crossfade);
    }
}

TEST (SeedVoiceSlot, RateStepKeepsARunningGrainsLengthInSamples)
{
    SeedRig rig (44100.0);
    rig.slot.set (kGrainAmount, 0.5f);
    rig.render (4096);
    ASSERT_EQ (rig.voice().get_grain_length (0), 18899);

    rig.slot.slot().prepareToPlay (48000.0, 64, 0, nullptr);
    EXPECT_EQ (rig.voice().get_crossfade_length(), 719);
    EXPECT_EQ (rig.voice().get_grain_length (0), 18899);
    rig.render (4096);
    EXPECT_EQ (rig.voice().get_grain_length (0), 18899);
    EXPECT_FALSE (rig.slot.slot().get_is_active());
}

TEST (SeedVoiceSlot, BlockMixOfVolumesPansAndScanWindow)
{
    // A DC source played at rate 1 through voice 0's plain head gives the mix gains directly,
    // once the head has faded in.
    struct Case
    {
        const char* what;
        std::function<void (WrappedSlot&)> setup;
        float left, right;
    };
    const Case cases[] = {
        { "defaults", [] (WrappedSlot&) {}, 1.0f, 1.0f },
        { "modulated group volume", [] (WrappedSlot& s) {
              s.set (kVolume, 0.2f);
              s.set (kVolumeDepth, 0.5f);
              s.set (kLfoVolume, 0.8f);
          }, 0.5f, 0.5f },
        { "depth 0 ignores the modulation", [] (WrappedSlot& s) {
              s.set (kVolume, 0.2f);
              s.set (kLfoVolume, 0.8f);
          }, 0.2f, 0.2f },
        { "pan 0", [] (WrappedSlot& s) { s.set (kVoicePan, 0.0f); }, 1.5f, 0.0f },
        { "pan 1", [] (WrappedSlot& s) { s.set (kVoicePan, 1.0f); }, 0.0f, 1.5f },
        { "pan 0.25", [] (WrappedSlot& s) { s.set (kVoicePan, 0.25f); }, 1.25f, 0.5f },
        { "voice volume", [] (WrappedSlot& s) { s.set (kVoiceVolume, 0.3f); }, 0.3f, 0.3f },
        { "width 1 at 0.0625", [] (WrappedSlot& s) {
              s.set (kWidth, 1.0f);
              s.set (kScan, 0.0625f);
          }, std::sqrt (0.5f), std::sqrt (0.5f) },
        { "width 0.25 puts voice 1 at 0.5", [] (WrappedSlot& s) {
              s.set (kVoiceVolume, 0.0f);
              s.set (kVoiceVolume + 1, 1.0f);
              s.set (kWidth, 0.25f);
          }, 0.5f, 0.5f },
        { "group volume 0", [] (WrappedSlot& s) { s.set (kVolume, 0.0f); }, 0.0f, 0.0f },
        { "every voice volume 0", [] (WrappedSlot& s) { s.set (kVoiceVolume, 0.0f); }, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SeedRig rig;
        c.setup (rig.slot);
        rig.render (64 * 30);
        for (size_t i = 64 * 20; i < rig.left.size(); ++i)
        {
            ASSERT_NEAR (rig.left[i], c.left, 1e-5f) << i;
            ASSERT_NEAR (rig.right[i], c.right, 1e-5f) << i;
        }
    }
}

TEST (SeedVoiceSlot, ScanWindowSlewsOneCrossfadeStepPerSample)
{
    SeedRig rig;
    for (int v = 0; v < 4; ++v)
        rig.slot.set (kVoiceVolume + v, 1.0f);
    rig.render (64 * 20);
    ASSERT_FLOAT_EQ (rig.left.back(), 4.0f);

    // Width 0.5 at position 0: voice 0 stays at 1, voices 1, 2 and 3 fall to 0.
    rig.slot.set (kWidth, 0.5f);
    rig.render (64 * 14);
    const float step = rig.voice().get_crossfade_step();
    const auto g = fade (1.0f - step, 0.0f, step, (long) rig.left.size());
    for (size_t i = 0; i < rig.left.size(); ++i)
        ASSERT_NEAR (rig.left[i], 1.0f + 3.0f * g[i], 1e-5f) << i;
    for (int v = 1; v < 4; ++v)
        EXPECT_EQ (rig.voice().get_scan_state (v), 0.0f);

    // Back at width 0 the gains rise to 1 again at the same speed.
    rig.slot.set (kWidth, 0.0f);
    rig.render (64 * 14);
    const auto up = fade (step, 1.0f, step, (long) rig.left.size());
    for (size_t i = 0; i < rig.left.size(); ++i)
        ASSERT_NEAR (rig.left[i], 1.0f + 3.0f * up[i], 1e-5f) << i;
}

TEST (SeedVoiceSlot, GroupIsAddedToTheSlotsAudioAndANullListLeavesItUntouched)
{
    SeedRig rig;
    rig.render (64 * 20);
    std::vector<float> input (256), l (256), r (256);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.25f * std::sin ((float) i * 0.1f);

    rig.play (256, true, l.data(), r.data(), 64, input.data());
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_FLOAT_EQ (l[i], input[i] + 1.0f) << i;

    rig.slot.set (kVolume, 0.0f); // group inactive: the input passes
    rig.play (256, true, l.data(), r.data(), 64, input.data());
    EXPECT_EQ (l, input);

    rig.slot.set (kVolume, 1.0f);
    std::vector<float> a (input), b (input);
    rig.run_block (a.data(), b.data(), 64, rig.trigger, nullptr);
    EXPECT_TRUE (std::equal (a.begin(), a.begin() + 64, input.begin()));
    EXPECT_TRUE (std::equal (b.begin(), b.begin() + 64, input.begin()));
}

TEST (SeedVoiceSlot, PitchedPlaybackReadsTheSourceAtTheVoiceAndGroupPitch)
{
    // One sine period in the source block; at 44.1 kHz the rate is the product of the factors,
    // so the output steps through the period by that many samples per output sample.
    // A voice pitch that moves within the sub-block (to `voiceEnd`) plays the whole call at the
    // larger of its first and last values.
    struct Case
    {
        float voice, group;
        int step;
        float voiceEnd = -1.0f;
    };
    for (const Case c : { Case { 0.5f, 0.5f, 1 }, Case { 0.75f, 0.5f, 2 }, Case { 1.0f, 0.0f, 1 },
                          Case { 0.5f, 0.75f, 2 }, Case { 1.0f, 0.5f, 4 }, Case { 0.5f, 0.5f, 2, 0.75f },
                          Case { 0.75f, 0.5f, 2, 0.5f }, Case { 0.5f, 0.5f, 1, 0.3f } })
    {
        SCOPED_TRACE (testing::Message() << "voice " << c.voice << " to " << c.voiceEnd << " group " << c.group);
        SeedRig rig;
        rig.set_source ([] (int i) { return (float) std::sin (kTwoPi * i / 64.0); });
        float ramp[64];
        for (int i = 0; i < 64; ++i)
            ramp[i] = c.voice + (c.voiceEnd - c.voice) * (float) i / 63.0f;
        if (c.voiceEnd >= 0.0f)
            rig.slot.set_per_sample (kVoicePitch, ramp);
        else
            rig.slot.set (kVoicePitch, c.voice);
        rig.slot.set (kPitch, c.group);
        rig.render (64 * 30);

        // The best phase for the steady part, then every sample must match it.
        const size_t from = 64 * 20;
        int best = 0;
        double bestError = 1e9;
        for (int phase = 0; phase < 64; ++phase)
        {
            const double e = std::abs (rig.left[from] - std::sin (kTwoPi * phase / 64.0));
            const double e1 = std::abs (rig.left[from + 1] - std::sin (kTwoPi * (phase + c.step) / 64.0));
            if (e + e1 < bestError)
            {
                bestError = e + e1;
                best = phase;
            }
        }
        for (size_t i = from; i < rig.left.size(); ++i)
        {
            const double expected = std::sin (kTwoPi * (best + c.step * (double) (i - from)) / 64.0);
            ASSERT_NEAR (rig.left[i], expected, 1e-4) << i;
            ASSERT_NEAR (rig.right[i], expected, 1e-4) << i;
        }
    }
}

TEST (SeedVoiceSlot, WithoutATriggerTheVoicesPlayTheirFrozenProcessors)
{
    SeedRig rig;
    for (int v = 0; v < 4; ++v)
        rig.slot.set (kVoiceVolume + v, 1.0f);
    rig.render (64 * 80, false); // long enough for every slot to capture
    // The processors only ever hear silence.
    for (float x : rig.left)
        ASSERT_EQ (x, 0.0f);
    for (int v = 0; v < 4; ++v)
    {
        const auto& p = rig.voice().get_processor (v);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (p.get_param_val (ziv::piapi::ParamCateg_GLOBAL, 2 * k, 0), 1.0) << v << " " << k;
            EXPECT_EQ (p.get_param_val (ziv::piapi::ParamCateg_GLOBAL, 2 * k + 1, 0), k == v ? 1.0 : 0.0) << v << " " << k;
        }
        EXPECT_NEAR (p.get_param_val (ziv::piapi::ParamCateg_GLOBAL, 11, 0), 0.5, 1e-6);
        EXPECT_EQ (p.use_slot (0, v).state, 3);
    }
}

TEST (SeedVoiceSlot, GrainLengthFollowsTheAmountAndTheFirstGrainEndsOnTime)
{
    // Amount a gives (1 - a^(1/32)) * 20 s, at least two crossfades. With wide grains the next
    // grain has a random pan, so the output leaves its steady level exactly when the first
    // grain's crossfade (one crossfade length, C = 661) begins: at sample L - C + 1.
    struct Case
    {
        float amount;
        int length;
    };
    for (const Case c : { Case { 1.0f, 2 * 661 }, Case { 0.5f, 18899 } })
    {
        SCOPED_TRACE (c.amount);
        SeedRig rig;
        rig.slot.set (kGrainAmount, c.amount);
        rig.slot.set (kWide, 1.0f);
        rig.slot.set (kRandomness, 1.0f);
        rig.render (c.length + 64);
        EXPECT_EQ (rig.voice().get_grain_length (0), c.length);

        const long onset = c.length - 661 + 1;
        const auto in = fade (0.0f, 1.0f, rig.voice().get_crossfade_step(), onset);
        for (long i = 0; i < onset; ++i)
            ASSERT_NEAR (rig.left[(size_t) i], in[(size_t) i], 1e-6f) << i;
        float deviation = 0.0f;
        for (long i = onset; i < c.length; ++i)
            deviation = std::max ({ deviation, std::abs (rig.left[(size_t) i] - 1.0f), std::abs (rig.right[(size_t) i] - 1.0f) });
        EXPECT_GT (deviation, 1e-3f);
    }
}

TEST (SeedVoiceSlot, SwitchingToGrainsFadesThePlainHeadOutThenTheGrainsIn)
{
    SeedRig rig;
    rig.render (64 * 20);
    ASSERT_EQ (rig.voice().get_plain_gain (0), 1.0f);

    rig.slot.set (kGrainAmount, 0.5f);
    rig.render (64 * 40);
    const float step = rig.voice().get_crossfade_step();
    // Out over one crossfade, silent to the end of that block, then in over the next.
    const auto out = fade (1.0f, 0.0f, step, 661 + 1);
    const size_t grainsStart = (661 / 64 + 1) * 64;
    const auto in = fade (0.0f, 1.0f, step, 661 + 1);
    for (size_t i = 0; i < rig.left.size(); ++i)
    {
        const float expected = i <= 661 ? out[i] : i < grainsStart ? 0.0f : i - grainsStart <= 661 ? in[i - grainsStart] : 1.0f;
        ASSERT_NEAR (rig.left[i], expected, 1e-5f) << i;
    }
    EXPECT_EQ (rig.voice().get_plain_gain (0), 0.0f);

    // Without wide grains every grain sits in the centre: the crossfades between grains
    // (amount 1: one every 1322 samples) keep the level.
    rig.slot.set (kGrainAmount, 1.0f);
    rig.render (64 * 100);
    for (float x : rig.left)
        ASSERT_NEAR (x, 1.0f, 1e-5f);
}

TEST (SeedVoiceSlot, TwoConstructionsDrawDifferentGrains)
{
    SeedRig a, b;
    for (SeedRig* rig : { &a, &b })
    {
        // A source that changes along the block, so grains drawn at other places read other
        // values (on a constant source only the wide grains' pans differ, and two draws can come
        // within 1e-3 of each other).
        rig->set_source ([] (int i) { return (float) i / 63.0f; });
        rig->slot.set (kGrainAmount, 1.0f);
        rig->slot.set (kWide, 1.0f);
        rig->slot.set (kRandomness, 1.0f);
        rig->render (64 * 60);
    }
    float difference = 0.0f;
    for (size_t i = 0; i < a.left.size(); ++i)
        difference = std::max (difference, std::abs (a.left[i] - b.left[i]));
    EXPECT_GT (difference, 1e-3f);
}

TEST (SeedVoiceSlot, GarbageStreamsStayInsideTheReadHeads)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float garbage[] = { nan, inf, -inf, -3.0f, 7.0f, 0.3f, 1.0f, 0.0f };
    float wild[64];
    for (int i = 0; i < 64; ++i)
        wild[i] = garbage[(size_t) (i * 5) % 8];

    for (double rate : { 44100.0, 8000.0, 192000.0 })
    {
        SeedRig rig (rate);
        for (int k = 0; k < rig.slot.param_count(); ++k)
            rig.slot.set_per_sample (k, wild);
        rig.render (64 * 40);
        for (int k = 0; k < rig.slot.param_count(); ++k)
            rig.slot.set (k, garbage[(size_t) k % 8]);
        rig.render (64 * 40, true, 37);
        for (float x : rig.left)
            ASSERT_TRUE (std::isfinite (x)) << rate;
    }
}

TEST (SeedVoiceSlot, AudioThreadAllocatesNothingSteadyOrFading)
{
    SeedRig rig;
    std::vector<float> l (64 * 200), r (64 * 200);
    float scan[64];
    for (int i = 0; i < 64; ++i)
        scan[i] = (float) i / 64.0f;
    for (int v = 0; v < 4; ++v)
    {
        rig.slot.set (kVoiceVolume + v, 0.8f);
        rig.slot.set (kGrainAmount + v, 0.9f);
    }
    rig.slot.set (kWide, 1.0f);
    rig.slot.set (kRandomness, 0.8f);
    rig.slot.set (kWidth, 0.6f);
    rig.slot.set_per_sample (kScan, scan);

    sorbel_test::AllocationCounter counter;
    rig.play (64 * 60, true, l.data(), r.data());   // grains fading in, scan slewing
    rig.play (64 * 20, false, l.data(), r.data());  // freeze playback
    rig.slot.set (kGrainAmount, 0.0f);
    rig.play (64 * 60, true, l.data(), r.data(), 45); // grains out, plain head in
    EXPECT_EQ (counter.count(), 0);
}

TEST (SeedFxSlot, PassesAudioBitForBitAndOnlyStoresItsRate)
{
    WrappedSlot slot (17, 44100.0);
    for (int k = 0; k < slot.param_count(); ++k)
        slot.set (k, 1.0f);
    std::vector<float> l (512), r (512);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = std::sin ((float) i * 0.05f);
        r[i] = -0.5f * l[i];
    }
    const auto l0 = l, r0 = r;
    slot.run (l, r);
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
    EXPECT_FALSE (slot.slot().get_is_active());

    auto* fx = sorbel::slot::seed_fx_of (slot.slot().get_module());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->get_sample_rate(), 44100.0);
    slot.slot().prepareToPlay (96000.0, 64, 0, nullptr);
    EXPECT_EQ (fx->get_sample_rate(), 96000.0);
    slot.slot().prepareToPlay (100.0, 64, 0, nullptr);
    EXPECT_EQ (fx->get_sample_rate(), 44100.0);
    EXPECT_EQ (fx->get_activity_level(), 0.0f);
}

TEST (SeedVoiceSlot, AFaultResetClearsEveryVoiceAndCaptureWithoutAllocating)
{
    // Pitched grains and freeze playback of a captured tone, then a stretch of samples that are not
    // numbers in both the source and the slot's input; then a second of silence, with or without
    // the slot's fault reset in between.
    struct Outcome
    {
        int non_finite = 0;
        float late_peak = 0.0f;
        long allocations = 0;
    };
    const auto run = [] (bool reset) {
        SeedRig rig;
        for (int v = 0; v < 4; ++v)
        {
            rig.slot.set (kVoiceVolume + v, 1.0f);
            rig.slot.set (kGrainAmount + v, v % 2 == 0 ? 0.0f : 0.7f);
        }
        rig.slot.set (kWide, 1.0f);
        std::vector<float> tone (64 * 200), nan (64 * 8, std::numeric_limits<float>::quiet_NaN());
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * (float) std::sin (0.0577 * (double) i);
        std::vector<float> l (tone.size()), r (tone.size());
        rig.set_source ([] (int i) { return 0.5f * (float) std::sin (kTwoPi * i / 64.0); });
        rig.play (64 * 100, true, l.data(), r.data(), 64, tone.data());
        rig.play (64 * 100, false, l.data(), r.data(), 64, tone.data() + 64 * 100);
        rig.set_source ([] (int) { return std::numeric_limits<float>::quiet_NaN(); });
        rig.play (64 * 4, true, l.data(), r.data(), 64, nan.data());
        rig.play (64 * 4, false, l.data(), r.data(), 64, nan.data());
        rig.set_source ([] (int) { return 0.0f; });

        Outcome o;
        sorbel_test::AllocationCounter counter;
        if (reset)
            rig.slot.slot().reset_after_fault();
        for (int b = 0; b < 690; ++b) // a second at 44.1 kHz, pitched and frozen in turn
        {
            float bl[64], br[64];
            rig.play (64, (b / 50) % 2 == 0, bl, br);
            for (int i = 0; i < 64; ++i)
            {
                const bool finite = std::isfinite (bl[i]) && std::isfinite (br[i]);
                o.non_finite += finite ? 0 : 1;
                if (b >= 520 && finite)
                    o.late_peak = std::max ({ o.late_peak, std::abs (bl[i]), std::abs (br[i]) });
            }
        }
        o.allocations = counter.count();
        return o;
    };
    const Outcome kept = run (false), cleared = run (true);
    EXPECT_TRUE (kept.non_finite > 0 || kept.late_peak > 1e-3f) << "non-finite " << kept.non_finite << ", late peak " << kept.late_peak;
    EXPECT_EQ (cleared.non_finite, 0);
    EXPECT_LT (cleared.late_peak, 1e-6f);
    EXPECT_EQ (cleared.allocations, 0);
}
