// The harmonic reads of a block on each vector path.
#include "dsp/foundation/rsplold/HarmBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

namespace rsplold
{

namespace
{
using Ctx = ResamplerFltPhaseWarp::HarmReadContext;
using HarmPartial = ResamplerFltPhaseWarp::HarmPartial;

// Where read_harm reads phase p: the table position and the 32-bit fraction.
inline void position (const Ctx& ctx, double p, const float*& src, uint32_t& f) noexcept
{
    int64_t t = int64_t (std::trunc (p * ctx._len_dbl));
    t = std::clamp<int64_t> (t, 0, ctx._len_fix - 1);
    const int64_t u = t >> ctx._level;
    src = ctx._table + (u >> 32);
    f = uint32_t (u);
}

// The longest run whose positions are found ahead of its reads.
constexpr long kRun = 64;

// A run's positions as the 256-bit kernels take them (InterpFlt::interpolate_at_x4_avx): the
// address of each read's first tap and of its phase record, so that a read finds both with one
// load each (on the fused path with their bias still on: kAddressUnbias), and its blend.
// (Room for four more: a store of four positions may start at any of the run's.)
template <std::size_t N>
struct PositionsOf
{
    alignas (32) const float* src[N + 4];
    alignas (32) const float* rec[N + 4];
    alignas (32) float        q[N + 4];
};
using Positions = PositionsOf<std::size_t (kRun)>;

// A copy's phase, carrier + offset in the cycle (as x - floor (x), 0 where that rounds to 1).
inline double offset_phase (double carrier, double offset) noexcept
{
    const double x = carrier + offset;
    const double y = x - std::floor (x);
    return y >= 1.0 ? 0.0 : y;
}

// Where a run reads: a table level, its length in 32.32 and, for the random-access reads, the
// length past which a looping level's index wraps (0: none).
struct RunTable
{
    const float* table;
    int64_t len_fix;
    int level;
    int64_t wrap_fix;
};

// Addresses are found as doubles 2^52 + address, whose bits are the address's in their low 52
// (an exclusive or with 2^52's bits leaves the address itself).
constexpr double kAddressBias = 0x1p52;

// Whether a run's positions can be found exactly in doubles: the table length in 32.32 at most
// 2^53, and the addresses of its taps and of the kernel's records below 2^52.
// (Its two halves: the table's, and the kernel's, which several tables read through share.)
constexpr uintptr_t kAddressLimit = uintptr_t (1) << 52;

// An address below 2^52 (vector_ok) as a double, exactly: converted as a signed integer, which
// it is too, the conversion needs no fix-up for values past 2^63.
inline double address_value (const void* p) noexcept { return double (int64_t (reinterpret_cast<uintptr_t> (p))); }

template <int S>
bool table_ok (const RunTable& at) noexcept
{
    const auto table = reinterpret_cast<uintptr_t> (at.table);
    return at.len_fix > 0 && at.len_fix <= (int64_t (1) << 53) && at.level >= 0 && at.level < 64
        && table >= sizeof (float) * (InterpFlt<S>::nbr_taps / 2 - 1) && table < kAddressLimit / 2
        && (uintptr_t (at.len_fix) >> 30) < kAddressLimit / 4;
}

template <int S>
bool kernel_ok (const InterpFlt<S>& k) noexcept
{
    return reinterpret_cast<uintptr_t> (k.records()) < kAddressLimit / 2
        && uintptr_t (InterpFlt<S>::record_bytes) * InterpFlt<S>::nbr_phases < kAddressLimit / 4;
}

template <int S>
bool vector_ok (const RunTable& at, const InterpFlt<S>& k) noexcept
{
    return table_ok<S> (at) && kernel_ok (k);
}

// Positions four at a time in 256-bit doubles, each the one position() finds. Every step is
// exact on integers below 2^53 (vector_ok): the truncated product is clamped as a double (a
// value the integer conversion cannot hold - not a number, or 2^63 and beyond - goes to 0 as
// the conversion's overflow value clamps there), the shift by the level is a floor of a division
// by a power of two, and so are the splits of the result into table index (its bits from 32 up),
// phase record (bits 26 to 31) and blend (the bits below, as a fraction); the addresses of the
// first tap and of the record are sums of products of integers. The random-access reads first
// take a phase that is not finite as 0 and the rest to its place in the cycle, and wrap an index
// past a looping level.
//
// Phases known to lie in [0, 1) (or to be not a number) take the shift by the level into the
// length instead, and need no clamp: the product with the length times 2^-level is the product
// with the length times 2^-level to the bit (a power of two scales a rounding exactly, and a
// product below 1 floors to 0 whichever way); the floor of a truncation divided by 2^level is the
// floor of the product divided by it, so one floor does for both; and the rounded product of a
// phase below 1 with a length below 2^53 stays below the length (the phase is at most
// 1 - 2^-53, which takes the product at least half a unit of its last place below the length),
// so its truncation is at most the length less 1 and the clamp at the top never takes it.
// a x b + c and c - a x b for values whose products and sums are exact (integers below 2^53),
// where one rounding and two give the same value: with Fused one instruction each, written out so
// that the fused path does not depend on the build joining a product to its sum on its own.
template <bool Fused>
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d exact_mul_add (__m256d a, __m256d b, __m256d c) noexcept
{
    if constexpr (Fused)
    {
        asm ("vfmadd213pd %[c], %[b], %[a]" : [a] "+x"(a) : [b] "x"(b), [c] "xm"(c));
        return a;
    }
    else
        return _mm256_add_pd (_mm256_mul_pd (a, b), c);
}

template <bool Fused>
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d exact_sub_mul (__m256d c, __m256d a, __m256d b) noexcept
{
    if constexpr (Fused)
    {
        asm ("vfnmadd231pd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "xm"(b));
        return c;
    }
    else
        return _mm256_sub_pd (c, _mm256_mul_pd (a, b));
}

template <bool Cycle>
struct VectorPositions
{
    __m256d len, top, level_scale, wrap, record_bytes, src_base, rec_base; // level_scale: 2^-level, built from its bits
    __m256d len_shifted; // len times 2^-level

    template <int S>
    [[gnu::target ("avx")]] VectorPositions (const RunTable& at, const InterpFlt<S>& k) noexcept
        : len (_mm256_set1_pd (double (at.len_fix))), top (_mm256_set1_pd (double (at.len_fix - 1))),
          level_scale (_mm256_set1_pd (std::bit_cast<double> (uint64_t (1023 - at.level) << 52))),
          wrap (_mm256_set1_pd (double (at.wrap_fix))), record_bytes (_mm256_set1_pd (double (InterpFlt<S>::record_bytes))),
          src_base (_mm256_set1_pd (kAddressBias + address_value (at.table - (InterpFlt<S>::nbr_taps / 2 - 1)))),
          rec_base (_mm256_set1_pd (kAddressBias + address_value (k.records()))),
          len_shifted (_mm256_mul_pd (len, level_scale))
    {
    }

    VectorPositions () = default;

    // Four tables side by side (the partial reads, whose levels differ), from each lane's address
    // of its first tap (biased) and its length times 2^-level, for phases inside the cycle alone
    // (four_of<Phases::in_cycle>): what the other phases need is left at 0.
    template <int S>
    [[gnu::target ("avx")]] VectorPositions (__m256d lane_src_base, __m256d lane_len_shifted, const InterpFlt<S>& k) noexcept
        : len (_mm256_setzero_pd()), top (len), level_scale (len), wrap (len),
          record_bytes (_mm256_set1_pd (double (InterpFlt<S>::record_bytes))), src_base (lane_src_base),
          rec_base (_mm256_set1_pd (kAddressBias + address_value (k.records()))), len_shifted (lane_len_shifted)
    {
    }

    template <bool Fused = false>
    [[gnu::target ("avx"), gnu::always_inline]] void four (const double phases[4], Positions& out, long at) const noexcept
    {
        four_of<Phases::any, Fused> (_mm256_loadu_pd (phases), out, at);
    }

    // The positions of four copies' phases (offset_phase's values: x - floor (x) is exact, and
    // -0 and +0 give the same position). Those lie in [0, 1) or are not a number, so their
    // truncated products need no test against 2^63.
    // With Above, every sum carrier + offset is a number at or above 0 (the caller knows): then
    // x - floor (x) lies in [0, 1) as it stands (exact, and below 1), and needs neither the test
    // at 1 nor the one for not a number.
    template <bool Above = false, bool Fused = false>
    [[gnu::target ("avx"), gnu::always_inline]] void four_offset (const double carrier[4], __m256d offset, Positions& out, long at) const noexcept
    {
        const __m256d x = _mm256_add_pd (_mm256_loadu_pd (carrier), offset);
        const __m256d y = _mm256_sub_pd (x, _mm256_floor_pd (x));
        if constexpr (Above)
            four_of<Phases::in_cycle, Fused> (y, out, at);
        else
            four_of<Phases::in_cycle_or_nan, Fused> (_mm256_andnot_pd (_mm256_cmp_pd (y, _mm256_set1_pd (1.0), _CMP_GE_OQ), y), out, at);
    }

    // What four_of's phases may hold: anything, [0, 1) or not a number, or [0, 1) alone (-0 and
    // +0 give the same position), whose truncated products need no clamp at 0 either.
    enum class Phases { any, in_cycle_or_nan, in_cycle };

    // With Fused, on the fused path only: the address sums in one instruction each.
    template <Phases In, bool Fused = false, std::size_t N>
    [[gnu::target ("avx"), gnu::always_inline]] void four_of (__m256d p, PositionsOf<N>& out, long at) const noexcept
    {
        if constexpr (Cycle)
        {
            const __m256d magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), p);
            p = _mm256_and_pd (p, _mm256_cmp_pd (magnitude, _mm256_set1_pd (INFINITY), _CMP_LT_OQ));
            p = _mm256_sub_pd (p, _mm256_floor_pd (p));
            p = _mm256_add_pd (p, _mm256_and_pd (_mm256_cmp_pd (p, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_set1_pd (1.0)));
        }
        __m256d u;
        if constexpr (In == Phases::any)
        {
            __m256d t = _mm256_round_pd (_mm256_mul_pd (p, len), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            // (The maximum takes its second operand where the first is not a number.)
            if constexpr (! Cycle)
                t = _mm256_and_pd (t, _mm256_cmp_pd (t, _mm256_set1_pd (9223372036854775808.0), _CMP_LT_OQ));
            t = _mm256_max_pd (t, _mm256_setzero_pd());
            t = _mm256_min_pd (t, top);
            u = _mm256_floor_pd (_mm256_mul_pd (t, level_scale));
        }
        else
        {
            // (A phase that is not a number goes to 0 at the maximum, as above.)
            __m256d x = _mm256_mul_pd (p, len_shifted);
            if constexpr (In == Phases::in_cycle_or_nan)
                x = _mm256_max_pd (x, _mm256_setzero_pd());
            u = _mm256_floor_pd (x);
        }
        if constexpr (Cycle)
            u = _mm256_sub_pd (u, _mm256_and_pd (_mm256_cmp_pd (u, wrap, _CMP_GE_OQ), wrap));
        // u / 2^26: its integer part v is the table index and phase record together (v = 64
        // index + record), its fractional part the blend. The index, the floor of v / 64, is the
        // floor of u / 2^32 (floors of exact divisions by powers of two): found from u, it need
        // not wait for v.
        const __m256d w = _mm256_mul_pd (u, _mm256_set1_pd (0x1p-26));
        const __m256d v = _mm256_floor_pd (w);
        const __m256d blend = _mm256_sub_pd (w, v);
        const __m256d index = _mm256_floor_pd (_mm256_mul_pd (u, _mm256_set1_pd (0x1p-32)));
        const __m256d phase = exact_sub_mul<Fused> (v, index, _mm256_set1_pd (64.0));
        const __m256d src = exact_mul_add<Fused> (index, _mm256_set1_pd (double (sizeof (float))), src_base);
        const __m256d rec = exact_mul_add<Fused> (phase, record_bytes, rec_base);
        if constexpr (Fused)
        {
            // Stored with the bias on: the fused path's reads take it off as they load
            // (kAddressUnbias).
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out.src + at), _mm256_castpd_si256 (src));
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out.rec + at), _mm256_castpd_si256 (rec));
        }
        else
        {
            const __m256d bias = _mm256_set1_pd (kAddressBias);
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out.src + at), _mm256_castpd_si256 (_mm256_xor_pd (src, bias)));
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out.rec + at), _mm256_castpd_si256 (_mm256_xor_pd (rec, bias)));
        }
        _mm_storeu_ps (out.q + at, _mm256_cvtpd_ps (blend));
    }
};
static_assert (sizeof (const float*) == sizeof (double), "an address fills a double's lane");

