// Readers rendered side by side: the grouped decimators and the grouped plain blocks against each
// reader's own scalar path, on random inputs, pitches and positions, into buffers one float off a
// 16-byte boundary.
#include "RandomTable.h"
#include "dsp/foundation/fstb/CpuId.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "dsp/foundation/rsplold/PlainGroup.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"

#include <gtest/gtest.h>

#include <array>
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
    explicit Table (std::mt19937& rng) { rsplold_test::fill_random_table (m, rng, true); }
};

const InterpPackPhaseWarp& pack()
{
    static const auto p = std::make_unique<InterpPackPhaseWarp>();
    return *p;
}

// r set to read the table at a pitch from a position, one block rendered so that it is in its
// steady state, which is returned.
ResamplerFltPhaseWarp::PlainState start_steady (ResamplerFltPhaseWarp& r, const Table& table, int64_t pitch, int64_t pos)
{
    rsplold_test::start_steady (r, table.m, pack(), pitch, pos);
    EXPECT_TRUE (r.is_plain_steady());
    return r.get_plain_state();
}

// A random signal and the places of reads in it: taps at every alignment, fractions at the phase
// records' edges (the first and last records too) for the first seven trials, then random ones.
struct ReadDraws
{
    std::mt19937 rng;
    std::vector<float> signal = std::vector<float> (4096);
    std::uniform_int_distribution<uint32_t> frac;
    std::uniform_int_distribution<int> at { 8, 4096 - 16 };

    explicit ReadDraws (unsigned seed) : rng (seed)
    {
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (auto& v : signal)
            v = u (rng);
    }
    void draw (int trial, int count, const float* s[], uint32_t f[])
    {
        static constexpr uint32_t edges[] = { 0u, 1u, 0x03FFFFFFu, 0x04000000u, 0x7FFFFFFFu, 0xFC000000u, 0xFFFFFFFFu };
        for (int k = 0; k < count; ++k)
        {
            s[k] = signal.data() + at (rng);
            f[k] = trial < 7 ? edges[trial] : frac (rng);
        }
    }
};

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
            render_plain_group (grouped[0].plain_pack(), sp.data(), dp.data(), count, n);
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

namespace
{
// sum_lanes_x2 (by_pairs false) or sum_lanes_x2_by_pairs of the accumulations rows[k] (low
// halves) and rows[k + 4] (high halves).
[[gnu::target ("avx")]] void sum_lanes_x2_of (const float (&rows)[8][4], bool by_pairs, float out[8])
{
    __m256 acc[4];
    for (int k = 0; k < 4; ++k)
        acc[k] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (rows[k])), _mm_loadu_ps (rows[k + 4]), 1);
    _mm256_storeu_ps (out, by_pairs ? InterpFlt<1>::sum_lanes_x2_by_pairs (acc) : InterpFlt<1>::sum_lanes_x2 (acc));
}
}

// The kernels' sums of four accumulations, and of two sets side by side in either form (each
// read's lanes added as (0 + 2) + (1 + 3), the order a single read sums in), against that order
// written out, on lanes of mixed magnitudes
// where another order rounds otherwise; and four reads at once against each read alone.
TEST (PlainGroup, KernelSumsAddEachReadsLanesInTheSingleReadsOrder)
{
    std::mt19937 rng (31);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::uniform_int_distribution<int> e (-30, 30);
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    for (int trial = 0; trial < 20000; ++trial)
    {
        alignas (32) float lanes[8][4];
        for (auto& row : lanes)
            for (auto& v : row)
                v = std::ldexp (u (rng), e (rng));
        float want[8];
        for (int k = 0; k < 8; ++k)
            want[k] = (lanes[k][0] + lanes[k][2]) + (lanes[k][1] + lanes[k][3]);
        __m128 acc[4];
        for (int k = 0; k < 4; ++k)
            acc[k] = _mm_load_ps (lanes[k]);
        alignas (16) float got[4];
        _mm_store_ps (got, InterpFlt<1>::sum_lanes (acc));
        ASSERT_EQ (std::memcmp (got, want, sizeof (got)), 0) << trial;
        if (avx)
            for (const bool by_pairs : { false, true })
            {
                float got8[8];
                sum_lanes_x2_of (lanes, by_pairs, got8);
                ASSERT_EQ (std::memcmp (got8, want, sizeof (got8)), 0) << trial << " " << by_pairs;
            }
    }

    const auto& k12 = pack()._interp_2x;
    ReadDraws draws (37);
    for (int trial = 0; trial < 4000; ++trial)
    {
        const float* s[4];
        uint32_t f[4];
        draws.draw (trial, 4, s, f);
        alignas (16) float four[4];
        _mm_store_ps (four, k12.interpolate_x4 (s, f));
        for (int k = 0; k < 4; ++k)
        {
            const float alone = k12.interpolate (s[k], f[k]);
            ASSERT_EQ (std::memcmp (&four[k], &alone, sizeof (alone)), 0) << trial << " " << k;
        }
    }
}

