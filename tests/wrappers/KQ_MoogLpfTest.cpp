// The Moog low-pass wrapper's own behaviour: cutoff response table, key glide, mode-change fade,
// gain-only mode, its 25 ms enable fade from a freshly reset processor, cutoff jumps.
#include "wrappers/KQ_MoogLpf.h"
#include "wrappers/support/AllocationCounter.h"
#include "wrappers/support/WrapperHarness.h"

#include "dsp/processors/moog1/MoogLpf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace sorbel_test;

namespace
{
constexpr double kRate = 48000.0;

// A Moog wrapper with constant streams the test edits between blocks.
struct Moog
{
    explicit Moog (double rate = kRate) : w (rate, 64)
    {
        values = { 0.5f, 0.5f, 0.6f, 0.3f, 0.0f, 0.7f, 0.0f, 0.0f, 0.4f, 1.0f };
        for (size_t k = 0; k < values.size(); ++k)
            streams[k] = { &values[k], 0 };
    }

    void run (Signal& l, Signal& r, size_t from, size_t to, long block = 64)
    {
        for (size_t pos = from; pos < to; pos += (size_t) block)
        {
            const long n = (long) std::min<size_t> ((size_t) block, to - pos);
            w.filter_MoogLpf (l.data() + pos, r.data() + pos, mode, streams.data(), linear, { &mix, 0 }, enable, n);
        }
    }

    KQ_MoogLpf w;
    std::array<float, KQ_MoogLpf::StreamCount> values {};
    std::array<KQ_Stream, KQ_MoogLpf::StreamCount> streams {};
    int mode = 0;
    bool linear = false;
    float mix = 1.0f;
    bool enable = true;
};

float& value (Moog& m, KQ_MoogLpf::Stream s) { return m.values[(size_t) s]; }
}

TEST (KQMoogLpf, CutoffResponseTable)
{
    struct Case { float in, out; };
    for (const Case c : { Case { 0.5f, 0.657147f }, Case { 0.505f, 0.5f * (0.657147f + 0.65977f) },
                          Case { 1.0f, 0.94398f }, Case { 3.0f, 0.94398f }, Case { 0.0f, 0.0f },
                          Case { -0.5f, 0.0f }, Case { 0.01f, 0.0701589f }, Case { 0.995f, 0.5f * (0.934873f + 0.94398f) } })
        EXPECT_NEAR (KQ_MoogLpf::map_cutoff (c.in), c.out, 2e-6f) << c.in;
}

TEST (KQMoogLpf, SoundsLikeTheBareFilterAtTheMappedCutoff)
{
    constexpr size_t kLength = 64 * 60;
    Signal inL, inR;
    make_music (inL, inR, kLength);
    Moog m;
    // The side-chain and self-FM switches and the self-FM amount never reach the processor.
    value (m, KQ_MoogLpf::SideChainOn) = 1.0f;
    value (m, KQ_MoogLpf::SelfOn) = 1.0f;
    value (m, KQ_MoogLpf::SelfAmp) = 1.0f;
    m.mode = 4;
    Signal l = inL, r = inR;
    m.run (l, r, 0, kLength);

    BareProcessor<ziv::pi::moog1::MoogLpf> bare (kRate);
    const float sent[10] = { 4.0f / 9.0f, 0.5f, KQ_MoogLpf::map_cutoff (0.5f), 0.6f, 0.3f, 0.0f, 0.7f, 0.0f, 0.0f, 0.4f };
    for (int k = 0; k < 10; ++k)
        bare.send (k, sent[k]);
    Signal bl = inL, br = inR;
    for (size_t pos = 0; pos < kLength; pos += 64)
        bare.process (bl.data() + pos, br.data() + pos, 64, 0.02f, 50.0f);

    // After the 25 ms enable fade (1200 samples at 48 kHz) the output is the bare filter's.
    for (size_t i = 64 * 20; i < kLength; ++i)
    {
        ASSERT_EQ (l[i], bl[i]) << i;
        ASSERT_EQ (r[i], br[i]) << i;
    }
    EXPECT_NE (bl, inL);
}

