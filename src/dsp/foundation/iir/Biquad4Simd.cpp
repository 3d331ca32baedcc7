// Four biquads in the lanes of one SIMD vector: four-stage cascade or two stereo two-stage cascades.
#include "dsp/foundation/iir/Biquad4Simd.h"
#include "dsp/foundation/iir/Biquad4SimdSkewed.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace ziv::dsp::iir
{

using fstb::Vf32Reg;
using skewed::lanes_below_imm;
using skewed::lanes_from_imm;
using skewed::steps;

namespace
{

// Per-lane scalar view of the history, for the pipeline fill and drain steps.
struct LaneHist
{
    float x1[4], x2[4], y1[4], y2[4];

    void load (const Biquad4SimdData& d) noexcept
    {
        const int i1 = d._mem_pos;
        const int i2 = 1 - i1;
        for (int l = 0; l < 4; ++l)
        {
            x1[l] = d._mem_x[i1].v[l];
            x2[l] = d._mem_x[i2].v[l];
            y1[l] = d._mem_y[i1].v[l];
            y2[l] = d._mem_y[i2].v[l];
        }
    }
    void store (Biquad4SimdData& d) const noexcept
    {
        const int i1 = d._mem_pos;
        const int i2 = 1 - i1;
        for (int l = 0; l < 4; ++l)
        {
            d._mem_x[i1].v[l] = x1[l];
            d._mem_x[i2].v[l] = x2[l];
            d._mem_y[i1].v[l] = y1[l];
            d._mem_y[i2].v[l] = y2[l];
        }
    }
    float step (const Biquad4SimdData& d, int l, float x) noexcept
    {
        const float y = d._z_eq_b[0].v[l] * x + d._z_eq_b[1].v[l] * x1[l] + d._z_eq_b[2].v[l] * x2[l]
                      - d._z_eq_a[0].v[l] * y1[l] - d._z_eq_a[1].v[l] * y2[l];
        x2[l] = x1[l];
        x1[l] = x;
        y2[l] = y1[l];
        y1[l] = y;
        return y;
    }
};

// All-ones lanes from `first` up (0 .. 4).
inline __m128 lanes_from (int first) noexcept
{
    alignas (16) static constexpr int32_t bits[5][4] = {
        { -1, -1, -1, -1 }, { 0, -1, -1, -1 }, { 0, 0, -1, -1 }, { 0, 0, 0, -1 }, { 0, 0, 0, 0 },
    };
    return _mm_load_ps (reinterpret_cast<const float*> (bits[first]));
}

struct VecState
{
    Vf32Reg b0, b1, b2, a1, a2, x1, x2, y1, y2;

    explicit VecState (const Biquad4SimdData& d) noexcept
    : b0 (Vf32Reg::load (d._z_eq_b[0].v)), b1 (Vf32Reg::load (d._z_eq_b[1].v)), b2 (Vf32Reg::load (d._z_eq_b[2].v))
    , a1 (Vf32Reg::load (d._z_eq_a[0].v)), a2 (Vf32Reg::load (d._z_eq_a[1].v))
    , x1 (Vf32Reg::load (d._mem_x[d._mem_pos].v)), x2 (Vf32Reg::load (d._mem_x[1 - d._mem_pos].v))
    , y1 (Vf32Reg::load (d._mem_y[d._mem_pos].v)), y2 (Vf32Reg::load (d._mem_y[1 - d._mem_pos].v))
    {}

    Vf32Reg step (Vf32Reg x) noexcept
    {
        const Vf32Reg y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // A step of the lanes set in `active` only; the others keep their history, so each lane
    // does the sample steps a scalar pass would, with the same operations.
    void step_lanes (Vf32Reg x, __m128 active) noexcept
    {
        const auto sel = [active] (Vf32Reg a, Vf32Reg b) {
            return Vf32Reg (_mm_or_ps (_mm_and_ps (active, a.get ()), _mm_andnot_ps (active, b.get ())));
        };
        const Vf32Reg y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = sel (x1, x2);
        x1 = sel (x, x1);
        y2 = sel (y1, y2);
        y1 = sel (y, y1);
    }

    // Stores back after nbr_steps steps: the index flips once per step (step_lanes steps count 0).
    void store (Biquad4SimdData& d, int nbr_steps) const noexcept
    {
        d._mem_pos ^= (nbr_steps & 1);
        x1.store (d._mem_x[d._mem_pos].v);
        x2.store (d._mem_x[1 - d._mem_pos].v);
        y1.store (d._mem_y[d._mem_pos].v);
        y2.store (d._mem_y[1 - d._mem_pos].v);
    }
};

} // namespace

namespace
{

[[gnu::always_inline]] inline void serial_latency (Biquad4SimdData& data, float* dst, const float* src, int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    VecState s (data);
    for (int pos = 0; pos < nbr_spl; ++pos)
    {
        const Vf32Reg xin = Vf32Reg::shift_in (src[pos], s.y1);
        const float out = s.y1.lane3 ();
        s.step (xin);
        dst[pos] = out;
    }
    s.store (data, nbr_spl);
}

// The same four-lane operations in the three-operand encoding, which spares the register copies.
[[gnu::target ("avx")]] void serial_latency_avx (Biquad4SimdData& data, float* dst, const float* src, int nbr_spl) noexcept
{
    serial_latency (data, dst, src, nbr_spl);
}

} // namespace

namespace
{

// The immediate form of a block read from src (skewed::serial_immediate_avx). nbr_spl >= 8; in
// place allowed.
[[gnu::target ("avx")]] void serial_immediate_skewed_avx (Biquad4SimdData& data, float* dst, const float* src, int nbr_spl) noexcept
{
    skewed::serial_immediate_avx (data, dst, nbr_spl, [src] (int t) __attribute__ ((target ("avx"), always_inline)) { return src[t]; });
}

} // namespace

template <class VS, class VL>
void Biquad4Simd_Proc<VS, VL>::process_block_serial_latency (Biquad4SimdData& data, float* dst, const float* src,
                                                             int nbr_spl, const Vf32*, const Vf32*) noexcept
{
    if (rsplold::avx_path_runs())
        serial_latency_avx (data, dst, src, nbr_spl);
    else
        serial_latency (data, dst, src, nbr_spl);
}

template <class VS, class VL>
void Biquad4Simd_Proc<VS, VL>::process_pair_serial_latency (Biquad4SimdData& data_a, float* dst_a, const float* src_a,
                                                            Biquad4SimdData& data_b, float* dst_b, const float* src_b,
                                                            int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    VecState s (data_a);
    VecState t (data_b);
    for (int pos = 0; pos < nbr_spl; ++pos)
    {
        const Vf32Reg xa = Vf32Reg::shift_in (src_a[pos], s.y1);
        const Vf32Reg xb = Vf32Reg::shift_in (src_b[pos], t.y1);
        const float out_a = s.y1.lane3 ();
        const float out_b = t.y1.lane3 ();
        s.step (xa);
        t.step (xb);
        dst_a[pos] = out_a;
        dst_b[pos] = out_b;
    }
    s.store (data_a, nbr_spl);
    t.store (data_b, nbr_spl);
}

namespace
{

// Lanes of unit a's vector below those of unit b's.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 join (const fstb::Vf32& lo, const fstb::Vf32& hi) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_load_ps (lo.v)), _mm_load_ps (hi.v), 1);
}

[[gnu::target ("avx")]] inline void split (__m256 x, fstb::Vf32& lo, fstb::Vf32& hi) noexcept
{
    _mm_store_ps (lo.v, _mm256_castps256_ps128 (x));
    _mm_store_ps (hi.v, _mm256_extractf128_ps (x, 1));
}

} // namespace

// Each half does what VecState does for its unit: the shift, blend, products and sums are the
// same operations on the same operands in the same order (no fused multiply-add without "fma").
template <class VS, class VL>
[[gnu::target ("avx")]] void Biquad4Simd_Proc<VS, VL>::process_pair_serial_latency_avx (
    Biquad4SimdData& data_a, float* dst_a, const float* src_a, Biquad4SimdData& data_b, float* dst_b,
    const float* src_b, int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    const int ia = data_a._mem_pos;
    const int ib = data_b._mem_pos;
    const __m256 b0 = join (data_a._z_eq_b[0], data_b._z_eq_b[0]);
    const __m256 b1 = join (data_a._z_eq_b[1], data_b._z_eq_b[1]);
    const __m256 b2 = join (data_a._z_eq_b[2], data_b._z_eq_b[2]);
    const __m256 a1 = join (data_a._z_eq_a[0], data_b._z_eq_a[0]);
    const __m256 a2 = join (data_a._z_eq_a[1], data_b._z_eq_a[1]);
    __m256 x1 = join (data_a._mem_x[ia], data_b._mem_x[ib]);
    __m256 x2 = join (data_a._mem_x[1 - ia], data_b._mem_x[1 - ib]);
    __m256 y1 = join (data_a._mem_y[ia], data_b._mem_y[ib]);
    __m256 y2 = join (data_a._mem_y[1 - ia], data_b._mem_y[1 - ib]);
    for (int pos = 0; pos < nbr_spl; ++pos)
    {
        const __m256 in = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_load_ss (src_a + pos)),
                                                _mm_load_ss (src_b + pos), 1);
        const __m256 x  = _mm256_blend_ps (_mm256_permute_ps (y1, _MM_SHUFFLE (2, 1, 0, 0)), in, 0x11);
        _mm_store_ss (dst_a + pos, _mm_permute_ps (_mm256_castps256_ps128 (y1), _MM_SHUFFLE (3, 3, 3, 3)));
        _mm_store_ss (dst_b + pos, _mm_permute_ps (_mm256_extractf128_ps (y1, 1), _MM_SHUFFLE (3, 3, 3, 3)));
        __m256 y = _mm256_mul_ps (b0, x);
        y = _mm256_add_ps (y, _mm256_mul_ps (b1, x1));
        y = _mm256_add_ps (y, _mm256_mul_ps (b2, x2));
        y = _mm256_sub_ps (y, _mm256_mul_ps (a1, y1));
        y = _mm256_sub_ps (y, _mm256_mul_ps (a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    data_a._mem_pos ^= (nbr_spl & 1);
    data_b._mem_pos ^= (nbr_spl & 1);
    split (x1, data_a._mem_x[data_a._mem_pos], data_b._mem_x[data_b._mem_pos]);
    split (x2, data_a._mem_x[1 - data_a._mem_pos], data_b._mem_x[1 - data_b._mem_pos]);
    split (y1, data_a._mem_y[data_a._mem_pos], data_b._mem_y[data_b._mem_pos]);
    split (y2, data_a._mem_y[1 - data_a._mem_pos], data_b._mem_y[1 - data_b._mem_pos]);
}

namespace
{

// Two channels' eight-stage chains (units a0 then a1 on one, b0 then b1 on the other) as one
// pipeline of eight lanes per channel: p holds the first units (a0 low, b0 high), q the second.
// Each lane does the steps, on the inputs and with the operations, of its own unit's pass, so the
// samples and states are those of the two passes one after the other; the second units no longer
// wait for the first ones' whole block, so the two latency chains of a step overlap.
struct EightLanes
{
    __m256 b0p, b1p, b2p, a1p, a2p, x1p, x2p, y1p, y2p;
    __m256 b0q, b1q, b2q, a1q, a2q, x1q, x2q, y1q, y2q;

    // History slot 0 (most recent) or 1 of both units.
    [[gnu::target ("avx"), gnu::always_inline]] static __m256 hist (const fstb::Vf32 (&lo)[2], int lo_pos, const fstb::Vf32 (&hi)[2], int hi_pos, int age) noexcept
    {
        return join (lo[age == 0 ? lo_pos : 1 - lo_pos], hi[age == 0 ? hi_pos : 1 - hi_pos]);
    }

    [[gnu::target ("avx"), gnu::always_inline]] static void put (__m256 x, fstb::Vf32 (&lo)[2], int lo_pos, fstb::Vf32 (&hi)[2], int hi_pos, int age) noexcept
    {
        _mm_store_ps (lo[age == 0 ? lo_pos : 1 - lo_pos].v, _mm256_castps256_ps128 (x));
        _mm_store_ps (hi[age == 0 ? hi_pos : 1 - hi_pos].v, _mm256_extractf128_ps (x, 1));
    }

    [[gnu::target ("avx"), gnu::always_inline]] static void load_half (const Biquad4SimdData& lo, const Biquad4SimdData& hi, __m256 (&c)[5], __m256 (&h)[4]) noexcept
    {
        c[0] = join (lo._z_eq_b[0], hi._z_eq_b[0]);
        c[1] = join (lo._z_eq_b[1], hi._z_eq_b[1]);
        c[2] = join (lo._z_eq_b[2], hi._z_eq_b[2]);
        c[3] = join (lo._z_eq_a[0], hi._z_eq_a[0]);
        c[4] = join (lo._z_eq_a[1], hi._z_eq_a[1]);
        h[0] = hist (lo._mem_x, lo._mem_pos, hi._mem_x, hi._mem_pos, 0);
        h[1] = hist (lo._mem_x, lo._mem_pos, hi._mem_x, hi._mem_pos, 1);
        h[2] = hist (lo._mem_y, lo._mem_pos, hi._mem_y, hi._mem_pos, 0);
        h[3] = hist (lo._mem_y, lo._mem_pos, hi._mem_y, hi._mem_pos, 1);
    }

    [[gnu::target ("avx"), gnu::always_inline]] EightLanes (const Biquad4SimdData& a0, const Biquad4SimdData& b0,
                                        const Biquad4SimdData& a1, const Biquad4SimdData& b1) noexcept
    {
        __m256 c[5], h[4];
        load_half (a0, b0, c, h);
        b0p = c[0]; b1p = c[1]; b2p = c[2]; a1p = c[3]; a2p = c[4];
        x1p = h[0]; x2p = h[1]; y1p = h[2]; y2p = h[3];
        load_half (a1, b1, c, h);
        b0q = c[0]; b1q = c[1]; b2q = c[2]; a1q = c[3]; a2q = c[4];
        x1q = h[0]; x2q = h[1]; y1q = h[2]; y2q = h[3];
    }

    // The states go back without turning the history index: slot _mem_pos stays the most recent.
    [[gnu::target ("avx"), gnu::always_inline]] void store (Biquad4SimdData& a0, Biquad4SimdData& b0, Biquad4SimdData& a1, Biquad4SimdData& b1) const noexcept
    {
        put (x1p, a0._mem_x, a0._mem_pos, b0._mem_x, b0._mem_pos, 0);
        put (x2p, a0._mem_x, a0._mem_pos, b0._mem_x, b0._mem_pos, 1);
        put (y1p, a0._mem_y, a0._mem_pos, b0._mem_y, b0._mem_pos, 0);
        put (y2p, a0._mem_y, a0._mem_pos, b0._mem_y, b0._mem_pos, 1);
        put (x1q, a1._mem_x, a1._mem_pos, b1._mem_x, b1._mem_pos, 0);
        put (x2q, a1._mem_x, a1._mem_pos, b1._mem_x, b1._mem_pos, 1);
        put (y1q, a1._mem_y, a1._mem_pos, b1._mem_y, b1._mem_pos, 0);
        put (y2q, a1._mem_y, a1._mem_pos, b1._mem_y, b1._mem_pos, 1);
    }

    // The two channels' samples for the first lanes of p.
    [[gnu::target ("avx"), gnu::always_inline]] static __m256 first_in (const float* a, const float* b) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_load_ss (a)), _mm_load_ss (b), 1);
    }

    // The products and sums of VecState::step, in its order (no fused multiply-add without "fma").
    [[gnu::target ("avx"), gnu::always_inline]] static __m256 biquad (__m256 x, __m256 b0, __m256 b1, __m256 b2, __m256 a1, __m256 a2,
                                                  __m256 x1, __m256 x2, __m256 y1, __m256 y2) noexcept
    {
        __m256 y = _mm256_mul_ps (b0, x);
        y = _mm256_add_ps (y, _mm256_mul_ps (b1, x1));
        y = _mm256_add_ps (y, _mm256_mul_ps (b2, x2));
        y = _mm256_sub_ps (y, _mm256_mul_ps (a1, y1));
        y = _mm256_sub_ps (y, _mm256_mul_ps (a2, y2));
        return y;
    }

    // a in the lanes set in on (all ones), else b.
    [[gnu::target ("avx"), gnu::always_inline]] static __m256 sel (__m256 on, __m256 a, __m256 b) noexcept
    {
        return _mm256_blendv_ps (b, a, on);
    }

    // One step of the lanes set in on_p / on_q (the others keep their history): each lane takes
    // its predecessor's last output, the first lanes of p the samples `in`, the first lanes of q
    // the last lanes of p.
    [[gnu::target ("avx"), gnu::always_inline]] void step (__m256 in, __m256 on_p, __m256 on_q) noexcept
    {
        const __m256 xp = _mm256_blend_ps (_mm256_permute_ps (y1p, _MM_SHUFFLE (2, 1, 0, 0)), in, 0x11);
        const __m256 xq = _mm256_blend_ps (_mm256_permute_ps (y1q, _MM_SHUFFLE (2, 1, 0, 0)),
                                           _mm256_permute_ps (y1p, _MM_SHUFFLE (3, 3, 3, 3)), 0x11);
        const __m256 yp = biquad (xp, b0p, b1p, b2p, a1p, a2p, x1p, x2p, y1p, y2p);
        const __m256 yq = biquad (xq, b0q, b1q, b2q, a1q, a2q, x1q, x2q, y1q, y2q);
        x2p = sel (on_p, x1p, x2p); x1p = sel (on_p, xp, x1p);
        y2p = sel (on_p, y1p, y2p); y1p = sel (on_p, yp, y1p);
        x2q = sel (on_q, x1q, x2q); x1q = sel (on_q, xq, x1q);
        y2q = sel (on_q, y1q, y2q); y1q = sel (on_q, yq, y1q);
    }

    // The same with every lane running.
    [[gnu::target ("avx"), gnu::always_inline]] void step_all (__m256 in) noexcept
    {
        const __m256 xp = _mm256_blend_ps (_mm256_permute_ps (y1p, _MM_SHUFFLE (2, 1, 0, 0)), in, 0x11);
        const __m256 xq = _mm256_blend_ps (_mm256_permute_ps (y1q, _MM_SHUFFLE (2, 1, 0, 0)),
                                           _mm256_permute_ps (y1p, _MM_SHUFFLE (3, 3, 3, 3)), 0x11);
        const __m256 yp = biquad (xp, b0p, b1p, b2p, a1p, a2p, x1p, x2p, y1p, y2p);
        const __m256 yq = biquad (xq, b0q, b1q, b2q, a1q, a2q, x1q, x2q, y1q, y2q);
        x2p = x1p; x1p = xp; y2p = y1p; y1p = yp;
        x2q = x1q; x1q = xq; y2q = y1q; y1q = yq;
    }

    // Steps of the skewed pipeline (lane l on sample t - 2 l at step t), one half at a time:
    // each lane takes the output its predecessor made two steps back, which fp and fq hold (the
    // history's y2 while every lane runs). All lanes of the half here, those of a blend mask
    // in step_p_on and step_q_on below; each returns the half's outputs of the step.
    [[gnu::target ("avx"), gnu::always_inline]] static __m256 fed_p (__m256 in, __m256 fp) noexcept
    {
        return _mm256_blend_ps (_mm256_permute_ps (fp, _MM_SHUFFLE (2, 1, 0, 0)), in, 0x11);
    }
    [[gnu::target ("avx"), gnu::always_inline]] static __m256 fed_q (__m256 fp, __m256 fq) noexcept
    {
        return _mm256_blend_ps (_mm256_permute_ps (fq, _MM_SHUFFLE (2, 1, 0, 0)), _mm256_permute_ps (fp, _MM_SHUFFLE (3, 3, 3, 3)), 0x11);
    }
    [[gnu::target ("avx"), gnu::always_inline]] __m256 step_p (__m256 in, __m256 fp) noexcept
    {
        const __m256 xp = fed_p (in, fp);
        const __m256 yp = biquad (xp, b0p, b1p, b2p, a1p, a2p, x1p, x2p, y1p, y2p);
        x2p = x1p; x1p = xp; y2p = y1p; y1p = yp;
        return yp;
    }
    [[gnu::target ("avx"), gnu::always_inline]] __m256 step_q (__m256 fp, __m256 fq) noexcept
    {
        const __m256 xq = fed_q (fp, fq);
        const __m256 yq = biquad (xq, b0q, b1q, b2q, a1q, a2q, x1q, x2q, y1q, y2q);
        x2q = x1q; x1q = xq; y2q = y1q; y1q = yq;
        return yq;
    }

    // step_p and step_q for the lanes set in the blend mask On (bit l of each half: lane l; the
    // others keep their history), the mask known when the kernel is built: one blend an update.
    template <int On>
    [[gnu::target ("avx"), gnu::always_inline]] static void shift_on (__m256 x, __m256 y, __m256& x1, __m256& x2, __m256& y1,
                                                                   __m256& y2) noexcept
    {
        x2 = _mm256_blend_ps (x2, x1, On); x1 = _mm256_blend_ps (x1, x, On);
        y2 = _mm256_blend_ps (y2, y1, On); y1 = _mm256_blend_ps (y1, y, On);
    }
    template <int On>
    [[gnu::target ("avx"), gnu::always_inline]] __m256 step_p_on (__m256 in, __m256 fp) noexcept
    {
        const __m256 xp = fed_p (in, fp);
        const __m256 yp = biquad (xp, b0p, b1p, b2p, a1p, a2p, x1p, x2p, y1p, y2p);
        shift_on<On> (xp, yp, x1p, x2p, y1p, y2p);
        return yp;
    }
    template <int On>
    [[gnu::target ("avx"), gnu::always_inline]] __m256 step_q_on (__m256 fp, __m256 fq) noexcept
    {
        const __m256 xq = fed_q (fp, fq);
        const __m256 yq = biquad (xq, b0q, b1q, b2q, a1q, a2q, x1q, x2q, y1q, y2q);
        shift_on<On> (xq, yq, x1q, x2q, y1q, y2q);
        return yq;
    }

    [[gnu::target ("avx"), gnu::always_inline]] void step_all_skewed (__m256 in) noexcept
    {
        const __m256 xp = _mm256_blend_ps (_mm256_permute_ps (y2p, _MM_SHUFFLE (2, 1, 0, 0)), in, 0x11);
        const __m256 xq = _mm256_blend_ps (_mm256_permute_ps (y2q, _MM_SHUFFLE (2, 1, 0, 0)),
                                           _mm256_permute_ps (y2p, _MM_SHUFFLE (3, 3, 3, 3)), 0x11);
        const __m256 yp = biquad (xp, b0p, b1p, b2p, a1p, a2p, x1p, x2p, y1p, y2p);
        const __m256 yq = biquad (xq, b0q, b1q, b2q, a1q, a2q, x1q, x2q, y1q, y2q);
        x2p = x1p; x1p = xp; y2p = y1p; y1p = yp;
        x2q = x1q; x1q = xq; y2q = y1q; y1q = yq;
    }

    // The last lanes' outputs: the chains' samples.
    [[gnu::target ("avx"), gnu::always_inline]] void out (float* a, float* b) const noexcept
    {
        const __m256 last = _mm256_permute_ps (y1q, _MM_SHUFFLE (3, 3, 3, 3));
        _mm_store_ss (a, _mm256_castps256_ps128 (last));
        _mm_store_ss (b, _mm256_extractf128_ps (last, 1));
    }
};

