// Bowed string states: acquiring and handing states over, copying a string to a new key on
// legato, the rate rules and the string itself.
#include "modules/ringmod/BowedVoiceBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__linux__)
#include "support/ResidentPages.h"
#endif

namespace
{
using Bank = SORBEL_BowedVoiceBank<55, 8>;

std::unique_ptr<Bank> make_bank()
{
    auto b = std::make_unique<Bank>();
    b->enabled = true;
    b->set_rate (48000.0);
    return b;
}

int states_with_key (Bank& b, int v, int key)
{
    int n = 0;
    for (int i = 0; i < 8; ++i)
        n += b.state (v, i).key == key ? 1 : 0;
    return n;
}
}

TEST (BowedVoiceBank, NinthKeyWaitsUntilAStateSatOutAFrame)
{
    auto b = make_bank();
    for (int k = 0; k < 8; ++k)
        ASSERT_NE (b->acquire (3, 100 + k), nullptr);
    EXPECT_EQ (b->acquire (3, 200), nullptr);
    EXPECT_NE (b->acquire (4, 200), nullptr); // other voice slots are separate
    b->next_frame();
    EXPECT_EQ (b->acquire (3, 200), nullptr); // acquired in the frame before: still in use
    for (int k = 1; k < 8; ++k)
        b->acquire (3, 100 + k);
    b->next_frame();
    auto* s = b->acquire (3, 200);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s, &b->state (3, 0)); // the first state out of use is reused
    EXPECT_EQ (s->key, 200);
    EXPECT_EQ (b->acquire (55, 1), nullptr);
    EXPECT_EQ (b->acquire (-1, 1), nullptr);
    EXPECT_EQ (b->acquire (0, -1), nullptr);
}

TEST (BowedVoiceBank, AStringSurvivesConsecutiveFramesOnly)
{
    auto b = make_bank();
    b->acquire (0, 5)->half[0].output = 0.7f;
    b->next_frame();
    EXPECT_EQ (b->acquire (0, 5)->half[0].output, 0.7f);
    b->next_frame();
    b->next_frame();
    auto* s = b->acquire (0, 5);
    EXPECT_EQ (s->half[0].output, 0.0f);
    EXPECT_EQ (s->active_half, 0);
}

TEST (BowedVoiceBank, CopySourceRulesAndLimits)
{
    struct Case { bool enabled; int source, destination; bool stale; bool copies; };
    for (const auto& c : { Case { true, 1, 2, false, true }, Case { true, 1, 1, false, false },
                           Case { true, -1, 2, false, false }, Case { false, 1, 2, false, false },
                           Case { true, 1, 2, true, false } })
    {
        auto b = make_bank();
        auto* src = b->acquire (7, 1);
        src->half[0].loop_length = 9000; // beyond the lines: at most 8192 samples are copied
        src->half[0].line_a[8191] = 0.25f;
        src->half[0].output = 0.5f;
        if (c.stale)
        {
            b->next_frame();
            b->next_frame();
        }
        b->enabled = c.enabled;
        b->copySource (7, c.source, c.destination);
        EXPECT_EQ (states_with_key (*b, 7, 2), c.copies ? 1 : 0) << c.source << c.destination;
        if (c.copies)
        {
            auto* d = b->acquire (7, 2);
            EXPECT_EQ (d->half[0].loop_length, 9000);
            EXPECT_EQ (d->half[0].line_a[8191], 0.25f);
            EXPECT_EQ (d->half[0].output, 0.5f);
        }
    }
}

TEST (BowedVoiceBank, RateRulesAndResetKeys)
{
    auto b = make_bank();
    b->acquire (0, 9);
    b->set_rate (4000.0); // outside 8000..384000: ignored
    EXPECT_EQ (b->sample_rate, 48000.0);
    EXPECT_EQ (states_with_key (*b, 0, 9), 1);
    b->set_rate (48000.0); // unchanged: keys stay
    EXPECT_EQ (states_with_key (*b, 0, 9), 1);
    b->set_rate (96000.0);
    EXPECT_EQ (states_with_key (*b, 0, 9), 0);
    b->acquire (0, 9);
    b->reset_keys();
    EXPECT_EQ (states_with_key (*b, 0, 9), 0);
    EXPECT_EQ (b->frame, 1);
    EXPECT_FALSE (b->enabled);
}