TEST (KQMoogLpf, EnableFadeLasts25MsFromAFreshProcessor)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Moog m (rate);
        Signal l (1, 0.5f), r (1, 0.5f);
        int samples = 0;
        do
        {
            m.run (l, r, 0, 1);
            ++samples;
        } while (m.w.get_enable_level() < 1.0f && samples < 10000);
        EXPECT_NEAR (samples, rate * 0.025, 2.0) << rate;
    }

    // Off until fully faded, then on again: the processor restarts from a reset, so the output
    // after the fade matches a fresh filter that got the same settings.
    constexpr size_t kLength = 64 * 80;
    Signal inL, inR;
    make_music (inL, inR, kLength);
    Moog m;
    Signal l = inL, r = inR;
    m.run (l, r, 0, 64 * 30);
    m.enable = false;
    m.run (l, r, 64 * 30, 64 * 55);
    EXPECT_EQ (m.w.get_enable_level(), 0.0f);
    m.enable = true;
    m.run (l, r, 64 * 55, kLength);

    BareProcessor<ziv::pi::moog1::MoogLpf> bare (kRate);
    const float sent[10] = { 0.0f, 0.5f, KQ_MoogLpf::map_cutoff (0.5f), 0.6f, 0.3f, 0.0f, 0.7f, 0.0f, 0.0f, 0.4f };
    for (int k = 0; k < 10; ++k)
        bare.send (k, sent[k]);
    Signal bl (inL.begin() + 64 * 55, inL.end()), br (inR.begin() + 64 * 55, inR.end());
    for (size_t pos = 0; pos < bl.size(); pos += 64)
        bare.process (bl.data() + pos, br.data() + pos, 64, 0.02f, 50.0f);
    for (size_t i = 64 * 20; i < bl.size(); ++i)
        ASSERT_EQ (l[64 * 55 + i], bl[i]) << i;

    // A constant mix of 0 drops the level at once and leaves the buffers alone.
    m.mix = 0.0f;
    Signal l2 (inL.begin(), inL.begin() + 64), r2 (inR.begin(), inR.begin() + 64);
    m.run (l2, r2, 0, 64);
    EXPECT_EQ (m.w.get_enable_level(), 0.0f);
    EXPECT_EQ (l2, Signal (inL.begin(), inL.begin() + 64));
}

TEST (KQMoogLpf, KeyTrackingGlidesOver50Ms)
{
    Moog m;
    m.linear = true;
    Signal l (64 * 80, 0.1f), r (64 * 80, 0.1f);
    m.run (l, r, 0, 64);
    EXPECT_EQ (m.w.get_cached_value (2), 0.5f);

    m.w.set_key_target ((72 - 60) * 0.008333334f); // note 72: one octave up, +0.1
    m.run (l, r, 64, 64 * 38);                     // 2368 samples: still gliding
    EXPECT_LT (m.w.get_key_offset(), 0.1f);
    EXPECT_GT (m.w.get_key_offset(), 0.09f);
    m.run (l, r, 64 * 38, 64 * 39);                // 2432 samples: 50 ms have passed
    EXPECT_EQ (m.w.get_key_offset(), m.w.get_key_target());
    m.run (l, r, 64 * 39, 64 * 40);
    EXPECT_NEAR (m.w.get_cached_value (2), 0.6f, 1e-6f);

    // The sum of a constant cutoff and the offset stays within 0..1.
    value (m, KQ_MoogLpf::Cutoff) = 0.95f;
    m.run (l, r, 64 * 40, 64 * 41);
    EXPECT_EQ (m.w.get_cached_value (2), 1.0f);

    // Note 48 glides down from where the offset is.
    value (m, KQ_MoogLpf::Cutoff) = 0.5f;
    m.w.set_key_target ((48 - 60) * 0.008333334f);
    m.run (l, r, 64 * 41, 64 * 80);
    EXPECT_NEAR (m.w.get_cached_value (2), 0.4f, 1e-6f);
}

