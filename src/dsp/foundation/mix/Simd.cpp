// Four-lane SSE forms of the mixing kernels, instantiated for aligned and unaligned buffers.
#include "dsp/foundation/mix/Simd.h"

#include "dsp/foundation/fstb/DataAlign.h"
#include "dsp/foundation/fstb/ToolsSimd.h"
#include "dsp/foundation/mix/Fpu.h"

#include <cstring>

namespace ziv::dsp::mix
{

namespace
{

using fstb::ToolsSimd;
using V = ToolsSimd::VectF32;

// Short names for the formulas below.
inline V add (V a, V b) noexcept { return ToolsSimd::add (a, b); }
inline V sub (V a, V b) noexcept { return ToolsSimd::sub (a, b); }
inline V mul (V a, V b) noexcept { return ToolsSimd::mul (a, b); }

// Block clear of whole groups of 16 samples, the rest through the plain fill.
inline void clear_block (float data[], int n) noexcept
{
    // Clears the low four bits to round n down to a multiple of 16: 37 gives 32 samples (128
    // bytes) for memset and 5 for the plain fill. n must not be negative, because the cast to
    // size_t would turn it into a huge byte count; the callers return on nbr_spl <= 0 before they
    // get here.
    const int n16 = n & ~15;
    std::memset (data, 0, size_t (n16) * sizeof (float));
    Fpu::fill (data + n16, n - n16, 0);
}

// Four-lane gain ramp: lanes start at s + {0, 1/4, 1/2, 3/4} D and each group adds D, with
// D = (e - s) 4 / n (from the 4/n table up to 1024 samples).
class Ramp4
{
public:
    // Needs n > 0, since n indexes the table or divides. For s = 0, e = 1, n = 10 the factor is
    // 0.4: the lanes start at 0, 0.1, 0.2, 0.3 and each group adds 0.4. With table_flag false the
    // quotient is divided out at any length.
    Ramp4 (float s, float e, int n, bool table_flag = true) noexcept
    {
        // 1024 is the last index read from the table; from 1025 on the factor is divided out.
        const float q = (table_flag && n <= 1024) ? ToolsSimd::_inv_table_4[size_t (n)] : 4.0f / float (n);
        const float d = (e - s) * q;
        _g = ToolsSimd::set_f32 (s, s + 0.25f * d, s + 0.5f * d, s + 0.75f * d);
        _d = ToolsSimd::set1_f32 (d);
    }
    V get () const noexcept { return _g; }
    void next () noexcept { _g = add (_g, _d); }
    // Gain of the first sample not yet processed: after k calls of next () it stands at sample 4k.
    // That makes it the right start gain for the plain form that finishes the block.
    float lane_0 () const noexcept { return ToolsSimd::get_lane_0 (_g); }

private:
    V _g;
    V _d;
};

// ---- loops shared by a copy form and its mix twin: the writer W stores the result (copy) or
// adds it to what the destination holds (mix); the plain form Tail takes the last n mod 4 samples.

struct Store
{
    template <class VD>
    static void put (float* o, V y) noexcept { VD::store_f32 (o, y); }
};

// The destination is both loaded and stored through VD, as it is one address with one alignment.
// The sum is taken per group, so each destination sample must be visited exactly once.
struct Add
{
    template <class VD>
    static void put (float* o, V y) noexcept { VD::store_f32 (o, add (y, VD::load_f32 (o))); }
};

// out <- in vol
template <class W, class VD, class VS, auto Tail>
void gain_1_1 (float out[], const float in[], int n, float vol) noexcept
{
    // There is no count check here, because the public forms that call this have already returned
    // on n <= 0. The check matters: -1 & ~3 is -4, so the tail would be given 3 samples starting 4
    // before the buffers.
    const int n4 = n & ~3;
    const V g = ToolsSimd::set1_f32 (vol);
    for (int i = 0; i < n4; i += 4)
        W::template put<VD> (out + i, mul (VS::load_f32 (in + i), g));
    Tail (out + n4, in + n4, n - n4, vol);
}

// out <- in times the ramp s -> e
template <class W, class VD, class VS, auto Tail>
void ramp_1_1 (float out[], const float in[], int n, float s, float e) noexcept
{
    // Must come before the ramp is built, as its factor is 4 / n, and before the rounding, which
    // would turn a negative count into a positive tail.
    if (n <= 0)
        return;
    const int n4 = n & ~3;
    Ramp4 r (s, e, n);
    // The ramp advances after each group, in step with i, so lane 0 matches sample i on entry to
    // the body and sample n4 when the loop ends.
    for (int i = 0; i < n4; i += 4, r.next ())
        W::template put<VD> (out + i, mul (VS::load_f32 (in + i), r.get ()));
    // Carries the ramp on instead of restarting it. With s = 0, e = 1, n = 10, two groups leave
    // lane 0 at 0.8, and the last 2 samples cover 0.8 to 1 at the same 0.1 per sample. Below four
    // samples no group runs, lane 0 is still s and the plain form does the whole block.
    Tail (out + n4, in + n4, n - n4, r.lane_0 (), e);
}

// out <- in_1 + in_2
template <class W, class VD, class VS, auto Tail>
void sum_2_1 (float out[], const float in_1[], const float in_2[], int n) noexcept
{
    if (n <= 0)
        return;
    const int n4 = n & ~3;
    for (int i = 0; i < n4; i += 4)
        W::template put<VD> (out + i, add (VS::load_f32 (in_1 + i), VS::load_f32 (in_2 + i)));
    // All three pointers move by the same n4, so the tail sees matching samples. For n = 7 it gets
    // the 3 samples from index 4 on.
    Tail (out + n4, in_1 + n4, in_2 + n4, n - n4);
}

// out_1 <- in_1, out_2 <- in_2, both times the ramp s -> e
template <class W, class VD, class VS, auto Tail>
void ramp_2_2 (float out_1[], float out_2[], const float in_1[], const float in_2[], int n, float s, float e) noexcept
{
    if (n <= 0)
        return;
    const int n4 = n & ~3;
    Ramp4 r (s, e, n);
    // One ramp serves both channels, so they get the same gain at every sample and the balance
    // between them holds during the fade.
    for (int i = 0; i < n4; i += 4, r.next ())
    {
        // out_1 is stored before in_2 is loaded. Working in place (out_1 = in_1, out_2 = in_2) is
        // fine, but out_1 must not be the buffer of in_2, or the second line would read samples
        // already overwritten.
        W::template put<VD> (out_1 + i, mul (VS::load_f32 (in_1 + i), r.get ()));
        W::template put<VD> (out_2 + i, mul (VS::load_f32 (in_2 + i), r.get ()));
    }
    Tail (out_1 + n4, out_2 + n4, in_1 + n4, in_2 + n4, n - n4, r.lane_0 (), e);
}

} // namespace

// ---- scale ------------------------------------------------------------------------------------

template <class VD, class VS>
void Simd<VD, VS>::scale_1_v (float data[], int nbr_spl, float vol) noexcept
{
    // Unity gain leaves the buffer untouched. The count is tested here too, ahead of the clear
    // below, which needs a count that is not negative.
    if (nbr_spl <= 0 || vol == 1)
        return;
    // Writes zeros instead of multiplying, so infinities and NaNs in the buffer are wiped as well;
    // multiplied by 0 they would end up as NaN.
    if (vol == 0)
        return clear_block (data, nbr_spl);
    const int n4 = nbr_spl & ~3;
    const V g = ToolsSimd::set1_f32 (vol);
    for (int i = 0; i < n4; i += 4)
        VD::store_f32 (data + i, mul (VD::load_f32 (data + i), g));
    Fpu::scale_1_v (data + n4, nbr_spl - n4, vol);
}

// Has no shortcut for equal or special gains: a flat ramp is still multiplied through sample by
// sample. scale_1_vlrauto is the entry that sorts those cases out.
template <class VD, class VS>
void Simd<VD, VS>::scale_1_vlr (float data[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    Ramp4 r (s_vol, e_vol, nbr_spl);
    for (int i = 0; i < n4; i += 4, r.next ())
        VD::store_f32 (data + i, mul (VD::load_f32 (data + i), r.get ()));
    Fpu::scale_1_vlr (data + n4, nbr_spl - n4, r.lane_0 (), e_vol);
}

// The comparison is exact, so gains that differ in the last bit take the ramp. Equal gains go to
// scale_1_v and gain its shortcuts: 0 to 0 becomes a clear, 1 to 1 does nothing.
template <class VD, class VS>
void Simd<VD, VS>::scale_1_vlrauto (float data[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        scale_1_v (data, nbr_spl, s_vol);
    else
        scale_1_vlr (data, nbr_spl, s_vol, e_vol);
}

// Same decisions as scale_1_v, taken once for both buffers since they share the gain.
template <class VD, class VS>
void Simd<VD, VS>::scale_2_v (float data_1[], float data_2[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0 || vol == 1)
        return;
    if (vol == 0)
    {
        clear_block (data_1, nbr_spl);
        clear_block (data_2, nbr_spl);
        return;
    }
    const int n4 = nbr_spl & ~3;
    const V g = ToolsSimd::set1_f32 (vol);
    for (int i = 0; i < n4; i += 4)
    {
        VD::store_f32 (data_1 + i, mul (VD::load_f32 (data_1 + i), g));
        VD::store_f32 (data_2 + i, mul (VD::load_f32 (data_2 + i), g));
    }
    Fpu::scale_2_v (data_1 + n4, data_2 + n4, nbr_spl - n4, vol);
}

// Both buffers are multiplied by the same ramp value before it advances; advancing between the two
// stores would put the second buffer four samples ahead in the fade.
template <class VD, class VS>
void Simd<VD, VS>::scale_2_vlr (float data_1[], float data_2[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    Ramp4 r (s_vol, e_vol, nbr_spl);
    for (int i = 0; i < n4; i += 4, r.next ())
    {
        VD::store_f32 (data_1 + i, mul (VD::load_f32 (data_1 + i), r.get ()));
        VD::store_f32 (data_2 + i, mul (VD::load_f32 (data_2 + i), r.get ()));
    }
    Fpu::scale_2_vlr (data_1 + n4, data_2 + n4, nbr_spl - n4, r.lane_0 (), e_vol);
}

// ---- copy -------------------------------------------------------------------------------------

template <class VD, class VS>
void Simd<VD, VS>::copy_1_1 (float out[], const float in[], int nbr_spl) noexcept
{
    Fpu::copy_1_1 (out, in, nbr_spl); // a block copy either way
}

// The order of the tests counts: the count first, as the clear relies on it, then the two gains
// that need no multiplication. At 0 the input is not read at all.
template <class VD, class VS>
void Simd<VD, VS>::copy_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    if (vol == 0)
        return clear_block (out, nbr_spl);
    if (vol == 1)
        return Fpu::copy_1_1 (out, in, nbr_spl);
    gain_1_1<Store, VD, VS, Fpu::copy_1_1_v> (out, in, nbr_spl, vol);
}

// The writer Store overwrites the output, and the plain function passed as the last template
// argument finishes the block with the gain reached so far.
template <class VD, class VS>
void Simd<VD, VS>::copy_1_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    ramp_1_1<Store, VD, VS, Fpu::copy_1_1_vlr> (out, in, nbr_spl, s_vol, e_vol);
}

template <class VD, class VS>
void Simd<VD, VS>::copy_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        copy_1_1_v (out, in, nbr_spl, s_vol);
    else
        copy_1_1_vlr (out, in, nbr_spl, s_vol, e_vol);
}

// Sums at unity gain. Nothing limits the result, so two inputs at 0.8 give 1.6.
template <class VD, class VS>
void Simd<VD, VS>::copy_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    sum_2_1<Store, VD, VS, Fpu::copy_2_1> (out, in_1, in_2, nbr_spl);
}