// Lanes from `first` (0 .. 8) up of the eight of a chain, for both channels: the p half, then the q half.
[[gnu::target ("avx")]] inline void lanes_from_8 (int first, __m256& on_p, __m256& on_q) noexcept
{
    const __m128 p = lanes_from (std::min (first, 4));
    const __m128 q = lanes_from (std::max (first - 4, 0));
    on_p = _mm256_insertf128_ps (_mm256_castps128_ps256 (p), p, 1);
    on_q = _mm256_insertf128_ps (_mm256_castps128_ps256 (q), q, 1);
}

[[gnu::target ("avx")]] void pair_serial_immediate_8_avx (Biquad4SimdData& a0, Biquad4SimdData& a1, float* dst_a,
                                                          const float* src_a, Biquad4SimdData& b0, Biquad4SimdData& b1,
                                                          float* dst_b, const float* src_b, int nbr_spl) noexcept
{
    // The first eight inputs are taken before any output is written (in place allowed).
    alignas (16) float head_a[8], head_b[8];
    std::copy_n (src_a, 8, head_a);
    std::copy_n (src_b, 8, head_b);
    EightLanes s (a0, b0, a1, b1);
    const __m256 all = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
    // Fill: at step t, lane 0 takes sample t and the lanes up to t run.
    for (int t = 0; t < 8; ++t)
    {
        __m256 off_p, off_q;
        lanes_from_8 (t + 1, off_p, off_q);
        s.step (EightLanes::first_in (head_a + t, head_b + t), _mm256_xor_ps (off_p, all), _mm256_xor_ps (off_q, all));
    }
    // Lane l has reached sample 7 - l, so the last lane holds sample 0; each step reads an input
    // eight samples ahead of the output it writes.
    for (int pos = 0; pos < nbr_spl - 8; ++pos)
    {
        s.out (dst_a + pos, dst_b + pos);
        s.step_all (EightLanes::first_in (src_a + pos + 8, src_b + pos + 8));
    }
    // Drain: at step t, the lanes from t up run on their predecessors' last outputs.
    s.out (dst_a + nbr_spl - 8, dst_b + nbr_spl - 8);
    for (int t = 1; t < 8; ++t)
    {
        __m256 on_p, on_q;
        lanes_from_8 (t, on_p, on_q);
        s.step (_mm256_setzero_ps (), on_p, on_q);
        s.out (dst_a + nbr_spl - 8 + t, dst_b + nbr_spl - 8 + t);
    }
    s.store (a0, b0, a1, b1);
}