// The paths for processors with AVX, and with AVX and FMA, against the 4-wide ones they replace
// there: the 256-bit path to the bit, the fused multiply-add one below -100 dB. Each is skipped
// where the processor lacks what it needs (the 4-wide path is what runs there).
TEST (PlainGroup, FusedKernelReadsStayWithinAHundredDecibelsOfTheFourWideReads)
{
    if (! fstb::CpuId::process()._fma_usable_flag)
        GTEST_SKIP() << "no AVX and FMA on this processor";
    const auto& k12 = pack()._interp_2x;
    ReadDraws draws (5);
    std::vector<float> a, b;
    for (int trial = 0; trial < 4000; ++trial)
    {
        const float* s[4];
        uint32_t f[4];
        draws.draw (trial, 4, s, f);
        alignas (16) float x[4], y[4];
        _mm_store_ps (x, k12.interpolate_x4 (s, f));
        _mm_store_ps (y, k12.interpolate_x4_fma (s, f));
        a.insert (a.end(), x, x + 4);
        b.insert (b.end(), y, y + 4);
    }
    const double db = difference_db (a.data(), b.data(), (long) a.size());
    EXPECT_LT (db, -100.0);
    EXPECT_GT (db, -INFINITY) << "the fused path is taken";
}

namespace
{
// Eight reads as the fused run reads them: reads k and k + 4 side by side in one register. Looped:
// the phase records taken from the looped layout's copy (whose values of taps 8-11 follow their
// differences, read by one load a record), else from the kernel's own records.
// One pair's sums through the kernel, with the records' places of the looped layout or the
// kernel's own.
template <bool Looped>
[[gnu::target ("avx,fma")]] __m256 paired_sum (const float* r_lo, const float* r_hi, const float* t_lo, const float* t_hi, __m256 q_lo,
                                               __m256 q_hi, __m256 q)
{
    using L = InterpPackPhaseWarp::LoopedRecords;
    if constexpr (Looped)
        return InterpFlt<1>::accumulate_pair_fma<L::kDif, L::kImp, L::kDif4, L::kImp4> (r_lo, r_hi, t_lo, t_hi, q_lo, q_hi, q);
    else
        return InterpFlt<1>::accumulate_pair_fma (r_lo, r_hi, t_lo, t_hi, q_lo, q_hi, q);
}

template <bool Looped>
[[gnu::target ("avx,fma")]] void paired_reads (const InterpFlt<1>& k12, const float* const src[8], const uint32_t f[8], float out[8])
{
    const __m128i lo = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (f));
    const __m128i hi = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (f + 4));
    const __m256 q = InterpFlt<1>::fractions_x8 (lo, hi);
    const __m256 q_lo = _mm256_permute2f128_ps (q, q, 0x00), q_hi = _mm256_permute2f128_ps (q, q, 0x11);
    constexpr int o = InterpFlt<1>::nbr_taps / 2 - 1;
    const float* r[8];
    const float* t[8];
    for (int k = 0; k < 8; ++k)
    {
        r[k] = Looped ? pack().looped_records().rec[f[k] >> 26] : k12.record_of (f[k]);
        t[k] = src[k] - o;
    }
    const __m256 acc[4] = {
        paired_sum<Looped> (r[0], r[4], t[0], t[4], _mm256_permute_ps (q_lo, 0x00), _mm256_permute_ps (q_hi, 0x00), _mm256_permute_ps (q, 0x00)),
        paired_sum<Looped> (r[1], r[5], t[1], t[5], _mm256_permute_ps (q_lo, 0x55), _mm256_permute_ps (q_hi, 0x55), _mm256_permute_ps (q, 0x55)),
        paired_sum<Looped> (r[2], r[6], t[2], t[6], _mm256_permute_ps (q_lo, 0xAA), _mm256_permute_ps (q_hi, 0xAA), _mm256_permute_ps (q, 0xAA)),
        paired_sum<Looped> (r[3], r[7], t[3], t[7], _mm256_permute_ps (q_lo, 0xFF), _mm256_permute_ps (q_hi, 0xFF), _mm256_permute_ps (q, 0xFF))
    };
    _mm256_storeu_ps (out, InterpFlt<1>::sum_lanes_x2 (acc));
}
}