// The positions of n phases (1 .. kRun), and copies of the last one up to a multiple of four.
// With Offset the phases are copy phases, carrier[j] + offset taken into the cycle (in: the
// carrier's phases).
template <bool Cycle, bool Offset, bool Above = false, bool Fused = false>
[[gnu::target ("avx"), gnu::always_inline]] inline void positions_of (const VectorPositions<Cycle>& at, const double in[], long n,
                                                                     Positions& out, double offset) noexcept
{
    // A copy of its own, so that its fields stay in registers: a store of positions could
    // otherwise change the caller's as far as the compiler knows, and each pass loaded them again.
    const VectorPositions<Cycle> vp = at;
    const __m256d shift = _mm256_set1_pd (offset);
    long i = 0;
    // (Two passes a loop step: the step's count and test are a tenth of a pass.)
#pragma GCC unroll 2
    for (; i + 4 <= n; i += 4)
    {
        if constexpr (Offset)
            vp.template four_offset<Above, Fused> (in + i, shift, out, i);
        else
            vp.template four<Fused> (in + i, out, i);
    }
    if (i < n)
    {
        double rest[4];
        for (long j = 0; j < 4; ++j)
            rest[j] = in[std::min (i + j, n - 1)];
        if constexpr (Offset)
            vp.template four_offset<Above, Fused> (rest, shift, out, i);
        else
            vp.template four<Fused> (rest, out, i);
    }
}

