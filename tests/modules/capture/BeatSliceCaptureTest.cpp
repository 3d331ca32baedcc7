// Beat-slice capture: slice and tail lengths, wrapping starts, the seamless loop, start alignment,
// dropped triggers during a slot crossfade, blends and playback pitch.
#include "modules/capture/BeatSliceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Writes `frames` frames of left(k), right(k) into the ring in sub-blocks of 64.
void feed (FLUX_Capture& cap, int64_t first, int64_t frames, const std::function<float (int64_t)>& left,
           const std::function<float (int64_t)>& right)
{
    float l[64], r[64];
    for (int64_t k = 0; k < frames; k += 64)
    {
        const int n = (int) std::min<int64_t> (64, frames - k);
        for (int i = 0; i < n; ++i)
        {
            l[i] = left (first + k + i);
            r[i] = right (first + k + i);
        }
        cap.write_ring (l, r, n);
    }
}

// Ring contents that name their own ring index, so a slot frame tells where it was read.
float ring_index (int64_t k) { return (float) (k & FLUX_Capture::kRingMask); }

// Frames 0..n of slot s, left channel.
std::vector<float> slot_left (const FLUX_Capture& cap, int s)
{
    const float* d = cap.slot_data (s, 0);
    return { d, d + cap.get_count (s) };
}

int zero_crossings_up (const std::vector<float>& y)
{
    int count = 0;
    for (size_t i = 1; i < y.size(); ++i)
        count += (y[i - 1] < 0.0f && y[i] >= 0.0f) ? 1 : 0;
    return count;
}
}

TEST (BeatSliceCapture, SliceAndTailLengthsFollowTheFrequency)
{
    struct Case { double f; int64_t c; int64_t t; };
    for (const Case k : { Case { 441.0, 200, 25 }, Case { 20000.0, 32, 4 },
                          Case { 2.5, FLUX_Capture::kMaxSlice, FLUX_Capture::kMaxSlice / 8 } })
    {
        FLUX_for_flux cap (kRate);
        feed (cap, 0, 70000, ring_index, [] (int64_t i) { return -ring_index (i); });
        const int64_t w = cap.get_write_position();
        cap.FLUX_Trig (k.f, 0, 1.0f);

        ASSERT_EQ (cap.get_active_slot(), 1) << k.f;
        ASSERT_TRUE (cap.is_filled (1));
        ASSERT_EQ (cap.get_count (1), k.c) << k.f;

        // The body is the ring read from w - 2c (wrapping below index 0); the tail then departs
        // from the straight read.
        const auto slot = slot_left (cap, 1);
        const int64_t start = (w - 2 * k.c) & FLUX_Capture::kRingMask;
        int64_t firstBlended = -1;
        for (int64_t i = 0; i < k.c; ++i)
            if (slot[(size_t) i] != ring_index (start + i))
            {
                firstBlended = i;
                break;
            }
        EXPECT_EQ (firstBlended, k.c - k.t) << k.f;
        EXPECT_EQ (cap.slot_data (1, 1)[0], -slot[0]) << k.f;
    }
}

TEST (BeatSliceCapture, NothingIsCapturedBelowTwoHertz)
{
    FLUX_for_Raduro2 cap (kRate);
    feed (cap, 0, 4096, [] (int64_t) { return 0.5f; }, [] (int64_t) { return 0.5f; });
    cap.FLUX_Trig (1.5, 0, 1.0f);
    EXPECT_EQ (cap.get_active_slot(), 0);
    EXPECT_FALSE (cap.is_filled (0));
    EXPECT_FALSE (cap.is_filled (1));
}

TEST (BeatSliceCapture, TheLoopSeamHasNoStep)
{
    // Input periods that do not divide the slice: without the tail fade the loop would jump.
    for (double inputHz : { 300.0, 517.0, 1234.5 })
    {
        FLUX_for_Raduro2 cap (kRate);
        const auto sine = [inputHz] (int64_t k) { return (float) std::sin (2.0 * kPi * inputHz * (double) k / kRate); };
        feed (cap, 0, 8192, sine, sine);
        cap.FLUX_Trig (441.0, 0, 1.0f);
        const auto slot = slot_left (cap, 1);
        const float inputStep = (float) (2.0 * kPi * inputHz / kRate);
        // At the seam the loop steps exactly as the input did; inside the 25-frame tail the fade
        // between two phases adds at most 2 / 25 per frame.
        EXPECT_LE (std::abs (slot.front() - slot.back()), inputStep * 1.001f) << inputHz;
        float largest = 0.0f;
        for (size_t i = 0; i + 1 < slot.size(); ++i)
            largest = std::max (largest, std::abs (slot[i + 1] - slot[i]));
        EXPECT_LT (largest, inputStep + 2.0f / 25.0f) << inputHz;
    }
}