TEST (PlainGroup, ReadsPairedInOneRegisterEqualEachFusedReadToTheBit)
{
    if (! fstb::CpuId::process()._fma_usable_flag)
        GTEST_SKIP() << "no AVX and FMA on this processor";
    const auto& k12 = pack()._interp_2x;
    ReadDraws draws (23);
    for (int trial = 0; trial < 4000; ++trial)
    {
        const float* s[8];
        uint32_t f[8];
        draws.draw (trial, 8, s, f);
        alignas (16) float each[8];
        _mm_store_ps (each, k12.interpolate_x4_fma (s, f));
        _mm_store_ps (each + 4, k12.interpolate_x4_fma (s + 4, f + 4));
        float paired[8], looped[8];
        paired_reads<false> (k12, s, f, paired);
        paired_reads<true> (k12, s, f, looped);
        ASSERT_EQ (std::memcmp (paired, each, sizeof (each)), 0) << trial;
        ASSERT_EQ (std::memcmp (looped, each, sizeof (each)), 0) << trial << " (looped records)";
        // The one-read kernel (the reads a block leaves past its last four) is each lane too.
        for (int k = 0; k < 8; ++k)
        {
            const float one = k12.interpolate_fma (s[k], f[k]);
            ASSERT_EQ (std::memcmp (&one, each + k, sizeof (one)), 0) << trial << " read " << k;
        }
    }
}