// The same samples and states with each lane two samples behind the one before it. Lane-to-lane,
// a step's output is needed only two steps later, so the next step no longer waits for it: a
// step waits only for its own lane's last output (three operations in place of seven). Each lane
// does the same sample steps as above, in a longer fill and drain (14 steps each). nbr_spl >= 16.
// The lane sets of the fill and drain are blend immediates: a run-time mask cost a register
// of its own and its loads, and with both halves' coefficients and histories there are too few.
[[gnu::target ("avx")]] void pair_serial_immediate_8_skewed_avx (Biquad4SimdData& a0, Biquad4SimdData& a1, float* dst_a,
                                                                 const float* src_a, Biquad4SimdData& b0, Biquad4SimdData& b1,
                                                                 float* dst_b, const float* src_b, int nbr_spl) noexcept
{
    constexpr int skew = 14; // the last lane's lag, in steps
    EightLanes s (a0, b0, a1, b1);
    const auto in = [src_a, src_b] (int t) __attribute__ ((target ("avx"), always_inline)) {
        return EightLanes::first_in (src_a + t, src_b + t);
    };
    // Fill: at step t the lanes up to t / 2 run (p's four from step 6 on, q's first from step 8);
    // each predecessor has run the two steps before, so its y2 is the output it made two steps
    // back. No output yet.
    steps<0, 6> ([&] (auto t) __attribute__ ((target ("avx"), always_inline)) {
        s.step_p_on<lanes_below_imm (decltype (t)::value / 2 + 1)> (in (t), s.y2p);
    });
    for (int t = 6; t < 8; ++t)
        s.step_p (in (t), s.y2p);
    steps<8, skew> ([&] (auto t) __attribute__ ((target ("avx"), always_inline)) {
        const __m256 fp = s.y2p;
        s.step_p (in (t), fp);
        s.step_q_on<lanes_below_imm (decltype (t)::value / 2 - 3)> (fp, s.y2q);
    });
    // Every lane runs; the last lane writes the sample `skew` steps behind the one read (in
    // place allowed).
    for (int pos = skew; pos < nbr_spl; ++pos)
    {
        s.step_all_skewed (in (pos));
        s.out (dst_a + pos - skew, dst_b + pos - skew);
    }
    // Drain: at step t the lanes from t / 2 + 1 up run (q's four up to step 7, p's last up to
    // step 5). A lane whose successor takes its last sample has not run since, so the outputs of
    // two steps back are tracked apart.
    __m256 o1p = s.y1p, o1q = s.y1q, o2p = s.y2p, o2q = s.y2q;
    float* const end_a = dst_a + nbr_spl - skew;
    float* const end_b = dst_b + nbr_spl - skew;
    steps<0, 6> ([&] (auto t) __attribute__ ((target ("avx"), always_inline)) {
        const __m256 yp = s.step_p_on<lanes_from_imm (decltype (t)::value / 2 + 1)> (_mm256_setzero_ps (), o2p);
        const __m256 yq = s.step_q (o2p, o2q);
        o2p = o1p; o1p = yp;
        o2q = o1q; o1q = yq;
        s.out (end_a + t, end_b + t);
    });
    for (int t = 6; t < 8; ++t)
    {
        const __m256 yq = s.step_q (o2p, o2q);
        o2p = o1p;
        o2q = o1q; o1q = yq;
        s.out (end_a + t, end_b + t);
    }
    steps<8, skew> ([&] (auto t) __attribute__ ((target ("avx"), always_inline)) {
        const __m256 yq = s.step_q_on<lanes_from_imm (decltype (t)::value / 2 - 3)> (o2p, o2q);
        o2q = o1q; o1q = yq;
        s.out (end_a + t, end_b + t);
    });
    s.store (a0, b0, a1, b1);
}

