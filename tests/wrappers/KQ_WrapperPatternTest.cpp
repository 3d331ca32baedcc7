// The wrapper pattern on the wrappers other modules share: the processor behind the dry/wet law
// and the enable crossfade, parameter events, the constant-zero mix, bad values, rates, buffers.
#include "wrappers/KQ_ColorMe.h"
#include "wrappers/KQ_DistApf.h"
#include "wrappers/KQ_FrequencyShifter.h"
#include "wrappers/KQ_PitchShift1.h"
#include "wrappers/KQ_SpectralFreeze.h"
#include "wrappers/KQ_Squeezer.h"
#include "wrappers/support/AllocationCounter.h"
#include "wrappers/support/WrapperHarness.h"

#include "dsp/processors/colorme/ColorMe.h"
#include "dsp/processors/distapf/DistApf.h"
#include "dsp/processors/freqsh/FrequencyShifter.h"
#include "dsp/processors/lpfs/Squeezer.h"
#include "dsp/processors/psh1/PitchShift1.h"
#include "dsp/processors/sfreeze/SFreeze.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace sorbel_test;

namespace
{
constexpr double kRate = 48000.0;

// One shared wrapper: how to build it, call it with an array of streams, and build its bare
// processor; the constant parameter values used, and the factor on the processor's output.
struct Case
{
    const char* name;
    std::vector<float> values;
    float wetScale;
    std::function<std::unique_ptr<KQ_Wrapper> (double)> make;
    std::function<void (KQ_Wrapper&, float*, float*, const KQ_Stream*, KQ_Stream, bool, long)> run;
    // Renders the bare processor over the whole signal, events in the first block.
    std::function<void (Signal&, Signal&, const std::vector<float>&)> bare;
};

template <class P>
void render_bare (Signal& l, Signal& r, const std::vector<float>& values)
{
    BareProcessor<P> bare (kRate);
    for (size_t k = 0; k < values.size(); ++k)
        bare.send ((int) k, values[k]);
    for (size_t pos = 0; pos < l.size(); pos += 64)
        bare.process (l.data() + pos, r.data() + pos, 64);
}

template <class W>
std::function<std::unique_ptr<KQ_Wrapper> (double)> maker()
{
    return [] (double rate) { return std::make_unique<W> (rate, 64); };
}

// The slot's call, the same for every plain wrapper.
void run_plain (KQ_Wrapper& w, float* l, float* r, const KQ_Stream* p, KQ_Stream m, bool e, long n)
{
    static_cast<KQ_PlainWrapper&> (w).filter (l, r, p, m, e, n);
}

std::vector<Case> shared_cases()
{
    return {
        { "ColorMe", { 0.3f, 0.6f, 0.5f, 0.4f, 1.0f, 0.5f, 0.1f, 0.0f, 0.6f, 0.5f, 0.3f, 1.0f, 0.8f, 0.0f }, 1.0f,
          maker<KQ_ColorMe>(),
          [] (KQ_Wrapper& w, float* l, float* r, const KQ_Stream* p, KQ_Stream m, bool e, long n) {
              static_cast<KQ_ColorMe&> (w).filter_ColorMe (l, r, p, m, e, n);
          },
          render_bare<ziv::pi::colorme::ColorMe> },
        { "DistApf", { 0.7f, 0.4f, 0.0f }, 1.0f, maker<KQ_DistApf>(), run_plain,
          render_bare<ziv::pi::distapf::DistApf> },
        { "FrequencyShifter", { 0.58f }, 1.0f, maker<KQ_FrequencyShifter>(), run_plain,
          render_bare<ziv::pi::freqsh::FrequencyShifter> },
        { "PitchShift1", { 0.75f, 0.4f }, 1.0f, maker<KQ_PitchShift1>(), run_plain,
          render_bare<ziv::pi::psh1::PitchShift1> },
        { "Squeezer", { 0.4f, 0.7f, 0.5f, 0.6f, 0.5f }, 1.0f, maker<KQ_Squeezer>(),
          [] (KQ_Wrapper& w, float* l, float* r, const KQ_Stream* p, KQ_Stream m, bool e, long n) {
              static_cast<KQ_Squeezer&> (w).filter_Squeezer (l, r, p, m, e, n);
          },
          render_bare<ziv::pi::lpfs::Squeezer> },
        { "SpectralFreeze",
          { 1.0f, 0.6f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.2f, 0.5f, 0.0f, 0.3f, 0.4f, 0.2f }, 2.0f,
          maker<KQ_SpectralFreeze>(),
          [] (KQ_Wrapper& w, float* l, float* r, const KQ_Stream* p, KQ_Stream m, bool e, long n) {
              static_cast<KQ_SpectralFreeze&> (w).filter_SpectralFreeze (l, r, p, p[13].first(), m, e, n);
          },
          render_bare<ziv::pi::sfreeze::SpectralFreeze> },
    };
}

// Runs a wrapper over whole signals in blocks of `block` with constant streams.
void render (const Case& c, const ConstantStreams& s, KQ_Wrapper& w, Signal& l, Signal& r, float mix,
             bool enable, long block = 64, size_t from = 0, size_t to = 0)
{
    const float m = mix;
    if (to == 0)
        to = l.size();
    for (size_t pos = from; pos < to; pos += (size_t) block)
        c.run (w, l.data() + pos, r.data() + pos, s.data(), { &m, 0 }, enable, (long) std::min<size_t> ((size_t) block, to - pos));
}
}

