// Filters, oversamplers, delay lines and the table resampler, each timed side by side with a
// JUCE (or plain) counterpart doing the same job; the "ratio" counter is ours / theirs.
#include "dsp/foundation/dly/DelayLine.h"
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/Biquad4Simd.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/rspl/InterpolatorHermite43.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Samples per call in the side-by-side benchmarks; the biquad pair at the end takes its length
// from its argument instead.
constexpr int block_len = 512;

// Sums a slow and a fast sine, so the peak stays within 0.75. The result depends on the length
// alone, so both sides of a comparison get identical input in every run.
std::vector<float> test_signal (int len)
{
    std::vector<float> v (static_cast<size_t> (len));
    for (int i = 0; i < len; ++i)
        v[static_cast<size_t> (i)] = float (std::sin (i * 0.031) * 0.5 + std::sin (i * 0.77) * 0.25);
    return v;
}

// Runs both jobs alternately and reports each one's time per block and their ratio.
template <typename A, typename B>
void side_by_side (benchmark::State& state, A&& ours, B&& theirs)
{
    using clk = std::chrono::steady_clock;
    double t_ours = 0, t_theirs = 0;
    for (auto _ : state)
    {
        // The middle reading ends our span and starts theirs, so nothing falls between the two.
        // Anything a job does inside its lambda, copies included, counts as its time, while the
        // library's own time per iteration covers both jobs together.
        const auto t0 = clk::now ();
        ours ();
        const auto t1 = clk::now ();
        theirs ();
        const auto t2 = clk::now ();
        t_ours   += std::chrono::duration<double, std::nano> (t1 - t0).count ();
        t_theirs += std::chrono::duration<double, std::nano> (t2 - t1).count ();
    }
    const double n = double (state.iterations ());
    state.counters["ours_ns"]   = t_ours / n;
    state.counters["theirs_ns"] = t_theirs / n;
    // Both totals cover the same iterations, so the count cancels out; a value below 1 means ours
    // took less time.
    state.counters["ratio"]     = t_ours / t_theirs;
}

void BM_Biquad_vs_JuceIIR (benchmark::State& state)
{
    auto x = test_signal (block_len);
    std::vector<float> y (x.size ());
    ziv::dsp::iir::Biquad bq;
    // JUCE takes the gain as a linear factor, so 2.0 is about +6 dB at 1 kHz. It divides the
    // coefficients by a0 and stores five of them, in the order b0, b1, b2, a1, a2.
    auto coefs = juce::dsp::IIR::Coefficients<float>::makePeakFilter (44100.0, 1000.0f, 1.2f, 2.0f);
    const float b[3] = { coefs->coefficients[0], coefs->coefficients[1], coefs->coefficients[2] };
    // The a0 that JUCE leaves out goes back in as 1, so both filters run the same equation.
    const float a[3] = { 1.0f, coefs->coefficients[3], coefs->coefficients[4] };
    bq.set_z_eq (b, a);
    juce::dsp::IIR::Filter<float> jf (coefs);
    jf.prepare ({ 44100.0, juce::uint32 (block_len), 1 });
    std::vector<float> jbuf (x.size ());
    side_by_side (state,
        [&] { bq.process_block (y.data (), x.data (), block_len); benchmark::DoNotOptimize (y.data ()); },
        [&] {
            // JUCE filters in place, so each block starts from a fresh copy; otherwise the peak
            // would be applied again to its own output at every iteration.
            std::copy (x.begin (), x.end (), jbuf.begin ());
            float* ch[1] = { jbuf.data () };
            juce::dsp::AudioBlock<float> blk (ch, 1, size_t (block_len));
            jf.process (juce::dsp::ProcessContextReplacing<float> (blk));
            benchmark::DoNotOptimize (jbuf.data ());
        });
}
BENCHMARK (BM_Biquad_vs_JuceIIR);

