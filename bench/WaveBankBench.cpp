// Warp wave bank: the audio side's cost per 64-sample block at 48 kHz (steady and during a swap),
// its table read against a plain linear read and the mip-mapped resampler, the curve builder's FFT
// against JUCE's, bank build times, the latency from a key change to the first audible bank, and
// the resident memory while a 64-shape bank is built and swapped in.
#include "dsp/foundation/rsplold/InterpPack.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "modules/wavebank/CurveMath.h"
#include "modules/wavebank/WarpBankImpl.h"
#include "SideBySide.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>
#include <unistd.h>

namespace
{
using Bank = SORBEL_WarpOscBank;
using Impl = SORBEL_WarpOscBank::Impl;
using Segment = SORBEL_WarpSegment;
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;
constexpr double kBudget = kBlock / kRate; // seconds of audio per block

float straight_or_power (void*, float x, const Segment& s)
{
    if (s.x1 == s.x2)
        return s.y2;
    const float t = std::clamp ((x - s.x1) / (s.x2 - s.x1), 0.0f, 1.0f);
    const float j = std::abs (s.c1 - s.c2) < 1e-4f ? t : std::pow (t, std::exp2 (2.0f * (s.c1 - s.c2)));
    return s.y1 + (s.y2 - s.y1) * j;
}
void no_release (void*) {}
int sampler_token = 0;
const Bank::Sampler kSampler { &sampler_token, straight_or_power, no_release };

// Shape k of a node: 16 straight pieces of a wave whose brightness grows with k; every k gives
// another shape (its depth falls slowly with k).
std::vector<Segment> shape_segments (int k)
{
    std::vector<Segment> segs;
    for (int i = 0; i < 16; ++i)
    {
        auto y = [k] (float x) {
            return 0.5f + 0.4f * std::sin (2.0f * std::numbers::pi_v<float> * x * float (1 + k % 5)) / float (1 + k % 3)
                              * (1.0f - float (k) / 256.0f);
        };
        const float x1 = float (i) / 16.0f, x2 = float (i + 1) / 16.0f;
        segs.push_back ({ x1, y (x1), 0.5f, 0.5f, x2, y (x2) });
    }
    return segs;
}

// Fills a snapshot with `count` shapes; with operations, shapes 1..9 carry spectral and function
// operations and shape 0 the close flag, so the first ten shapes take the curve path. Shape k is
// drawn as shape_segments (k + offset), and shape `edited` (when >= 0) as another one.
// `shape` draws shape k (shape_segments unless another is given).
void fill (SORBEL_WarpSnapshot& snap, int count, bool operations, int offset = 0, int edited = -1,
           std::vector<Segment> (*shape) (int) = shape_segments)
{
    if (snap.segment_pool.size() < 262144)
        snap.segment_pool.resize (262144);
    snap.shape_count = count;
    snap.segments_used = 0;
    auto put = [&snap, offset, edited, shape] (int k, SORBEL_WarpShape& out, int op, int flags) {
        const auto segs = shape (k == edited ? k + 1000 : k + offset);
        out = { snap.segments_used, int (segs.size()), 0.0f, 1.0f, op, flags };
        for (const auto& s : segs)
            snap.segment_pool[size_t (snap.segments_used++)] = s;
    };
    const int ops[] = { 0, 44, 12, 270, 208, 66, 19, 125, 230, 36 };
    for (int k = 0; k < count; ++k)
        put (k, snap.warp_shapes[k], operations && k < 10 ? ops[k] : 0, operations && k == 0 ? 0x4000 : 0);
    for (int k = 0; k + 1 < count; ++k)
    {
        put (k, snap.warp_morph_a[k], 0, 0);
        put (k + 1, snap.warp_morph_b[k], 0, 0);
    }
}

struct NodeSource
{
    int count = 8;
    bool operations = false;
    int offset = 0;
    int edited = -1;
};

bool copy_source (void const* source, SORBEL_WarpSnapshot& snap)
{
    const auto& s = *static_cast<const NodeSource*> (source);
    fill (snap, s.count, s.operations, s.offset, s.edited);
    return true;
}

std::unique_ptr<Impl::Bank> build (int count, bool operations, std::vector<Segment> (*shape) (int) = shape_segments)
{
    static const Impl::ReaderKit kit;
    SORBEL_WarpSnapshot snap;
    fill (snap, count, operations, 0, -1, shape);
    return Impl::build_bank (snap, { &kSampler, nullptr, kit.mip_impulse });
}

// One 64-shape bank shared by the audio-side benchmarks (built once, a few seconds).
Impl::Bank* shared_bank (int which)
{
    static std::unique_ptr<Impl::Bank> banks[2] = { build (64, false), build (64, true) };
    return banks[which].get();
}

double resident_mb()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double (resident) * double (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The block protocol and one voice reading the bank per sample, as the oscillator does.
void run_audio_side (benchmark::State& state, bool swapping)
{
    Bank bank (kSampler, nullptr);
    Impl& m = bank.impl_for_tests();
    m.current = shared_bank (0);
    m.previous = swapping ? shared_bank (1) : nullptr;
    m.fade_length = swapping ? 1 << 30 : 480; // a swap that never ends
    m.fade_position = swapping ? 0 : 480;
    // The node's key is the one already requested: the steady case of the block protocol (and
    // the shared banks are never replaced, hence never freed by this bank).
    m.requested_key = { 1, 1 };
    m.requested_any = true;
    NodeSource node;
    Bank::ReadContext ctx;
    ctx.mip_level = 3;
    ctx.next_level = 4;
    ctx.fraction = 0.25f;
    float out[kBlock];
    double phase = 0.0;
    const double inc = 220.0 / kRate;
    float position = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        bank.begin_block (Bank::kMorphLinear, kBlock, true);
        bank.request_build ({ 1, 1 }, copy_source, &node);
        if (swapping)
            m.fade_position = 0;
        bank.adopt_published (kRate);
        position = position > 1.0f ? 0.0f : position + 0.001f;
        bank.fill_block_locations (position, nullptr, 0, 0.0f);
        for (int i = 0; i < kBlock; ++i)
        {
            out[i] = bank.read_table (ctx, i, phase, 0.0f);
            phase += inc;
            phase -= std::floor (phase);
        }
        bank.end_block();
        benchmark::DoNotOptimize (out);
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    state.counters["realtime_fraction"] = seconds / double (state.iterations()) / kBudget;
    // The banks are shared; the bank object must not free them.
    m.current = nullptr;
    m.previous = nullptr;
}

}

void BM_WaveBank_BlockSteady (benchmark::State& state) { run_audio_side (state, false); }
BENCHMARK (BM_WaveBank_BlockSteady);

void BM_WaveBank_BlockDuringSwap (benchmark::State& state) { run_audio_side (state, true); }
BENCHMARK (BM_WaveBank_BlockDuringSwap);

// 64 samples of one wave at level 0: the bank's 12-tap read against a linear read of the same
// table (ratio) ...
void BM_WaveBank_ReadBank_vs_LinearRead (benchmark::State& state)
{
    Bank bank (kSampler, nullptr);
    Impl& m = bank.impl_for_tests();
    const Impl::Bank& b = *shared_bank (0);
    const Impl::Location loc { 100, 100, 0.0f };
    const Bank::ReadContext ctx;
    const float* table = b.waves[100].plain.level (0);
    float y[kBlock], ly[kBlock];
    double ph = 0.0, lph = 0.0;
    const double inc = 3.3 * 220.0 / kRate;
    side_by_side (
        state,
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                y[i] = m.read_bank (b, loc, ctx, ph);
                ph += inc;
                ph -= std::floor (ph);
            }
            benchmark::DoNotOptimize (y);
        },
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                const double pos = lph * 2048.0;
                const int k = int (pos);
                const float f = float (pos - k);
                ly[i] = table[k & 2047] + (table[(k + 1) & 2047] - table[k & 2047]) * f;
                lph += inc;
                lph -= std::floor (lph);
            }
            benchmark::DoNotOptimize (ly);
        });
}
BENCHMARK (BM_WaveBank_ReadBank_vs_LinearRead);