TEST (KQWrapperPattern, MixOneIsTheProcessorAndHalfMixAddsTheInput)
{
    constexpr size_t kLength = 64 * 40;
    for (const auto& c : shared_cases())
    {
        SCOPED_TRACE (c.name);
        Signal inL, inR;
        make_music (inL, inR, kLength);
        Signal bareL = inL, bareR = inR;
        c.bare (bareL, bareR, c.values);

        for (float mix : { 1.0f, 0.5f })
        {
            SCOPED_TRACE (mix);
            auto w = c.make (kRate);
            Signal l = inL, r = inR;
            render (c, ConstantStreams (c.values), *w, l, r, mix, true);
            // The fade-in starts at 0.005 on the wet side and is over after 200 samples.
            const float wet0 = c.wetScale * bareL[0];
            const float dry0 = mix == 1.0f ? 0.0f : inL[0];
            EXPECT_NEAR (l[0], 0.995f * inL[0] + 0.005f * (wet0 + dry0), 1e-6f);
            for (size_t i = 200; i < kLength; ++i)
            {
                const float wetL = c.wetScale * bareL[i];
                const float wetR = c.wetScale * bareR[i];
                if (mix == 1.0f)
                {
                    ASSERT_EQ (l[i], wetL) << i;
                    ASSERT_EQ (r[i], wetR) << i;
                }
                else
                {
                    ASSERT_NEAR (l[i], wetL + inL[i], 1e-6f) << i;
                    ASSERT_NEAR (r[i], wetR + inR[i], 1e-6f) << i;
                }
            }
        }
    }
}

TEST (KQWrapperPattern, ConstantZeroMixLeavesBuffersAndProcessorAlone)
{
    constexpr size_t kLength = 64 * 30;
    for (const auto& c : shared_cases())
    {
        SCOPED_TRACE (c.name);
        Signal inL, inR;
        make_music (inL, inR, kLength);

        // A runs 10 blocks, pauses 10 blocks at a constant mix of 0, then runs 10 more on the
        // input of B's second half; B runs the first and last 10 blocks only.
        auto a = c.make (kRate);
        auto b = c.make (kRate);
        Signal al = inL, ar = inR, bl = inL, br = inR;
        render (c, ConstantStreams (c.values), *a, al, ar, 1.0f, true, 64, 0, 640);
        render (c, ConstantStreams (c.values), *b, bl, br, 1.0f, true, 64, 0, 640);
        render (c, ConstantStreams (c.values), *a, al, ar, 0.0f, true, 64, 640, 1280);
        EXPECT_FALSE (a->get_processed());
        for (size_t i = 640; i < 1280; ++i)
        {
            ASSERT_EQ (al[i], inL[i]);
            ASSERT_EQ (ar[i], inR[i]);
        }
        Signal tailL (inL.begin() + 1280, inL.end()), tailR (inR.begin() + 1280, inR.end());
        Signal al2 = tailL, ar2 = tailR, bl2 = tailL, br2 = tailR;
        render (c, ConstantStreams (c.values), *a, al2, ar2, 1.0f, true);
        render (c, ConstantStreams (c.values), *b, bl2, br2, 1.0f, true);
        EXPECT_EQ (al2, bl2);
        EXPECT_EQ (ar2, br2);

        // A per-sample mix of zeros still runs the processor and gives the dry signal.
        auto w = c.make (kRate);
        w->set_enable_level (1.0f);
        std::vector<float> zeros (64, 0.0f);
        ConstantStreams s (c.values);
        Signal l (inL.begin(), inL.begin() + 64), r (inR.begin(), inR.begin() + 64);
        c.run (*w, l.data(), r.data(), s.data(), { zeros.data(), 1 }, true, 64);
        EXPECT_TRUE (w->get_processed());
        EXPECT_EQ (l, Signal (inL.begin(), inL.begin() + 64));
    }
}