template <class VD, class VS>
void Simd<VD, VS>::copy_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                     int nbr_spl, float s_vol, float e_vol) noexcept
{
    // A constant gain goes to the plain form with the count as received; the count test for the
    // ramp is inside ramp_2_2.
    if (s_vol == e_vol)
        return Fpu::copy_2_2_v (out_1, out_2, in_1, in_2, nbr_spl, s_vol);
    ramp_2_2<Store, VD, VS, Fpu::copy_2_2_vlr> (out_1, out_2, in_1, in_2, nbr_spl, s_vol, e_vol);
}

// The ramp value is the share of in_1: 0 gives in_0 alone and 1 gives in_1 alone.
template <class VD, class VS>
void Simd<VD, VS>::copy_xfade_2_1_vlrauto (float out[], const float in_0[], const float in_1[], int nbr_spl,
                                           float s_xf, float e_xf) noexcept
{
    if (s_xf == e_xf)
        return Fpu::copy_xfade_2_1_v (out, in_0, in_1, nbr_spl, s_xf);
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    Ramp4 r (s_xf, e_xf, nbr_spl);
    for (int i = 0; i < n4; i += 4, r.next ())
    {
        // Both inputs are loaded before the store, so out may be the same buffer as either of
        // them.
        const V a = VS::load_f32 (in_0 + i);
        const V b = VS::load_f32 (in_1 + i);
        // a + (b - a) x needs one multiplication per sample instead of two. With a = 2, b = 6 and
        // x = 0.25 it gives 3.
        VD::store_f32 (out + i, add (mul (sub (b, a), r.get ()), a));
    }
    Fpu::copy_xfade_2_1_vlr (out + n4, in_0 + n4, in_1 + n4, nbr_spl - n4, r.lane_0 (), e_xf);
}

