// The harmonic block reads on each vector path against the 4-wide single reads: the 256-bit path
// to the bit, the fused multiply-add one within -100 dB, over odd lengths, buffers off their
// alignment, levels from the first to the last and phases around the cycle's wrap and beyond it;
// the random-access reads on every path against their one-at-a-time reads, to the bit.
#include "RandomTable.h"
#include "dsp/foundation/rsplold/HarmBlock.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace rsplold;

namespace
{
struct Reader
{
    MipMapFlt m;
    ResamplerFltPhaseWarp r;
    explicit Reader (bool loop = true, unsigned seed = 36)
    {
        std::mt19937 rng (seed);
        rsplold_test::fill_random_table (m, rng, loop);
        static const auto p = std::make_unique<InterpPackPhaseWarp>();
        r.set_sample (m);
        r.set_interp (*p);
        r.clear_buffers();
    }
};

// Phases a partial or a copy hands in: random ones, runs that step across the wrap from just
// under 1 to just over 0, the cycle's ends themselves, and values a caller should not send but
// that must read as the single read does (past the cycle, negative, huge, infinite, not a number).
std::vector<double> phase_cases()
{
    std::mt19937 rng (12);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    std::vector<double> p;
    for (int i = 0; i < 300; ++i)
        p.push_back (u (rng));
    for (double inc : { 1e-3, 3.7e-5, 0.013 })
        for (int j = -40; j < 40; ++j)
        {
            const double x = 1.0 + j * inc;
            p.push_back (x - std::floor (x));
        }
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : { 0.0, -0.0, 1e-300, std::nextafter (1.0, 0.0), 1.0, std::nextafter (1.0, 2.0), 1.5, 7.25, -1e-12,
                      -0.5, 1e300, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1048575.5, 1048576.0, 4.0e6 })
        p.push_back (v);
    return p;
}

// ctx read as a table of 1536 samples (inside the level's own), a length that is not a power of
// two, so that its products with the phases round where a power of two's are exact.
void odd_length (ResamplerFltPhaseWarp::HarmReadContext& ctx)
{
    ctx._len_fix = int64_t (1536) << 32;
    ctx._len_dbl = double (ctx._len_fix);
}

// Largest difference of b from a, in dB of a's peak (-inf for equal signals).
double difference_db (const std::vector<float>& a, const std::vector<float>& b)
{
    double peak = 0.0, diff = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (a[i]));
        diff = std::max (diff, (double) std::abs (a[i] - b[i]));
    }
    return diff == 0.0 ? -INFINITY : 20.0 * std::log10 (diff / peak);
}
}

TEST (HarmBlock, EveryPathReadsWhatTheFourWideSingleReadsGive)
{
    // A looping table and a held one (whose two ends differ, so a phase clamped to the wrong end shows).
    Reader looping (true), held (false);
    const auto& k12 = looping.r.plain_kernel();
    const std::vector<double> phases = phase_cases();
    const long lengths[] = { 1, 3, 4, 5, 7, 8, 9, 12, 13, 17, 61, 63, 64, 65, 71, 130, (long) phases.size() };
    for (KernelPath path : { KernelPath::sse2, KernelPath::avx, KernelPath::fma })
    {
        if (! kernel_path_runs (path))
        {
            std::cout << "path " << int (path) << " skipped: the processor lacks it\n";
            continue;
        }
        std::vector<float> single, block;
        // Every length at each shift: the phases and the output start 0 to 3 elements past a
        // 32-byte boundary.
        const auto compare = [&] (Reader& reader, double ratio) {
            ResamplerFltPhaseWarp::HarmReadContext ctx;
            reader.r.make_harm_read_context (ctx, ratio);
            for (int shift = 0; shift < 4; ++shift)
                for (long n : lengths)
                {
                    const long first = (shift * 37 + n) % (long) (phases.size() - (size_t) n + 1);
                    alignas (32) double in[1024];
                    alignas (32) float out[1024];
                    std::copy_n (phases.begin() + first, n, in + shift);
                    out[shift + n] = 123.0f;
                    read_harm_block_on (path, k12, ctx, in + shift, out + shift, n);
                    ASSERT_EQ (out[shift + n], 123.0f) << "wrote past the block";
                    for (long i = 0; i < n; ++i)
                    {
                        const float want = reader.r.read_harm (ctx, in[shift + i]);
                        if (path != KernelPath::fma)
                        {
                            ASSERT_EQ (out[shift + i], want) << "path " << int (path) << " loop " << reader.m._loop_flag
                                                             << " ratio " << ratio << " n " << n << " read " << i
                                                             << " phase " << in[shift + i];
                        }
                        single.push_back (want);
                        block.push_back (out[shift + i]);
                    }
                }
        };
        for (Reader* table : { &looping, &held })
            for (double ratio : { 1.0, 3.0, 100.0, 1e30 })
                compare (*table, ratio);
        if (path == KernelPath::fma)
        {
            const double db = difference_db (single, block);
            std::cout << "fused path against the 4-wide reads: " << db << " dB\n";
            EXPECT_LT (db, -100.0);
            EXPECT_GT (db, -INFINITY) << "the fused kernel is the one that ran";
        }
    }
}

