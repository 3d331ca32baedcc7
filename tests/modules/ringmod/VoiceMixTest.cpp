// A voice, and a batch of voices, added into the wet sums: the AVX build against the plain one
// and against the law written out per sample, on random buffers one float off a 16-byte boundary,
// at every length a block takes; and the wet sums into the output.
#include "dsp/foundation/fstb/CpuId.h"
#include "modules/ringmod/VoiceMix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace sorbel::ringmod;

TEST (VoiceMix, EveryBuildAddsTheRampedVoiceAsTheLawSaysToTheBit)
{
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    for (int n = 1; n <= 64; ++n)
    {
        // Each buffer its own allocation, starting one float past an aligned address.
        std::vector<std::vector<float>> store (7, std::vector<float> ((size_t) n + 8));
        auto at = [&store] (int k) { return store[(size_t) k].data() + 1; };
        for (int k = 0; k < 7; ++k)
            for (auto& x : store[(size_t) k])
                x = k == 2 ? g (rng) : u (rng);
        float* side_l = at (0);
        float* side_r = at (1);
        float* env = at (2);
        const VoiceMix v { g (rng), g (rng), g (rng), g (rng), g (rng), g (rng) };
        std::memcpy (at (5), at (3), sizeof (float) * (size_t) n);
        std::memcpy (at (6), at (4), sizeof (float) * (size_t) n);
        std::vector<float> law_l (at (3), at (3) + n), law_r (at (4), at (4) + n);
        for (int i = 0; i < n; ++i)
        {
            const float t = (float) (i + 1) * (1.0f / (float) n);
            const float w = env[i] * (v.l0 + (v.l1 - v.l0) * t);
            law_l[(size_t) i] += side_l[i] * w * (v.sl + (v.tl - v.sl) * t);
            law_r[(size_t) i] += side_r[i] * w * (v.sr + (v.tr - v.sr) * t);
        }
        mix_voice_plain (at (3), at (4), side_l, side_r, env, n, v);
        ASSERT_EQ (std::memcmp (at (3), law_l.data(), sizeof (float) * (size_t) n), 0) << n;
        ASSERT_EQ (std::memcmp (at (4), law_r.data(), sizeof (float) * (size_t) n), 0) << n;
        if (! avx)
            continue;
        mix_voice_avx (at (5), at (6), side_l, side_r, env, n, v);
        ASSERT_EQ (std::memcmp (at (5), law_l.data(), sizeof (float) * (size_t) n), 0) << n;
        ASSERT_EQ (std::memcmp (at (6), law_r.data(), sizeof (float) * (size_t) n), 0) << n;
    }
}