template <class VD, class VS>
void Simd<VD, VS>::copy_mat_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                         int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    // Equal matrices need no ramps, so the plain constant form takes the block.
    if (s_mat == e_mat)
        return Fpu::copy_mat_2_2_v (out_1, out_2, in_1, in_2, nbr_spl, s_mat);
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    // Each of the four coefficients has a ramp of its own, as they may move by different amounts.
    // The last argument bypasses the table, so the step is divided out here at any length.
    Ramp4 ll (s_mat.left_to_left, e_mat.left_to_left, nbr_spl, false);
    Ramp4 lr (s_mat.left_to_right, e_mat.left_to_right, nbr_spl, false);
    Ramp4 rl (s_mat.right_to_left, e_mat.right_to_left, nbr_spl, false);
    Ramp4 rr (s_mat.right_to_right, e_mat.right_to_right, nbr_spl, false);
    for (int i = 0; i < n4; i += 4)
    {
        // Both inputs are read before writing: they may be the outputs.
        const V a = VS::load_f32 (in_1 + i);
        const V b = VS::load_f32 (in_2 + i);
        VD::store_f32 (out_1 + i, add (mul (ll.get (), a), mul (rl.get (), b)));
        VD::store_f32 (out_2 + i, add (mul (lr.get (), a), mul (rr.get (), b)));
        // All four must advance once per group, or the coefficients would belong to different
        // samples.
        ll.next ();
        lr.next ();
        rl.next ();
        rr.next ();
    }
    // The values are matched by position, in the order left to left, left to right, right to left,
    // right to right. Swapping the middle two would cross the channels in the last few samples
    // only, which is easy to miss.
    const StereoLevel cur { ll.lane_0 (), lr.lane_0 (), rl.lane_0 (), rr.lane_0 () };
    Fpu::copy_mat_2_2_vlr (out_1 + n4, out_2 + n4, in_1 + n4, in_2 + n4, nbr_spl - n4, cur, e_mat);
}