template <bool Cycle, bool Offset>
[[gnu::target ("avx")]] void find_positions (const VectorPositions<Cycle>& vp, const double in[], long n, Positions& out,
                                             double offset) noexcept
{
    positions_of<Cycle, Offset> (vp, in, n, out, offset);
}

// The same built for processors with fused multiply-adds, the address sums joined to their
// products: every product there is of integers, exact, so the sums are the same.
template <bool Cycle, bool Offset, bool Above = false>
[[gnu::target ("avx,fma")]] void find_positions_fma (const VectorPositions<Cycle>& vp, const double in[], long n, Positions& out,
                                                     double offset) noexcept
{
    positions_of<Cycle, Offset, Above, true> (vp, in, n, out, offset);
}

// Four reads (count of them, 1..4) into dst: stored, or with Add added at a gain (dst + read x
// gain, a float multiply and an add per read). The product is held apart from the add, so that
// a build for processors with fused multiply-adds cannot join them into one rounding.
template <bool Add>
[[gnu::always_inline]] inline void put (__m128 reads, float gain, float dst[], long count) noexcept
{
    if constexpr (Add)
    {
        reads = _mm_mul_ps (reads, _mm_set1_ps (gain));
        asm ("" : "+x"(reads));
    }
    if (count == 4)
    {
        _mm_storeu_ps (dst, Add ? _mm_add_ps (_mm_loadu_ps (dst), reads) : reads);
        return;
    }
    alignas (16) float all[4];
    _mm_store_ps (all, reads);
    for (long j = 0; j < count; ++j)
        dst[j] = Add ? dst[j] + all[j] : all[j];
}

// put of eight reads.
template <bool Add>
[[gnu::target ("avx"), gnu::always_inline]] inline void put8 (__m256 reads, float gain, float dst[]) noexcept
{
    if constexpr (Add)
    {
        reads = _mm256_mul_ps (reads, _mm256_set1_ps (gain));
        asm ("" : "+x"(reads));
        reads = _mm256_add_ps (_mm256_loadu_ps (dst), reads);
    }
    _mm256_storeu_ps (dst, reads);
}

// A run's reads four a pass with the 256-bit kernel (the last pass on the padded positions).
template <int S, bool Add>
[[gnu::target ("avx")]] void reads_avx (const InterpFlt<S>& k, const Positions& p, float gain, float dst[], long n) noexcept
{
    long i = 0;
    for (; i + 4 <= n; i += 4)
        put<Add> (k.interpolate_at_x4_avx (p.src + i, p.rec + i, p.q + i), gain, dst + i, 4);
    if (i < n)
        put<Add> (k.interpolate_at_x4_avx (p.src + i, p.rec + i, p.q + i), gain, dst + i, n - i);
}

// The fused kernel's reads (InterpFlt::interpolate_at_x4_fma's and interpolate_at_x8_fma's: the
// same operations in the same order, so the same reads to the bit), arranged to run faster here:
// in a pass of four the blends taken four to a load and spread along each read's register in
// place; in a pass of eight each blend spread by its own broadcast load (one instruction a read
// where a load of four and a spread take ten for eight), and two reads' halves brought together
// by two moves across the register's halves instead of an extraction each and an insertion.
// The fused path's positions hold each address as the bits of the double 2^52 + address, the
// bias left on (which saves an exclusive or per four positions): the reads take it off in their
// loads' own addressing, base plus index, with the bias's negation in a register as the index.
// The loads are written out, since the compiler would otherwise add the two into a register once
// a pointer, two instructions a read. They read the tables and the kernel's records, which
// nothing writes while a block reads them.
constexpr uint64_t kAddressUnbias = uint64_t (0) - std::bit_cast<uint64_t> (kAddressBias);

// The weights of taps 0-7 of a read from its record rec (a record: the 12 taps' differences to
// the next phase, then their 12 values), its blend in every lane of q: the differences times the
// blend plus the values, one rounding; and those of taps 8-11 (in the low half of q).
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m256 weights_0_to_7 (const float* rec, __m256 q, uint64_t unbias) noexcept
{
    __m256 w;
    asm ("vmovups (%[r],%[u]), %[w]\n\tvfmadd213ps 48(%[r],%[u]), %[q], %[w]"
         : [w] "=&x"(w) : [r] "r"(rec), [u] "r"(unbias), [q] "x"(q));
    return w;
}

