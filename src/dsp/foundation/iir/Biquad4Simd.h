// Four biquads in the lanes of one SIMD vector: four-stage cascade or two stereo two-stage cascades.
#pragma once

#include "dsp/foundation/iir/Biquad4SimdData.h"

namespace ziv::dsp::iir
{

// No per-sample coefficient stepping.
struct Biquad4Simd_StepOff {};
// One coefficient set per lane.
struct Biquad4Simd_LoaderMulti {};

template <class VS, class VL>
class Biquad4Simd_Proc
{
public:
    using Vf32 = fstb::Vf32;

    // Four-stage cascade (lane 0 first) with a pipeline latency of four samples; the state
    // stays skewed between calls, so a unit run this way must always be run this way.
    static void process_block_serial_latency (Biquad4SimdData& data, float* dst, const float* src,
                                              int nbr_spl, const Vf32* inc_b, const Vf32* inc_a) noexcept;

    // Two units' latency forms in one loop (their independent chains overlap); each unit's
    // samples are those of its own call.
    static void process_pair_serial_latency (Biquad4SimdData& data_a, float* dst_a, const float* src_a,
                                             Biquad4SimdData& data_b, float* dst_b, const float* src_b,
                                             int nbr_spl) noexcept;
    // The same samples with both units in one 256-bit vector (unit a low, unit b high); only
    // on a processor with AVX (rsplold::kernel_path_runs (KernelPath::avx)).
    static void process_pair_serial_latency_avx (Biquad4SimdData& data_a, float* dst_a, const float* src_a,
                                                 Biquad4SimdData& data_b, float* dst_b, const float* src_b,
                                                 int nbr_spl) noexcept;

    // Completes the last three samples of an immediate block (leaves the state unskewed).
    static void process_block_serial_immediate_post (Biquad4SimdData& data, float* dst,
                                                     const Vf32* inc_b, const Vf32* inc_a) noexcept;

    // Interleaved stereo frames: lanes 0/1 are stage 1 of left/right, lanes 2/3 stage 2; the
    // output lags the plain two-stage cascade by one frame.
    static void process_block_2x2_latency (Biquad4SimdData& data, float* dst, const float* src,
                                           int nbr_frames, const Vf32* inc_b, const Vf32* inc_a) noexcept;
};

class alignas (16) Biquad4Simd
{
public:
    using Vf32 = fstb::Vf32;

    virtual ~Biquad4Simd () = default;

    // Same coefficients for the given lane: b0, b1, b2 and a0 (ignored), a1, a2.
    void set_z_eq_one (int lane, const float b[3], const float a[3]) noexcept;
    void get_z_eq_one (int lane, float b[3], float a[3]) const noexcept;
    // Lane history: x1 (most recent input), x2, y1, y2.
    void set_state_one (int lane, float x1, float x2, float y1, float y2) noexcept;
    void get_state_one (int lane, float& x1, float& x2, float& y1, float& y2) const noexcept;
    void clear_buffers () noexcept;

    // Plain four-stage cascade without delay, in place allowed.
    void process_block_serial_immediate (float* dst, const float* src, int nbr_spl) noexcept;
    void process_block_serial_immediate_pre (const float* src) noexcept;
    void process_block_serial_latency (float* dst, const float* src, int nbr_spl) noexcept;
    // process_block_serial_immediate of two units on their own buffers, side by side: the same
    // samples as two calls. Neither unit's destination may be the other's source.
    static void process_pair_serial_immediate (Biquad4Simd& a, float* dst_a, const float* src_a, Biquad4Simd& b,
                                               float* dst_b, const float* src_b, int nbr_spl) noexcept;
    // Two such pairs in turn (a0 and b0, then a1 and b1 on their outputs) in one pass: the same
    // samples and states. The same rule for the buffers.
    static void process_pair_serial_immediate_8 (Biquad4Simd& a0, Biquad4Simd& a1, float* dst_a, const float* src_a,
                                                 Biquad4Simd& b0, Biquad4Simd& b1, float* dst_b, const float* src_b,
                                                 int nbr_spl) noexcept;
    // process_pair_serial_immediate_8 of a twin pair: b0 and b1 hold a0's and a1's coefficients
    // and histories to the bit (same_state) and the b chain's input is src too. Only the a chain
    // runs, into dst; all four units get the states the pair pass leaves. False, doing nothing,
    // where twin_kernel_runs is false or nbr_spl < 16.
    static bool process_twin_serial_immediate_8 (Biquad4Simd& a0, Biquad4Simd& a1, float* dst, const float* src,
                                                 Biquad4Simd& b0, Biquad4Simd& b1, int nbr_spl) noexcept;
    static bool twin_kernel_runs () noexcept;
    // Whether two units hold the same coefficients and histories (by age), to the bit.
    static bool same_state (const Biquad4Simd& a, const Biquad4Simd& b) noexcept;
    void process_block_2x2_latency (float* dst, const float* src, int nbr_frames) noexcept;
    // Four independent biquads on frames of four interleaved lanes, in place, no delay.
    void process_block_parallel (float* buf, int nbr_frames) noexcept;

    Biquad4SimdData _data;

    // Room for coefficient ramping, which none of the modes here uses.
    Vf32 _step_z_eq_b[3] = {};
    Vf32 _step_z_eq_a[2] = {};
    Vf32 _target_z_eq_b[3] = {};
    Vf32 _target_z_eq_a[2] = {};
    int  _ramp_len = 0;
    int  _ramp_pos = 0;

private:
    // Pipeline skew kept between the pre step and the post step of one immediate block.
    friend class Biquad4Simd_Proc<Biquad4Simd_StepOff, Biquad4Simd_LoaderMulti>;
};

using Biquad4SimdProc = Biquad4Simd_Proc<Biquad4Simd_StepOff, Biquad4Simd_LoaderMulti>;

} // namespace ziv::dsp::iir