// Interleaves two channels, so out must hold 2 nbr_spl samples.
template <class VD, class VS>
void Simd<VD, VS>::copy_2_2i (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    for (int i = 0; i < n4; i += 4)
    {
        const V a = VS::load_f32 (in_1 + i);
        const V b = VS::load_f32 (in_2 + i);
        // The low halves give a0 b0 a1 b1 and the high halves a2 b2 a3 b3. As i is a multiple of
        // 4, both store addresses stay on 16-byte boundaries whenever out starts on one.
        VD::store_f32 (out + 2 * i, _mm_unpacklo_ps (a, b));
        VD::store_f32 (out + 2 * i + 4, _mm_unpackhi_ps (a, b));
    }
    // The output offset is doubled because each input sample fills two places: with 6 samples, 8
    // values are written above and the tail starts at out + 8.
    Fpu::copy_2_2i (out + 2 * n4, in_1 + n4, in_2 + n4, nbr_spl - n4);
}

// ---- mix --------------------------------------------------------------------------------------

template <class VD, class VS>
void Simd<VD, VS>::mix_1_1 (float out[], const float in[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    for (int i = 0; i < n4; i += 4)
        VD::store_f32 (out + i, add (VS::load_f32 (in + i), VD::load_f32 (out + i)));
    Fpu::mix_1_1 (out + n4, in + n4, nbr_spl - n4);
}

// Zero gain adds nothing, so the output is left as it is, whereas copy_1_1_v has to clear it.
// Unity gain drops the multiplication by going to mix_1_1.
template <class VD, class VS>
void Simd<VD, VS>::mix_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0 || vol == 0)
        return;
    if (vol == 1)
        return mix_1_1 (out, in, nbr_spl);
    gain_1_1<Add, VD, VS, Fpu::mix_1_1_v> (out, in, nbr_spl, vol);
}