[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m128 weights_8_to_11 (const float* rec, __m256 q, uint64_t unbias) noexcept
{
    __m128 w;
    asm ("vmovaps 32(%[r],%[u]), %[w]\n\tvfmadd213ps 80(%[r],%[u]), %x[q], %[w]"
         : [w] "=&x"(w) : [r] "r"(rec), [u] "r"(unbias), [q] "x"(q));
    return w;
}

// Taps 0-7 from the first tap s times the weights w.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 taps_0_to_7 (const float* s, __m256 w, uint64_t unbias) noexcept
{
    __m256 p;
    asm ("vmulps (%[s],%[u]), %[w], %[p]" : [p] "=x"(p) : [s] "r"(s), [u] "r"(unbias), [w] "x"(w));
    return p;
}

// One read from its first tap s and record rec, its blend in every lane of q8.
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m128 read_spread (const float* rec, __m256 q8, const float* s,
                                                                         uint64_t unbias) noexcept
{
    static_assert (InterpFlt<1>::nbr_taps == 12, "a record: 12 differences, then 12 values");
    const __m256 w8 = weights_0_to_7 (rec, q8, unbias);
    const __m128 w4 = weights_8_to_11 (rec, q8, unbias);
    const __m256 p8 = taps_0_to_7 (s, w8, unbias);
    __m128 p4 = _mm_add_ps (_mm256_castps256_ps128 (p8), _mm256_extractf128_ps (p8, 1));
    // Taps 8-11 times their weights, fused onto the sums.
    asm ("vfmadd231ps 32(%[s],%[u]), %[w], %[p]" : [p] "+x"(p4) : [s] "r"(s), [u] "r"(unbias), [w] "x"(w4));
    return p4;
}

// Lane l of a register holding four blends in each half, in every lane.
template <int L>
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 spread (__m256 q) noexcept
{
    return _mm256_permute_ps (q, L * 0x55);
}

// Two reads side by side, lane by lane read_spread's operations: read a (first tap sa, record ra,
// its blend in every lane of qa) in the low half of the result, read b in the high half, each
// still its four lanes to be summed.
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m256 read_two (const float* sa, const float* ra, __m256 qa, const float* sb,
                                                                      const float* rb, __m256 qb, uint64_t unbias) noexcept
{
    const __m256 w8a = weights_0_to_7 (ra, qa, unbias);
    const __m256 w8b = weights_0_to_7 (rb, qb, unbias);
    const __m128 w4a = weights_8_to_11 (ra, qa, unbias), w4b = weights_8_to_11 (rb, qb, unbias);
    const __m256 pa = taps_0_to_7 (sa, w8a, unbias);
    const __m256 pb = taps_0_to_7 (sb, w8b, unbias);
    __m256 p4 = _mm256_add_ps (_mm256_permute2f128_ps (pa, pb, 0x20), _mm256_permute2f128_ps (pa, pb, 0x31));
    const __m256 w4 = _mm256_insertf128_ps (_mm256_castps128_ps256 (w4a), w4b, 1);
    __m256 s4;
    asm ("vmovups 32(%[a],%[u]), %x[t]\n\tvinsertf128 $1, 32(%[b],%[u]), %[t], %[t]"
         : [t] "=&x"(s4) : [a] "r"(sa), [b] "r"(sb), [u] "r"(unbias));
    // (The sums take the result: left to itself the compiler puts it in the taps' register and
    // copies it out again.)
    asm ("vfmadd231ps %[w], %[s], %[p]" : [p] "+x"(p4) : [s] "x"(s4), [w] "x"(w4));
    return p4;
}

// Reads k and k + 4 of a pass of eight side by side, each blend spread from its own load.
template <int K>
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m256 read_pair (const float* const src[8], const float* const rec[8],
                                                                       const float q[8]) noexcept
{
    return read_two (src[K], rec[K], _mm256_broadcast_ss (q + K), src[K + 4], rec[K + 4], _mm256_broadcast_ss (q + K + 4),
                     kAddressUnbias);
}

// Four reads (their blends at q, which need no alignment).
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m128 reads_x4 (const float* const src[4], const float* const rec[4],
                                                                      const float q[4]) noexcept
{
    const __m256 q4 = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (q));
    constexpr uint64_t u = kAddressUnbias;
    const __m128 acc[4] = { read_spread (rec[0], spread<0> (q4), src[0], u), read_spread (rec[1], spread<1> (q4), src[1], u),
                            read_spread (rec[2], spread<2> (q4), src[2], u), read_spread (rec[3], spread<3> (q4), src[3], u) };
    return InterpFlt<1>::sum_lanes (acc);
}

// Eight reads.
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m256 reads_x8 (const float* const src[8], const float* const rec[8],
                                                                      const float q[8]) noexcept
{
    const __m256 acc[4] = { read_pair<0> (src, rec, q), read_pair<1> (src, rec, q), read_pair<2> (src, rec, q),
                            read_pair<3> (src, rec, q) };
    return InterpFlt<1>::sum_lanes_x2_by_pairs (acc);
}

// A run's reads with the fused kernel, eight a pass while eight remain.
template <bool Add>
[[gnu::target ("avx,fma")]] void reads_fma (const Positions& p, float gain, float dst[], long n) noexcept
{
    long i = 0;
    for (; i + 8 <= n; i += 8)
        put8<Add> (reads_x8 (p.src + i, p.rec + i, p.q + i), gain, dst + i);
    for (; i < n; i += 4)
        put<Add> (reads_x4 (p.src + i, p.rec + i, p.q + i), gain, dst + i, std::min (4L, n - i));
}