// ... and against the mip-mapped resampler reading the same table (ratio).
void BM_WaveBank_ReadBank_vs_MipResampler (benchmark::State& state)
{
    Bank bank (kSampler, nullptr);
    Impl& m = bank.impl_for_tests();
    const Impl::Bank& b = *shared_bank (0);
    const Impl::Location loc { 100, 100, 0.0f };
    const Bank::ReadContext ctx;
    auto pack = std::make_unique<rsplold::InterpPack>();
    // The same wave as the resampler's own mip-mapped table.
    static const Impl::ReaderKit kit;
    rsplold::MipMapFlt mip;
    mip._loop_flag = true;
    mip.init_sample (2048, 80, 80, 12, kit.mip_impulse, 81);
    mip.fill_sample (b.waves[100].curve.data(), 2048);
    rsplold::ResamplerFlt rs;
    rs.set_sample (mip);
    rs.set_interp (*pack);
    rs.clear_buffers();
    rs.set_pitch (int64_t (std::log2 (3.3 * 220.0 / kRate * 2048.0) * 65536.0));
    float y[kBlock], ry[kBlock];
    double ph = 0.0;
    const double inc = 3.3 * 220.0 / kRate;
    side_by_side (
        state,
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                y[i] = m.read_bank (b, loc, ctx, ph);
                ph += inc;
                ph -= std::floor (ph);
            }
            benchmark::DoNotOptimize (y);
        },
        [&] {
            rs.interpolate_block (ry, kBlock);
            benchmark::DoNotOptimize (ry);
        });
}
BENCHMARK (BM_WaveBank_ReadBank_vs_MipResampler);