TEST (KQWrapperPattern, EventsGoOutForChangedOrPerSampleValuesOnly)
{
    KQ_ColorMe w (kRate, 64);
    ConstantStreams s (std::vector<float> (KQ_ColorMe::kParamCount, 0.25f));
    auto& values = s.values; // the streams point here
    values[4] = 0.75f;
    std::vector<KQ_Stream> streams = s.streams;
    const float mix = 1.0f;
    Signal l (64, 0.1f), r (64, -0.1f);
    auto block = [&] { w.filter_ColorMe (l.data(), r.data(), streams.data(), { &mix, 0 }, true, 64); };
    auto sent = [&] {
        std::vector<std::pair<int, float>> e;
        for (int i = 0; i < w.get_event_count(); ++i)
            e.emplace_back (w.get_event (i).index, w.get_event (i).val);
        return e;
    };
    using Sent = std::vector<std::pair<int, float>>;

    block();
    ASSERT_EQ (w.get_event_count(), KQ_ColorMe::kParamCount);
    for (int k = 0; k < KQ_ColorMe::kParamCount; ++k)
    {
        EXPECT_EQ (w.get_event (k).index, k);
        EXPECT_EQ (w.get_event (k).timestamp, 0);
        EXPECT_EQ (w.get_event (k).val, values[(size_t) k]);
    }
    block();
    EXPECT_EQ (sent(), Sent {});

    // Parameter 3 per sample (its first value goes out every block), parameter 5 changed.
    std::vector<float> ramp (64);
    for (size_t i = 0; i < 64; ++i)
        ramp[i] = 0.5f + 0.005f * (float) i;
    streams[3] = { ramp.data(), 1 };
    values[5] = 0.9f;
    block();
    EXPECT_EQ (sent(), (Sent { { 3, 0.5f }, { 5, 0.9f } }));
    block();
    EXPECT_EQ (sent(), (Sent { { 3, 0.5f } }));

    // Bad values: NaN sends nothing and keeps the last value; out-of-range values are clamped,
    // so a value that clamps to the cached one sends nothing either; no stream, no event.
    streams[3] = s.streams[3];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    values[3] = 0.25f;
    block();
    values[0] = nan;
    values[1] = 1.5f;
    values[2] = -0.25f;
    block();
    EXPECT_EQ (sent(), (Sent { { 1, 1.0f }, { 2, 0.0f } }));
    EXPECT_EQ (w.get_cached_value (0), 0.25f);
    values[0] = 0.25f;
    values[1] = 7.0f;
    streams[6] = {};
    values[6] = 0.5f;
    block();
    EXPECT_EQ (sent(), Sent {});
    std::vector<float> nanRamp (64, nan);
    streams[7] = { nanRamp.data(), 1 };
    block();
    EXPECT_EQ (sent(), Sent {});
}

TEST (KQWrapperPattern, FirstValuesGoOutWhateverTheyAre)
{
    // Before its first event a parameter has no value: whatever a constant stream first holds is
    // sent (clamped), a value outside 0..1 too, the one the cache reports before any as well;
    // NaN alone sends nothing. A second value goes out only if it clamps to another value (the
    // zeros of either sign are one value; NaN never goes out).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Values
    {
        float first;
        bool sent;
        float cached; // after the first block
        float next;
        bool next_sent;
    };
    const Values cases[] = {
        { 0.25f, true, 0.25f, 0.25f, false }, { 0.0f, true, 0.0f, -0.0f, false }, { -0.0f, true, 0.0f, 0.0f, false },
        { 1.0f, true, 1.0f, 0.5f, true },     { -1.0f, true, 0.0f, 0.0f, false },  { -3.0f, true, 0.0f, -1.0f, false },
        { 2.0f, true, 1.0f, 1.0f, false },    { nan, false, -1.0f, nan, false },   { nan, false, -1.0f, 0.5f, true },
        { 0.5f, true, 0.5f, nan, false },
    };
    for (const Values& c : cases)
    {
        KQ_ColorMe w (kRate, 64);
        EXPECT_EQ (w.get_cached_value (0), -1.0f);
        ConstantStreams s (std::vector<float> (KQ_ColorMe::kParamCount, c.first));
        const float mix = 1.0f;
        Signal l (64, 0.1f), r (64, -0.1f);
        w.filter_ColorMe (l.data(), r.data(), s.streams.data(), { &mix, 0 }, true, 64);
        ASSERT_EQ (w.get_event_count(), c.sent ? KQ_ColorMe::kParamCount : 0) << c.first;
        for (int k = 0; k < w.get_event_count(); ++k)
        {
            EXPECT_EQ (w.get_event (k).index, k);
            EXPECT_EQ (w.get_event (k).val, c.cached) << c.first;
        }
        for (int k = 0; k < KQ_ColorMe::kParamCount; ++k)
            EXPECT_EQ (w.get_cached_value (k), c.cached) << c.first;
        std::fill (s.values.begin(), s.values.end(), c.next);
        w.filter_ColorMe (l.data(), r.data(), s.streams.data(), { &mix, 0 }, true, 64);
        EXPECT_EQ (w.get_event_count(), c.next_sent ? KQ_ColorMe::kParamCount : 0) << c.first << " then " << c.next;
    }
}