void read_sse2 (const InterpFlt<1>& k12, const Ctx& ctx, const double phases[], float dst[], long n) noexcept
{
    long i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const float* src[4];
        uint32_t     f[4];
        for (int j = 0; j < 4; ++j)
            position (ctx, phases[i + j], src[j], f[j]);
        _mm_storeu_ps (dst + i, k12.interpolate_x4 (src, f));
    }
    for (; i < n; ++i)
    {
        const float* src;
        uint32_t     f;
        position (ctx, phases[i], src, f);
        dst[i] = k12.interpolate (src, f);
    }
}

// The 256-bit paths: a run's positions, then its reads (Offset: as find_positions; Add and gain:
// as the reads take them), on the fused path with Fused.
template <int S, bool Cycle, bool Offset, bool Add, bool Fused>
void read_runs (const InterpFlt<S>& k, const RunTable& at, const double in[], float dst[], long n, double offset = 0.0,
                float gain = 1.0f) noexcept
{
    const VectorPositions<Cycle> vp (at, k);
    Positions p;
    for (long done = 0; done < n; done += kRun)
    {
        const long m = std::min (kRun, n - done);
        if constexpr (Fused)
        {
            find_positions_fma<Cycle, Offset> (vp, in + done, m, p, offset);
            reads_fma<Add> (p, gain, dst + done, m);
        }
        else
        {
            find_positions<Cycle, Offset> (vp, in + done, m, p, offset);
            reads_avx<S, Add> (k, p, gain, dst + done, m);
        }
    }
}

void read_random_sse2 (const InterpFlt<2>& k24, const RandomReadContext& ctx, const double phases[], float dst[],
                       long n) noexcept
{
    const double lenf = double (ctx._len_fix);
    for (long i = 0; i < n; ++i)
    {
        double ph = std::isfinite (phases[i]) ? phases[i] : 0.0;
        ph -= std::floor (ph);
        if (ph < 0)
            ph += 1;
        int64_t t = int64_t (std::trunc (ph * lenf));
        t = std::clamp<int64_t> (t, 0, ctx._len_fix - 1);
        int64_t u = t >> ctx._level;
        if (ctx._wrap > 0 && (u >> 32) >= ctx._wrap)
            u -= ctx._wrap << 32;
        dst[i] = k24.interpolate (ctx._table + (u >> 32), uint32_t (u));
    }
}
}

