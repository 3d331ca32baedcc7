// Readers rendered side by side: the grouped decimators and the grouped plain blocks against each
// reader's own scalar path, on random inputs, pitches and positions, into buffers one float off a
// 16-byte boundary.
#include "dsp/foundation/rsplold/PlainGroup.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace rsplold;

namespace
{
struct Table
{
    MipMapFlt m;
    explicit Table (std::mt19937& rng)
    {
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::vector<float> w (2048);
        for (auto& v : w)
            v = u (rng);
        m._loop_flag = true;
        m.init_sample (2048, 80, 80, 12, ResamplerFlt::_fir_mip_map_coef_arr, 81);
        m.fill_sample (w.data(), 2048);
    }
};

const InterpPackPhaseWarp& pack()
{
    static const auto p = std::make_unique<InterpPackPhaseWarp>();
    return *p;
}

// Largest difference of b from a, in dB of a's peak (-inf for equal signals).
double difference_db (const float* a, const float* b, long n)
{
    double peak = 0.0, diff = 0.0;
    for (long i = 0; i < n; ++i)
    {
        peak = std::max (peak, (double) std::abs (a[i]));
        diff = std::max (diff, (double) std::abs (a[i] - b[i]));
    }
    return diff == 0.0 ? -INFINITY : 20.0 * std::log10 (diff / peak);
}
}

TEST (PlainGroup, FourDecimatorsInLanesEqualEachAlone)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-2.0f, 2.0f);
    constexpr long n = 61;
    // Input and output one float past an aligned start.
    alignas (16) float src[4][2 * n + 4], dst[4][n + 4], ref[4][n];
    Downsampler2Flt alone[4];
    Downsampler2Flt::State states[4];
    for (int k = 0; k < 4; ++k)
    {
        for (auto& v : src[k])
            v = u (rng);
        // A running state first, so the lanes start from different ones.
        float warm[8];
        alone[k].downsample_block (warm, src[k], 4);
        states[k] = alone[k].get_state();
        alone[k].downsample_block (ref[k], src[k] + 1, n);
    }
    Downsampler2Flt::State* st[4] = { &states[0], &states[1], &states[2], &states[3] };
    const float* in[4] = { src[0] + 1, src[1] + 1, src[2] + 1, src[3] + 1 };
    float* out[4] = { dst[0] + 1, dst[1] + 1, dst[2] + 1, dst[3] + 1 };
    downsample_block_x4 (Downsampler2Flt::_coef_arr, st, in, out, n);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_LT (difference_db (ref[k], out[k], n), -100.0) << k;
        const auto a = alone[k].get_state(), b = states[k];
        EXPECT_EQ (std::memcmp (&a, &b, sizeof (a)), 0) << k;
    }
}

TEST (PlainGroup, GroupedBlocksEqualEachReadersOwnBlocks)
{
    std::mt19937 rng (11);
    Table table (rng);
    std::uniform_int_distribution<int64_t> pitch (0, 9 * 65536), pos (0, (int64_t (2048) << 32) - 1);
    // 1 to 9 readers: full groups of four and the lanes left over.
    for (int count = 1; count <= 9; ++count)
    {
        std::vector<ResamplerFltPhaseWarp> grouped ((size_t) count), alone ((size_t) count);
        for (int k = 0; k < count; ++k)
        {
            const int64_t p = pitch (rng), x = pos (rng);
            for (auto* r : { &grouped[(size_t) k], &alone[(size_t) k] })
            {
                r->set_sample (table.m);
                r->set_interp (pack());
                r->set_pitch (p);
                r->clear_buffers();
                r->set_playback_pos (x);
                float warm[64];
                r->interpolate_block (warm, 64);
            }
        }
        for (int block = 0; block < 5; ++block)
        {
            const long n = block == 3 ? 17 : 64;
            std::vector<ResamplerFltPhaseWarp::PlainState> states ((size_t) count);
            std::vector<ResamplerFltPhaseWarp::PlainState*> sp;
            std::vector<std::vector<float>> out ((size_t) count, std::vector<float> (65));
            std::vector<float*> dp;
            for (int k = 0; k < count; ++k)
            {
                ASSERT_TRUE (grouped[(size_t) k].is_plain_steady()) << k;
                states[(size_t) k] = grouped[(size_t) k].get_plain_state();
                sp.push_back (&states[(size_t) k]);
                dp.push_back (out[(size_t) k].data() + 1);
            }
            render_plain_group (grouped[0].plain_kernel(), sp.data(), dp.data(), count, n);
            for (int k = 0; k < count; ++k)
            {
                grouped[(size_t) k].set_plain_state (states[(size_t) k]);
                float ref[64];
                alone[(size_t) k].interpolate_block (ref, n);
                EXPECT_LT (difference_db (ref, dp[(size_t) k], n), -100.0) << count << " " << k;
                EXPECT_EQ (grouped[(size_t) k].get_playback_pos(), alone[(size_t) k].get_playback_pos());
            }
        }
    }
}