TEST (KQWrapperPattern, EnableFadesInOver200AndOutOver201Samples)
{
    KQ_FrequencyShifter w (kRate, 64);
    const float freq = 0.6f, mix = 1.0f;
    float l = 0.5f, r = -0.5f;
    auto step = [&] (bool enable) {
        w.filter_FrequencyShifter (&l, &r, &freq, 0, &mix, 0, enable, 1);
        return w.get_enable_level();
    };
    int in = 0;
    while (step (true) < 1.0f && in < 1000)
        ++in;
    EXPECT_EQ (in + 1, 200);
    int out = 0;
    while (step (false) > 0.0f && out < 1000)
        ++out;
    EXPECT_EQ (out + 1, 201);

    // Fully off: the buffers pass untouched and the processor does not run.
    Signal bl (64), br (64);
    make_music (bl, br, 64);
    const Signal l0 = bl, r0 = br;
    w.filter_FrequencyShifter (bl.data(), br.data(), &freq, 0, &mix, 0, false, 64);
    EXPECT_FALSE (w.get_processed());
    EXPECT_EQ (bl, l0);
    EXPECT_EQ (br, r0);

    // n = 0 only clears the processed flag.
    w.filter_FrequencyShifter (bl.data(), br.data(), &freq, 0, &mix, 0, true, 0);
    EXPECT_FALSE (w.get_processed());
    EXPECT_EQ (w.get_enable_level(), 0.0f);
}

TEST (KQWrapperPattern, UnusableRatesTuneFor44100)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double rate : { 0.0, -48000.0, 1000.0, 1999.0, nan, std::numeric_limits<double>::infinity() })
    {
        KQ_Squeezer w (rate, 64);
        EXPECT_EQ (w.get_sample_rate(), 44100.0) << rate;
        w.set_Samplerate (22050.0);
        EXPECT_EQ (w.get_sample_rate(), 22050.0);
        w.set_Samplerate (rate);
        EXPECT_EQ (w.get_sample_rate(), 44100.0) << rate;
    }
}

TEST (KQWrapperPattern, CallerBuffersNeedNoAlignment)
{
    for (const auto& c : shared_cases())
    {
        SCOPED_TRACE (c.name);
        Signal inL, inR;
        make_music (inL, inR, 640);
        // The same signal at an aligned and at a one-float-off address gives the same output.
        std::vector<float, fstb::AllocAlign<float, 16>> bufL (641), bufR (641);
        std::copy (inL.begin(), inL.end(), bufL.begin() + 1);
        std::copy (inR.begin(), inR.end(), bufR.begin() + 1);
        auto a = c.make (kRate);
        auto b = c.make (kRate);
        Signal al = inL, ar = inR;
        ConstantStreams s (c.values);
        const float mix = 0.7f;
        for (size_t pos = 0; pos < 640; pos += 64)
        {
            c.run (*a, al.data() + pos, ar.data() + pos, s.data(), { &mix, 0 }, true, 64);
            c.run (*b, bufL.data() + 1 + pos, bufR.data() + 1 + pos, s.data(), { &mix, 0 }, true, 64);
        }
        EXPECT_TRUE (std::equal (al.begin(), al.end(), bufL.begin() + 1));
        EXPECT_TRUE (std::equal (ar.begin(), ar.end(), bufR.begin() + 1));
    }
}