namespace
{
// A quad's positions over a block of at most kRun samples: sample i's four lanes at 4 i to 4 i + 3
// (lanes past the quad's last partial copy it), with room up to the next multiple of eight
// samples.
using QuadPositions = PositionsOf<std::size_t (4 * kRun)>;

// Eight reads of one lane of a quad, at samples i to i + 7 (slot: 4 i + the lane): sample i + j's
// in lane j. The same reads as reads_x8's, each blend spread from its own load.
// (Reads a and a + 16 side by side.)
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m256 lane_reads_two (const QuadPositions& p, long a) noexcept
{
    const long b = a + 16;
    return read_two (p.src[a], p.rec[a], _mm256_broadcast_ss (p.q + a), p.src[b], p.rec[b], _mm256_broadcast_ss (p.q + b),
                     kAddressUnbias);
}

[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m256 lane_reads_x8 (const QuadPositions& p, long slot) noexcept
{
    const __m256 acc[4] = { lane_reads_two (p, slot), lane_reads_two (p, slot + 4), lane_reads_two (p, slot + 8),
                            lane_reads_two (p, slot + 12) };
    return InterpFlt<1>::sum_lanes_x2_by_pairs (acc);
}

// Where the partials' gains come from in a pass of eight samples: Fixed, one gain a partial
// through the block (at[k], in every lane), else a row a partial (rows[k], from sample i on).
struct FixedGains
{
    __m256 at[8];
};
struct RowGains
{
    const float* rows[8];
};

// The reads of Count partials (quads[k / 4]'s lane k % 4) for the eight samples of slot / 4 on
// added into d in the partials' order, each times its gain (the product held apart from its
// sum); with Unit every gain is 1, and a read times 1 is the read.
template <int K, int Count, bool Unit, typename Gains>
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m256 add_lanes (const QuadPositions* quads, long slot, const Gains& g, long i,
                                                                       __m256 d) noexcept
{
    __m256 r = lane_reads_x8 (quads[K / 4], slot + K % 4);
    if constexpr (! Unit)
    {
        if constexpr (std::is_same_v<Gains, FixedGains>)
            r = _mm256_mul_ps (r, g.at[K]);
        else
            r = _mm256_mul_ps (r, _mm256_loadu_ps (g.rows[K] + i));
        asm ("" : "+x"(r));
    }
    d = _mm256_add_ps (d, r);
    // (Each partial's sum made before the next one's reads: left to itself the compiler starts
    // the reads of the next ones first and spills the sums' halves.)
    asm ("" : "+x"(d));
    if constexpr (K + 1 < Count)
        return add_lanes<K + 1, Count, Unit> (quads, slot, g, i, d);
    else
        return d;
}

// add_lanes over a block of m samples into dst: eight samples a pass, the last pass (m not a
// multiple of eight) on copies of the sum and of the gains' rows, so that nothing past the
// block is read or written.
template <int Count, bool Unit, typename Gains>
[[gnu::target ("avx,fma")]] void add_partials_block (const QuadPositions* quads, const Gains& g, float dst[], long m) noexcept
{
    long i = 0;
    for (; i + 8 <= m; i += 8)
        _mm256_storeu_ps (dst + i, add_lanes<0, Count, Unit> (quads, 4 * i, g, i, _mm256_loadu_ps (dst + i)));
    if (i == m)
        return;
    const long rest = m - i;
    alignas (32) float sum[8] = {};
    std::copy (dst + i, dst + m, sum);
    if constexpr (std::is_same_v<Gains, FixedGains>)
        _mm256_store_ps (sum, add_lanes<0, Count, Unit> (quads, 4 * i, g, 0, _mm256_load_ps (sum)));
    else
    {
        alignas (32) float tail[std::size_t (Count)][8] = {};
        RowGains t;
        for (int k = 0; k < Count; ++k)
        {
            std::copy (g.rows[k] + i, g.rows[k] + m, tail[k]);
            t.rows[k] = tail[k];
        }
        _mm256_store_ps (sum, add_lanes<0, Count, Unit> (quads, 4 * i, t, 0, _mm256_load_ps (sum)));
    }
    std::copy (sum, sum + rest, dst + i);
}

template <bool Unit, typename Gains>
void add_partials_of (int count, const QuadPositions* quads, const Gains& g, float dst[], long m) noexcept
{
    switch (count)
    {
        case 1: add_partials_block<1, Unit> (quads, g, dst, m); break;
        case 2: add_partials_block<2, Unit> (quads, g, dst, m); break;
        case 3: add_partials_block<3, Unit> (quads, g, dst, m); break;
        case 4: add_partials_block<4, Unit> (quads, g, dst, m); break;
        case 5: add_partials_block<5, Unit> (quads, g, dst, m); break;
        case 6: add_partials_block<6, Unit> (quads, g, dst, m); break;
        case 7: add_partials_block<7, Unit> (quads, g, dst, m); break;
        default: add_partials_block<8, Unit> (quads, g, dst, m); break;
    }
}

// One step of four phases inside the cycle: x + step, less 1 where that reaches 1, as x less its
// floor (the sum of a phase and a step inside [0, 1) lies in [0, 2), where the two are one value).
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d step_in_cycle (__m256d p, __m256d step) noexcept
{
    const __m256d x = _mm256_add_pd (p, step);
    return _mm256_sub_pd (x, _mm256_floor_pd (x));
}

// The partials' reads added into dst in the partials' order. First the positions, quad by quad
// (quad q: partials 4 q and on, at most four, side by side in a register whose spare lanes copy
// the last partial), each quad's phases stepped in its register; then, eight samples at a time,
// each partial's eight reads in one register, added at its gains in turn. False, with nothing
// read or stepped, where a partial's table, phase or step is outside what the reads take
// (add_partials_on).
[[gnu::target ("avx,fma")]] bool partials_fma (const InterpFlt<1>& k12, const HarmPartial parts[], int count, float dst[],
                                               long m, PartialLanes& kept) noexcept
{
    // The tables' lanes as kept where every partial reads what it read when they were made;
    // else each partial's table checked once, then the quads' lanes gathered from them.
    // (Every partial tested, without a branch each.)
    bool same = kept.count == count && kept.records == k12.records();
    if (same)
    {
        uint64_t differ = 0;
        for (int k = 0; k < count; ++k)
        {
            const auto& ctx = *parts[k].ctx;
            differ |= (std::bit_cast<uintptr_t> (ctx._table) ^ std::bit_cast<uintptr_t> (kept.table[k]))
                    | uint64_t (ctx._len_fix ^ kept.len_fix[k]) | uint32_t (ctx._level ^ kept.level[k]);
        }
        same = differ == 0;
    }
    const int quads = (count + 3) / 4;
    if (! same)
    {
        kept.count = 0;
        RunTable table[8];
        for (int k = 0; k < count; ++k)
        {
            const auto& ctx = *parts[k].ctx;
            table[k] = { ctx._table, ctx._len_fix, ctx._level, 0 };
            if (! table_ok<1> (table[k]))
                return false;
        }
        for (int q = 0; q < quads; ++q)
            for (int l = 0; l < 4; ++l)
            {
                const RunTable& t = table[std::min (4 * q + l, count - 1)];
                kept.src_base[q][l] = kAddressBias + address_value (t.table - (InterpFlt<1>::nbr_taps / 2 - 1));
                kept.len_shifted[q][l] = double (t.len_fix) * std::bit_cast<double> (uint64_t (1023 - t.level) << 52);
            }
        for (int k = 0; k < count; ++k)
        {
            kept.table[k] = table[k].table;
            kept.len_fix[k] = table[k].len_fix;
            kept.level[k] = int32_t (table[k].level);
        }
        kept.records = k12.records();
        kept.count = count;
    }
    // The phases and steps in quad order, the lanes past the last partial copying it.
    // Each tested inside [0, 1) four at a time (a value that is not a number fails the tests).
    alignas (32) double phase0[8], inc[8];
    for (int k = 0; k < count; ++k)
    {
        phase0[k] = *parts[k].phase;
        inc[k] = parts[k].inc;
    }
    for (int k = count; k < 4 * quads; ++k)
    {
        phase0[k] = phase0[count - 1];
        inc[k] = inc[count - 1];
    }
    VectorPositions<false> vp[2];
    __m256d phase[2], step[2];
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);
    for (int q = 0; q < quads; ++q)
    {
        phase[q] = _mm256_load_pd (phase0 + 4 * q);
        step[q] = _mm256_load_pd (inc + 4 * q);
        const __m256d inside = _mm256_and_pd (
            _mm256_and_pd (_mm256_cmp_pd (phase[q], zero, _CMP_GE_OQ), _mm256_cmp_pd (phase[q], one, _CMP_LT_OQ)),
            _mm256_and_pd (_mm256_cmp_pd (step[q], zero, _CMP_GE_OQ), _mm256_cmp_pd (step[q], one, _CMP_LT_OQ)));
        if (_mm256_movemask_pd (inside) != 0xF)
            return false;
    }
    for (int q = 0; q < quads; ++q)
        vp[q] = VectorPositions<false> (_mm256_loadu_pd (kept.src_base[q]), _mm256_loadu_pd (kept.len_shifted[q]), k12);
    // Each quad's phase is a chain of dependent steps: two quads step side by side, so that their
    // chains overlap.
    constexpr auto in_cycle = VectorPositions<false>::Phases::in_cycle;
    QuadPositions run[2];
    // (Two steps a loop pass: the pass's count and test are a tenth of a step.)
    if (quads == 2)
#pragma GCC unroll 2
        for (long i = 0; i < m; ++i)
        {
            vp[0].four_of<in_cycle, true> (phase[0], run[0], 4 * i);
            vp[1].four_of<in_cycle, true> (phase[1], run[1], 4 * i);
            phase[0] = step_in_cycle (phase[0], step[0]);
            phase[1] = step_in_cycle (phase[1], step[1]);
        }
    else
        for (long i = 0; i < m; ++i)
        {
            vp[0].four_of<in_cycle, true> (phase[0], run[0], 4 * i);
            phase[0] = step_in_cycle (phase[0], step[0]);
        }
    // The last pass of eight reads up to seven samples past the block's: copies of its first.
    for (int q = 0; q < quads && m % 8 != 0; ++q)
        for (long e = 4 * m; e < 4 * ((m + 7) & ~7L); ++e)
        {
            run[q].src[e] = run[q].src[0];
            run[q].rec[e] = run[q].rec[0];
            run[q].q[e] = run[q].q[0];
        }
    // The gains: one a partial through the block (all 1, or not), or rows, a fixed gain spread
    // along one.
    // (Taken by their bits, without a branch each: only the bits of 1 compare equal to 1.)
    uintptr_t rows = 0;
    uint32_t off_unit = 0;
    for (int k = 0; k < count; ++k)
    {
        rows |= std::bit_cast<uintptr_t> (parts[k].gains);
        off_unit |= std::bit_cast<uint32_t> (parts[k].gain) ^ std::bit_cast<uint32_t> (1.0f);
    }
    const bool fixed = rows == 0, unit = off_unit == 0;
    if (fixed && unit)
        add_partials_of<true> (count, run, FixedGains {}, dst, m);
    else if (fixed)
    {
        FixedGains g;
        for (int k = 0; k < count; ++k)
            g.at[k] = _mm256_set1_ps (parts[k].gain);
        add_partials_of<false> (count, run, g, dst, m);
    }
    else
    {
        alignas (32) float spread_gain[8][kRun];
        RowGains g;
        for (int k = 0; k < count; ++k)
        {
            g.rows[k] = parts[k].gains;
            if (g.rows[k] == nullptr)
            {
                std::fill (spread_gain[k], spread_gain[k] + m, parts[k].gain);
                g.rows[k] = spread_gain[k];
            }
        }
        add_partials_of<false> (count, run, g, dst, m);
    }
    for (int q = 0; q < quads; ++q)
    {
        alignas (32) double last[4];
        _mm256_store_pd (last, phase[q]);
        for (int l = 0; l < std::min (4, count - 4 * q); ++l)
            *parts[4 * q + l].phase = last[l];
    }
    return true;
}

// The least and the greatest of n phases (n >= 1), four at a time: false where one is not
// finite (found by their sum, which a value that is not finite, or a sum past the largest
// double, leaves not finite: false then too, which only costs the tests).
[[gnu::target ("avx")]] bool carrier_bounds (const double x[], long n, double& least, double& most) noexcept
{
    __m256d lo = _mm256_set1_pd (x[0]), hi = lo, sum = _mm256_setzero_pd();
    long i = 0;
#pragma GCC unroll 4
    for (; i + 4 <= n; i += 4)
    {
        const __m256d v = _mm256_loadu_pd (x + i);
        lo = _mm256_min_pd (lo, v);
        hi = _mm256_max_pd (hi, v);
        sum = _mm256_add_pd (sum, v);
    }
    alignas (32) double l[4], h[4], t[4];
    _mm256_store_pd (l, lo);
    _mm256_store_pd (h, hi);
    _mm256_store_pd (t, sum);
    double total = (t[0] + t[1]) + (t[2] + t[3]);
    least = std::min ({ l[0], l[1], l[2], l[3] });
    most = std::max ({ h[0], h[1], h[2], h[3] });
    for (; i < n; ++i)
    {
        total += x[i];
        least = std::min (least, x[i]);
        most = std::max (most, x[i]);
    }
    return std::isfinite (total);
}

// The most copies a call reads (add_copies_on).
constexpr int kMostCopies = 8;

// The reads of copies K to Count - 1 for the eight samples from i on added into d in the copies'
// order, each times its gain (the product held apart from its sum).
template <int K, int Count>
[[gnu::target ("avx,fma"), gnu::always_inline]] inline __m256 add_copy_reads (const Positions p[], const __m256 gain[], long i,
                                                                            __m256 d) noexcept
{
    __m256 r = _mm256_mul_ps (reads_x8 (p[K].src + i, p[K].rec + i, p[K].q + i), gain[K]);
    asm ("" : "+x"(r));
    d = _mm256_add_ps (d, r);
    // (Each copy's sum made before the next one's reads, as the partials' are.)
    asm ("" : "+x"(d));
    if constexpr (K + 1 < Count)
        return add_copy_reads<K + 1, Count> (p, gain, i, d);
    else
        return d;
}

// The copies' reads of a block added into dst, eight samples a pass while eight remain: each
// pass's sums held in a register through every copy in turn, then stored once; the last samples
// copy by copy, four a pass. Each sample takes the copies' products in the copies' order, as
// copy after copy would.
template <int Count>
[[gnu::target ("avx,fma")]] void copy_reads_block (const Positions p[], const float gain[], float dst[], long m) noexcept
{
    __m256 g[(size_t) Count];
    for (int k = 0; k < Count; ++k)
        g[k] = _mm256_set1_ps (gain[k]);
    long i = 0;
    for (; i + 8 <= m; i += 8)
        _mm256_storeu_ps (dst + i, add_copy_reads<0, Count> (p, g, i, _mm256_loadu_ps (dst + i)));
    for (int k = 0; k < Count; ++k)
        for (long j = i; j < m; j += 4)
            put<true> (reads_x4 (p[k].src + j, p[k].rec + j, p[k].q + j), gain[k], dst + j, std::min (4L, m - j));
}

void copy_reads_fma (const Positions p[], const float gain[], int count, float dst[], long m) noexcept
{
    switch (count)
    {
        case 1: copy_reads_block<1> (p, gain, dst, m); break;
        case 2: copy_reads_block<2> (p, gain, dst, m); break;
        case 3: copy_reads_block<3> (p, gain, dst, m); break;
        case 4: copy_reads_block<4> (p, gain, dst, m); break;
        case 5: copy_reads_block<5> (p, gain, dst, m); break;
        case 6: copy_reads_block<6> (p, gain, dst, m); break;
        case 7: copy_reads_block<7> (p, gain, dst, m); break;
        default: copy_reads_block<8> (p, gain, dst, m); break;
    }
}

// The copies' reads added into dst in the copies' order, from one set-up: each copy's positions
// four samples to a register (every lane useful, where copies side by side would leave the lanes
// past the last copy idle), then the reads of all of them (copy_reads_fma).
// A ramp's bounds from its ends (Ramp, add_ramp_copies_on), else from a pass over it.
void copies_fma (const InterpFlt<1>& k12, const Ctx& ctx, const double carrier[], const double offset[], const float gain[],
                 int count, float dst[], long m, bool ramp) noexcept
{
    if (m == 0)
        return;
    const VectorPositions<false> vp (RunTable { ctx._table, ctx._len_fix, ctx._level, 0 }, k12);
    // Where the carrier's least phase plus an offset is at or above 0 and its greatest plus the
    // offset is finite, so is every sum (rounding keeps their order): that copy's positions skip
    // the tests a negative or not finite sum needs.
    double least, most;
    bool numbers;
    if (ramp)
    {
        // start + j x step rounds to a run that only rises or only falls (a product and a sum
        // that round keep the order of their exact values), so its ends bound it; where both are
        // finite so is every phase between them (a step that is not finite makes the first phase
        // not a number, since 0 times it is not one).
        const double first = carrier[0], last = carrier[m - 1];
        least = std::min (first, last);
        most = std::max (first, last);
        numbers = std::isfinite (first) && std::isfinite (last);
    }
    else
        numbers = carrier_bounds (carrier, m, least, most);
    Positions p[kMostCopies];
    for (int k = 0; k < count; ++k)
    {
        if (numbers && least + offset[k] >= 0.0 && std::isfinite (most + offset[k]))
            find_positions_fma<false, true, true> (vp, carrier, m, p[k], offset[k]);
        else
            find_positions_fma<false, true> (vp, carrier, m, p[k], offset[k]);
    }
    copy_reads_fma (p, gain, count, dst, m);
}

// The harmonic reads at n phases (Offset: copy phases, carrier + offset), stored or added (Add).
template <bool Add, bool Offset>
void harm_block (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double in[], double offset, float gain,
                 float dst[], long n) noexcept
{
    // A table too long for exact positions in doubles (beyond any wave bank's), or one at an address
    // beyond 2^51, takes the 4-wide path.
    const RunTable table { ctx._table, ctx._len_fix, ctx._level, 0 };
    if (path != KernelPath::sse2 && vector_ok (table, k12))
    {
        if (path == KernelPath::fma)
            read_runs<1, false, Offset, Add, true> (k12, table, in, dst, n, offset, gain);
        else
            read_runs<1, false, Offset, Add, false> (k12, table, in, dst, n, offset, gain);
        return;
    }
    double phases[kRun];
    float reads[kRun];
    for (long done = 0; done < n; done += kRun)
    {
        const long m = std::min (kRun, n - done);
        const double* at = in + done;
        if constexpr (Offset)
        {
            for (long j = 0; j < m; ++j)
                phases[j] = offset_phase (in[done + j], offset);
            at = phases;
        }
        read_sse2 (k12, ctx, at, Add ? reads : dst + done, m);
        if constexpr (Add)
            for (long j = 0; j < m; ++j)
                dst[done + j] += reads[j] * gain;
    }
}
}