// One chain of the pass above (units a0 and a1, the eight sections in the eight lanes of one
// vector) where the other chain is the same chain: a twin pair's work, half the operations of a
// pair step. Each lane does the pair pass's sample steps in its order (lane l two samples behind
// lane l - 1, the same fill, main and drain steps); the lane-to-lane shift crosses the vector's
// halves, which takes AVX2. The states go to both chains' units. nbr_spl >= 16; in place allowed.
struct OneChainEight
{
    __m256 b0, b1, b2, a1, a2, x1, x2, y1, y2;

    [[gnu::target ("avx2"), gnu::always_inline]] OneChainEight (const Biquad4SimdData& lo, const Biquad4SimdData& hi) noexcept
    {
        __m256 c[5], h[4];
        EightLanes::load_half (lo, hi, c, h);
        b0 = c[0]; b1 = c[1]; b2 = c[2]; a1 = c[3]; a2 = c[4];
        x1 = h[0]; x2 = h[1]; y1 = h[2]; y2 = h[3];
    }

    // Lane 0 the sample at in, lanes 1 .. 7 lanes 0 .. 6 of f (their predecessors' outputs).
    [[gnu::target ("avx2"), gnu::always_inline]] static __m256 fed (__m256 in, __m256 f) noexcept
    {
        return _mm256_blend_ps (_mm256_permutevar8x32_ps (f, _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6)), in, 0x01);
    }
    [[gnu::target ("avx2"), gnu::always_inline]] static __m256 at (const float* x) noexcept
    {
        return _mm256_castps128_ps256 (_mm_load_ss (x));
    }
    // A step of the lanes set in the blend mask On (bit l: lane l); the others keep their history.
    template <int On>
    [[gnu::target ("avx2"), gnu::always_inline]] __m256 step_on (__m256 in, __m256 f) noexcept
    {
        const __m256 x = fed (in, f);
        const __m256 y = EightLanes::biquad (x, b0, b1, b2, a1, a2, x1, x2, y1, y2);
        if constexpr (On == 0xFF)
        {
            x2 = x1; x1 = x; y2 = y1; y1 = y;
        }
        else
        {
            x2 = _mm256_blend_ps (x2, x1, On); x1 = _mm256_blend_ps (x1, x, On);
            y2 = _mm256_blend_ps (y2, y1, On); y1 = _mm256_blend_ps (y1, y, On);
        }
        return y;
    }
    // The last lane's output.
    [[gnu::target ("avx2"), gnu::always_inline]] static void out (__m256 y, float* dst) noexcept
    {
        _mm_store_ss (dst, _mm_permute_ps (_mm256_extractf128_ps (y, 1), _MM_SHUFFLE (3, 3, 3, 3)));
    }
    [[gnu::target ("avx2"), gnu::always_inline]] void store (Biquad4SimdData& lo, Biquad4SimdData& hi) const noexcept
    {
        EightLanes::put (x1, lo._mem_x, lo._mem_pos, hi._mem_x, hi._mem_pos, 0);
        EightLanes::put (x2, lo._mem_x, lo._mem_pos, hi._mem_x, hi._mem_pos, 1);
        EightLanes::put (y1, lo._mem_y, lo._mem_pos, hi._mem_y, hi._mem_pos, 0);
        EightLanes::put (y2, lo._mem_y, lo._mem_pos, hi._mem_y, hi._mem_pos, 1);
    }
};

