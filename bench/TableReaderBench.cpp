// The mip-mapped table reader that the unison voices read their waves through: 16 voices of one
// wave at spread pitches, one second at 48 kHz per iteration in 64-sample blocks, for each reading
// path (oversampled 12-tap voice, plain 24-tap voice, phase warp, 4x internal oversampling) and
// the 2-to-1 decimator alone; the plain oversampled voices of a chord rendered side by side, and
// the harmonic modes' block reads, through the 4-wide, the 256-bit and the fused path in turn.
// Counter: ns per output sample of one voice (per read for the harmonic reads).
#include "BlockTimer.h"
#include "dsp/foundation/fstb/CpuId.h"
#include "dsp/foundation/rsplold/Downsampler2Flt.h"
#include "dsp/foundation/rsplold/HarmBlock.h"
#include "dsp/foundation/rsplold/PlainGroup.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kVoices = 16;
constexpr int kBlock = 64;
constexpr int kBlocks = 750; // one second

struct Wave
{
    rsplold::MipMapFlt m;
    Wave()
    {
        std::vector<float> w (2048);
        for (int i = 0; i < 2048; ++i)
        {
            const double x = i / 2048.0;
            w[(size_t) i] = (float) (0.6 * (2.0 * x - 1.0) + 0.3 * std::sin (6.283185307179586 * 3.0 * x));
        }
        double imp[81];
        for (int i = 0; i < 81; ++i)
            imp[i] = rsplold::ResamplerFlt::_fir_mip_map_coef_arr[i];
        m._loop_flag = true;
        m.init_sample (2048, 80, 80, 12, imp, 81);
        m.fill_sample (w.data(), 2048);
    }
};

const rsplold::InterpPackPhaseWarp& pack()
{
    static const auto p = std::make_unique<rsplold::InterpPackPhaseWarp>();
    return *p;
}

// Pitch of a note for a 2048-sample table at 48 kHz (16.16 octaves).
int64_t pitch_of (double note)
{
    const double hz = 440.0 * std::exp2 ((note - 69.0) / 12.0);
    return std::llround (std::log2 (hz * 2048.0 / kRate) * 65536.0);
}

// Plain voices for render_plain_group: one reader a voice on the wave at the pitch `note (v)`,
// warmed by a block and its state taken, each voice with its own output block of `out_len`.
struct PlainVoices
{
    template <typename Note>
    PlainVoices (const Wave& wave, int count, int out_len, Note&& note)
        : readers ((size_t) count), states ((size_t) count), out ((size_t) count, std::vector<float> ((size_t) out_len))
    {
        for (int v = 0; v < count; ++v)
        {
            auto& r = readers[(size_t) v];
            r.set_sample (wave.m);
            r.set_interp (pack());
            r.clear_buffers();
            r.set_pitch (pitch_of (note (v)));
            r.set_playback_pos (int64_t (v * 97) << 32);
            float warm[kBlock];
            r.interpolate_block (warm, kBlock);
            states[(size_t) v] = r.get_plain_state();
            sp.push_back (&states[(size_t) v]);
            dp.push_back (out[(size_t) v].data());
        }
    }
    const rsplold::InterpPackPhaseWarp& kernel() const { return readers[0].plain_pack(); }

    std::vector<rsplold::ResamplerFltPhaseWarp> readers;
    std::vector<rsplold::ResamplerFltPhaseWarp::PlainState> states;
    std::vector<std::vector<float>> out;
    std::vector<rsplold::ResamplerFltPhaseWarp::PlainState*> sp;
    std::vector<float*> dp;
};