void read_harm_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double phases[], float dst[],
                         long n) noexcept
{
    harm_block<false, false> (path, k12, ctx, phases, 0.0, 1.0f, dst, n);
}

void read_harm_offset_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double carrier[], double offset,
                                float dst[], long n) noexcept
{
    harm_block<false, true> (path, k12, ctx, carrier, offset, 1.0f, dst, n);
}

void add_harm_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double phases[], float gain,
                        float dst[], long n) noexcept
{
    harm_block<true, false> (path, k12, ctx, phases, 0.0, gain, dst, n);
}

void add_harm_offset_block_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double carrier[],
                               double offset, float gain, float dst[], long n) noexcept
{
    harm_block<true, true> (path, k12, ctx, carrier, offset, gain, dst, n);
}

bool add_partials_on (KernelPath path, const InterpFlt<1>& k12, const HarmPartial parts[], int count, float dst[],
                      long m) noexcept
{
    PartialLanes lanes;
    return add_partials_on (path, k12, parts, count, dst, m, lanes);
}

bool add_partials_on (KernelPath path, const InterpFlt<1>& k12, const HarmPartial parts[], int count, float dst[], long m,
                      PartialLanes& kept) noexcept
{
    // (partials_fma checks each partial's table, phase and step as it gathers them.)
    if (path != KernelPath::fma || count < 1 || count > 8 || m < 0 || m > kRun || ! kernel_ok (k12))
        return false;
    return partials_fma (k12, parts, count, dst, m, kept);
}