// steps for AVX2 steps (a step built for more than steps' own target is not inlined into it).
template <int From, class F, int... T>
[[gnu::target ("avx2"), gnu::always_inline]] inline void steps_avx2_over (F&& f, std::integer_sequence<int, T...>) noexcept
{
    (f (std::integral_constant<int, From + T> {}), ...);
}
template <int From, int To, class F>
[[gnu::target ("avx2"), gnu::always_inline]] inline void steps_avx2 (F&& f) noexcept
{
    steps_avx2_over<From> (f, std::make_integer_sequence<int, To - From> {});
}

// Blend masks over the eight lanes: those below `first`, and those from it up.
constexpr int eight_below (int first) noexcept { return (1 << first) - 1; }
constexpr int eight_from (int first) noexcept { return 0xFF & ~eight_below (first); }

[[gnu::target ("avx2")]] void twin_serial_immediate_8_skewed_avx2 (Biquad4SimdData& a0, Biquad4SimdData& a1, float* dst,
                                                                   const float* src, Biquad4SimdData& b0, Biquad4SimdData& b1,
                                                                   int nbr_spl) noexcept
{
    constexpr int skew = 14; // the last lane's lag, in steps
    OneChainEight s (a0, a1);
    // Fill: at step t the lanes up to t / 2 run, each fed its predecessor's output of two steps
    // back (its y2). No output yet.
    steps_avx2<0, skew> ([&] (auto t) __attribute__ ((target ("avx2"), always_inline)) {
        s.step_on<eight_below (decltype (t)::value / 2 + 1)> (OneChainEight::at (src + t), s.y2);
    });
    for (int pos = skew; pos < nbr_spl; ++pos)
        OneChainEight::out (s.step_on<0xFF> (OneChainEight::at (src + pos), s.y2), dst + pos - skew);
    // Drain: at step t the lanes from t / 2 + 1 up run; the outputs of two steps back tracked apart.
    __m256 o1 = s.y1, o2 = s.y2;
    float* const end = dst + nbr_spl - skew;
    steps_avx2<0, skew> ([&] (auto t) __attribute__ ((target ("avx2"), always_inline)) {
        const __m256 y = s.step_on<eight_from (decltype (t)::value / 2 + 1)> (_mm256_setzero_ps (), o2);
        o2 = o1;
        o1 = y;
        OneChainEight::out (y, end + t);
    });
    s.store (a0, a1);
    s.store (b0, b1);
}