// Voices mixed a batch at a time: each build against the law applied voice after voice, to the
// bit, for batches shorter and longer than one run of the AVX build (16), with some voices
// sounding both sides from one buffer (or every voice of the batch, which the AVX build reads
// once for both sums) and runs of voices sharing a lane fade, at every length a block takes, on
// misaligned buffers. The pan gains ramp, or hold across the block for every voice of the batch
// (as they do once a chord's voices have settled; among them gains of zero, of either sign, as
// the outermost voices of a wide note have on one side), or hold for some voices only.
TEST (VoiceMix, ABatchOfVoicesSumsAsEachVoiceAddedInTurnToTheBit)
{
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    std::mt19937 rng (31);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    enum class Pans { ramping, all_held, some_held };
    for (const Pans pans : { Pans::ramping, Pans::all_held, Pans::some_held })
        for (const bool all_mono : { false, true })
            for (int count : { 1, 2, 7, 16, 17, 40 })
                for (int n = 1; n <= 64; n += (n < 10 ? 1 : 7))
                {
                    std::vector<std::vector<float>> sides ((size_t) (2 * count), std::vector<float> ((size_t) n + 8));
                    for (auto& side : sides)
                        for (auto& x : side)
                            x = u (rng);
                    std::vector<VoiceSource> voices;
                    for (int k = 0; k < count; ++k)
                    {
                        const float* l = sides[(size_t) (2 * k)].data() + 1;
                        const float* r = all_mono || k % 3 == 1 ? l : sides[(size_t) (2 * k + 1)].data() + 1;
                        VoiceMix ramps { g (rng), g (rng), g (rng), g (rng), g (rng), g (rng) };
                        if (pans == Pans::all_held || (pans == Pans::some_held && k % 2 == 0))
                        {
                            constexpr float kHeld[] = { 0.0f, -0.0f, 0.37f, 1.0f };
                            ramps.tl = ramps.sl = k % 5 == 0 ? kHeld[(size_t) (k / 5) % 4] : ramps.sl;
                            ramps.tr = ramps.sr = k % 5 == 1 ? kHeld[(size_t) (k / 5 + 1) % 4] : ramps.sr;
                        }
                        // Runs of voices on one lane fade, as a note's voices are.
                        if (k % 4 != 0)
                        {
                            ramps.l0 = voices.back().mix.l0;
                            ramps.l1 = voices.back().mix.l1;
                        }
                        voices.push_back ({ l, r, ramps, nullptr });
                    }
                    std::vector<float> env_store ((size_t) n + 8), wet_store ((size_t) n + 8);
                    for (auto& x : env_store)
                        x = g (rng);
                    for (auto& x : wet_store)
                        x = u (rng);
                    const float* env = env_store.data() + 1;
                    std::vector<float> law_l (wet_store.begin() + 1, wet_store.begin() + 1 + n), law_r = law_l;
                    for (const auto& v : voices)
                        for (int i = 0; i < n; ++i)
                        {
                            const float t = (float) (i + 1) * (1.0f / (float) n);
                            const float w = env[i] * (v.mix.l0 + (v.mix.l1 - v.mix.l0) * t);
                            law_l[(size_t) i] += v.left[i] * w * (v.mix.sl + (v.mix.tl - v.mix.sl) * t);
                            law_r[(size_t) i] += v.right[i] * w * (v.mix.sr + (v.mix.tr - v.mix.sr) * t);
                        }
                    for (int build = 0; build < (avx ? 2 : 1); ++build)
                    {
                        std::vector<float> l_store = wet_store, r_store = wet_store;
                        float* wl = l_store.data() + 1;
                        float* wr = r_store.data() + 1;
                        if (build == 0)
                            mix_voices_plain (wl, wr, voices.data(), count, env, n);
                        else
                            mix_voices_avx (wl, wr, voices.data(), count, env, n);
                        ASSERT_EQ (std::memcmp (wl, law_l.data(), sizeof (float) * (size_t) n), 0)
                            << count << " " << n << " " << build << " " << all_mono << " " << (int) pans;
                        ASSERT_EQ (std::memcmp (wr, law_r.data(), sizeof (float) * (size_t) n), 0)
                            << count << " " << n << " " << build << " " << all_mono << " " << (int) pans;
                    }
                }
}

// The wet sums into the output: both builds against the law per sample, to the bit, at every
// length up to two 64-sample blocks, on misaligned buffers with the enable level ramping and
// holding, and with NaNs and infinities among the wet samples (the peak skips NaNs and keeps an
// infinity, as a running std::max does).
TEST (VoiceMix, TheOutputMixOfEveryBuildIsTheLawPerSampleAndItsPeakTheRunningMaximum)
{
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int n = 1; n <= 128; ++n)
    {
        std::vector<std::vector<float>> store (9, std::vector<float> ((size_t) n + 8));
        auto at = [&store] (int k) { return store[(size_t) k].data() + 1; };
        for (int k = 0; k < 9; ++k)
            for (auto& x : store[(size_t) k])
                x = k >= 4 && k <= 6 ? g (rng) : u (rng);
        // 0, 1: L, R; 2, 3: wet sums; 4: k; 5: wet gain; 6: dry gain; 7: enable level.
        float* e = at (7);
        for (int i = 0; i < n; ++i)
            e[i] = n % 3 == 0 ? 1.0f : std::min (1.0f, 0.005f * (float) (i + 40 * (n % 5)));
        if (n % 4 == 1)
            at (2)[n / 2] = nan;
        if (n % 8 == 3)
            at (3)[n - 1] = n % 16 == 3 ? inf : -inf;
        const float start = n % 2 == 0 ? 0.0f : 0.25f;
        std::vector<float> law_l (at (0), at (0) + n), law_r (at (1), at (1) + n);
        float law_peak = start;
        for (int i = 0; i < n; ++i)
        {
            const float wl = at (2)[i] * at (4)[i], wr = at (3)[i] * at (4)[i];
            const float ml = law_l[(size_t) i] * at (6)[i] + wl * at (5)[i];
            const float mr = law_r[(size_t) i] * at (6)[i] + wr * at (5)[i];
            law_l[(size_t) i] += (ml - law_l[(size_t) i]) * e[i];
            law_r[(size_t) i] += (mr - law_r[(size_t) i]) * e[i];
            law_peak = std::max ({ law_peak, std::abs (wl * at (5)[i] * e[i]), std::abs (wr * at (5)[i] * e[i]) });
        }
        auto check = [&] (auto mix, const char* build) {
            auto l = store[0], r = store[1]; // one float off the boundary, as the rest
            const float peak = mix (l.data() + 1, r.data() + 1, at (2), at (3), at (4), at (5), at (6), e, start, n);
            EXPECT_EQ (std::memcmp (l.data() + 1, law_l.data(), sizeof (float) * (size_t) n), 0) << build << " " << n;
            EXPECT_EQ (std::memcmp (r.data() + 1, law_r.data(), sizeof (float) * (size_t) n), 0) << build << " " << n;
            EXPECT_EQ (std::memcmp (&peak, &law_peak, sizeof (float)), 0) << build << " " << n << " " << peak << " " << law_peak;
        };
        check (mix_output_plain, "plain");
        if (avx)
            check (mix_output_avx, "avx");
    }
}