namespace
{
// Where the fused path reads a phase: the read's first tap, its phase record (the taps'
// differences to the next record, then their values) and its blend.
struct FoundRead
{
    const float* s;
    const float* rec;
    float q;
};

FoundRead found_read (const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx, double phase)
{
    int64_t t = int64_t (std::trunc (phase * ctx._len_dbl));
    t = std::clamp<int64_t> (t, 0, ctx._len_fix - 1);
    const int64_t u = t >> ctx._level;
    const auto f = uint32_t (u);
    return { ctx._table + (u >> 32) - 5, k12.records() + (f >> 26) * 24, float (uint32_t (f << 6)) * (1.0f / 4294967296.0f) };
}

// The fused path's read of one phase, one rounding per step as its kernel makes them: the
// weights w = dif x q + imp each fused, the products of taps 0-7 rounded and added in pairs
// (t, t + 4), taps 8-11 fused onto those sums, and the four lanes summed as (0 + 2) + (1 + 3).
float fused_read (const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx, double phase)
{
    const FoundRead at = found_read (k12, ctx, phase);
    const float* s = at.s;
    const float* imp = at.rec + 12;
    float w[12], acc[4];
    for (int i = 0; i < 12; ++i)
        w[i] = std::fma (at.rec[i], at.q, imp[i]);
    for (int j = 0; j < 4; ++j)
    {
        const float low = s[j] * w[j];
        const float high = s[j + 4] * w[j + 4];
        acc[j] = std::fma (s[j + 8], w[j + 8], low + high);
    }
    return (acc[0] + acc[2]) + (acc[1] + acc[3]);
}

// The same read through the kernel's own fused four-read (its other three lanes read the same).
float kernel_read (const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx, double phase)
{
    const FoundRead at = found_read (k12, ctx, phase);
    const float* src[4] = { at.s, at.s, at.s, at.s };
    const float* rec[4] = { at.rec, at.rec, at.rec, at.rec };
    const float qs[4] = { at.q, at.q, at.q, at.q };
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, k12.interpolate_at_x4_fma (src, rec, qs));
    return lanes[0];
}
}

TEST (HarmBlock, TheFusedPathReadsAsItsOneRoundingPerStepModel)
{
    // Every block length from 1 to 70 and then a few long ones, at each of four shifts off the
    // alignment, plain and copy reads, levels from the first to the last: the fused path's reads
    // are the model's to the bit (its kernel may take reads four or eight at a time, never
    // another order of sums), and the fused four-read's of the kernel itself.
    if (! kernel_path_runs (KernelPath::fma))
        GTEST_SKIP() << "the processor has no fused multiply-add";
    Reader looping (true), held (false);
    const auto& k12 = looping.r.plain_kernel();
    const std::vector<double> phases = phase_cases();
    std::vector<long> lengths;
    for (long n = 1; n <= 70; ++n)
        lengths.push_back (n);
    for (long n : { 127L, 128L, 129L, 200L, (long) phases.size() })
        lengths.push_back (n);
    for (Reader* reader : { &looping, &held })
        for (double ratio : { 1.0, 3.0, 100.0, 1e30 })
        {
            ResamplerFltPhaseWarp::HarmReadContext ctx;
            reader->r.make_harm_read_context (ctx, ratio);
            for (double offset : { 0.0, 0.37, -3.25 })
                for (int shift = 0; shift < 4; ++shift)
                    for (long n : lengths)
                    {
                        const long first = (shift * 41 + n) % (long) (phases.size() - (size_t) n + 1);
                        alignas (32) double in[1024];
                        alignas (32) float got[1024];
                        std::copy_n (phases.begin() + first, n, in + shift);
                        got[shift + n] = 123.0f;
                        if (offset == 0.0)
                            read_harm_block_on (KernelPath::fma, k12, ctx, in + shift, got + shift, n);
                        else
                            read_harm_offset_block_on (KernelPath::fma, k12, ctx, in + shift, offset, got + shift, n);
                        ASSERT_EQ (got[shift + n], 123.0f) << "wrote past the block";
                        for (long i = 0; i < n; ++i)
                        {
                            double p = in[shift + i];
                            if (offset != 0.0)
                            {
                                const double x = p + offset;
                                p = x - std::floor (x) >= 1.0 ? 0.0 : x - std::floor (x);
                            }
                            ASSERT_EQ (std::bit_cast<uint32_t> (got[shift + i]), std::bit_cast<uint32_t> (fused_read (k12, ctx, p)))
                                << "loop " << reader->m._loop_flag << " ratio " << ratio << " offset " << offset << " n " << n
                                << " read " << i << " phase " << p;
                            ASSERT_EQ (std::bit_cast<uint32_t> (got[shift + i]), std::bit_cast<uint32_t> (kernel_read (k12, ctx, p)))
                                << "read " << i << " phase " << p;
                        }
                    }
        }
}