TEST (KQWrapperPattern, PitchShifterTakesItsBlockLengthFromTheConstructor)
{
    KQ_PitchShift1 w (kRate, 128);
    EXPECT_EQ (w.get_block_length(), 128);
    EXPECT_EQ (KQ_PitchShift1 (kRate, 64).get_block_length(), 64);
    KQ_ColorMe other (kRate, 128);
    EXPECT_EQ (other.get_block_length(), 64);

    Signal inL, inR;
    make_music (inL, inR, 128 * 10);
    Signal l = inL, r = inR;
    const float pitch = 0.75f, window = 0.4f, mix = 1.0f;
    w.set_enable_level (1.0f);
    for (size_t pos = 0; pos < l.size(); pos += 128)
        w.filter_PitchShift1 (l.data() + pos, r.data() + pos, &pitch, 0, &window, 0, &mix, 0, true, 128);
    EXPECT_TRUE (w.get_processed());

    BareProcessor<ziv::pi::psh1::PitchShift1> bare (kRate, 128);
    bare.send (0, pitch);
    bare.send (1, window);
    for (size_t pos = 0; pos < inL.size(); pos += 128)
        bare.process (inL.data() + pos, inR.data() + pos, 128);
    EXPECT_EQ (l, inL);
    EXPECT_EQ (r, inR);
}

TEST (KQWrapperPattern, NoAllocationWhileRunningOrFading)
{
    {
        AllocationCounter counter; // the counter does see this thread's allocations
        auto p = std::make_unique<std::vector<float>> (100);
        EXPECT_EQ (counter.count(), 2);
    }
    for (const auto& c : shared_cases())
    {
        SCOPED_TRACE (c.name);
        auto w = c.make (kRate);
        Signal l, r;
        make_music (l, r, 64 * 40);
        const ConstantStreams s (c.values);
        AllocationCounter counter;
        render (c, s, *w, l, r, 0.7f, true, 64, 0, 64 * 10);        // fade in, then steady
        render (c, s, *w, l, r, 0.7f, false, 64, 64 * 10, 64 * 20); // fade out, then off
        render (c, s, *w, l, r, 1.0f, true, 37, 64 * 20, 64 * 40);  // on again, odd block lengths
        EXPECT_EQ (counter.count(), 0);
    }
}

// The slot skips gathering a wrapper's streams where the wrapper says a block stays off, and
// only clears its processed flag. A wrapper skipped so sounds as one handed every block, and a
// block it skips is one that leaves the buffers, the enable crossfade and the processor alone;
// every other block runs or fades. Off from the start, on, off through the fade-out and past it,
// on again.
TEST (KQWrapperPattern, StaysOffExactlyWhereABlockLeavesTheWrapperAsItIs)
{
    const bool script[] = { false, false, true, true, true, false, false, false, false, false, false, true, true, false };
    for (const auto& c : shared_cases())
    {
        SCOPED_TRACE (c.name);
        Signal inL, inR;
        make_music (inL, inR, 64 * std::size (script));
        auto skipped = c.make (kRate);
        auto handed = c.make (kRate);
        ConstantStreams s (c.values);
        const float mix = 1.0f;
        int skips = 0;
        for (size_t b = 0; b < std::size (script); ++b)
        {
            SCOPED_TRACE (b);
            const bool enable = script[b];
            const Signal l0 (inL.begin() + (long) (64 * b), inL.begin() + (long) (64 * (b + 1)));
            const Signal r0 (inR.begin() + (long) (64 * b), inR.begin() + (long) (64 * (b + 1)));
            Signal l = l0, r = r0, hl = l0, hr = r0;
            const bool off = skipped->stays_off (enable);
            EXPECT_EQ (off, handed->stays_off (enable));
            const float before = handed->get_enable_level();
            if (off)
            {
                skipped->clear_processed();
                ++skips;
            }
            else
                c.run (*skipped, l.data(), r.data(), s.data(), { &mix, 0 }, enable, 64);
            c.run (*handed, hl.data(), hr.data(), s.data(), { &mix, 0 }, enable, 64);
            ASSERT_EQ (l, hl);
            ASSERT_EQ (r, hr);
            EXPECT_EQ (skipped->get_processed(), handed->get_processed());
            EXPECT_EQ (skipped->get_enable_level(), handed->get_enable_level());
            if (off)
                EXPECT_EQ (handed->get_enable_level(), 0.0f);
            else
                EXPECT_TRUE (before > 0.0f || handed->get_enable_level() > 0.0f);
        }
        // Two blocks before the first switch-on and the blocks after the fade-out ended.
        EXPECT_GE (skips, 4);
    }
}