// Equal gains pass through mix_1_1_v and its shortcuts; otherwise the ramp loop of the copy form
// runs with Add as its writer.
template <class VD, class VS>
void Simd<VD, VS>::mix_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        return mix_1_1_v (out, in, nbr_spl, s_vol);
    ramp_1_1<Add, VD, VS, Fpu::mix_1_1_vlr> (out, in, nbr_spl, s_vol, e_vol);
}

template <class VD, class VS>
void Simd<VD, VS>::mix_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    sum_2_1<Add, VD, VS, Fpu::mix_2_1> (out, in_1, in_2, nbr_spl);
}

// Both inputs share one gain, so they are summed first and multiplied once.
template <class VD, class VS>
void Simd<VD, VS>::mix_2_1_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                                    float e_vol) noexcept
{
    if (s_vol == e_vol)
        return Fpu::mix_2_1_v (out, in_1, in_2, nbr_spl, s_vol);
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    Ramp4 r (s_vol, e_vol, nbr_spl);
    for (int i = 0; i < n4; i += 4, r.next ())
    {
        const V s = add (VS::load_f32 (in_1 + i), VS::load_f32 (in_2 + i));
        VD::store_f32 (out + i, add (mul (s, r.get ()), VD::load_f32 (out + i)));
    }
    Fpu::mix_2_1_vlr (out + n4, in_1 + n4, in_2 + n4, nbr_spl - n4, r.lane_0 (), e_vol);
}

// Runs the loop of copy_2_2_vlrauto with Add, so the same rule on overlapping buffers applies:
// out_1 must not be in_2.
template <class VD, class VS>
void Simd<VD, VS>::mix_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                    int nbr_spl, float s_vol, float e_vol) noexcept
{
    if (s_vol == e_vol)
        return Fpu::mix_2_2_v (out_1, out_2, in_1, in_2, nbr_spl, s_vol);
    ramp_2_2<Add, VD, VS, Fpu::mix_2_2_vlr> (out_1, out_2, in_1, in_2, nbr_spl, s_vol, e_vol);
}

// The coefficients are constant over the block, so each is spread over four lanes once, ahead of
// the loop.
template <class VD, class VS>
void Simd<VD, VS>::mix_mat_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                  int nbr_spl, const StereoLevel& mat) noexcept
{
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    const V ll = ToolsSimd::set1_f32 (mat.left_to_left);
    const V lr = ToolsSimd::set1_f32 (mat.left_to_right);
    const V rl = ToolsSimd::set1_f32 (mat.right_to_left);
    const V rr = ToolsSimd::set1_f32 (mat.right_to_right);
    for (int i = 0; i < n4; i += 4)
    {
        const V a = VS::load_f32 (in_1 + i);
        const V b = VS::load_f32 (in_2 + i);
        // Both results are complete before the first store, which lets the outputs share buffers
        // with the inputs.
        const V y1 = add (mul (ll, a), mul (rl, b));
        const V y2 = add (mul (lr, a), mul (rr, b));
        VD::store_f32 (out_1 + i, add (y1, VD::load_f32 (out_1 + i)));
        VD::store_f32 (out_2 + i, add (y2, VD::load_f32 (out_2 + i)));
    }
    Fpu::mix_mat_2_2_v (out_1 + n4, out_2 + n4, in_1 + n4, in_2 + n4, nbr_spl - n4, mat);
}

// ---- misc -------------------------------------------------------------------------------------

template <class VD, class VS>
void Simd<VD, VS>::clear (float data[], int nbr_spl) noexcept
{
    // Keeps a negative count away from memset.
    if (nbr_spl <= 0)
        return;
    clear_block (data, nbr_spl);
}