TEST (PlainGroup, AvxGroupsEqualTheFourWideGroupToTheBitAndFusedOnesWithinAHundredDecibels)
{
    const auto& cpu = fstb::CpuId::process();
    if (! cpu._avx_usable_flag)
        GTEST_SKIP() << "no AVX on this processor";
    std::mt19937 rng (13);
    Table table (rng);
    std::uniform_int_distribution<int64_t> pitch (0, 9 * 65536), pos (0, (int64_t (2048) << 32) - 1);
    // Groups of eight, of four and of two (a pass of its own on the AVX paths, four lanes with two
    // spare on the 4-wide one), with lanes left over; full, short, odd and one-sample blocks over
    // a third of a second, so the decimators' states carry any difference along.
    for (int count : { 1, 2, 4, 5, 7, 8, 9, 10, 12, 13, 16, 21 })
    {
        std::vector<ResamplerFltPhaseWarp> readers ((size_t) count);
        std::vector<ResamplerFltPhaseWarp::PlainState> wide4 ((size_t) count);
        for (int k = 0; k < count; ++k)
        {
            const int64_t p = pitch (rng);
            wide4[(size_t) k] = start_steady (readers[(size_t) k], table, p, pos (rng));
        }
        auto wide8 = wide4, fused = wide4;
        std::vector<std::vector<float>> all4 ((size_t) count), all_fused ((size_t) count);
        for (int block = 0; block < 250; ++block)
        {
            const long n = block % 7 == 3 ? 17 : (block % 11 == 5 ? 1 : 64);
            std::vector<std::vector<float>> out4 ((size_t) count, std::vector<float> (66)), out8 = out4, outf = out4;
            std::vector<ResamplerFltPhaseWarp::PlainState*> s4, s8, sf;
            std::vector<float*> d4, d8, df;
            for (int k = 0; k < count; ++k)
            {
                s4.push_back (&wide4[(size_t) k]);
                s8.push_back (&wide8[(size_t) k]);
                sf.push_back (&fused[(size_t) k]);
                d4.push_back (out4[(size_t) k].data() + 1);
                d8.push_back (out8[(size_t) k].data() + 1);
                df.push_back (outf[(size_t) k].data() + 1);
            }
            const auto& kernel = readers[0].plain_pack();
            render_plain_group_sse2 (kernel, s4.data(), d4.data(), count, n);
            render_plain_group_avx (kernel, s8.data(), d8.data(), count, n);
            if (cpu._fma_usable_flag)
                render_plain_group_fma (kernel, sf.data(), df.data(), count, n);
            for (int k = 0; k < count; ++k)
            {
                ASSERT_EQ (out4[(size_t) k], out8[(size_t) k]) << count << " " << k << " block " << block;
                ASSERT_EQ (std::memcmp (&wide4[(size_t) k], &wide8[(size_t) k], sizeof (wide4[0])), 0)
                    << count << " " << k << " block " << block;
                all4[(size_t) k].insert (all4[(size_t) k].end(), d4[(size_t) k], d4[(size_t) k] + n);
                all_fused[(size_t) k].insert (all_fused[(size_t) k].end(), df[(size_t) k], df[(size_t) k] + n);
                EXPECT_EQ (wide4[(size_t) k].cur._pos, fused[(size_t) k].cur._pos);
            }
        }
        if (cpu._fma_usable_flag)
        {
            for (int k = 0; k < count; ++k)
                EXPECT_LT (difference_db (all4[(size_t) k].data(), all_fused[(size_t) k].data(), (long) all4[(size_t) k].size()), -100.0)
                    << count << " " << k;
        }
    }
}

// The fused path reads a looping table in runs that skip the per-read wrap test, taking the
// kernel's weights from its records in the looped layout, and decimates eight or four readers a
// pass through transposed blocks (eight halving their reads there, which the reads leave
// unhalved). Against each reader's reads made one
// group of four at a time with the per-read test (the same fused kernel) and its own decimator,
// the samples and end states are the same to the bit, through blocks that cross the table's end
// at every offset within a group of four. The blocks are even: the reads of an odd one's last
// pair take the one-read kernel, which the fused build may contract differently from this one.
TEST (PlainGroup, FusedRunsAndTransposedDecimatorsEqualReadsTestedOneByOne)
{
    if (! fstb::CpuId::process()._fma_usable_flag)
        GTEST_SKIP() << "no AVX and FMA on this processor";
    std::mt19937 rng (17);
    Table table (rng);
    ResamplerFltPhaseWarp reader;
    reader.set_interp (pack());
    const auto& k12 = reader.plain_kernel();
    std::uniform_int_distribution<int64_t> pitch (0, 9 * 65536), pos (0, (int64_t (2048) << 32) - 1);
    for (int count : { 1, 2, 3, 8, 9, 10, 13, 17 })
    {
        std::vector<ResamplerFltPhaseWarp::PlainState> grouped ((size_t) count);
        for (int k = 0; k < count; ++k)
        {
            const int64_t p = pitch (rng);
            grouped[(size_t) k] = start_steady (reader, table, p, pos (rng));
            // Some readers just before their table's end.
            auto& cur = grouped[(size_t) k].cur;
            if (k % 2 == 1)
                cur._pos = (cur._table_len << 32) - cur._step * (k % 5) - 1;
            // Others just below a carry into the index: the first read in the last phase record,
            // the next ones past the carry.
            else if (k % 4 == 2)
                cur._pos = (cur._pos | 0xFFFFFFFF) - k;
        }
        auto single = grouped;
        for (int block = 0; block < 40 + kPlainGroupMaxBlock; ++block)
        {
            // The plug-in's sub-block (32) among the others, then every length from 1 up.
            // Odd lengths leave two reads past the last four, read one at a time.
            const long n = block >= 40 ? block - 39
                           : block % 7 == 3 ? 18
                           : (block % 11 == 5 ? 2 : (block % 5 == 2 ? 6 : (block % 13 == 4 ? 5 : (block % 3 == 1 ? 32 : 64))));
            std::vector<std::vector<float>> out ((size_t) count, std::vector<float> (66));
            std::vector<ResamplerFltPhaseWarp::PlainState*> sp;
            std::vector<float*> dp;
            for (int k = 0; k < count; ++k)
            {
                sp.push_back (&grouped[(size_t) k]);
                dp.push_back (out[(size_t) k].data() + 1);
            }
            render_plain_group_fma (reader.plain_pack(), sp.data(), dp.data(), count, n);
            for (int k = 0; k < count; ++k)
            {
                auto& st = single[(size_t) k];
                float reads[2 * kPlainGroupMaxBlock];
                long i = 0;
                for (; i + 4 <= 2 * n; i += 4)
                {
                    const float* s[4];
                    uint32_t f[4];
                    detail::next_four_reads (st.cur, s, f);
                    _mm_storeu_ps (reads + i, _mm_mul_ps (k12.interpolate_x4_fma (s, f), _mm_set1_ps (0.5f)));
                }
                for (; i < 2 * n; ++i)
                {
                    st.cur.fit_pos();
                    reads[i] = k12.interpolate_fma (st.cur._table + (st.cur._pos >> 32), uint32_t (st.cur._pos)) * 0.5f;
                    st.cur._pos += st.cur._step;
                }
                Downsampler2Flt d;
                d.set_state (st.dec);
                float ref[kPlainGroupMaxBlock];
                d.downsample_block (ref, reads, n);
                st.dec = d.get_state();
                ASSERT_EQ (std::memcmp (ref, dp[(size_t) k], sizeof (float) * (size_t) n), 0)
                    << count << " " << k << " block " << block;
                ASSERT_EQ (st.cur._pos, grouped[(size_t) k].cur._pos) << count << " " << k << " block " << block;
                ASSERT_EQ (std::memcmp (&st.dec, &grouped[(size_t) k].dec, sizeof (st.dec)), 0) << count << " " << k << " block " << block;
            }
        }
    }
}