TEST (KQMoogLpf, ModeChangeFadesThroughSilence)
{
    constexpr size_t kLength = 64 * 120;
    Signal l, r;
    make_music (l, r, kLength);
    Moog m;
    m.mode = 3;
    m.run (l, r, 0, 64 * 30); // fade in and settle on mode 3
    EXPECT_NEAR (m.w.get_cached_value (0), 3.0f / 9.0f, 1e-7f);

    m.mode = 5;
    size_t pos = 64 * 30;
    size_t silentFrom = 0;
    while (m.w.get_mode_state() != 2 && pos < kLength)
    {
        m.run (l, r, pos, pos + 64);
        EXPECT_NEAR (m.w.get_cached_value (0), 3.0f / 9.0f, 1e-7f) << "the old mode runs while fading out";
        pos += 64;
    }
    ASSERT_EQ (m.w.get_mode_state(), 2);
    // The rest of the block that reached the floor is silent; the fade took 25 ms.
    for (size_t i = pos - 64; i < pos; ++i)
        if (l[i] == 0.0f && r[i] == 0.0f && silentFrom == 0)
            silentFrom = i;
    for (size_t i = silentFrom; i < pos; ++i)
        ASSERT_EQ (l[i], 0.0f);
    EXPECT_NEAR ((double) (silentFrom - 64 * 30), 1200.0, 2.0);

    m.run (l, r, pos, pos + 64);
    EXPECT_EQ (m.w.get_mode_state(), 3);
    EXPECT_NEAR (m.w.get_cached_value (0), 5.0f / 9.0f, 1e-7f);
    EXPECT_EQ (m.w.get_stored_mode(), 5);
    m.run (l, r, pos + 64, pos + 64 * 20);
    EXPECT_EQ (m.w.get_mode_state(), 0);
    EXPECT_EQ (m.w.get_mode_gain(), 1.0f);
}

TEST (KQMoogLpf, GainOnlyModeScalesByTheEnvelopeTable)
{
    Signal inL, inR;
    make_music (inL, inR, 64 * 30);
    struct Case { float env; float gain; };
    for (const Case c : { Case { 0.5f, 0.5f }, Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f }, Case { 1.5f, 1.0f } })
    {
        Moog m;
        m.mode = 10;
        value (m, KQ_MoogLpf::EnvTable) = c.env;
        Signal l = inL, r = inR;
        m.run (l, r, 0, l.size());
        for (size_t i = 1300; i < l.size(); ++i)
            ASSERT_EQ (l[i], c.gain * inL[i]) << c.env;
        EXPECT_EQ (m.w.get_event_count(), 0) << "no processor run in mode 10";
    }
}

TEST (KQMoogLpf, AFarCutoffJumpSendsTwoCutoffEvents)
{
    Moog m;
    m.linear = true;
    Signal l (64, 0.1f), r (64, 0.1f);
    std::vector<float> ramp (64);
    for (size_t i = 0; i < 64; ++i)
        ramp[i] = 0.1f * (float) i / 63.0f;
    m.streams[KQ_MoogLpf::Cutoff] = { ramp.data(), 1 };
    m.run (l, r, 0, 64); // ends at 0.1
    for (size_t i = 0; i < 64; ++i)
        ramp[i] = 0.2f + 0.7f * (float) i / 63.0f;
    m.run (l, r, 0, 64); // ends at 0.9: a jump of 0.8
    std::vector<std::pair<int, float>> cutoffEvents;
    for (int i = 0; i < m.w.get_event_count(); ++i)
        if (m.w.get_event (i).index == 2)
            cutoffEvents.emplace_back (m.w.get_event (i).timestamp, m.w.get_event (i).val);
    ASSERT_EQ (cutoffEvents.size(), 2u);
    EXPECT_EQ (cutoffEvents[0], std::make_pair (0, 0.2f));
    EXPECT_EQ (cutoffEvents[1], std::make_pair (63, ramp[63]));
    m.run (l, r, 0, 64); // the same ramp again: no jump; only the per-sample cutoff goes out
    ASSERT_EQ (m.w.get_event_count(), 1);
    EXPECT_EQ (m.w.get_event (0).index, 2);
    EXPECT_EQ (m.w.get_event (0).val, 0.2f);
}