// Gains that hold for the block, taken as values: both builds give the samples and the peak of
// the output mix with those values in every sample of its gain buffers, to the bit, at every
// length up to two 64-sample blocks, on misaligned buffers, with the enable level off, partly on
// and on, and with NaNs and infinities among the wet samples.
TEST (VoiceMix, TheOutputMixOfHeldGainsIsTheMixOfBuffersHoldingThem)
{
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    std::mt19937 rng (37);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int n = 1; n <= 128; ++n)
    {
        std::vector<std::vector<float>> store (4, std::vector<float> ((size_t) n + 8));
        for (auto& buffer : store)
            for (auto& x : buffer)
                x = u (rng);
        // 0, 1: L, R; 2, 3: wet sums.
        auto at = [&store] (int k) { return store[(size_t) k].data() + 1; };
        if (n % 4 == 1)
            at (2)[n / 2] = nan;
        if (n % 8 == 3)
            at (3)[n - 1] = n % 16 == 3 ? inf : -inf;
        const float k = 2.0f * g (rng), wet = g (rng), dry = g (rng);
        const float e = n % 3 == 0 ? 1.0f : (n % 3 == 1 ? g (rng) : 0.0f);
        const float start = n % 2 == 0 ? 0.0f : 0.25f;
        const std::vector<float> ks ((size_t) n, k), wets ((size_t) n, wet), drys ((size_t) n, dry), es ((size_t) n, e);
        auto want_l = store[0], want_r = store[1];
        const float want_peak
            = mix_output_plain (want_l.data() + 1, want_r.data() + 1, at (2), at (3), ks.data(), wets.data(), drys.data(), es.data(), start, n);
        auto check = [&] (auto mix, const char* build) {
            auto l = store[0], r = store[1];
            const float peak = mix (l.data() + 1, r.data() + 1, at (2), at (3), k, wet, dry, e, start, n);
            EXPECT_EQ (std::memcmp (l.data(), want_l.data(), sizeof (float) * l.size()), 0) << build << " " << n;
            EXPECT_EQ (std::memcmp (r.data(), want_r.data(), sizeof (float) * r.size()), 0) << build << " " << n;
            EXPECT_EQ (std::memcmp (&peak, &want_peak, sizeof (float)), 0) << build << " " << n << " " << peak << " " << want_peak;
        };
        check (mix_output_held_plain, "plain");
        if (avx)
            check (mix_output_held_avx, "avx");
    }
}

// A note's envelope ramp: both builds against the ramp per sample, to the bit, at every length up
// to two 64-sample blocks, rising, falling, flat and from or to zero, into a misaligned buffer.
TEST (VoiceMix, TheEnvelopeRampOfEveryBuildIsTheRampPerSample)
{
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    std::mt19937 rng (31);
    std::uniform_real_distribution<float> g (0.0f, 1.0f);
    for (int n = 1; n <= 128; ++n)
    {
        const std::pair<float, float> ends[] = { { g (rng), g (rng) }, { 0.0f, g (rng) }, { g (rng), 0.0f }, { 0.7f, 0.7f },
                                                 { 1.0f, 0.0f } };
        for (const auto& [es, ee] : ends)
        {
            std::vector<float> law ((size_t) n);
            for (int i = 0; i < n; ++i)
                law[(size_t) i] = es + (ee - es) * (float) (i + 1) / (float) n;
            for (int build = 0; build < (avx ? 2 : 1); ++build)
            {
                std::vector<float> store ((size_t) n + 2, -1.0f);
                float* env = store.data() + 1;
                if (build == 0)
                    envelope_ramp_plain (env, es, ee, n);
                else
                    envelope_ramp_avx (env, es, ee, n);
                ASSERT_EQ (std::memcmp (env, law.data(), sizeof (float) * (size_t) n), 0) << n << " " << es << " " << ee << " " << build;
                ASSERT_EQ (store[(size_t) n + 1], -1.0f) << n;
            }
        }
    }
}