// Eight readers of the fused path share one eight-lane pass whose decimators halve the reads
// (the reads themselves are left unhalved); a reader rendered alone takes halved reads and its
// own decimator. Both give the same samples and end states to the bit, at odd lengths too (whose
// last reads take the one-read kernel) and through blocks that cross the table's end.
TEST (PlainGroup, FusedEightLanePassEqualsEachReaderRenderedAloneToTheBit)
{
    if (! fstb::CpuId::process()._fma_usable_flag)
        GTEST_SKIP() << "no AVX and FMA on this processor";
    std::mt19937 rng (29);
    Table table (rng);
    ResamplerFltPhaseWarp reader;
    reader.set_interp (pack());
    std::uniform_int_distribution<int64_t> pitch (0, 9 * 65536), pos (0, (int64_t (2048) << 32) - 1);
    constexpr int kReaders = 8;
    std::vector<ResamplerFltPhaseWarp::PlainState> grouped (kReaders);
    for (int k = 0; k < kReaders; ++k)
    {
        grouped[(size_t) k] = start_steady (reader, table, pitch (rng), pos (rng));
        if (k % 3 == 1)
            grouped[(size_t) k].cur._pos = (grouped[(size_t) k].cur._table_len << 32) - grouped[(size_t) k].cur._step * k - 1;
    }
    auto alone = grouped;
    for (int block = 0; block < 60; ++block)
    {
        const long n = std::array<long, 6> { 32, 31, 1, 17, 64, 5 }[(size_t) (block % 6)];
        std::vector<std::vector<float>> out_grouped (kReaders, std::vector<float> (66)), out_alone = out_grouped;
        std::vector<ResamplerFltPhaseWarp::PlainState*> sp;
        std::vector<float*> dp;
        for (int k = 0; k < kReaders; ++k)
        {
            sp.push_back (&grouped[(size_t) k]);
            dp.push_back (out_grouped[(size_t) k].data() + 1);
        }
        render_plain_group_fma (reader.plain_pack(), sp.data(), dp.data(), kReaders, n);
        for (int k = 0; k < kReaders; ++k)
        {
            ResamplerFltPhaseWarp::PlainState* one = &alone[(size_t) k];
            float* to = out_alone[(size_t) k].data() + 1;
            render_plain_group_fma (reader.plain_pack(), &one, &to, 1, n);
            ASSERT_EQ (std::memcmp (to, dp[(size_t) k], sizeof (float) * (size_t) n), 0) << k << " block " << block << " n " << n;
            ASSERT_EQ (alone[(size_t) k].cur._pos, grouped[(size_t) k].cur._pos) << k << " block " << block;
            ASSERT_EQ (std::memcmp (&alone[(size_t) k].dec, &grouped[(size_t) k].dec, sizeof (alone[0].dec)), 0) << k << " block " << block;
        }
    }
}