TEST (KQMoogLpf, TheFixedZerosGoOutWithTheFirstBlockThatRunsTheProcessorAndNeverAgain)
{
    // The side-chain and self-FM switches and the self-FM amount (5, 7, 8) always reach the
    // processor as 0, in their places among the block's events. Blocks before the first that runs
    // the processor (gain only, switched off, a zero mix) send nothing: the zeros go out with that
    // one, every parameter in order, and not with any block after it, a reset processor's too
    // (its parameters stay).
    Moog m;
    value (m, KQ_MoogLpf::SideChainOn) = 1.0f;
    value (m, KQ_MoogLpf::SelfOn) = 1.0f;
    value (m, KQ_MoogLpf::SelfAmp) = 1.0f;
    struct Step
    {
        const char* what;
        int mode;
        bool enable;
        float mix;
        bool resetFirst;
        std::vector<int> sent; // the parameters the block's events name, in order; {-1}: no run
    };
    const std::vector<Step> steps {
        { "gain only", 10, true, 1.0f, false, { -1 } },
        { "switched off", 0, false, 1.0f, false, { -1 } },
        { "zero mix", 0, true, 0.0f, false, { -1 } },
        { "the first run", 3, true, 1.0f, false, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "the next run", 3, true, 1.0f, false, {} },
        { "a new mode", 4, true, 1.0f, false, {} },
        { "after a reset", 4, true, 1.0f, true, {} },
    };
    Signal l (64, 0.1f), r (64, -0.1f);
    for (const auto& s : steps)
    {
        if (s.resetFirst)
            m.w.set_Samplerate (kRate);
        m.mode = s.mode;
        m.enable = s.enable;
        m.mix = s.mix;
        // Several blocks per step: a new mode fades the old one out first.
        for (int b = 0; b < 3; ++b)
        {
            const int before = m.w.get_event_count();
            m.run (l, r, 0, 64);
            if (s.sent == std::vector<int> { -1 })
            {
                EXPECT_EQ (m.w.get_event_count(), before) << s.what;
                continue;
            }
            std::vector<int> named;
            for (int i = 0; i < m.w.get_event_count(); ++i)
                named.push_back (m.w.get_event (i).index);
            // A mode change sends the mode, the one value that moved: only the fixed three are asked.
            std::vector<int> fixed;
            for (int k : named)
                if (k == 5 || k == 7 || k == 8)
                    fixed.push_back (k);
            if (b == 0 && ! s.sent.empty())
                EXPECT_EQ (named, s.sent) << s.what;
            else
                EXPECT_EQ (fixed, std::vector<int> {}) << s.what << " block " << b;
        }
        if (s.sent != std::vector<int> { -1 })
        {
            for (int k : { 5, 7, 8 })
                EXPECT_EQ (m.w.get_cached_value (k), 0.0f) << s.what << " " << k;
        }
    }
}

TEST (KQMoogLpf, NoAllocationAcrossResetsAndModeChanges)
{
    Signal l, r;
    make_music (l, r, 64 * 200);
    Moog m;
    AllocationCounter counter;
    m.run (l, r, 0, 64 * 30);
    m.mode = 6;
    m.run (l, r, 64 * 30, 64 * 80);
    m.enable = false;
    m.run (l, r, 64 * 80, 64 * 120);
    m.enable = true; // switch-on from fully off resets the processor
    m.mode = 10;
    m.run (l, r, 64 * 120, 64 * 200, 33);
    EXPECT_EQ (counter.count(), 0);
}