void BM_Oversampler4x_vs_JuceOversampling (benchmark::State& state)
{
    auto x = test_signal (block_len);
    std::vector<float> x4 (x.size () * 4), y (x.size ());
    double c42[3], c21[8];
    // The array sizes, the counts given here and the template arguments <3, 8> below must agree.
    // The three-coefficient set has a wide transition band, and the eight-coefficient set a narrow
    // one.
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (c42, 3, 0.225513);
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (c21, 8, 0.0159287);
    auto up = std::make_unique<ziv::dsp::iir::Upsampler4xSimd<3, 8>> ();
    auto dn = std::make_unique<ziv::dsp::iir::Downsampler4xSimd<3, 8>> ();
    up->set_coefs (c42, c21);
    dn->set_coefs (c42, c21);
    // The second argument is a power of two: 2 stages give 2^2 = 4x, matching our pair.
    juce::dsp::Oversampling<float> os (1, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    // Allocates the stage buffers for the largest block, so no processing call may pass more than
    // block_len samples.
    os.initProcessing (size_t (block_len));
    std::vector<float> jbuf (x.size ());
    side_by_side (state,
        [&] {
            up->process_block (x4.data (), x.data (), block_len);
            dn->process_block (y.data (), x4.data (), block_len);
            benchmark::DoNotOptimize (y.data ());
        },
        [&] {
            std::copy (x.begin (), x.end (), jbuf.begin ());
            float* ch[1] = { jbuf.data () };
            juce::dsp::AudioBlock<float> blk (ch, 1, size_t (block_len));
            // The returned block is a view of the oversampler's own buffer. The down call reads
            // that same buffer, so it must follow the up call.
            auto hi = os.processSamplesUp (blk);
            benchmark::DoNotOptimize (hi.getChannelPointer (0));
            os.processSamplesDown (blk);
            benchmark::DoNotOptimize (jbuf.data ());
        });
}
BENCHMARK (BM_Oversampler4x_vs_JuceOversampling);

void BM_DelayLine_vs_JuceDelayLineLagrange (benchmark::State& state)
{
    const double fs = 44100;
    auto x = test_signal (block_len);
    std::vector<float> y (x.size ());
    ziv::dsp::rspl::InterpolatorHermite43 interp;
    ziv::dsp::dly::DelayLine line;
    line.set_sample_freq (fs, 0);
    line.set_max_delay_time (1.0);
    line.set_interpolator (interp);
    // At 44100 Hz these are about 11030.4 and 11055.9 samples, so each glide covers some 25
    // samples within one block. Both fit the one-second maximum of either line.
    const double dly_a = 0.2501234, dly_b = 0.2507;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> jl (static_cast<int> (fs));
    jl.prepare ({ fs, juce::uint32 (block_len), 1 });
    std::vector<float> jy (x.size ());
    bool flip = false;
    side_by_side (state,
        [&] {
            // One block in, one block out with the delay gliding over the block.
            line.push_block (x.data (), block_len);
            // The first block glides from dly_b to dly_a and the next one back, so each block
            // starts at the delay where the last one ended and the glide has no jump.
            line.read_block (y.data (), block_len, flip ? dly_a : dly_b, flip ? dly_b : dly_a, 0);
            benchmark::DoNotOptimize (y.data ());
        },
        [&] {
            const float d0 = float ((flip ? dly_a : dly_b) * fs);
            const float d1 = float ((flip ? dly_b : dly_a) * fs);
            for (int i = 0; i < block_len; ++i)
            {
                jl.pushSample (0, x[static_cast<size_t> (i)]);
                // The same ramp worked out per sample: in the first block i = 256 gives about
                // 11043.2, halfway. The end value is left to the next block's first sample.
                jy[static_cast<size_t> (i)] = jl.popSample (0, d0 + (d1 - d0) * float (i) / block_len);
            }
            benchmark::DoNotOptimize (jy.data ());
            // Turned only here, in the second job, so that both jobs glide the same way within an
            // iteration.
            flip = ! flip;
        });
}
BENCHMARK (BM_DelayLine_vs_JuceDelayLineLagrange);

void BM_MipMapResampler_vs_LinearTableRead (benchmark::State& state)
{
    std::vector<float> wave (2048);
    // One cycle of a fundamental plus its seventh harmonic; both fit the 2048 samples a whole
    // number of times, so the loop point has no step.
    for (int i = 0; i < 2048; ++i)
        wave[static_cast<size_t> (i)] = float (std::sin (2 * 3.14159265358979 * i / 2048) + 0.3 * std::sin (2 * 3.14159265358979 * 7 * i / 2048));
    rsplold::MipMapFlt table;
    table._loop_flag = true;
    table.init_sample (2048, 80, 80, 12, rsplold::ResamplerFlt::_fir_mip_map_coef_arr, 81);
    table.fill_sample (wave.data (), 2048);
    auto pack = std::make_unique<rsplold::InterpPack> ();
    rsplold::ResamplerFlt rs;
    rs.set_sample (table);
    rs.set_interp (*pack);
    rs.clear_buffers ();
    // Pitch is in octaves with 16 fractional bits: 3.3 octaves becomes 216268 after truncation.
    // The plain reader derives its step from this truncated value, about 9.85 samples, so both
    // read at the same rate.
    const int64_t pitch = int64_t (3.3 * 65536);
    rs.set_pitch (pitch);
    std::vector<float> y (block_len), ly (block_len);
    // Plain reader: the level-0 table, linear interpolation, wrap by mask.
    const double inc = std::exp2 (double (pitch) / 65536);
    double ph = 0;
    side_by_side (state,
        [&] { rs.interpolate_block (y.data (), block_len); benchmark::DoNotOptimize (y.data ()); },
        [&] {
            for (int i = 0; i < block_len; ++i)
            {
                const int   k = int (ph);
                const float f = float (ph - k);
                const float a = wave[static_cast<size_t> (k & 2047)];
                // The mask works because 2048 is a power of two: at k = 2047 the neighbour is
                // sample 0.
                const float b = wave[static_cast<size_t> ((k + 1) & 2047)];
                ly[static_cast<size_t> (i)] = a + (b - a) * f;
                ph += inc;
                // One subtraction is enough, as the step is far smaller than the table. The phase
                // lives outside the lambda and carries on from block to block.
                if (ph >= 2048)
                    ph -= 2048;
            }
            benchmark::DoNotOptimize (ly.data ());
        });
}
BENCHMARK (BM_MipMapResampler_vs_LinearTableRead);

} // namespace