// The fused path's two forms of its reads' position shifts (BMI2's rotate and three-operand shift,
// and the plain two-operand shifts) give the same samples and end states to the bit: readers at
// random pitches on every mip level, some started in the last phase records, where their
// fraction is about to carry into the index or where their run is about to meet the table's end,
// over every block length the group takes.
TEST (PlainGroup, FusedReadsTakeTheSameSamplesWithEitherFormOfTheirShifts)
{
    if (! fstb::CpuId::process()._fma_usable_flag || ! bmi2_runs())
        GTEST_SKIP() << "no AVX, FMA and BMI2 on this processor";
    std::mt19937 rng (43);
    Table table (rng);
    ResamplerFltPhaseWarp reader;
    reader.set_interp (pack());
    std::uniform_int_distribution<int64_t> pitch (0, 12 * 65536 - 1), pos (0, (int64_t (2048) << 32) - 1);
    for (int count : { 1, 2, 3, 5, 8, 11, 16 })
    {
        std::vector<ResamplerFltPhaseWarp::PlainState> plain ((size_t) count);
        for (int k = 0; k < count; ++k)
        {
            plain[(size_t) k] = start_steady (reader, table, pitch (rng), pos (rng));
            auto& cur = plain[(size_t) k].cur;
            switch (k % 4)
            {
                case 1: cur._pos = (cur._table_len << 32) - cur._step * (3 + k) - 1; break; // the table's end
                case 2: cur._pos |= 0xFC000000; break;                                      // the last phase records
                case 3: cur._pos = (cur._pos | 0xFFFFFFFF) - 2 * k; break;                  // a carry into the index
                default: break;
            }
        }
        auto rotated = plain;
        for (int block = 0; block < kPlainGroupMaxBlock + 8; ++block)
        {
            const long n = block < kPlainGroupMaxBlock ? block + 1 : (block % 2 == 0 ? 32 : 64);
            std::vector<std::vector<float>> out_plain ((size_t) count, std::vector<float> (66, 0.0f)), out_rotated = out_plain;
            std::vector<ResamplerFltPhaseWarp::PlainState*> sp, sr;
            std::vector<float*> dp, dr;
            for (int k = 0; k < count; ++k)
            {
                sp.push_back (&plain[(size_t) k]);
                sr.push_back (&rotated[(size_t) k]);
                dp.push_back (out_plain[(size_t) k].data() + 1);
                dr.push_back (out_rotated[(size_t) k].data() + 1);
            }
            render_plain_group_fma_shifts (reader.plain_pack(), sp.data(), dp.data(), count, n, false);
            render_plain_group_fma_shifts (reader.plain_pack(), sr.data(), dr.data(), count, n, true);
            for (int k = 0; k < count; ++k)
            {
                ASSERT_EQ (std::memcmp (dp[(size_t) k], dr[(size_t) k], sizeof (float) * (size_t) n), 0)
                    << count << " " << k << " block " << block;
                ASSERT_EQ (plain[(size_t) k].cur._pos, rotated[(size_t) k].cur._pos) << count << " " << k << " block " << block;
                ASSERT_EQ (std::memcmp (&plain[(size_t) k].dec, &rotated[(size_t) k].dec, sizeof (plain[0].dec)), 0)
                    << count << " " << k << " block " << block;
            }
        }
    }
}