void BM_TableReader (benchmark::State& state)
{
    const int path = (int) state.range (0);
    static const Wave wave;
    std::vector<rsplold::ResamplerFltPhaseWarp> readers ((size_t) kVoices);
    // Voices of an 8-note chord around middle C (path 1: two octaves under the table's own pitch).
    const double base = path == 1 ? 12.0 : 48.0;
    for (int v = 0; v < kVoices; ++v)
    {
        auto& r = readers[(size_t) v];
        r.set_sample (wave.m);
        r.set_interp (pack());
        r.clear_buffers();
        r.set_pitch (pitch_of (base + 1.5 * v + 0.07 * (v % 3)));
        r.set_playback_pos (int64_t (v * 97) << 32);
    }
    const int factor = path == 3 ? 4 : 1;
    std::vector<float> out ((size_t) (kBlock * factor)), warp ((size_t) (2 * kBlock * factor)), mix ((size_t) (2 * kBlock * factor));
    for (size_t i = 0; i < warp.size(); ++i)
    {
        warp[i] = 0.05f * std::sin (0.01f * (float) i);
        mix[i] = 0.75f;
    }
    auto render = [&] {
        for (auto& r : readers)
        {
            switch (path)
            {
                case 0:
                case 1: r.interpolate_block (out.data(), kBlock); break;
                case 2: r.interpolate_block_phase_warp (out.data(), warp.data(), kBlock, mix.data()); break;
                default: r.interpolate_block_oversampled_internal (out.data(), warp.data(), kBlock, factor, nullptr); break;
            }
            benchmark::DoNotOptimize (out[0]);
        }
    };
    for (int b = 0; b < 10; ++b)
        render();
    const double cpu = time_blocks (state, kBlocks, render);
    state.counters["ns_per_sample"] = cpu * 1e9 / ((double) state.iterations() * kBlocks * kBlock * kVoices);
}
BENCHMARK (BM_TableReader)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);

void BM_Downsampler2 (benchmark::State& state)
{
    rsplold::Downsampler2Flt d;
    std::vector<float> src (2 * kBlock), dst (kBlock);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = std::sin (0.1f * (float) i);
    const double cpu = time_blocks (state, kBlocks * kVoices, [&] {
        d.downsample_block (dst.data(), src.data(), kBlock);
        benchmark::DoNotOptimize (dst[0]);
    });
    state.counters["ns_per_sample"] = cpu * 1e9 / ((double) state.iterations() * kBlocks * kBlock * kVoices);
}
BENCHMARK (BM_Downsampler2)->Unit (benchmark::kMillisecond);
}

// 56 plain voices (8 notes x 7) through render_plain_group's paths; argument 0 the 4-wide path,
// 1 the 256-bit one, 2 the fused multiply-add one (each skipped where the processor lacks it);
// the second argument the block length (32: the plug-in's sub-block, as the chord renders it).
// Run with repetitions and random interleaving to alternate them.
void BM_PlainGroupPath (benchmark::State& state)
{
    const int path = (int) state.range (0);
    const int block = (int) state.range (1);
    const auto& features = fstb::CpuId::process();
    if ((path == 1 && ! features._avx_usable_flag) || (path == 2 && ! features._fma_usable_flag))
    {
        state.SkipWithError ("the processor lacks this path");
        return;
    }
    constexpr int kChordVoices = 56;
    static const Wave wave;
    PlainVoices voices (wave, kChordVoices, kBlock, [] (int v) { return 48.0 + 3.0 * (v / 7) + 0.1 * (v % 7); });
    auto& sp = voices.sp;
    auto& dp = voices.dp;
    auto& out = voices.out;
    const auto& kernel = voices.kernel();
    const int blocks = kBlocks * kBlock / block;
    const double cpu = time_blocks (state, blocks, [&] {
        if (path == 2)
            rsplold::render_plain_group_fma (kernel, sp.data(), dp.data(), kChordVoices, block);
        else if (path == 1)
            rsplold::render_plain_group_avx (kernel, sp.data(), dp.data(), kChordVoices, block);
        else
            rsplold::render_plain_group_sse2 (kernel, sp.data(), dp.data(), kChordVoices, block);
        benchmark::DoNotOptimize (out[0][0]);
    });
    state.counters["ns_per_sample"] = cpu * 1e9 / ((double) state.iterations() * blocks * block * kChordVoices);
}
BENCHMARK (BM_PlainGroupPath)->ArgsProduct ({ { 0, 1, 2 }, { 64, 32 } })->Unit (benchmark::kMillisecond);