TEST (HarmBlock, RandomAccessReadsAreTheSameOnEveryPath)
{
    Reader looping (true), held (false);
    const std::vector<double> phases = phase_cases();
    const long lengths[] = { 1, 3, 4, 5, 7, 8, 9, 13, 63, 64, 65, 71, 130, (long) phases.size() };
    for (Reader* reader : { &looping, &held })
    {
        const MipMapFlt& mm = reader->m;
        const InterpPackPhaseWarp pack;
        for (int level : { 0, 1, 5, 11 })
        {
            RandomReadContext ctx;
            ctx._table = mm.use_level (level);
            ctx._level = level;
            ctx._len_fix = int64_t (mm.get_sample_len()) << 32;
            ctx._wrap = mm._loop_flag ? int64_t (mm.get_lev_len (level)) : 0;
            for (KernelPath path : { KernelPath::avx, KernelPath::fma })
            {
                if (! kernel_path_runs (path))
                    continue;
                for (int shift = 0; shift < 4; ++shift)
                    for (long n : lengths)
                    {
                        const long first = (shift * 29 + n) % (long) (phases.size() - (size_t) n + 1);
                        alignas (32) double in[1024];
                        alignas (32) float want[1024], got[1024];
                        std::copy_n (phases.begin() + first, n, in + shift);
                        got[shift + n] = 123.0f;
                        read_random_block_on (KernelPath::sse2, pack._interp_1x, ctx, in + shift, want + shift, n);
                        read_random_block_on (path, pack._interp_1x, ctx, in + shift, got + shift, n);
                        ASSERT_EQ (got[shift + n], 123.0f) << "wrote past the block";
                        for (long i = 0; i < n; ++i)
                            ASSERT_EQ (got[shift + i], want[shift + i]) << "path " << int (path) << " loop " << mm._loop_flag
                                                                        << " level " << level << " n " << n << " phase "
                                                                        << in[shift + i];
                    }
            }
        }
    }
    // The reader's own reads take the processor's path.
    const double some[5] = { 0.1, 0.35, -0.2, 1.7, 0.99 };
    float a[5], b[5];
    looping.r.read_phase_block_random_access (a, some, 5, 1.0);
    RandomReadContext ctx;
    ctx._table = looping.m.use_level (0);
    ctx._len_fix = int64_t (looping.m.get_sample_len()) << 32;
    ctx._wrap = int64_t (looping.m.get_lev_len (0));
    const InterpPackPhaseWarp pack;
    read_random_block_on (KernelPath::sse2, pack._interp_1x, ctx, some, b, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (a[i], b[i]) << i;
}

TEST (HarmBlock, TheReaderReadsItsBlocksOnTheProcessorsPath)
{
    Reader reader;
    ResamplerFltPhaseWarp::HarmReadContext ctx;
    reader.r.make_harm_read_context (ctx, 2.0);
    const std::vector<double> phases = phase_cases();
    const long n = (long) phases.size();
    std::vector<float> a ((size_t) n), b ((size_t) n);
    reader.r.read_harm_block (ctx, phases.data(), a.data(), n);
    read_harm_block_on (kernel_path(), reader.r.plain_kernel(), ctx, phases.data(), b.data(), n);
    EXPECT_EQ (a, b);
}

TEST (HarmBlock, CopyReadsAtAnOffsetReadTheWrappedSumsOnEveryPath)
{
    // The carrier phases of phase_cases (past the cycle, negative, huge, not finite) with offsets
    // that keep the sums inside [0, 2), push them below 0 or far out, land a tiny negative sum on 1
    // after the floor, or are not finite themselves; odd lengths, buffers off their alignment.
    Reader looping (true), held (false);
    const std::vector<double> carrier = phase_cases();
    const double inf = std::numeric_limits<double>::infinity();
    const double offsets[] = { 0.0, -0.0, 0.37, -0.5, -1e-17, 2.5, -3.25, 1e9, inf, std::numeric_limits<double>::quiet_NaN() };
    const long lengths[] = { 1, 3, 4, 5, 63, 64, 65, 130, (long) carrier.size() };
    for (Reader* reader : { &looping, &held })
        for (double ratio : { 1.0, 5.0, -5.0 })
        {
            // (-5: the level of 5 read as a table of 1536 samples.)
            ResamplerFltPhaseWarp::HarmReadContext ctx;
            reader->r.make_harm_read_context (ctx, std::abs (ratio));
            if (ratio < 0.0)
                odd_length (ctx);
            for (KernelPath path : { KernelPath::sse2, KernelPath::avx, KernelPath::fma })
            {
                if (! kernel_path_runs (path))
                    continue;
                for (double offset : offsets)
                    for (int shift = 0; shift < 4; ++shift)
                        for (long n : lengths)
                        {
                            const long first = (shift * 23 + n) % (long) (carrier.size() - (size_t) n + 1);
                            alignas (32) double in[1024], wrapped[1024];
                            alignas (32) float want[1024], got[1024];
                            std::copy_n (carrier.begin() + first, n, in + shift);
                            for (long i = 0; i < n; ++i)
                            {
                                const double x = in[shift + i] + offset;
                                const double y = x - std::floor (x);
                                wrapped[i] = y >= 1.0 ? 0.0 : y;
                            }
                            got[shift + n] = 123.0f;
                            read_harm_block_on (path, reader->r.plain_kernel(), ctx, wrapped, want, n);
                            read_harm_offset_block_on (path, reader->r.plain_kernel(), ctx, in + shift, offset, got + shift, n);
                            ASSERT_EQ (got[shift + n], 123.0f) << "wrote past the block";
                            for (long i = 0; i < n; ++i)
                                ASSERT_EQ (std::bit_cast<uint32_t> (got[shift + i]), std::bit_cast<uint32_t> (want[i]))
                                    << "path " << int (path) << " offset " << offset << " n " << n << " carrier " << in[shift + i];
                        }
            }
            // The reader's own copy reads take the processor's path.
            std::vector<float> a (carrier.size()), b (carrier.size());
            reader->r.read_harm_offset_block (ctx, carrier.data(), 0.37, a.data(), (long) carrier.size());
            read_harm_offset_block_on (kernel_path(), reader->r.plain_kernel(), ctx, carrier.data(), 0.37, b.data(),
                                       (long) carrier.size());
            EXPECT_EQ (a, b);
        }
}

TEST (HarmBlock, AddingReadsEqualTheReadsAddedAfterwardsToTheBitOnEveryPath)
{
    // Each adding read against the read of the same path followed by dst + read x gain one
    // float operation at a time (a fused multiply-add would differ in the last bit for most
    // gains); plain and copy reads, odd lengths, phases and sums off their alignment, the
    // phase cases, gains of 1 (the reads added as they are), 0, negative and fractional.
    Reader looping (true), held (false);
    const std::vector<double> phases = phase_cases();
    const long lengths[] = { 1, 3, 4, 5, 7, 63, 64, 65, 130, (long) phases.size() };
    std::mt19937 rng (61);
    std::uniform_real_distribution<float> start (-1.0f, 1.0f);
    for (Reader* reader : { &looping, &held })
        for (double ratio : { 1.0, 3.0 })
        {
            ResamplerFltPhaseWarp::HarmReadContext ctx;
            reader->r.make_harm_read_context (ctx, ratio);
            const auto& k12 = reader->r.plain_kernel();
            for (KernelPath path : { KernelPath::sse2, KernelPath::avx, KernelPath::fma })
            {
                if (! kernel_path_runs (path))
                    continue;
                for (float gain : { 1.0f, 0.3719f, 0.0f, -2.5f, 1e-7f })
                    for (double offset : { 0.0, 0.37, -3.25 })
                        for (int shift = 0; shift < 4; ++shift)
                            for (long n : lengths)
                            {
                                const long first = (shift * 31 + n) % (long) (phases.size() - (size_t) n + 1);
                                alignas (32) double in[1024];
                                alignas (32) float reads[1024], want[1024], got[1024];
                                std::copy_n (phases.begin() + first, n, in + shift);
                                for (long i = 0; i < n + 1; ++i)
                                    want[i] = got[shift + i] = start (rng);
                                const bool copies = offset != 0.0;
                                if (copies)
                                {
                                    read_harm_offset_block_on (path, k12, ctx, in + shift, offset, reads, n);
                                    add_harm_offset_block_on (path, k12, ctx, in + shift, offset, gain, got + shift, n);
                                }
                                else
                                {
                                    read_harm_block_on (path, k12, ctx, in + shift, reads, n);
                                    add_harm_block_on (path, k12, ctx, in + shift, gain, got + shift, n);
                                }
                                for (long i = 0; i < n; ++i)
                                {
                                    volatile float product = reads[i] * gain;
                                    want[i] = want[i] + product;
                                }
                                ASSERT_EQ (std::bit_cast<uint32_t> (got[shift + n]), std::bit_cast<uint32_t> (want[n]))
                                    << "wrote past the block";
                                for (long i = 0; i < n; ++i)
                                    ASSERT_EQ (std::bit_cast<uint32_t> (got[shift + i]), std::bit_cast<uint32_t> (want[i]))
                                        << "path " << int (path) << " gain " << gain << " offset " << offset << " n " << n
                                        << " read " << i << " phase " << in[shift + i];
                            }
            }
        }
}

TEST (HarmBlock, PartialsReadSideBySideAddAsEachPartialSteppedAndAddedInTurn)
{
    // One to eight partials, each at its own ratio (so its own level), phase and step, at a fixed
    // gain (1 among them) or one per sample; every partial at a fixed gain, or every one at 1;
    // block lengths around the passes of four and eight samples and the runs of sixteen, the sum
    // off its alignment. Against each partial stepped on its own, read by the fused block read
    // and added at its gains in turn: the same sums and phases to the bit.
    if (! kernel_path_runs (KernelPath::fma))
        GTEST_SKIP() << "the processor has no fused multiply-add";
    Reader looping (true), held (false);
    const auto& k12 = looping.r.plain_kernel();
    std::mt19937 rng (77);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    const double ratios[8] = { 1.0, 2.0, 3.0 * 1.01, 4.0, 5.5, 6.0, 100.0, 8.0 };
    enum class Gains
    {
        mixed,
        fixed,
        unity
    };
    for (Reader* reader : { &looping, &held })
        for (Gains kind : { Gains::mixed, Gains::fixed, Gains::unity })
            for (int count = 1; count <= 8; ++count)
                for (long m : { 1L, 2L, 3L, 4L, 5L, 7L, 8L, 15L, 16L, 17L, 31L, 33L, 63L, 64L })
                    for (int shift = 0; shift < 4; ++shift)
                    {
                        ResamplerFltPhaseWarp::HarmReadContext ctx[8];
                        double phase[8], want_phase[8], inc[8];
                        alignas (32) float gains[8][64];
                        ResamplerFltPhaseWarp::HarmPartial parts[8];
                        for (int k = 0; k < count; ++k)
                        {
                            reader->r.make_harm_read_context (ctx[k], ratios[(k + shift) % 8]);
                            if (k == 1 && shift % 2 == 1)
                                odd_length (ctx[k]);
                            // Phases just under the wrap and steps close to a whole cycle among the random ones.
                            phase[k] = k == 1 ? std::nextafter (1.0, 0.0) : k == 2 ? 0.0 : unit (rng);
                            inc[k] = k == 3 ? 0.999 : unit (rng) * 0.3;
                            want_phase[k] = phase[k];
                            for (auto& g : gains[k])
                                g = level (rng);
                            const bool row = kind == Gains::mixed && (k + count) % 3 == 0;
                            parts[k] = { &ctx[k], &phase[k], inc[k], row ? gains[k] : nullptr,
                                         k == 0 || kind == Gains::unity ? 1.0f : level (rng) };
                        }
                        alignas (32) float got[80], want[80];
                        for (long i = 0; i < m + 8; ++i)
                            got[i] = want[i] = level (rng);
                        for (int k = 0; k < count; ++k)
                        {
                            double at[64];
                            for (long i = 0; i < m; ++i)
                            {
                                at[i] = want_phase[k];
                                const double x = want_phase[k] + inc[k];
                                want_phase[k] = x >= 1.0 ? x - 1.0 : x - 0.0;
                            }
                            float reads[64];
                            read_harm_block_on (KernelPath::fma, k12, ctx[k], at, reads, m);
                            for (long i = 0; i < m; ++i)
                            {
                                const float g = parts[k].gains != nullptr ? parts[k].gains[i] : parts[k].gain;
                                volatile float product = reads[i] * g;
                                want[shift + i] = want[shift + i] + product;
                            }
                        }
                        ASSERT_TRUE (add_partials_on (KernelPath::fma, k12, parts, count, got + shift, m));
                        for (long i = 0; i < m + 8; ++i)
                            ASSERT_EQ (std::bit_cast<uint32_t> (got[i]), std::bit_cast<uint32_t> (want[i]))
                                << "loop " << reader->m._loop_flag << " gains " << int (kind) << " count " << count << " m " << m
                                << " shift " << shift << " at " << i;
                        for (int k = 0; k < count; ++k)
                            ASSERT_EQ (phase[k], want_phase[k]) << "partial " << k;
                    }

    // What it declines leaves the sum and the phases as they were: another path, a phase or a step
    // outside the cycle, no partial or more than eight, a block longer than a run.
    ResamplerFltPhaseWarp::HarmReadContext ctx;
    looping.r.make_harm_read_context (ctx, 1.0);
    double phase[9];
    std::fill (phase, phase + 9, 0.25);
    ResamplerFltPhaseWarp::HarmPartial parts[9];
    for (int k = 0; k < 9; ++k)
        parts[k] = { &ctx, &phase[k], 0.01, nullptr, 1.0f };
    float sum[80] = {};
    const auto declined = [&] (KernelPath path, int count, long m) {
        const bool taken = add_partials_on (path, k12, parts, count, sum, m);
        return ! taken && std::all_of (sum, sum + 80, [] (float v) { return v == 0.0f; })
            && std::all_of (phase, phase + 9, [] (double v) { return v == 0.25; });
    };
    EXPECT_TRUE (declined (KernelPath::sse2, 2, 16));
    EXPECT_TRUE (declined (KernelPath::avx, 2, 16));
    EXPECT_TRUE (declined (KernelPath::fma, 0, 16));
    EXPECT_TRUE (declined (KernelPath::fma, 9, 16));
    EXPECT_TRUE (declined (KernelPath::fma, 2, 65));
    // (The partial outside the cycle in the first quad, in the second, and last in a quad the
    // last partial's copies fill up.)
    const struct { int count, at; } outside[] = { { 2, 1 }, { 7, 5 }, { 5, 4 }, { 8, 7 } };
    for (const auto& o : outside)
        for (double bad : { 1.0, -0.1, std::numeric_limits<double>::quiet_NaN() })
        {
            parts[o.at].inc = bad;
            EXPECT_TRUE (declined (KernelPath::fma, o.count, 16)) << "step " << bad << " of partial " << o.at;
            parts[o.at].inc = 0.01;
            phase[o.at] = bad;
            const bool taken = add_partials_on (KernelPath::fma, k12, parts, o.count, sum, 16);
            EXPECT_FALSE (taken) << "phase " << bad << " of partial " << o.at;
            EXPECT_TRUE (std::all_of (sum, sum + 80, [] (float v) { return v == 0.0f; }));
            phase[o.at] = 0.25;
        }
}

TEST (HarmBlock, PartialsWithTheirLanesKeptAddAsPartialsSetUpAnewEachBlock)
{
    // One record of lanes carried through a run of blocks, each block's tables changed in one way
    // (a length alone, a level alone with the same start, a start alone with the same level and
    // length, fewer or more partials, a block declined for a phase or a table, then blocks as
    // before): each block's sums and phases against the same block set up anew, to the bit.
    if (! kernel_path_runs (KernelPath::fma))
        GTEST_SKIP() << "the processor has no fused multiply-add";
    Reader looping (true), other (true, 53);
    const auto& k12 = looping.r.plain_kernel();
    std::mt19937 rng (91);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    const double ratios[8] = { 1.0, 2.0, 3.03, 4.0, 5.5, 6.0, 7.0, 8.0 };
    ResamplerFltPhaseWarp::HarmReadContext ctx[8];
    for (int k = 0; k < 8; ++k)
        looping.r.make_harm_read_context (ctx[k], ratios[k]);
    double kept_phase[8], fresh_phase[8], inc[8];
    alignas (32) float gains[8][64];
    for (int k = 0; k < 8; ++k)
    {
        kept_phase[k] = fresh_phase[k] = unit (rng);
        inc[k] = unit (rng) * 0.2;
        for (auto& g : gains[k])
            g = level (rng);
    }
    ResamplerFltPhaseWarp::HarmReadContext saved {};
    struct Step
    {
        const char* what;
        int count;
        long m;
        void (*change) (ResamplerFltPhaseWarp::HarmReadContext*, ResamplerFltPhaseWarp::HarmReadContext&, Reader&);
        bool taken;
    };
    using Ctx = ResamplerFltPhaseWarp::HarmReadContext;
    const Step steps[] = {
        { "first", 8, 64, [] (Ctx*, Ctx&, Reader&) {}, true },
        { "same tables", 8, 64, [] (Ctx*, Ctx&, Reader&) {}, true },
        { "a length alone", 8, 33, [] (Ctx* c, Ctx&, Reader&) { odd_length (c[3]); }, true },
        { "a level alone", 8, 64, [] (Ctx* c, Ctx&, Reader&) { c[5]._level += 1; }, true },
        { "a start alone", 8, 17, [] (Ctx* c, Ctx&, Reader& o) {
              Ctx t;
              o.r.make_harm_read_context (t, 7.0);
              ASSERT_EQ (t._level, c[6]._level);
              ASSERT_EQ (t._len_fix, c[6]._len_fix);
              c[6]._table = t._table;
          }, true },
        { "fewer partials", 5, 64, [] (Ctx*, Ctx&, Reader&) {}, true },
        { "more again", 8, 64, [] (Ctx*, Ctx&, Reader&) {}, true },
        { "a table declined", 8, 64, [] (Ctx* c, Ctx& s, Reader&) { s = c[2]; c[2]._len_fix = 0; }, false },
        { "the table back", 8, 40, [] (Ctx* c, Ctx& s, Reader&) { c[2] = s; }, true },
        { "the same again", 8, 64, [] (Ctx*, Ctx&, Reader&) {}, true },
        { "one partial", 1, 64, [] (Ctx*, Ctx&, Reader&) {}, true },
        { "a phase declined", 8, 64, [] (Ctx*, Ctx&, Reader&) {}, false },
        { "after it", 8, 64, [] (Ctx*, Ctx&, Reader&) {}, true },
    };
    PartialLanes lanes;
    for (const Step& step : steps)
    {
        step.change (ctx, saved, other);
        const bool bad_phase = ! step.taken && ctx[2]._len_fix != 0;
        if (bad_phase)
            kept_phase[4] = fresh_phase[4] = 1.0;
        ResamplerFltPhaseWarp::HarmPartial kept[8], fresh[8];
        for (int k = 0; k < step.count; ++k)
        {
            const float* g = k % 3 == 1 ? gains[k] : nullptr;
            const float gain = k == 0 ? 1.0f : level (rng);
            kept[k] = { &ctx[k], &kept_phase[k], inc[k], g, gain };
            fresh[k] = { &ctx[k], &fresh_phase[k], inc[k], g, gain };
        }
        alignas (32) float got[72], want[72];
        for (long i = 0; i < 72; ++i)
            got[i] = want[i] = level (rng);
        ASSERT_EQ (add_partials_on (KernelPath::fma, k12, fresh, step.count, want, step.m), step.taken) << step.what;
        ASSERT_EQ (add_partials_on (KernelPath::fma, k12, kept, step.count, got, step.m, lanes), step.taken) << step.what;
        for (long i = 0; i < 72; ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (got[i]), std::bit_cast<uint32_t> (want[i])) << step.what << " at " << i;
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ (std::bit_cast<uint64_t> (kept_phase[k]), std::bit_cast<uint64_t> (fresh_phase[k])) << step.what << " partial " << k;
        if (bad_phase)
            kept_phase[4] = fresh_phase[4] = 0.25;
    }
}

TEST (HarmBlock, CopiesWhoseSumsStayAtOrAboveZeroAddAsEachCopyAddedInTurn)
{
    // The copies' carriers as the phase bank makes them (a start plus whole steps, unwrapped),
    // at offsets that put the least sum exactly on 0 (from either side's zero), a tiny step below
    // or above it, the first sum just under a whole cycle, far out but finite, or sums that are
    // negative; a carrier that ends on a value that is not finite or beyond the largest sum; and
    // a block of none. Where every sum is a number at or above 0 the positions skip the tests at 1
    // and for not a number: against each copy's add_harm_offset_block_on in turn, the same sums
    // to the bit either way.
    if (! kernel_path_runs (KernelPath::fma))
        GTEST_SKIP() << "the processor has no fused multiply-add";
    // (A looping table's guard repeats its start, where a sum that rounds to 1 reads as one at 0:
    // the held table tells them apart.)
    Reader looping (true), held (false);
    const auto& k12 = looping.r.plain_kernel();
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng (65);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    struct Run
    {
        double start, step;
        double last; // the run's last value instead of its step's, unless 0
    };
    const Run runs[] = { { 0.0, 0.004, 0.0 }, { -0.0, 0.02, 0.0 }, { 0.3, 0.013, 0.0 }, { std::nextafter (1.0, 0.0), 1e-3, 0.0 },
                         { 0.7, 0.02, nan }, { 0.2, 0.01, inf }, { 0.2, 0.01, -inf }, { 0.1, 0.002, 1.7e308 } };
    for (Reader* reader : { &looping, &held })
        for (const Run& run : runs)
            for (long m : { 0L, 1L, 5L, 8L, 63L, 64L })
            {
                ResamplerFltPhaseWarp::HarmReadContext ctx;
                reader->r.make_harm_read_context (ctx, 3.0);
                double carrier[64];
                for (long j = 0; j < m; ++j)
                    carrier[j] = run.start + (double) j * run.step;
                if (m > 1 && run.last != 0.0)
                    carrier[m - 1] = run.last;
                const double least = m > 0 ? *std::min_element (carrier, carrier + m) : 0.0;
                const double offsets[8] = { -least, -0.0, std::nextafter (-least, -1.0), std::nextafter (-least, 1.0), 0.25,
                                            std::nextafter (1.0, 0.0) - run.start, 1e300, -0.45 };
                // Each offset as the one copy, then all of them together.
                for (int first = 0; first <= 8; ++first)
                {
                    const int count = first < 8 ? 1 : 8;
                    const double* offset = first < 8 ? offsets + first : offsets;
                    float gain[8];
                    for (float& g : gain)
                        g = level (rng);
                    alignas (32) float got[72], want[72];
                    for (long i = 0; i < m + 8; ++i)
                        got[i] = want[i] = level (rng);
                    for (int k = 0; k < count; ++k)
                        add_harm_offset_block_on (KernelPath::fma, k12, ctx, carrier, offset[k], gain[k], want, m);
                    ASSERT_TRUE (add_copies_on (KernelPath::fma, k12, ctx, carrier, offset, gain, count, got, m));
                    for (long i = 0; i < m + 8; ++i)
                        ASSERT_EQ (std::bit_cast<uint32_t> (got[i]), std::bit_cast<uint32_t> (want[i]))
                            << "loop " << reader->m._loop_flag << " run from " << run.start << " m " << m << " copies from "
                            << first << " at " << i;
                }
            }
}

TEST (HarmBlock, CopiesOfARampAddAsEachCopyAddedInTurn)
{
    // Ramps start + j x step, each product and sum rounded or the two joined in one rounding:
    // rising, falling or standing, from 0 or either side's zero, from just under a cycle or from
    // below 0, with steps whose last products pass the largest double, steps or starts that are
    // not finite or not numbers. Offsets that put the least or the greatest sum on 0, a tiny step
    // from it, far out, or not finite. The copies of the ramp (bounds from its ends) against each
    // copy's add_harm_offset_block_on in turn and against the copies of any carrier: the same sums
    // to the bit.
    if (! kernel_path_runs (KernelPath::fma))
        GTEST_SKIP() << "the processor has no fused multiply-add";
    Reader looping (true), held (false);
    const auto& k12 = looping.r.plain_kernel();
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng (66);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    struct Ramp
    {
        double start, step;
    };
    const Ramp ramps[] = { { 0.0, 0.004 },  { -0.0, 0.02 },  { 0.3, -0.013 }, { std::nextafter (1.0, 0.0), 1e-3 },
                           { -0.7, 0.011 }, { 0.45, 0.0 },   { 0.2, 3e307 },  { 0.2, -3e307 },
                           { 0.1, inf },    { 0.1, -inf },   { 0.1, nan },    { nan, 0.01 },
                           { inf, 0.01 },   { 1e300, 1e298 } };
    for (Reader* reader : { &looping, &held })
        for (const Ramp& ramp : ramps)
            for (bool fused : { false, true })
                for (long m : { 0L, 1L, 2L, 5L, 8L, 63L, 64L })
                {
                    ResamplerFltPhaseWarp::HarmReadContext ctx;
                    reader->r.make_harm_read_context (ctx, 2.0);
                    double carrier[64];
                    for (long j = 0; j < m; ++j)
                        carrier[j] = fused ? std::fma ((double) j, ramp.step, ramp.start) : ramp.start + (double) j * ramp.step;
                    const double first = m > 0 ? carrier[0] : 0.0, last = m > 0 ? carrier[m - 1] : 0.0;
                    const double least = std::min (first, last), most = std::max (first, last);
                    const double offsets[10] = { -least, std::nextafter (-least, -1.0), std::nextafter (-least, 1.0), -most,
                                                 std::nextafter (-most, 1.0), 0.25, 1e300, -0.45, -0.0, inf };
                    // Each offset as the one copy, then the first eight together.
                    for (int from = 0; from <= 10; ++from)
                    {
                        const int count = from < 10 ? 1 : 8;
                        const double* offset = from < 10 ? offsets + from : offsets;
                        float gain[8];
                        for (float& g : gain)
                            g = level (rng);
                        alignas (32) float got[72], any[72], want[72];
                        for (long i = 0; i < m + 8; ++i)
                            got[i] = any[i] = want[i] = level (rng);
                        for (int k = 0; k < count; ++k)
                            add_harm_offset_block_on (KernelPath::fma, k12, ctx, carrier, offset[k], gain[k], want, m);
                        ASSERT_TRUE (add_copies_on (KernelPath::fma, k12, ctx, carrier, offset, gain, count, any, m));
                        ASSERT_TRUE (add_ramp_copies_on (KernelPath::fma, k12, ctx, carrier, offset, gain, count, got, m));
                        for (long i = 0; i < m + 8; ++i)
                        {
                            ASSERT_EQ (std::bit_cast<uint32_t> (got[i]), std::bit_cast<uint32_t> (want[i]))
                                << "loop " << reader->m._loop_flag << " ramp from " << ramp.start << " by " << ramp.step
                                << " fused " << fused << " m " << m << " copies from " << from << " at " << i;
                            ASSERT_EQ (std::bit_cast<uint32_t> (got[i]), std::bit_cast<uint32_t> (any[i]));
                        }
                    }
                }
    // It declines what add_copies_on declines, the sum left as it was.
    ResamplerFltPhaseWarp::HarmReadContext ctx;
    looping.r.make_harm_read_context (ctx, 1.0);
    double carrier[65];
    for (int j = 0; j < 65; ++j)
        carrier[j] = 0.01 * j;
    const double offset[9] = {};
    const float gain[9] = { 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    float sum[80] = {};
    EXPECT_FALSE (add_ramp_copies_on (KernelPath::sse2, k12, ctx, carrier, offset, gain, 2, sum, 16));
    EXPECT_FALSE (add_ramp_copies_on (KernelPath::avx, k12, ctx, carrier, offset, gain, 2, sum, 16));
    EXPECT_FALSE (add_ramp_copies_on (KernelPath::fma, k12, ctx, carrier, offset, gain, 0, sum, 16));
    EXPECT_FALSE (add_ramp_copies_on (KernelPath::fma, k12, ctx, carrier, offset, gain, 9, sum, 16));
    EXPECT_FALSE (add_ramp_copies_on (KernelPath::fma, k12, ctx, carrier, offset, gain, 2, sum, 65));
    EXPECT_TRUE (std::all_of (sum, sum + 80, [] (float v) { return v == 0.0f; }));
}

TEST (HarmBlock, CopiesReadFromOneSetUpAddAsEachCopyAddedInTurn)
{
    // One to eight copies at offsets that keep the sums inside [0, 2), push them below 0 or far
    // out, land a tiny negative sum on 1 after the floor, or are not finite; carriers from the
    // phase cases (past the cycle, huge, not finite); each copy at its own gain, block lengths
    // around the passes, the sum off its alignment. Against each copy's add_harm_offset_block_on
    // in turn: the same sums to the bit.
    if (! kernel_path_runs (KernelPath::fma))
        GTEST_SKIP() << "the processor has no fused multiply-add";
    Reader looping (true), held (false);
    const auto& k12 = looping.r.plain_kernel();
    const std::vector<double> carrier = phase_cases();
    const double inf = std::numeric_limits<double>::infinity();
    const double offsets[10] = { 0.0, 0.37, -0.5, -1e-17, 2.5, -3.25, 1e9, -0.0, inf, std::numeric_limits<double>::quiet_NaN() };
    std::mt19937 rng (13);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    for (Reader* reader : { &looping, &held })
        for (double ratio : { 1.0, 5.0 })
        {
            ResamplerFltPhaseWarp::HarmReadContext ctx;
            reader->r.make_harm_read_context (ctx, ratio);
            for (int count = 1; count <= 8; ++count)
                for (long m : { 1L, 3L, 4L, 5L, 8L, 9L, 16L, 33L, 63L, 64L })
                    for (int shift = 0; shift < 4; ++shift)
                    {
                        double offset[8];
                        float gain[8];
                        for (int k = 0; k < count; ++k)
                        {
                            offset[k] = offsets[(k + count + shift) % 10];
                            gain[k] = k == 0 ? 1.0f : level (rng);
                        }
                        // (Odd shifts take the cases' end, where the carriers that are huge or
                        // not finite lie.)
                        const long first = shift % 2 == 1 ? (long) carrier.size() - m
                                                          : (shift * 17 + m + count) % (long) (carrier.size() - (size_t) m + 1);
                        alignas (32) float got[80], want[80];
                        for (long i = 0; i < m + 8; ++i)
                            got[i] = want[i] = level (rng);
                        for (int k = 0; k < count; ++k)
                            add_harm_offset_block_on (KernelPath::fma, k12, ctx, carrier.data() + first, offset[k], gain[k],
                                                      want + shift, m);
                        ASSERT_TRUE (add_copies_on (KernelPath::fma, k12, ctx, carrier.data() + first, offset, gain, count,
                                                    got + shift, m));
                        for (long i = 0; i < m + 8; ++i)
                            ASSERT_EQ (std::bit_cast<uint32_t> (got[i]), std::bit_cast<uint32_t> (want[i]))
                                << "loop " << reader->m._loop_flag << " count " << count << " m " << m << " at " << i;
                    }
        }
    // What it declines leaves the sum as it was: another path, no copy or more than eight, a
    // block longer than a run.
    ResamplerFltPhaseWarp::HarmReadContext ctx;
    looping.r.make_harm_read_context (ctx, 1.0);
    const double offset[9] = {};
    const float gain[9] = { 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    float sum[80] = {};
    EXPECT_FALSE (add_copies_on (KernelPath::sse2, k12, ctx, carrier.data(), offset, gain, 2, sum, 16));
    EXPECT_FALSE (add_copies_on (KernelPath::avx, k12, ctx, carrier.data(), offset, gain, 2, sum, 16));
    EXPECT_FALSE (add_copies_on (KernelPath::fma, k12, ctx, carrier.data(), offset, gain, 0, sum, 16));
    EXPECT_FALSE (add_copies_on (KernelPath::fma, k12, ctx, carrier.data(), offset, gain, 9, sum, 16));
    EXPECT_FALSE (add_copies_on (KernelPath::fma, k12, ctx, carrier.data(), offset, gain, 2, sum, 65));
    EXPECT_TRUE (std::all_of (sum, sum + 80, [] (float v) { return v == 0.0f; }));
}