TEST (BowedVoiceBank, TheStringRingsAtItsPeriodAndRefusesOthers)
{
    auto b = make_bank();
    const int n = 64;
    std::vector<float> out;
    std::vector<float> buf ((size_t) n);
    for (int block = 0; block < 750; ++block) // 1 s of bowing at 220 Hz
    {
        std::fill (buf.begin(), buf.end(), 0.5f);
        b->next_frame();
        b->process (0, 3, false, buf.data(), n, 0.0, 220.0 / 48000.0);
        out.insert (out.end(), buf.begin(), buf.end());
    }
    double energy = 0.0;
    for (size_t i = out.size() / 2; i < out.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out[i]));
        energy += (double) out[i] * out[i];
    }
    EXPECT_GT (energy / (double) (out.size() / 2), 1e-4);

    // A period outside 16..9636.47 samples leaves the buffer and clears the string.
    for (double inc : { 1.0 / 15.0, 1.0 / 9700.0, 0.0 })
    {
        std::fill (buf.begin(), buf.end(), 0.3f);
        b->process (0, 3, false, buf.data(), n, 0.0, inc);
        EXPECT_EQ (buf[10], 0.3f);
        EXPECT_FALSE (b->acquire (0, 3)->half[0].started);
    }
    b->enabled = false;
    std::fill (buf.begin(), buf.end(), 0.3f);
    b->process (0, 3, false, buf.data(), n, 0.0, 0.01);
    EXPECT_EQ (buf[10], 0.3f);
}

namespace
{
// Bows key 3 of voice slot 0 for `blocks` frames at `period` samples, both sides, appending side
// 0's output.
void bow (Bank& b, double period, int blocks, std::vector<float>* out)
{
    std::vector<float> buf (64), other (64);
    for (int k = 0; k < blocks; ++k)
    {
        std::fill (buf.begin(), buf.end(), 0.4f);
        std::fill (other.begin(), other.end(), 0.4f);
        b.next_frame();
        b.process (0, 3, false, buf.data(), 64, 0.0, 1.0 / period);
        b.process (0, 3, true, other.data(), 64, 0.0, 1.0 / period);
        if (out != nullptr)
            out->insert (out->end(), buf.begin(), buf.end());
    }
}
}

// A string started again, or grown, on lines an earlier string rang over sounds as it does on
// lines that never sounded: whatever the earlier one left where the new one rings is cleared.
TEST (BowedVoiceBank, AStringStartsOnClearLinesWhateverRangThereBefore)
{
    struct Case { double before, start, grown; };
    for (const auto& c : { Case { 8000.0, 300.0, 6000.0 }, Case { 300.0, 8000.0, 9000.0 }, Case { 2000.0, 2000.0, 4000.0 },
                           Case { 9000.0, 40.0, 120.0 } })
    {
        auto used = make_bank();
        bow (*used, c.before, 40, nullptr);
        used->next_frame(); // two frames unused: the next acquire starts the string again
        used->next_frame();
        auto fresh = make_bank();
        std::vector<float> a, b;
        for (auto* bank : { used.get(), fresh.get() })
        {
            auto* out = bank == used.get() ? &a : &b;
            bow (*bank, c.start, 30, out);
            bow (*bank, c.grown, 30, out);
        }
        ASSERT_EQ (a.size(), b.size());
        EXPECT_EQ (std::memcmp (a.data(), b.data(), sizeof (float) * a.size()), 0) << c.before << " " << c.start << " " << c.grown;
        EXPECT_GT (std::abs (a.back()) + std::abs (a[a.size() / 2]), 0.0f);
    }
}

#if defined(__linux__)
// A string's first block on lines that never sounded leaves them on uncommitted zero pages but
// where it starts and rings (nothing clears what is already zero), so a new voice layout's
// strings do not fault in whole lines on the audio thread.
TEST (BowedVoiceBank, AFirstStringOnLinesThatNeverSoundedLeavesTheirPagesAlone)
{
    auto b = make_bank();
    std::vector<float> buf (64, 0.4f);
    b->next_frame();
    b->process (0, 3, false, buf.data(), 64, 0.0, 1.0 / 9000.0); // nut line about 7650 samples
    const auto& h = b->acquire (0, 3)->half[0];
    const int committed = sorbel_test::resident_pages (h.line_a, sizeof (h.line_a) + sizeof (h.line_b));
    ASSERT_GE (committed, 0);
    // Each line's first samples, cleared where the string starts, and the page read a period
    // back; cleared whole, the lines would be every one of their 17 pages.
    EXPECT_LE (committed, 6);
}
#endif