TEST (KQMoogLpf, ADryHalfAfterFullyWetBlocksIsThisBlocksInput)
{
    // Fully wet and fully on, a block reads no dry copy and none is taken; the first block after
    // with a mix below 1 mixes in its own input, not a copy left from an earlier block. Against a
    // twin that stays fully wet (the mix acts after the processor, so both process alike): a mix
    // of 0.5 weighs both sides by 1, so each sample is the twin's plus the input, to the bit.
    // Blocks of 64 and of 17 samples.
    for (const long block : { 64L, 17L })
    {
        constexpr size_t kBlocks = 100;
        Signal inL, inR;
        make_music (inL, inR, 64 * kBlocks);
        Moog a, b;
        Signal al = inL, ar = inR, bl = inL, br = inR;
        int mixed = 0;
        for (size_t k = 0; k < kBlocks; ++k)
        {
            const size_t from = k * (size_t) block, to = from + (size_t) block;
            if (to > inL.size())
                break;
            // Past the 25 ms enable fade (1200 samples), which reads the copies as well.
            a.mix = (k == 80 || k == 81 || k == 95) ? 0.5f : 1.0f;
            a.run (al, ar, from, to, block);
            b.run (bl, br, from, to, block);
            if (a.mix == 1.0f)
                continue;
            ++mixed;
            for (size_t i = from; i < to; ++i)
            {
                ASSERT_EQ (al[i], bl[i] + inL[i]) << "block " << k << " sample " << i;
                ASSERT_EQ (ar[i], br[i] + inR[i]) << "block " << k << " sample " << i;
            }
        }
        EXPECT_EQ (mixed, 3);
    }
}

TEST (KQMoogLpf, AConstantMixWeighsTheFullyWetOutputAndThisBlocksInputToTheBit)
{
    // Past the enable fade, a constant mix short of 1 mixes the processor's output with the
    // block's input as the dry/wet law says: against a twin that stays fully wet (the same
    // processor output, scaled), each sample is wet * twin + dry * input, to the bit. Mixes whose
    // weights round, a dry weight below zero, the mix moved between blocks, a block with the
    // enable fade running again (it reads the dry copies), and blocks of 64 and 23 samples.
    struct Case { float mix; long block; };
    for (const Case c : { Case { 0.2f, 64 }, Case { 0.75f, 64 }, Case { 0.3f, 23 }, Case { 1.3f, 64 }, Case { 0.61f, 23 } })
    {
        constexpr size_t kLength = 64 * 120;
        Signal inL, inR;
        make_music (inL, inR, kLength);
        Moog a, b;
        Signal al = inL, ar = inR, bl = inL, br = inR;
        int compared = 0;
        for (size_t k = 0; (k + 1) * (size_t) c.block <= kLength; ++k)
        {
            const size_t from = k * (size_t) c.block, to = from + (size_t) c.block;
            // A mix that moves at block 90; the enable fade of 25 ms (1200 samples) at the start,
            // and again after the slot is switched off for one block at 70.
            a.mix = k < 90 ? c.mix : 0.5f * c.mix;
            a.enable = b.enable = (k != 70);
            a.run (al, ar, from, to, c.block);
            b.run (bl, br, from, to, c.block);
            const float wet = std::min (1.0f, 2.0f * a.mix), dry = std::min (1.0f, 2.0f - 2.0f * a.mix);
            const bool fading = from < 1300 || (k >= 70 && from < 70 * (size_t) c.block + 1300);
            if (fading)
                continue;
            ++compared;
            for (size_t i = from; i < to; ++i)
            {
                ASSERT_EQ (al[i], wet * bl[i] + dry * inL[i]) << "mix " << c.mix << " block " << k << " sample " << i;
                ASSERT_EQ (ar[i], wet * br[i] + dry * inR[i]) << "mix " << c.mix << " block " << k << " sample " << i;
            }
        }
        EXPECT_GT (compared, 60 * 64 / c.block) << c.mix;
    }
}