// Readers whose blocks run over their table's end unwrapped (into the periodic guard, the
// readers' own wrap room) give the samples and end states of the same readers wrapping read by
// read (no room), to the bit: on every mip level (the shortest levels' room held to their
// length), with the block's last read at the room's last sample, one short of it, or just past
// it (which wraps read by read again), over every block length the group takes.
TEST (PlainGroup, ReadsRunOverTheTablesEndEqualReadsWrappedOneByOne)
{
    if (! fstb::CpuId::process()._fma_usable_flag)
        GTEST_SKIP() << "no AVX and FMA on this processor";
    std::mt19937 rng (61);
    Table table (rng);
    ResamplerFltPhaseWarp reader;
    reader.set_interp (pack());
    bool ran_over = false;
    for (int level = 0; level < 12; ++level)
    {
        constexpr int kReaders = 6;
        std::vector<ResamplerFltPhaseWarp::PlainState> roomy (kReaders);
        for (int k = 0; k < kReaders; ++k)
        {
            // A pitch whose reads take this level, with some fraction.
            const int64_t pitch = int64_t (level) * 65536 + 4096 * (k + 1) + 37 * k;
            roomy[(size_t) k] = start_steady (reader, table, pitch, 0);
            ASSERT_EQ (roomy[(size_t) k].cur._level, level);
        }
        auto wrapped = roomy;
        for (auto& s : wrapped)
            s.cur._wrap_room = 0;
        for (long n = 1; n <= kPlainGroupMaxBlock; ++n)
        {
            for (int k = 0; k < kReaders; ++k)
            {
                // The block's last read (2 n - 1 steps on) at the room's end, or one before it,
                // or one past it (k % 3), with its own fraction bits.
                auto& cur = roomy[(size_t) k].cur;
                const int64_t last = ((cur._table_len + int64_t (cur._wrap_room)) << 32) - 1 - (k % 3 == 1 ? (int64_t (1) << 32) : 0)
                                     + (k % 3 == 2 ? (int64_t (1) << 32) : 0) - (int64_t (k) << 24);
                cur._pos = std::max<int64_t> (0, last - (2 * n - 1) * cur._step);
                ran_over = ran_over || (cur._wrap_room > 0 && ((cur._pos + (2 * n - 1) * cur._step) >> 32) >= cur._table_len);
                wrapped[(size_t) k].cur._pos = cur._pos;
            }
            std::vector<std::vector<float>> out_roomy (kReaders, std::vector<float> (66, 0.0f)), out_wrapped = out_roomy;
            std::vector<ResamplerFltPhaseWarp::PlainState*> sr, sw;
            std::vector<float*> dr, dw;
            for (int k = 0; k < kReaders; ++k)
            {
                sr.push_back (&roomy[(size_t) k]);
                sw.push_back (&wrapped[(size_t) k]);
                dr.push_back (out_roomy[(size_t) k].data() + 1);
                dw.push_back (out_wrapped[(size_t) k].data() + 1);
            }
            // Groups of six (a pass of eight lanes) and of one.
            render_plain_group_fma (reader.plain_pack(), sr.data(), dr.data(), kReaders, n);
            for (int k = 0; k < kReaders; ++k)
                render_plain_group_fma (reader.plain_pack(), &sw[(size_t) k], &dw[(size_t) k], 1, n);
            for (int k = 0; k < kReaders; ++k)
            {
                // Both groupings decimate alike, so the readers' own decimators are compared too.
                ASSERT_EQ (std::memcmp (dr[(size_t) k], dw[(size_t) k], sizeof (float) * (size_t) n), 0)
                    << "level " << level << " reader " << k << " n " << n;
                ASSERT_EQ (roomy[(size_t) k].cur._pos, wrapped[(size_t) k].cur._pos) << "level " << level << " reader " << k << " n " << n;
                ASSERT_EQ (std::memcmp (&roomy[(size_t) k].dec, &wrapped[(size_t) k].dec, sizeof (roomy[0].dec)), 0)
                    << "level " << level << " reader " << k << " n " << n;
            }
        }
    }
    EXPECT_TRUE (ran_over);
}