// The decimators of BM_PlainGroupPath alone: 56 voices' half-band decimators side by side
// (downsample_group, the processor's path), argument the block length in output samples.
void BM_PlainGroupDecimators (benchmark::State& state)
{
    const int block = (int) state.range (0);
    constexpr int kChordVoices = 56;
    std::vector<rsplold::Downsampler2Flt::State> states ((size_t) kChordVoices);
    std::vector<std::vector<float>> in ((size_t) kChordVoices, std::vector<float> ((size_t) (2 * block)));
    std::vector<std::vector<float>> out ((size_t) kChordVoices, std::vector<float> ((size_t) block));
    std::vector<rsplold::Downsampler2Flt::State*> sp;
    std::vector<const float*> ip;
    std::vector<float*> op;
    for (int v = 0; v < kChordVoices; ++v)
    {
        for (size_t i = 0; i < in[(size_t) v].size(); ++i)
            in[(size_t) v][i] = std::sin (0.01f * (float) (v + 1) * (float) i);
        sp.push_back (&states[(size_t) v]);
        ip.push_back (in[(size_t) v].data());
        op.push_back (out[(size_t) v].data());
    }
    const int blocks = kBlocks * kBlock / block;
    const double cpu = time_blocks (state, blocks, [&] {
        rsplold::downsample_group (sp.data(), ip.data(), op.data(), kChordVoices, block);
        benchmark::DoNotOptimize (out[0][0]);
    });
    state.counters["ns_per_sample"] = cpu * 1e9 / ((double) state.iterations() * blocks * block * kChordVoices);
}
BENCHMARK (BM_PlainGroupDecimators)->Arg (64)->Arg (32)->Unit (benchmark::kMillisecond);

// reader set to read the harmonic benchmarks' wave.
void read_chord_wave (rsplold::ResamplerFltPhaseWarp& reader)
{
    static const Wave wave;
    reader.set_sample (wave.m);
    reader.set_interp (pack());
    reader.clear_buffers();
}

// The harmonic modes' reads for a chord: 56 voices (8 notes x 7) of 8 partials, 64 phases each
// per block, through read_harm_block's paths; argument as BM_PlainGroupPath's.
void BM_HarmBlockPath (benchmark::State& state)
{
    const auto path = (rsplold::KernelPath) state.range (0);
    if (! rsplold::kernel_path_runs (path))
    {
        state.SkipWithError ("the processor lacks this path");
        return;
    }
    constexpr int kChordVoices = 56, kPartials = 8;
    rsplold::ResamplerFltPhaseWarp reader;
    read_chord_wave (reader);
    std::vector<rsplold::ResamplerFltPhaseWarp::HarmReadContext> ctx ((size_t) (kChordVoices * kPartials));
    std::vector<double> phase (ctx.size()), inc (ctx.size());
    for (int v = 0; v < kChordVoices; ++v)
    {
        reader.set_pitch (pitch_of (48.0 + 3.0 * (v / 7) + 0.1 * (v % 7)));
        for (int k = 0; k < kPartials; ++k)
        {
            const auto i = (size_t) (v * kPartials + k);
            reader.make_harm_read_context (ctx[i], k + 1.0);
            inc[i] = (k + 1.0) * std::exp2 ((double) reader.get_pitch() / 65536.0) / 2048.0;
            phase[i] = 0.37 * (double) i - std::floor (0.37 * (double) i);
        }
    }
    const auto& kernel = reader.plain_kernel();
    alignas (32) double phases[kBlock];
    alignas (32) float out[kBlock];
    const double cpu = time_blocks (state, kBlocks, [&] {
        for (size_t i = 0; i < ctx.size(); ++i)
        {
            double p = phase[i];
            for (int j = 0; j < kBlock; ++j)
            {
                phases[j] = p;
                p += inc[i];
                p -= p >= 1.0 ? 1.0 : 0.0;
            }
            phase[i] = p;
            rsplold::read_harm_block_on (path, kernel, ctx[i], phases, out, kBlock);
            benchmark::DoNotOptimize (out[0]);
        }
    });
    state.counters["ns_per_read"] = cpu * 1e9 / ((double) state.iterations() * kBlocks * kBlock * (double) ctx.size());
}
BENCHMARK (BM_HarmBlockPath)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// The harmonic modes' partials as they run: the same chord's 56 voices, each voice's 8 partials
// at fixed gains added into one sum per 64-sample block in one pass (add_partials_on), and 8
// copies of one table at spread offsets (add_copies_on); the fused path only.
void BM_HarmPartialsFused (benchmark::State& state)
{
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::fma))
    {
        state.SkipWithError ("the processor has no fused multiply-add");
        return;
    }
    const bool copies = state.range (0) != 0;
    constexpr int kChordVoices = 56, kPartials = 8;
    rsplold::ResamplerFltPhaseWarp reader;
    read_chord_wave (reader);
    std::vector<rsplold::ResamplerFltPhaseWarp::HarmReadContext> ctx ((size_t) (kChordVoices * kPartials));
    std::vector<double> phase (ctx.size()), carrier_phase (kChordVoices), carrier_inc (kChordVoices);
    std::vector<rsplold::ResamplerFltPhaseWarp::HarmPartial> parts (ctx.size());
    for (int v = 0; v < kChordVoices; ++v)
    {
        reader.set_pitch (pitch_of (48.0 + 3.0 * (v / 7) + 0.1 * (v % 7)));
        carrier_inc[(size_t) v] = std::exp2 ((double) reader.get_pitch() / 65536.0) / 2048.0;
        for (int k = 0; k < kPartials; ++k)
        {
            const auto i = (size_t) (v * kPartials + k);
            reader.make_harm_read_context (ctx[i], copies ? 1.0 : k + 1.0);
            phase[i] = 0.37 * (double) i - std::floor (0.37 * (double) i);
            parts[i] = { &ctx[i], &phase[i], (k + 1.0) * carrier_inc[(size_t) v], nullptr, 0.125f };
        }
    }
    const auto& kernel = reader.plain_kernel();
    const double offset[kPartials] = { -0.5, -0.36, -0.21, -0.07, 0.07, 0.21, 0.36, 0.5 };
    const float gain[kPartials] = { 0.05f, 0.1f, 0.15f, 0.2f, 0.2f, 0.15f, 0.1f, 0.05f };
    alignas (32) float out[kBlock];
    alignas (32) double carrier[kBlock];
    const double cpu = time_blocks (state, kBlocks, [&] {
        for (int v = 0; v < kChordVoices; ++v)
        {
            std::fill (out, out + kBlock, 0.0f);
            const auto first = (size_t) (v * kPartials);
            if (copies)
            {
                double& p = carrier_phase[(size_t) v];
                for (int j = 0; j < kBlock; ++j)
                    carrier[j] = p + j * carrier_inc[(size_t) v];
                p = std::fmod (p + kBlock * carrier_inc[(size_t) v], 1.0);
                rsplold::add_copies_on (rsplold::KernelPath::fma, kernel, ctx[first], carrier, offset, gain, kPartials, out, kBlock);
            }
            else
                rsplold::add_partials_on (rsplold::KernelPath::fma, kernel, &parts[first], kPartials, out, kBlock);
            benchmark::DoNotOptimize (out[0]);
        }
    });
    state.counters["ns_per_read"] = cpu * 1e9 / ((double) state.iterations() * kBlocks * kBlock * (double) ctx.size());
}
BENCHMARK (BM_HarmPartialsFused)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

