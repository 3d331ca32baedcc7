// Compressor-expander: a mean-power detector, a two-slope static curve with a soft knee in the
// log2 domain, automatic makeup, and one gain applied to every channel.
#pragma once

#include "dsp/foundation/dyn/EnvFollowerARHelper.h"
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/SingleObj.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad4Simd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/cpx/ZadoroDesc.h"

#include <vector>

namespace ziv::pi::cpx
{

class Zadoro final : public piapi::PluginInterface
{
public:
    static constexpr int _sub_len = 64;
    // Each output gets exactly nbr_spl samples, each written once from the input and the gains
    // (unaligned stores), none read: a caller may hand its own block as the output.
    static constexpr bool _exact_output = true;
    // A sub-block's inputs are all read (the detector's mean power) before any of its outputs is
    // written, and each output sample is written from its own channel's input sample alone: the
    // outputs may be the inputs.
    static constexpr bool _in_place = true;

    explicit Zadoro (piapi::HostInterface& host);

    // Static curve: linear gain for a detector level L (log2 of amplitude).
    float compute_gain (float level) const noexcept;
    // In place, buf[i] (a detector power) becomes compute_gain (0.5 log2a (buf[i])), eight or four
    // at a time with the same operations (so the same gains); any alignment. The block takes the
    // widest kernel the processor runs; a test may name another (one the processor does not run
    // leaves buf as it is: ask gain_kernel_runs first).
    // fitted_avx2: on a block (n >= 8) whose powers all lie on the upper slope at full weight
    // (upper_from_field), eight at a time with that part's steps alone; otherwise eight_avx2.
    enum class GainKernel
    {
        widest, four, eight_avx, eight_avx2, fitted_avx2
    };
    static bool gain_kernel_runs (GainKernel kernel) noexcept;
    void compute_gains (float* buf, int n, GainKernel kernel = GainKernel::widest) const noexcept;
    using Follower = dsp::dyn::EnvFollowerARHelper<1>;
    // The detector's follower and smoothing filter on a block of powers, in place: the follower's
    // block, then the filter's immediate block (follow_then_smooth). follow_and_smooth gives the
    // same samples and states with both recursions in one loop where the processor has AVX.
    static void follow_and_smooth (Follower& env, dsp::iir::Biquad4Simd& flt, float* buf, int len) noexcept;
    static void follow_then_smooth (Follower& env, dsp::iir::Biquad4Simd& flt, float* buf, int len) noexcept;
    // The detector from powers to gains on one block: the follower and filter as above, their
    // outputs left in buf, and their gains (compute_gains) in gains (not buf). one_loop takes the
    // block's way: with AVX2 (len >= 8) the gains made beside the two recursions in their loop,
    // otherwise follow_and_smooth and the widest gain kernel; without it, the passes one after
    // another with the four-lane gains. The same samples and states either way.
    // With one_loop and AVX2, a block after one whose filter outputs all lay on the upper slope
    // at full weight makes its gains in the loop by that part's steps alone (fitted_avx2's), and
    // by the whole curve's after it should its outputs not lie there.
    static bool detect_in_one_loop_runs () noexcept;
    void detect_gains (Follower& env, dsp::iir::Biquad4Simd& flt, float* buf, float* gains, int len, bool one_loop) noexcept;
    // The lowest exponent field (1 .. 255) from which every positive power's level lies at least
    // knee_hw above thresh with the low-level fade's weight at 1, so on the upper slope at full
    // weight; 256 where no field does.
    static int upper_from_field (float thresh, float knee_hw) noexcept;
    // The detector's input, buf[i] = mean power of s0[i] and s1[i], and the block's output,
    // dst[i] = src[i] gains[i] (in place allowed): eight at a time where the processor has AVX,
    // with the same operations; widest false takes the plain loop.
    static void mean_power (float* buf, const float* s0, const float* s1, int len, bool widest = true) noexcept;
    static void apply_gains (float* dst, const float* src, const float* gains, int len, bool widest = true) noexcept;
    // apply_gains on two channels at once (each gain read once for both): the same samples as
    // the two calls one after the other, where the first's output is not the second's input.
    static void apply_gains_pair (float* dst0, const float* src0, float* dst1, const float* src1, const float* gains, int len,
                                  bool widest = true) noexcept;
    // Current follower coefficients and makeup, for inspection.
    float get_atk_coef () const noexcept { return _env->get_atk_coef (); }
    float get_rls_coef () const noexcept { return _env->get_rls_coef (); }
    float get_makeup () const noexcept { return _makeup; }

protected:
    int do_get_state () const override;
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    void update_param (bool force);
    void clear_buffers () noexcept;
    void process_sub_block (const piapi::ProcInfo& proc, int pos, int len) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    ZadoroDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _param_change_flag;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_env;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_curve;
    int _nbr_chn_out = 1;
    int _nbr_chn_in = 1;
    int _nbr_chn_det = 1;
    fstb::SingleObj<Follower, fstb::AllocAlign<Follower, 16>> _env;
    fstb::SingleObj<dsp::iir::Biquad4Simd, fstb::AllocAlign<dsp::iir::Biquad4Simd, 16>> _det_flt;
    float _thresh = 0;
    float _makeup = 0;
    float _ratio_hi = 1;
    float _ratio_lo = 1;
    float _knee_c0 = 0;
    float _knee_c1 = 1;
    float _knee_c2 = 0;
    float _knee_hw = 0.005f;
    int _upper_from = 256;    // upper_from_field of the curve
    bool _upper_last = false; // the last block's powers all lay from _upper_from on
    std::vector<float, fstb::AllocAlign<float, 16>> _buf;
    double _sample_freq = 0;
};

} // namespace ziv::pi::cpx