namespace
{

// Two channels through eight biquad sections each (the speaker emulator's cascade: stable
// peaks) over one second at 48 kHz in blocks of range(0) samples, in place.
void BM_BiquadPairEightSections (benchmark::State& state)
{
    using ziv::dsp::iir::Biquad4Simd;
    const int len = int (state.range (0));
    // Indexed by channel, then by group of four sections; each unit holds four sections, one per
    // lane.
    Biquad4Simd u[2][2];
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 8; ++s)
        {
            // The peaks sit at 200 to 1600 Hz on the first channel and 30 Hz higher on the second,
            // so the two cascades differ.
            auto co = juce::dsp::IIR::Coefficients<float>::makePeakFilter (48000.0, 200.0f * float (s + 1) + 30.0f * float (c),
                                                                             0.9f, 1.5f);
            const float b[3] = { co->coefficients[0], co->coefficients[1], co->coefficients[2] };
            const float a[3] = { 1.0f, co->coefficients[3], co->coefficients[4] };
            // Section 5, for example, goes to unit 1, lane 1.
            u[c][s / 4].set_z_eq_one (s % 4, b, a);
        }
    const auto x = test_signal (48000);
    std::vector<float> l (x), r (x);
    for (auto _ : state)
    {
        // Both registered lengths divide 48000 exactly, giving 1600 blocks of 30 or 750 of 64. A
        // length that does not would leave the tail unprocessed.
        for (int pos = 0; pos + len <= 48000; pos += len)
            Biquad4Simd::process_pair_serial_immediate_8 (u[0][0], u[0][1], l.data () + pos, l.data () + pos, u[1][0], u[1][1],
                                                          r.data () + pos, r.data () + pos, len);
        benchmark::DoNotOptimize (l.data ());
        benchmark::DoNotOptimize (r.data ());
        benchmark::ClobberMemory ();
        // Restores the input, since the cascade overwrote it and its boosts would otherwise build
        // up from one iteration to the next. These copies are part of the measured time.
        std::copy (x.begin (), x.end (), l.begin ());
        std::copy (x.begin (), x.end (), r.begin ());
    }
}

} // namespace

// One iteration handles a second of stereo audio, so 10000 us would be 1% of real time.
BENCHMARK (BM_BiquadPairEightSections)->ArgsProduct ({ { 30, 64 } })->Unit (benchmark::kMicrosecond);