namespace
{
// The phase warp's looped block read alone, as the chord's voices take it in modes 1 and 5: a
// looping table of a power-of-two length read at twice the output rate, each read moved by its own
// warp offset. Counter: ns per read.
void warped_block_run (benchmark::State& state, const rsplold::InterpPackPhaseWarp& pack)
{
    if (! fstb::CpuId::process()._avx_usable_flag)
    {
        state.SkipWithError ("no AVX");
        return;
    }
    constexpr int kLen = 2048, kGuard = 16, kReads = 2 * kBlock, kChordVoices = 56;
    std::vector<float> table (kLen + 2 * kGuard);
    for (int i = 0; i < (int) table.size(); ++i)
        table[(size_t) i] = (float) std::sin (6.283185307179586 * (i - kGuard) / kLen);
    std::vector<rsplold::BaseVoiceState> voices ((size_t) kChordVoices);
    for (int v = 0; v < kChordVoices; ++v)
    {
        auto& s = voices[(size_t) v];
        s._table = table.data() + kGuard;
        s._table_len = kLen;
        s._loop_flag = true;
        s._step = (int64_t) std::llround ((1.0 + 0.013 * v) * 4294967296.0 * 2.3);
        s._pos = (int64_t) v << 37;
    }
    std::vector<float> warp ((size_t) kReads);
    uint32_t seed = 12345;
    for (auto& w : warp)
    {
        seed = seed * 1664525u + 1013904223u;
        w = (float) ((seed >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    alignas (32) float out[kReads];
    const double cpu = time_blocks (state, kBlocks, [&] {
        for (auto& v : voices)
        {
            benchmark::DoNotOptimize (pack.warped_block_avx (v, warp.data(), nullptr, kReads, 0.5f, out));
            benchmark::DoNotOptimize (out[0]);
        }
    });
    state.counters["ns_per_read"] = cpu * 1e9 / ((double) state.iterations() * kBlocks * kReads * kChordVoices);
}

void BM_WarpedBlock (benchmark::State& state) { warped_block_run (state, pack()); }

// The same reads through the looped block's build for AVX2 where the processor would take the one
// for AVX-512 (the two side by side on one machine).
void BM_WarpedBlockAvx2Build (benchmark::State& state)
{
    static const auto avx2 = [] {
        auto made = std::make_unique<rsplold::InterpPackPhaseWarp>();
        made->looped_avx512 = false;
        return made;
    }();
    warped_block_run (state, *avx2);
}
}
BENCHMARK (BM_WarpedBlock)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WarpedBlockAvx2Build)->Unit (benchmark::kMillisecond);

namespace
{
// One note's two voices' decimators, 32-sample blocks: argument 0 the 4-lane pass with two spare
// lanes of silence (as one note's pair took it before), 1 the 2-lane pass. AVX only.
void BM_DecimatorPair (benchmark::State& state)
{
    if (! fstb::CpuId::process()._avx_usable_flag)
    {
        state.SkipWithError ("the processor lacks AVX");
        return;
    }
    const bool two = state.range (0) == 1;
    constexpr int kSub = 32;
    rsplold::Downsampler2Flt::State states[4] {};
    alignas (32) float in[4][2 * kSub] {}, out[4][kSub];
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < 2 * kSub; ++i)
            in[v][i] = std::sin (0.01f * (float) (v + 1) * (float) i);
    const int blocks = kBlocks * kBlock / kSub;
    const double cpu = time_blocks (state, blocks, [&] {
        if (two)
        {
            rsplold::Downsampler2Flt::State* st[2] = { &states[0], &states[1] };
            const float* src[2] = { in[0], in[1] };
            float* dst[2] = { out[0], out[1] };
            rsplold::downsample_two_avx (rsplold::Downsampler2Flt::_coef_arr, st, src, dst, kSub);
        }
        else
        {
            std::fill_n (in[2], 2 * kSub, 0.0f);
            std::fill_n (in[3], 2 * kSub, 0.0f);
            states[2] = states[3] = {};
            rsplold::Downsampler2Flt::State* st[4] = { &states[0], &states[1], &states[2], &states[3] };
            const float* src[4] = { in[0], in[1], in[2], in[3] };
            float* dst[4] = { out[0], out[1], out[2], out[3] };
            rsplold::downsample_four_avx (rsplold::Downsampler2Flt::_coef_arr, st, src, dst, kSub);
        }
        benchmark::DoNotOptimize (out[0][0]);
        benchmark::DoNotOptimize (out[1][0]);
    });
    state.counters["ns_per_block"] = cpu * 1e9 / ((double) state.iterations() * blocks);
}
}
BENCHMARK (BM_DecimatorPair)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

namespace
{
// One note's two plain voices (the built-in patch's unison of two) through render_plain_group,
// the processor's path, in the plug-in's 32-sample sub-blocks.
void BM_PlainGroupOneNote (benchmark::State& state)
{
    constexpr int kVoicesOfANote = 2, kSub = 32;
    static const Wave wave;
    PlainVoices voices (wave, kVoicesOfANote, kSub, [] (int v) { return 60.0 + 0.1 * v; });
    auto& sp = voices.sp;
    auto& dp = voices.dp;
    auto& out = voices.out;
    const auto& kernel = voices.kernel();
    const int blocks = kBlocks * kBlock / kSub;
    const double cpu = time_blocks (state, blocks, [&] {
        rsplold::render_plain_group (kernel, sp.data(), dp.data(), kVoicesOfANote, kSub);
        benchmark::DoNotOptimize (out[0][0]);
        benchmark::DoNotOptimize (out[1][0]);
    });
    state.counters["ns_per_block"] = cpu * 1e9 / ((double) state.iterations() * blocks);
}
}
BENCHMARK (BM_PlainGroupOneNote)->Unit (benchmark::kMillisecond);