// Two units' four-section chains (unit a low, b high) as one skewed pipeline of four lanes each,
// as the first half of the pass above: lane l two samples behind lane l - 1, the same sample
// steps as the fill, latency and drain passes of each unit. nbr_spl >= 8; in place allowed.
[[gnu::target ("avx")]] void pair_serial_immediate_skewed_avx (Biquad4SimdData& a, float* dst_a, const float* src_a,
                                                               Biquad4SimdData& b, float* dst_b, const float* src_b,
                                                               int nbr_spl) noexcept
{
    constexpr int skew = 6; // the last lane's lag, in steps
    __m256 c[5], h[4];
    EightLanes::load_half (a, b, c, h);
    __m256 x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
    // Inlined where it is used, so the compiler's note on how its vector would pass a call
    // without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
    const auto from = [] (int first) __attribute__ ((target ("avx"), always_inline)) {
        const __m128 m = lanes_from (first);
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (m), m, 1);
    };
#pragma GCC diagnostic pop
    // One step of the lanes set in on, each fed from f (its predecessor's output of two steps
    // back); returns the lanes' outputs.
    const auto step = [&] (__m256 in, __m256 f, __m256 on) __attribute__ ((target ("avx"), always_inline)) {
        const __m256 x = EightLanes::fed_p (in, f);
        const __m256 y = EightLanes::biquad (x, c[0], c[1], c[2], c[3], c[4], x1, x2, y1, y2);
        x2 = EightLanes::sel (on, x1, x2); x1 = EightLanes::sel (on, x, x1);
        y2 = EightLanes::sel (on, y1, y2); y1 = EightLanes::sel (on, y, y1);
        return y;
    };
    const auto out = [] (__m256 y, float* da, float* db) __attribute__ ((target ("avx"), always_inline)) {
        const __m256 last = _mm256_permute_ps (y, _MM_SHUFFLE (3, 3, 3, 3));
        _mm_store_ss (da, _mm256_castps256_ps128 (last));
        _mm_store_ss (db, _mm256_extractf128_ps (last, 1));
    };
    // Fill: at step t the lanes up to t / 2 run, fed from their predecessors' y2.
