// Warped blocks whose decimation is left to a caller that runs several readers' decimators side
// by side: against each reader's own warped block, on random tables, pitches, positions, warps
// and mix values, for groups that fill eight, four and single lanes, odd lengths and buffers one
// float off a 16-byte boundary.
#include "RandomTable.h"
#include "dsp/foundation/rsplold/PlainGroup.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace rsplold;

namespace warped_group_test
{
const InterpPackPhaseWarp& pack()
{
    static const auto p = std::make_unique<InterpPackPhaseWarp>();
    return *p;
}

void start (ResamplerFltPhaseWarp& r, const MipMapFlt& m, int64_t pitch, int64_t pos)
{
    rsplold_test::start_steady (r, m, pack(), pitch, pos);
}

void expect_same_bits (const float* a, const float* b, long n, const char* what, int count, long len, int k)
{
    for (long i = 0; i < n; ++i)
        ASSERT_EQ (std::bit_cast<uint32_t> (a[i]), std::bit_cast<uint32_t> (b[i]))
            << what << ": " << count << " readers, " << len << " samples, reader " << k << ", sample " << i;
}
}
using namespace warped_group_test;

TEST (WarpedGroup, UndecimatedReadsThroughGroupedDecimatorsEqualEachReadersWarpedBlock)
{
    std::mt19937 rng (61);
    MipMapFlt table;
    rsplold_test::fill_random_table (table, rng, true);
    std::uniform_int_distribution<int64_t> pitch (0, 9 * 65536), pos (0, (int64_t (2048) << 32) - 1);
    std::uniform_real_distribution<float> warp_value (-0.6f, 1.4f), mix_value (0.0f, 1.0f);
    // 1 to 17 readers: full passes of eight, the four-lane pass, spare lanes, the two-lane pass
    // (alone or after a pass of eight) and a last one alone.
    for (int count : { 1, 2, 3, 5, 7, 8, 9, 10, 13, 17 })
        for (long n : { 1L, 7L, 32L, 61L, 64L })
            for (bool with_mix : { false, true })
            {
                std::vector<ResamplerFltPhaseWarp> own ((size_t) count), grouped ((size_t) count);
                std::vector<std::vector<float>> warp ((size_t) count), mix ((size_t) count);
                for (int k = 0; k < count; ++k)
                {
                    const int64_t p = pitch (rng), x = pos (rng);
                    start (own[(size_t) k], table, p, x);
                    start (grouped[(size_t) k], table, p, x);
                    warp[(size_t) k].resize ((size_t) (4 * n + 1));
                    mix[(size_t) k].resize ((size_t) (4 * n + 1));
                    for (auto& w : warp[(size_t) k])
                        w = warp_value (rng);
                    for (auto& v : mix[(size_t) k])
                        v = mix_value (rng);
                }
                // Two blocks: the second shows that positions and decimator states were left as
                // the reader's own block leaves them.
                for (int block = 0; block < 2; ++block)
                {
                    std::vector<std::vector<float>> want ((size_t) count, std::vector<float> ((size_t) n + 1)),
                        got ((size_t) count, std::vector<float> ((size_t) n + 1)),
                        reads ((size_t) count, std::vector<float> ((size_t) (2 * n + 1)));
                    std::vector<Downsampler2Flt::State> states ((size_t) count);
                    std::vector<Downsampler2Flt::State*> state_of ((size_t) count);
                    std::vector<const float*> src ((size_t) count);
                    std::vector<float*> dst ((size_t) count);
                    for (int k = 0; k < count; ++k)
                    {
                        const auto K = (size_t) k;
                        const float* w = warp[K].data() + 1 + 2 * n * block;
                        const float* m = with_mix ? mix[K].data() + 1 + 2 * n * block : nullptr;
                        own[K].interpolate_block_phase_warp (want[K].data() + 1, w, n, m);
                        ASSERT_TRUE (grouped[K].read_block_phase_warp_undecimated (reads[K].data() + 1, w, n, m));
                        states[K] = grouped[K].get_decimator_state();
                        state_of[K] = &states[K];
                        src[K] = reads[K].data() + 1;
                        dst[K] = got[K].data() + 1;
                    }
                    downsample_group (state_of.data(), src.data(), dst.data(), count, n);
                    for (int k = 0; k < count; ++k)
                    {
                        const auto K = (size_t) k;
                        grouped[K].set_decimator_state (states[K]);
                        expect_same_bits (want[K].data() + 1, got[K].data() + 1, n, "samples", count, n, k);
                        const auto a = own[K].get_plain_state(), b = grouped[K].get_plain_state();
                        ASSERT_EQ (a.cur._pos, b.cur._pos);
                        ASSERT_EQ (std::memcmp (&a.dec, &b.dec, sizeof (a.dec)), 0) << count << " " << n << " " << k;
                    }
                }
            }
}

TEST (WarpedGroup, AReaderOutOfItsSteadyStateLeavesItsBlockToTheWarpedRead)
{
    // A level fade to come, the reader mode, an empty block and one longer than a piece: no reads,
    // and the reader renders on as one that was never asked.
    std::mt19937 rng (62);
    MipMapFlt table;
    rsplold_test::fill_random_table (table, rng, true);
    std::vector<float> warp (512, 0.25f), reads (512, 0.0f);
    auto case_of = [&] (int which, ResamplerFltPhaseWarp& r) {
        start (r, table, 2 * 65536, int64_t (100) << 32);
        if (which == 0)
            r.set_pitch (5 * 65536); // another level: a fade is due
        if (which == 1)
            r.set_reader_mode (true);
    };
    for (int which = 0; which < 4; ++which)
    {
        ResamplerFltPhaseWarp asked, untouched;
        case_of (which, asked);
        case_of (which, untouched);
        const long n = which == 2 ? 0 : which == 3 ? 200 : 32;
        EXPECT_FALSE (asked.read_block_phase_warp_undecimated (reads.data(), warp.data(), n, nullptr)) << which;
        float a[64], b[64];
        asked.interpolate_block_phase_warp (a, warp.data(), 32, nullptr);
        untouched.interpolate_block_phase_warp (b, warp.data(), 32, nullptr);
        expect_same_bits (b, a, 32, "after a refused block", 1, 32, which);
    }
}