void BM_WaveBank_MathFft_vs_JuceFft (benchmark::State& state)
{
    const int order = int (state.range (0));
    const int n = 1 << order;
    std::vector<std::complex<double>> ours (static_cast<size_t> (n));
    std::vector<std::complex<float>> in (static_cast<size_t> (n)), theirs (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        ours[size_t (i)] = { std::sin (0.01 * i), 0.0 };
        in[size_t (i)] = { float (std::sin (0.01 * i)), 0.0f };
    }
    juce::dsp::FFT juce_fft (order);
    side_by_side (
        state,
        [&] {
            sorbel::warpmath::math_fft (ours, false);
            benchmark::DoNotOptimize (ours.data());
        },
        [&] {
            juce_fft.perform (in.data(), theirs.data(), false);
            benchmark::DoNotOptimize (theirs.data());
        });
}
BENCHMARK (BM_WaveBank_MathFft_vs_JuceFft)->Arg (11)->Arg (13);

// Building a bank of 1, 8 or 64 shapes, without and with curve operations.
void BM_WaveBank_Build (benchmark::State& state)
{
    static const Impl::ReaderKit kit;
    const int count = int (state.range (0));
    SORBEL_WarpSnapshot snap;
    fill (snap, count, state.range (1) != 0);
    for (auto _ : state)
    {
        auto bank = Impl::build_bank (snap, { &kSampler, nullptr, kit.mip_impulse });
        benchmark::DoNotOptimize (bank.get());
    }
    state.counters["waves"] = double (64 * count - 63);
}
BENCHMARK (BM_WaveBank_Build)->Args ({ 1, 0 })->Args ({ 1, 1 })->Args ({ 8, 0 })->Args ({ 8, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WaveBank_Build)->Args ({ 64, 0 })->Args ({ 64, 1 })->Iterations (1)->Unit (benchmark::kMillisecond);

// From a node's key change to the first block that plays the new bank, blocks running in real
// time on this thread, at 8 shapes.
void BM_WaveBank_KeyChangeLatency8 (benchmark::State& state)
{
    Bank bank (kSampler, nullptr);
    NodeSource node;
    uint64_t revision = 0;
    auto block = [&] (uint64_t rev) {
        bank.begin_block (Bank::kMorphLinear, kBlock, true);
        bank.request_build ({ 5, rev }, copy_source, &node);
        bank.adopt_published (kRate);
        bank.fill_block_locations (0.5f, nullptr, 0, 0.0f);
        bank.end_block();
    };
    for (auto _ : state)
    {
        ++revision;
        const auto t0 = std::chrono::steady_clock::now();
        auto next_block = t0;
        while (bank.current_key().revision != revision)
        {
            block (revision);
            next_block += std::chrono::microseconds (1333);
            std::this_thread::sleep_until (next_block);
        }
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        // Let the swap finish before the next change.
        for (int b = 0; b < 10; ++b)
            block (revision);
    }
}
BENCHMARK (BM_WaveBank_KeyChangeLatency8)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);