#pragma GCC unroll 6
    for (int t = 0; t < skew; ++t)
        step (EightLanes::first_in (src_a + t, src_b + t), y2, _mm256_xor_ps (from (t / 2 + 1), from (0)));
    for (int pos = skew; pos < nbr_spl; ++pos)
    {
        const __m256 x = EightLanes::fed_p (EightLanes::first_in (src_a + pos, src_b + pos), y2);
        const __m256 y = EightLanes::biquad (x, c[0], c[1], c[2], c[3], c[4], x1, x2, y1, y2);
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        out (y, dst_a + pos - skew, dst_b + pos - skew);
    }
    // Drain: at step t the lanes from t / 2 + 1 up run; the outputs of two steps back tracked apart.
    __m256 o1 = y1, o2 = y2;
#pragma GCC unroll 6
    for (int t = 0; t < skew; ++t)
    {
        const __m256 y = step (_mm256_setzero_ps (), o2, from (t / 2 + 1));
        o2 = o1;
        o1 = y;
        out (y, dst_a + nbr_spl - skew + t, dst_b + nbr_spl - skew + t);
    }
    // Each unit's history index turns once per sample, as in its own passes.
    a._mem_pos ^= (nbr_spl & 1);
    b._mem_pos ^= (nbr_spl & 1);
    EightLanes::put (x1, a._mem_x, a._mem_pos, b._mem_x, b._mem_pos, 0);
    EightLanes::put (x2, a._mem_x, a._mem_pos, b._mem_x, b._mem_pos, 1);
    EightLanes::put (y1, a._mem_y, a._mem_pos, b._mem_y, b._mem_pos, 0);
    EightLanes::put (y2, a._mem_y, a._mem_pos, b._mem_y, b._mem_pos, 1);
}

} // namespace

void Biquad4Simd::process_pair_serial_immediate_8 (Biquad4Simd& a0, Biquad4Simd& a1, float* dst_a, const float* src_a,
                                                   Biquad4Simd& b0, Biquad4Simd& b1, float* dst_b, const float* src_b,
                                                   int nbr_spl) noexcept
{
    if (nbr_spl <= 8 || ! rsplold::avx_path_runs())
    {
        process_pair_serial_immediate (a0, dst_a, src_a, b0, dst_b, src_b, nbr_spl);
        process_pair_serial_immediate (a1, dst_a, dst_a, b1, dst_b, dst_b, nbr_spl);
        return;
    }
    if (nbr_spl >= 16)
        pair_serial_immediate_8_skewed_avx (a0._data, a1._data, dst_a, src_a, b0._data, b1._data, dst_b, src_b, nbr_spl);
    else
        pair_serial_immediate_8_avx (a0._data, a1._data, dst_a, src_a, b0._data, b1._data, dst_b, src_b, nbr_spl);
}

bool Biquad4Simd::twin_kernel_runs () noexcept
{
    return rsplold::avx2_path_runs();
}

bool Biquad4Simd::process_twin_serial_immediate_8 (Biquad4Simd& a0, Biquad4Simd& a1, float* dst, const float* src,
                                                   Biquad4Simd& b0, Biquad4Simd& b1, int nbr_spl) noexcept
{
    if (nbr_spl < 16 || ! twin_kernel_runs())
        return false;
    twin_serial_immediate_8_skewed_avx2 (a0._data, a1._data, dst, src, b0._data, b1._data, nbr_spl);
    return true;
}

bool Biquad4Simd::same_state (const Biquad4Simd& a, const Biquad4Simd& b) noexcept
{
    const auto same = [] (const Vf32& x, const Vf32& y) { return std::memcmp (x.v, y.v, sizeof (x.v)) == 0; };
    const Biquad4SimdData& p = a._data;
    const Biquad4SimdData& q = b._data;
    for (int k = 0; k < 3; ++k)
        if (! same (p._z_eq_b[k], q._z_eq_b[k]))
            return false;
    for (int k = 0; k < 2; ++k)
        if (! same (p._z_eq_a[k], q._z_eq_a[k]))
            return false;
    for (int age = 0; age < 2; ++age)
    {
        const int i = age == 0 ? p._mem_pos : 1 - p._mem_pos;
        const int j = age == 0 ? q._mem_pos : 1 - q._mem_pos;
        if (! same (p._mem_x[i], q._mem_x[j]) || ! same (p._mem_y[i], q._mem_y[j]))
            return false;
    }
    return true;
}

namespace
{

// Lane l has reached time n-1-l; drain the pipeline so every lane reaches n-1: at step t the
// lanes from t up take their predecessor's last output.
[[gnu::always_inline]] inline void drain_pipeline (Biquad4SimdData& data, float* dst) noexcept
{
    VecState s (data);
    dst[0] = s.y1.lane3 ();
    for (int t = 1; t <= 3; ++t)
    {
        s.step_lanes (Vf32Reg::shift_in (0.0f, s.y1), lanes_from (t));
        dst[t] = s.y1.lane3 ();
    }
    s.store (data, 0);
}

// Lane l takes samples 0 .. 3-l: at step t the lanes up to t run, lane 0 on sample t and the
// others on their predecessor's last output. The pipeline of the latency form is filled.
[[gnu::always_inline]] inline void fill_pipeline (Biquad4SimdData& data, const float* src) noexcept
{
    VecState s (data);
    for (int t = 0; t < 4; ++t)
        s.step_lanes (Vf32Reg::shift_in (src[t], s.y1), _mm_xor_ps (lanes_from (t + 1), lanes_from (0)));
    s.store (data, 0);
}

// The same in the three-operand encoding.
[[gnu::target ("avx")]] void drain_pipeline_avx (Biquad4SimdData& data, float* dst) noexcept
{
    drain_pipeline (data, dst);
}

[[gnu::target ("avx")]] void fill_pipeline_avx (Biquad4SimdData& data, const float* src) noexcept
{
    fill_pipeline (data, src);
}

} // namespace

template <class VS, class VL>
void Biquad4Simd_Proc<VS, VL>::process_block_serial_immediate_post (Biquad4SimdData& data, float* dst,
                                                                    const Vf32*, const Vf32*) noexcept
{
    if (rsplold::avx_path_runs())
        drain_pipeline_avx (data, dst);
    else
        drain_pipeline (data, dst);
}

template <class VS, class VL>
void Biquad4Simd_Proc<VS, VL>::process_block_2x2_latency (Biquad4SimdData& data, float* dst, const float* src,
                                                          int nbr_frames, const Vf32*, const Vf32*) noexcept
{
    if (nbr_frames <= 0)
        return;
    VecState s (data);
    alignas (16) float tmp[4];
    for (int pos = 0; pos < nbr_frames; ++pos)
    {
        s.y1.store (tmp);
        const Vf32Reg xin = Vf32Reg::set (src[pos * 2], src[pos * 2 + 1], tmp[0], tmp[1]);
        const Vf32Reg y   = s.step (xin);
        y.store (tmp);
        dst[pos * 2]     = tmp[2];
        dst[pos * 2 + 1] = tmp[3];
    }
    s.store (data, nbr_frames);
}

