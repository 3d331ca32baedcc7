// The mip-mapped table reader that the unison voices read their waves through: 16 voices of one
// wave at spread pitches, one second at 48 kHz per iteration in 64-sample blocks, for each reading
// path (oversampled 12-tap voice, plain 24-tap voice, phase warp, 4x internal oversampling) and
// the 2-to-1 decimator alone. Counter: ns per output sample of one voice.
#include "BlockTimer.h"
#include "dsp/foundation/rsplold/Downsampler2Flt.h"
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