// Resident memory above the starting point while a 64-shape bank is built and swapped in, then
// a second one replaces it (two builds, two swaps, the first bank retired and freed). The second
// bank holds the same shapes under a new key (0), one shape edited (1), or 64 other shapes (2).
// Run on its own (--benchmark_filter) for a clean starting point.
void BM_WaveBank_PeakResident64 (benchmark::State& state)
{
    const int change = int (state.range (0));
    for (auto _ : state)
    {
        const double start = resident_mb();
        double peak = start;
        {
            Bank bank (kSampler, nullptr);
            NodeSource node { 64, false };
            for (uint64_t revision = 1; revision <= 2; ++revision)
            {
                if (revision == 2)
                {
                    node.edited = change == 1 ? 17 : -1;
                    node.offset = change == 2 ? 64 : 0;
                }
                for (int blocks = 0; blocks < 20 || bank.current_key().revision != revision || bank.has_previous(); ++blocks)
                {
                    bank.begin_block (Bank::kMorphLinear, kBlock, true);
                    bank.request_build ({ 6, revision }, copy_source, &node);
                    bank.adopt_published (kRate);
                    bank.fill_block_locations (0.5f, nullptr, 0, 0.0f);
                    bank.end_block();
                    if (blocks % 8 == 0)
                        peak = std::max (peak, resident_mb());
                    std::this_thread::sleep_for (std::chrono::microseconds (1333));
                }
            }
        }
        state.counters["peak_above_start_MB"] = peak - start;
        state.counters["after_MB"] = resident_mb() - start;
    }
}
BENCHMARK (BM_WaveBank_PeakResident64)->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->Unit (benchmark::kSecond);