TEST (BeatSliceCapture, StartAlignmentOnlyForStereoSeams)
{
    // A 12-frame sine of rising amplitude on the left, so every frame value is unique. Mono input
    // never aligns; with the right channel inverted until 100 frames before the plain start s, the
    // slice starts on an upward zero crossing of the left near that seam.
    const auto left = [] (int64_t k) {
        return (float) ((0.2 + (double) k * 1e-4) * std::sin (2.0 * kPi * ((double) k + 0.37) / 12.0));
    };
    const int64_t frames = 6400, s = frames - 400;
    {
        FLUX_for_Raduro2 cap (kRate);
        feed (cap, 0, frames, left, left);
        cap.FLUX_Trig (441.0, 0, 1.0f);
        EXPECT_EQ (cap.slot_data (1, 0)[0], left (s));
    }
    {
        FLUX_for_Raduro2 cap (kRate);
        feed (cap, 0, frames, left, [&] (int64_t k) { return k >= s - 100 ? left (k) : -left (k); });
        cap.FLUX_Trig (441.0, 0, 1.0f);
        const float first = cap.slot_data (1, 0)[0];
        int64_t q = -1;
        for (int64_t k = s - 496; k <= s; ++k)
            if (left (k) == first)
                q = k;
        ASSERT_GE (q, 0);
        EXPECT_LT (left (q - 1), 0.0f);
        EXPECT_GE (left (q), 0.0f);
        EXPECT_GE (q, s - 100 - 16);
        EXPECT_LE (q, s - 100 + 16);
    }
}

TEST (BeatSliceCapture, TriggersDuringTheCrossfadeAreDropped)
{
    FLUX_for_flux cap (kRate);
    const auto sine = [] (int64_t k) { return (float) std::sin (0.05 * (double) k); };
    feed (cap, 0, 4096, sine, sine);
    cap.FLUX_Trig (441.0, 0, 1.0f);
    ASSERT_EQ (cap.get_active_slot(), 1);

    float l[64], r[64];
    cap.play (l, r, 64, 441.0, 1.0, 1.0);
    ASSERT_GT (cap.get_crossfade(), 0.0f);
    ASSERT_LT (cap.get_crossfade(), 1.0f);
    cap.FLUX_Trig (882.0, 0, 1.0f);
    EXPECT_EQ (cap.get_active_slot(), 1);
    EXPECT_FALSE (cap.is_filled (0));
    EXPECT_EQ (cap.get_count (1), 200);

    // The crossfade takes 20 ms of playback.
    int frames = 64;
    while (cap.get_crossfade() < 1.0f && frames < 4000)
    {
        cap.play (l, r, 64, 441.0, 1.0, 1.0);
        frames += 64;
    }
    EXPECT_NEAR (frames, 0.02 * kRate, 64);
    cap.FLUX_Trig (882.0, 0, 1.0f);
    EXPECT_EQ (cap.get_active_slot(), 0);
    EXPECT_EQ (cap.get_count (0), 100);
}

TEST (BeatSliceCapture, BlendsNeedAFilledSlot)
{
    FLUX_for_flux cap (kRate);
    feed (cap, 0, 4096, [] (int64_t) { return 0.5f; }, [] (int64_t) { return -0.25f; });
    cap.FLUX_Trig (441.0, 0, 0.25f);
    EXPECT_FALSE (cap.is_filled (0));
    EXPECT_EQ (cap.get_peak (0), -1.0f);
    EXPECT_EQ (cap.slot_data (0, 0)[0], 0.0f);

    cap.FLUX_Trig (441.0, 0, 1.0f); // fills slot 1 with 0.5 / -0.25
    EXPECT_FLOAT_EQ (cap.get_peak (1), 0.5f);
    feed (cap, 4096, 4096, [] (int64_t) { return 1.0f; }, [] (int64_t) { return 1.0f; });
    cap.FLUX_Trig (441.0, 0, 0.25f); // a quarter of the fresh input goes into the current slot
    EXPECT_FLOAT_EQ (cap.slot_data (1, 0)[10], 0.625f);
    EXPECT_FLOAT_EQ (cap.slot_data (1, 1)[10], 0.0625f);
    EXPECT_FLOAT_EQ (cap.get_peak (1), 0.625f);
    cap.FLUX_Trig (441.0, 0, 0.0f); // a weight of 0 does nothing for the Dade capture
    EXPECT_FLOAT_EQ (cap.get_peak (1), 0.625f);
}