namespace
{
bool copies_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double carrier[], const double offset[],
                const float gain[], int count, float dst[], long m, bool ramp) noexcept
{
    if (path != KernelPath::fma || count < 1 || count > 8 || m < 0 || m > kRun
        || ! vector_ok (RunTable { ctx._table, ctx._len_fix, ctx._level, 0 }, k12))
        return false;
    copies_fma (k12, ctx, carrier, offset, gain, count, dst, m, ramp);
    return true;
}
}

bool add_copies_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double carrier[], const double offset[],
                    const float gain[], int count, float dst[], long m) noexcept
{
    return copies_on (path, k12, ctx, carrier, offset, gain, count, dst, m, false);
}

bool add_ramp_copies_on (KernelPath path, const InterpFlt<1>& k12, const Ctx& ctx, const double carrier[],
                         const double offset[], const float gain[], int count, float dst[], long m) noexcept
{
    return copies_on (path, k12, ctx, carrier, offset, gain, count, dst, m, true);
}

void read_random_block_on (KernelPath path, const InterpFlt<2>& k24, const RandomReadContext& ctx, const double phases[],
                           float dst[], long n) noexcept
{
    const RunTable at { ctx._table, ctx._len_fix, ctx._level, ctx._wrap << 32 };
    if (path != KernelPath::sse2 && vector_ok (at, k24))
    {
        read_runs<2, true, false, false, false> (k24, at, phases, dst, n);
        return;
    }
    read_random_sse2 (k24, ctx, phases, dst, n);
}

} // namespace rsplold