template class Biquad4Simd_Proc<Biquad4Simd_StepOff, Biquad4Simd_LoaderMulti>;

void Biquad4Simd::set_z_eq_one (int lane, const float b[3], const float a[3]) noexcept
{
    _data._z_eq_b[0].v[lane] = b[0];
    _data._z_eq_b[1].v[lane] = b[1];
    _data._z_eq_b[2].v[lane] = b[2];
    _data._a0.v[lane]        = a[0];
    _data._z_eq_a[0].v[lane] = a[1];
    _data._z_eq_a[1].v[lane] = a[2];
    _ramp_len = 0;
    _ramp_pos = 0;
}

void Biquad4Simd::get_z_eq_one (int lane, float b[3], float a[3]) const noexcept
{
    b[0] = _data._z_eq_b[0].v[lane];
    b[1] = _data._z_eq_b[1].v[lane];
    b[2] = _data._z_eq_b[2].v[lane];
    a[0] = _data._a0.v[lane];
    a[1] = _data._z_eq_a[0].v[lane];
    a[2] = _data._z_eq_a[1].v[lane];
}

void Biquad4Simd::set_state_one (int lane, float x1, float x2, float y1, float y2) noexcept
{
    const int i1 = _data._mem_pos;
    _data._mem_x[i1].v[lane]     = x1;
    _data._mem_x[1 - i1].v[lane] = x2;
    _data._mem_y[i1].v[lane]     = y1;
    _data._mem_y[1 - i1].v[lane] = y2;
}

void Biquad4Simd::get_state_one (int lane, float& x1, float& x2, float& y1, float& y2) const noexcept
{
    const int i1 = _data._mem_pos;
    x1 = _data._mem_x[i1].v[lane];
    x2 = _data._mem_x[1 - i1].v[lane];
    y1 = _data._mem_y[i1].v[lane];
    y2 = _data._mem_y[1 - i1].v[lane];
}

void Biquad4Simd::clear_buffers () noexcept
{
    for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 4; ++l)
        {
            _data._mem_x[k].v[l] = 0;
            _data._mem_y[k].v[l] = 0;
        }
    _data._mem_pos = 0;
}

void Biquad4Simd::process_block_serial_immediate_pre (const float* src) noexcept
{
    if (rsplold::avx_path_runs())
        fill_pipeline_avx (_data, src);
    else
        fill_pipeline (_data, src);
}

void Biquad4Simd::process_block_serial_immediate (float* dst, const float* src, int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    if (nbr_spl <= 4)
    {
        LaneHist h;
        h.load (_data);
        for (int k = 0; k < nbr_spl; ++k)
        {
            float v = src[k];
            for (int l = 0; l < 4; ++l)
                v = h.step (_data, l, v);
            dst[k] = v;
        }
        _data._mem_pos ^= (nbr_spl & 1);
        h.store (_data);
        return;
    }
    if (nbr_spl >= 8 && rsplold::avx_path_runs())
    {
        serial_immediate_skewed_avx (_data, dst, src, nbr_spl);
        return;
    }

    // Input samples 0 .. 3 are consumed before any output is written, so in place is safe
    // as long as the tail inputs are read before the post step writes them.
    alignas (16) float head[4] = { src[0], src[1], src[2], src[3] };
    process_block_serial_immediate_pre (head);
    Biquad4SimdProc::process_block_serial_latency (_data, dst, src + 4, nbr_spl - 4, nullptr, nullptr);
    Biquad4SimdProc::process_block_serial_immediate_post (_data, dst + nbr_spl - 4, nullptr, nullptr);
}

void Biquad4Simd::process_pair_serial_immediate (Biquad4Simd& a, float* dst_a, const float* src_a, Biquad4Simd& b,
                                                 float* dst_b, const float* src_b, int nbr_spl) noexcept
{
    if (nbr_spl <= 4)
    {
        a.process_block_serial_immediate (dst_a, src_a, nbr_spl);
        b.process_block_serial_immediate (dst_b, src_b, nbr_spl);
        return;
    }
    if (nbr_spl >= 8 && rsplold::avx_path_runs())
    {
        pair_serial_immediate_skewed_avx (a._data, dst_a, src_a, b._data, dst_b, src_b, nbr_spl);
        return;
    }
    alignas (16) const float head_a[4] = { src_a[0], src_a[1], src_a[2], src_a[3] };
    alignas (16) const float head_b[4] = { src_b[0], src_b[1], src_b[2], src_b[3] };
    a.process_block_serial_immediate_pre (head_a);
    b.process_block_serial_immediate_pre (head_b);
    if (rsplold::avx_path_runs())
        Biquad4SimdProc::process_pair_serial_latency_avx (a._data, dst_a, src_a + 4, b._data, dst_b, src_b + 4, nbr_spl - 4);
    else
        Biquad4SimdProc::process_pair_serial_latency (a._data, dst_a, src_a + 4, b._data, dst_b, src_b + 4, nbr_spl - 4);
    Biquad4SimdProc::process_block_serial_immediate_post (a._data, dst_a + nbr_spl - 4, nullptr, nullptr);
    Biquad4SimdProc::process_block_serial_immediate_post (b._data, dst_b + nbr_spl - 4, nullptr, nullptr);
}

void Biquad4Simd::process_block_serial_latency (float* dst, const float* src, int nbr_spl) noexcept
{
    Biquad4SimdProc::process_block_serial_latency (_data, dst, src, nbr_spl, nullptr, nullptr);
}

void Biquad4Simd::process_block_2x2_latency (float* dst, const float* src, int nbr_frames) noexcept
{
    Biquad4SimdProc::process_block_2x2_latency (_data, dst, src, nbr_frames, nullptr, nullptr);
}

void Biquad4Simd::process_block_parallel (float* buf, int nbr_frames) noexcept
{
    if (nbr_frames <= 0)
        return;
    VecState s (_data);
    for (int pos = 0; pos < nbr_frames; ++pos)
        s.step (Vf32Reg::loadu (buf + pos * 4)).storeu (buf + pos * 4);
    s.store (_data, nbr_frames);
}

} // namespace ziv::dsp::iir