// A batch of voices mixed straight through the output mix of held gains: every build gives the
// output samples and the peak of the two steps one after the other (the batch into the wet sums,
// then the sums into the output), to the bit, for batches shorter and longer than one AVX run,
// mono and stereo, with ramping and held pans, on wet sums that already hold earlier voices, at
// every length up to two 64-sample blocks, with NaNs and infinities among the voices' samples.
TEST (VoiceMix, VoicesMixedThroughTheHeldOutputMatchTheTwoStepsToTheBit)
{
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    std::mt19937 rng (41);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const bool mono : { true, false })
        for (const bool held_pans : { true, false })
            for (int count : { 0, 1, 2, 7, 16, 17, 40 })
                for (int n = 1; n <= 128; n += (n < 20 ? 1 : 9))
                {
                    std::vector<std::vector<float>> sides ((size_t) (2 * std::max (count, 1)), std::vector<float> ((size_t) n + 8));
                    for (auto& side : sides)
                        for (auto& x : side)
                            x = u (rng);
                    if (n % 5 == 2)
                        sides[0][(size_t) n / 2 + 1] = nan;
                    if (n % 7 == 3)
                        sides.back()[(size_t) n] = n % 2 == 0 ? inf : -inf;
                    std::vector<VoiceSource> voices;
                    for (int k = 0; k < count; ++k)
                    {
                        const float* l = sides[(size_t) (2 * k)].data() + 1;
                        const float* r = mono ? l : sides[(size_t) (2 * k + 1)].data() + 1;
                        VoiceMix ramps { g (rng), g (rng), g (rng), g (rng), g (rng), g (rng) };
                        if (held_pans)
                        {
                            ramps.tl = ramps.sl;
                            ramps.tr = ramps.sr;
                        }
                        if (k % 3 != 0)
                        {
                            ramps.l0 = voices.back().mix.l0;
                            ramps.l1 = voices.back().mix.l1;
                        }
                        voices.push_back ({ l, r, ramps, nullptr });
                    }
                    std::vector<std::vector<float>> store (5, std::vector<float> ((size_t) n + 8));
                    for (auto& buffer : store)
                        for (auto& x : buffer)
                            x = u (rng);
                    for (auto& x : store[4])
                        x = g (rng);
                    // 0, 1: L, R; 2, 3: the wet sums so far; 4: the envelope.
                    const float* env = store[4].data() + 1;
                    const float k = 2.0f * g (rng), wet = g (rng), dry = g (rng);
                    const float e = n % 3 == 0 ? 1.0f : (n % 3 == 1 ? g (rng) : 0.0f);
                    const float start = n % 2 == 0 ? 0.0f : 0.25f;
                    auto two_steps = [&] (bool with_avx, std::vector<float>& l, std::vector<float>& r) {
                        auto wl = store[2], wr = store[3];
                        if (with_avx)
                        {
                            mix_voices_avx (wl.data() + 1, wr.data() + 1, voices.data(), count, env, n);
                            return mix_output_held_avx (l.data() + 1, r.data() + 1, wl.data() + 1, wr.data() + 1, k, wet, dry, e, start, n);
                        }
                        mix_voices_plain (wl.data() + 1, wr.data() + 1, voices.data(), count, env, n);
                        return mix_output_held_plain (l.data() + 1, r.data() + 1, wl.data() + 1, wr.data() + 1, k, wet, dry, e, start, n);
                    };
                    for (int build = 0; build < (avx ? 2 : 1); ++build)
                    {
                        auto want_l = store[0], want_r = store[1];
                        const float want_peak = two_steps (build == 1, want_l, want_r);
                        auto l = store[0], r = store[1];
                        auto wl = store[2], wr = store[3];
                        const float peak = (build == 1 ? mix_voices_output_held_avx : mix_voices_output_held_plain) (
                            l.data() + 1, r.data() + 1, wl.data() + 1, wr.data() + 1, voices.data(), count, env, n, k, wet, dry, e, start);
                        const auto where = ::testing::Message() << "build " << build << ", " << count << " voices, n " << n << ", mono " << mono
                                                               << ", held pans " << held_pans;
                        ASSERT_EQ (std::memcmp (l.data(), want_l.data(), sizeof (float) * l.size()), 0) << where;
                        ASSERT_EQ (std::memcmp (r.data(), want_r.data(), sizeof (float) * r.size()), 0) << where;
                        ASSERT_EQ (std::memcmp (&peak, &want_peak, sizeof (float)), 0) << where << ": " << peak << " " << want_peak;
                    }
                }
}