// Replaces the pair by its sum and difference: 3 and 1 become 4 and 2. A second pass gives 6 and
// 2, twice the original values, so a round trip needs a gain of 0.5.
template <class VD, class VS>
void Simd<VD, VS>::add_sub_ip_2_2 (float data_1[], float data_2[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    const int n4 = nbr_spl & ~3;
    for (int i = 0; i < n4; i += 4)
    {
        // Both values are held in registers first, because the sum overwrites data_1 while the
        // difference still needs its old content.
        const V a = VD::load_f32 (data_1 + i);
        const V b = VD::load_f32 (data_2 + i);
        VD::store_f32 (data_1 + i, add (a, b));
        VD::store_f32 (data_2 + i, sub (a, b));
    }
    Fpu::add_sub_ip_2_2 (data_1 + n4, data_2 + n4, nbr_spl - n4);
}

namespace
{

// Groups of eight samples, squares added in the plain forms' order; the rest one by one through
// the same per-sample sum, so any channel count works without gathering pointers.
template <class VD, class VS, bool VOL_FLAG>
void sum_square_simd (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn, float init_val,
                      float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    // Without channels the sum is just the start value, scaled like any other result. The pointer
    // array is not read in this case.
    if (nbr_chn <= 0)
        return Fpu::fill (out, nbr_spl, VOL_FLAG ? init_val * vol : init_val);

    const V a = ToolsSimd::set1_f32 (init_val);
    const V g = ToolsSimd::set1_f32 (vol);
    auto sq = [] (V x) { return mul (x, x); };
    // Groups of eight keep two independent sums, s0 for samples i to i + 3 and s1 for i + 4 to i +
    // 7. With 13 samples one group runs and 5 are left over.
    const int n8 = nbr_spl & ~7;
    for (int i = 0; i < n8; i += 8)
    {
        V s0;
        V s1;
        // The start value is added last for one or two channels but first for more. Floating-point
        // addition depends on the order, so changing it can alter the last bits.
        if (nbr_chn == 1)
        {
            s0 = add (sq (VS::load_f32 (src_ptr_arr[0] + i)), a);
            s1 = add (sq (VS::load_f32 (src_ptr_arr[0] + i + 4)), a);
        }
        else if (nbr_chn == 2)
        {
            const float* p0 = src_ptr_arr[0];
            const float* p1 = src_ptr_arr[1];
            s0 = add (add (sq (VS::load_f32 (p0 + i)), sq (VS::load_f32 (p1 + i))), a);
            s1 = add (add (sq (VS::load_f32 (p0 + i + 4)), sq (VS::load_f32 (p1 + i + 4))), a);
        }
        else
        {
            s0 = a;
            s1 = a;
            int c = 0;
            // Takes the channels in pairs while a full pair remains. With 5 channels it handles 0
            // to 3 and leaves c = 4 for the single step below.
            for (; c + 1 < nbr_chn; c += 2)
            {
                const float* p0 = src_ptr_arr[c];
                const float* p1 = src_ptr_arr[c + 1];
                s0 = add (add (s0, sq (VS::load_f32 (p0 + i))), sq (VS::load_f32 (p1 + i)));
                s1 = add (add (s1, sq (VS::load_f32 (p0 + i + 4))), sq (VS::load_f32 (p1 + i + 4)));
            }
            if (c < nbr_chn)
            {
                const float* p = src_ptr_arr[c];
                s0 = add (s0, sq (VS::load_f32 (p + i)));
                s1 = add (s1, sq (VS::load_f32 (p + i + 4)));
            }
        }
        // The gain applies to the whole sum, start value included: samples 3 and 4 with a start
        // value of 1 and a gain of 0.5 give (9 + 16 + 1) 0.5 = 13.
        if (VOL_FLAG)
        {
            s0 = mul (s0, g);
            s1 = mul (s1, g);
        }
        // All channels of the group have been read by now, so out may be the same buffer as one of
        // the sources.
        VD::store_f32 (out + i, s0);
        VD::store_f32 (out + i + 4, s1);
    }
    for (int i = n8; i < nbr_spl; ++i)
    {
        const float s = Fpu::sum_square_one (src_ptr_arr, i, nbr_chn, init_val);
        out[i] = VOL_FLAG ? s * vol : s;
    }
}

} // namespace

// The gain of 1 is only a filler argument: with the flag false it does not enter the result.
template <class VD, class VS>
void Simd<VD, VS>::sum_square_n_1 (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                                   float init_val) noexcept
{
    sum_square_simd<VD, VS, false> (out, src_ptr_arr, nbr_spl, nbr_chn, init_val, 1.0f);
}

template <class VD, class VS>
void Simd<VD, VS>::sum_square_n_1_v (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                                     float init_val, float vol) noexcept
{
    sum_square_simd<VD, VS, true> (out, src_ptr_arr, nbr_spl, nbr_chn, init_val, vol);
}

// The member bodies are defined in this source file, so other units can link only against the
// pairs instantiated here. A mix of aligned and unaligned buffers needs a line of its own or has
// to use the unaligned pair.
template class Simd<fstb::DataAlign<true>, fstb::DataAlign<true>>;
template class Simd<fstb::DataAlign<false>, fstb::DataAlign<false>>;

} // namespace ziv::dsp::mix