// The curve modulators' read (modes 2-5): 56 voices, each a run of 64 phases stepped through
// the cycle at its own rate, read at two levels of one wave (the second of half the first's
// length) as the chord reads them; time per read, the stepping of the phases included. `flags`
// picks the table (2: the plain detrended one mode 1 reads); `reads` the run's length (128: the
// runs at twice the render core's rate, two reads to a sample).
static void phase_runs (benchmark::State& state, int flags, int reads = kBlock)
{
    Bank bank (kSampler, nullptr);
    Impl& m = bank.impl_for_tests();
    m.current = shared_bank (0);
    m.fade_length = 480;
    m.fade_position = 480;
    constexpr int kVoices = 56;
    std::vector<double> phase (kVoices), step (kVoices);
    std::vector<Bank::ReadContext> ctx (kVoices);
    for (int v = 0; v < kVoices; ++v)
    {
        step[(size_t) v] = 0.004 + 0.0002 * v;
        phase[(size_t) v] = 0.013 * v;
        ctx[(size_t) v].mip_level = v < 21 ? 5 : 4;
        ctx[(size_t) v].next_level = ctx[(size_t) v].mip_level + 1;
        ctx[(size_t) v].fraction = 0.2f + 0.01f * (float) v;
        ctx[(size_t) v].flags = flags;
    }
    double phases[2 * kBlock];
    float out[2 * kBlock];
    float sink = 0.0f;
    bank.begin_block (Bank::kMorphLinear, kBlock, true);
    bank.fill_block_locations (0.0f, nullptr, 0, 0.0f);
    for (auto _ : state)
    {
        for (int v = 0; v < kVoices; ++v)
        {
            double p = phase[(size_t) v];
            for (int k = 0; k < reads; ++k)
            {
                phases[k] = p;
                p += step[(size_t) v];
                if (p >= 1.0)
                    p -= 1.0;
            }
            phase[(size_t) v] = p;
            bank.read_tables_at_phases (ctx[(size_t) v], phases, 0, reads, 0, reads / kBlock, out);
            sink += out[7];
        }
        benchmark::DoNotOptimize (sink);
    }
    bank.end_block();
    state.counters["per_read"] = benchmark::Counter (double (state.iterations()) * kVoices * reads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    m.current = nullptr;
}

void BM_WaveBank_CurvePhaseRuns (benchmark::State& state) { phase_runs (state, 0); }
BENCHMARK (BM_WaveBank_CurvePhaseRuns);

// The same runs through the plain detrended table: mode 1's phase reads.
void BM_WaveBank_DetrendedPhaseRuns (benchmark::State& state) { phase_runs (state, 2); }
BENCHMARK (BM_WaveBank_DetrendedPhaseRuns);

// Mode 1's runs as it reads them: 128 phases a run, at twice the render core's rate.
void BM_WaveBank_DetrendedPhaseRunsDoubled (benchmark::State& state) { phase_runs (state, 2, 2 * kBlock); }
BENCHMARK (BM_WaveBank_DetrendedPhaseRunsDoubled);

// The phase maps' read (modes 6 and 10-13): 56 voices, each a run of 64 positions stepped
// through the cycle at its own rate, read as one wave's phase map at one location (every second
// voice mirrored), through a sampler that reads a segment's run at once as the owner's does;
// time per read, the stepping of the positions included.
static void straight_run (void* user, const Segment& s, const float* x, int count, float* out)
{
    for (int k = 0; k < count; ++k)
        out[k] = straight_or_power (user, x[k], s);
}
static const Bank::Sampler kRunSampler { &sampler_token, straight_or_power, no_release, straight_run };

// Shape k: one straight segment across the cycle, its ends moving with k (a run's reads then
// share their segment, as the chord's phase maps do).
static std::vector<Segment> one_segment (int k)
{
    const float lift = 0.01f * (float) k;
    return { { 0.0f, lift, 0.5f, 0.5f, 1.0f, 1.0f - lift } };
}

void BM_WaveBank_PhaseMapRuns (benchmark::State& state)
{
    static const std::unique_ptr<Impl::Bank> one_segment_bank = build (8, false, one_segment);
    Bank bank (kRunSampler, nullptr);
    Impl& m = bank.impl_for_tests();
    m.current = one_segment_bank.get();
    m.fade_length = 480;
    m.fade_position = 480;
    constexpr int kVoices = 56;
    std::vector<float> position (kVoices), step (kVoices);
    for (int v = 0; v < kVoices; ++v)
    {
        step[(size_t) v] = 0.004f + 0.0002f * (float) v;
        position[(size_t) v] = 0.013f * (float) v;
    }
    const Bank::ReadContext ctx;
    float positions[kBlock], out[kBlock];
    float sink = 0.0f;
    bank.begin_block (Bank::kMorphLinear, kBlock, true);
    bank.fill_block_locations (0.0f, nullptr, 0, 0.0f);
    for (auto _ : state)
    {
        for (int v = 0; v < kVoices; ++v)
        {
            float p = position[(size_t) v];
            for (int k = 0; k < kBlock; ++k)
            {
                positions[k] = p;
                p += step[(size_t) v];
                if (p >= 1.0f)
                    p -= 1.0f;
            }
            position[(size_t) v] = p;
            bank.read_curves (ctx, positions, kBlock, 0, 1, nullptr, 0.5f, Bank::CurveKind::PhaseMap, (v & 1) != 0, 1.0f, out);
            sink += out[7];
        }
        benchmark::DoNotOptimize (sink);
    }
    bank.end_block();
    state.counters["per_read"] = benchmark::Counter (double (state.iterations()) * kVoices * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    m.current = nullptr;
}
BENCHMARK (BM_WaveBank_PhaseMapRuns);