// A batch that holds the voices of several notes: each voice weighted by its own note's envelope
// (or the mix's, where it names none), in every build, as the law applied voice after voice with
// that envelope, to the bit; straight into the wet sums and through the output mix of held
// gains. Neighbours share lane fades across a change of note, so a weight taken over from the
// voice before would be the wrong note's.
TEST (VoiceMix, EachVoiceOfABatchTakesItsOwnNotesEnvelope)
{
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    std::mt19937 rng (43);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    for (const bool mono : { true, false })
        for (int count : { 1, 3, 16, 19 })
            for (int n : { 1, 7, 8, 31, 32, 64 })
            {
                constexpr int kNotes = 5;
                std::vector<std::vector<float>> envs (kNotes + 1, std::vector<float> ((size_t) n + 8));
                for (auto& e : envs)
                    for (auto& x : e)
                        x = g (rng);
                std::vector<std::vector<float>> sides ((size_t) (2 * count), std::vector<float> ((size_t) n + 8));
                for (auto& side : sides)
                    for (auto& x : side)
                        x = u (rng);
                // Voices in note order, two or three a note, every voice on one lane fade; the
                // last note's voices name no envelope and take the mix's (envs[kNotes]).
                const VoiceMix shared_fade { g (rng), g (rng), 0.0f, 0.0f, 0.0f, 0.0f };
                std::vector<VoiceSource> voices;
                std::vector<const float*> used;
                for (int k = 0; k < count; ++k)
                {
                    const int note = std::min (kNotes, k * kNotes / std::max (1, count - 1));
                    const float* l = sides[(size_t) (2 * k)].data() + 1;
                    const float* r = mono ? l : sides[(size_t) (2 * k + 1)].data() + 1;
                    VoiceMix ramps = shared_fade;
                    ramps.sl = ramps.tl = g (rng);
                    ramps.sr = ramps.tr = g (rng);
                    const float* own = envs[(size_t) note].data() + 1;
                    voices.push_back ({ l, r, ramps, note < kNotes ? own : nullptr });
                    used.push_back (own);
                }
                const float* mix_env = envs[kNotes].data() + 1;
                std::vector<float> wet_store ((size_t) n + 8);
                for (auto& x : wet_store)
                    x = u (rng);
                std::vector<float> law_l (wet_store.begin() + 1, wet_store.begin() + 1 + n), law_r = law_l;
                for (size_t v = 0; v < voices.size(); ++v)
                    mix_voice_plain (law_l.data(), law_r.data(), voices[v].left, voices[v].right, used[v], n, voices[v].mix);
                for (int build = 0; build < (avx ? 2 : 1); ++build)
                {
                    const auto where = ::testing::Message() << "build " << build << ", " << count << " voices, n " << n << ", mono " << mono;
                    std::vector<float> l_store = wet_store, r_store = wet_store;
                    (build == 0 ? mix_voices_plain : mix_voices_avx) (l_store.data() + 1, r_store.data() + 1, voices.data(), count, mix_env, n);
                    ASSERT_EQ (std::memcmp (l_store.data() + 1, law_l.data(), sizeof (float) * (size_t) n), 0) << where;
                    ASSERT_EQ (std::memcmp (r_store.data() + 1, law_r.data(), sizeof (float) * (size_t) n), 0) << where;
                    // And through the output mix: the law's sums taken there by the plain build.
                    std::vector<float> out_l ((size_t) n, 0.1f), out_r ((size_t) n, -0.2f), want_l = out_l, want_r = out_r;
                    const float want = mix_output_held_plain (want_l.data(), want_r.data(), law_l.data(), law_r.data(), 0.9f, 0.8f, 0.3f, 1.0f, 0.0f, n);
                    l_store = wet_store;
                    r_store = wet_store;
                    const float peak = (build == 0 ? mix_voices_output_held_plain : mix_voices_output_held_avx) (
                        out_l.data(), out_r.data(), l_store.data() + 1, r_store.data() + 1, voices.data(), count, mix_env, n, 0.9f, 0.8f, 0.3f,
                        1.0f, 0.0f);
                    ASSERT_EQ (std::memcmp (out_l.data(), want_l.data(), sizeof (float) * (size_t) n), 0) << where;
                    ASSERT_EQ (std::memcmp (out_r.data(), want_r.data(), sizeof (float) * (size_t) n), 0) << where;
                    ASSERT_EQ (std::memcmp (&peak, &want, sizeof (float)), 0) << where;
                }
            }
}