TEST (BeatSliceCapture, PlaybackPitchFollowsTheFrequencyAndRatio)
{
    FLUX_for_Raduro2 cap (kRate);
    const auto sine = [] (int64_t k) { return (float) std::sin (2.0 * kPi * 441.0 * (double) k / kRate); };
    feed (cap, 0, 8192, sine, sine);
    cap.FLUX_Trig (441.0, 0, 1.0f);

    struct Case { double f; double ratio; double expectedHz; };
    for (const Case k : { Case { 441.0, 1.0, 441.0 }, Case { 882.0, 1.0, 882.0 }, Case { 441.0, 1.125, 496.125 } })
    {
        std::vector<float> left (8820), right (8820);
        for (size_t i = 0; i < left.size(); i += 63)
        {
            const int n = (int) std::min<size_t> (63, left.size() - i);
            cap.play (left.data() + i, right.data() + i, n, k.f, k.ratio, 1.0);
        }
        // 0.2 s of output: the number of periods gives the pitch within one period.
        EXPECT_NEAR (zero_crossings_up (left) / 0.2, k.expectedHz, 10.0) << k.f << " " << k.ratio;
        EXPECT_NEAR (zero_crossings_up (right) / 0.2, k.f, 10.0);
    }
}

// A clear after a load leaves the slots' old frames where they are, and the ring too when nothing
// was written to it since the clear before; none of it may ever be heard again. Two captures with the same history of triggers, blends and playback but different audio
// in it are cleared (one of them in the middle of a slot crossfade) and then fed the same input:
// everything they play and capture from then on must be the same to the bit (a capture right
// after the clear reaches back into frames from before it), and silent until the first capture.
TEST (BeatSliceCapture, NothingCapturedBeforeAClearIsHeardAfterIt)
{
    const auto run = [] (FLUX_Capture& cap, float scale, bool midCrossfade, std::vector<float>& heard)
    {
        const auto before = [scale] (int64_t k) { return scale * (float) std::sin (0.013 * (double) k * (1.0 + scale)); };
        const auto after = [] (int64_t k) { return 0.25f * (float) std::sin (2.0 * kPi * 330.0 * (double) k / kRate); };
        std::vector<float> l (64), r (64);
        const auto play = [&] (int blocks, double f)
        {
            for (int b = 0; b < blocks; ++b)
            {
                cap.play (l.data(), r.data(), 64, f, 1.0, 1.0625);
                heard.insert (heard.end(), l.begin(), l.end());
                heard.insert (heard.end(), r.begin(), r.end());
            }
        };
        cap.clear_audio(); // an earlier load: the history is the one between two clears
        feed (cap, 0, 40000, before, [&] (int64_t k) { return -before (k + 7); });
        cap.FLUX_Trig (55.0, 3, 1.0f);  // a long slice into slot 1
        play (30, 55.0);
        cap.FLUX_Trig (220.0, 0, 1.0f); // slot 0
        play (midCrossfade ? 4 : 30, 220.0);
        cap.FLUX_Trig (220.0, 0, 0.5f); // a blend into slot 0
        heard.clear();

        cap.clear_audio();
        play (12, 330.0); // nothing captured yet: silent
        for (int step = 0; step < 6; ++step)
        {
            // The first capture comes 256 frames after the clear and reads about 4,000 back, into
            // frames written before it; blends and captures follow.
            const int frames = step == 0 ? 256 : 4096;
            feed (cap, 40000 + step * 4096, frames, after, [&] (int64_t k) { return after (k + 11); });
            cap.FLUX_Trig (step == 0 ? 55.0 : 330.0, step, step == 0 || step == 2 || step == 4 ? 1.0f : 0.375f);
            play (12, 330.0);
            for (int s = 0; s < 2; ++s)
                if (cap.is_filled (s))
                    for (int ch = 0; ch < 2; ++ch)
                        heard.insert (heard.end(), cap.slot_data (s, ch), cap.slot_data (s, ch) + cap.get_count (s));
        }
    };

    for (const bool midCrossfade : { false, true })
        for (const bool flux : { true, false })
        {
            const auto make = [flux] () -> std::unique_ptr<FLUX_Capture> {
                if (flux)
                    return std::make_unique<FLUX_for_flux> (kRate);
                return std::make_unique<FLUX_for_Raduro2> (kRate);
            };
            auto a = make(), b = make();
            std::vector<float> heardA, heardB;
            run (*a, 0.9f, midCrossfade, heardA);
            run (*b, 0.3f, midCrossfade, heardB);
            ASSERT_EQ (heardA.size(), heardB.size());
            EXPECT_EQ (0, std::memcmp (heardA.data(), heardB.data(), heardA.size() * sizeof (float)))
                << "flux " << flux << " mid crossfade " << midCrossfade;
            const auto silent = std::all_of (heardA.begin(), heardA.begin() + 12 * 128, [] (float v) { return v == 0.0f; });
            EXPECT_TRUE (silent) << "flux " << flux << " mid crossfade " << midCrossfade;
            EXPECT_TRUE (std::any_of (heardA.begin(), heardA.end(), [] (float v) { return v != 0.0f; }));
        }
}
