// Multi-mode resonant ladder filter run at four times the host rate, with side-chain and self
// frequency modulation of the cutoff and a DC blocker on the oversampled output.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/shape/WsBitcrush.h"
#include "dsp/foundation/shape/WsBypass.h"
#include "dsp/foundation/shape/WsNegCond.h"
#include "dsp/foundation/shape/WsSqLin.h"
#include "dsp/foundation/va/MoogLadderDAngelo.h"
#include "dsp/processors/moog1/FltWrap.h"
#include "dsp/processors/moog1/LadderLinearBlock.h"
#include "dsp/processors/moog1/LadderPairOversampled.h"
#include "dsp/processors/moog1/MoogLpfDesc.h"

#include <array>
#include <ratio>
#include <vector>

namespace ziv::pi::moog1
{

class MoogLpf final : public piapi::PluginInterface
{
public:
    using LadderStd = dsp::va::MoogLadderDAngelo<4, dsp::shape::WsSqLin, dsp::shape::WsBypass>;
    using LadderQuant = dsp::va::MoogLadderDAngelo<4, dsp::shape::WsSqLin,
                                                   dsp::shape::WsBitcrush<std::ratio<2, 1>, false>>;
    using LadderFlip = dsp::va::MoogLadderDAngelo<4, dsp::shape::WsSqLin,
                                                  dsp::shape::WsNegCond<std::ratio<1, 4>, std::ratio<1, 2>>>;

    static constexpr int _nbr_chn = 2;
    static constexpr int _ovrspl = 4;
    static constexpr int _sub_len = 64;
    // The highest resonance (of the ladder's 0..1) the plain low-pass runs its shortened-chain
    // kernel at; above it the step-by-step kernel.
    static constexpr float kShortChainResonance = 0.95f;

    explicit MoogLpf (piapi::HostInterface& host);

    // The caller's input array holds the side-chain channels after the main ones (2 x C entries).
    // Off by default: the slot wrappers pass only the main channels, and a side chain that is not
    // supplied is taken as silent.
    void set_side_chain_present (bool flag) noexcept { _sc_present_flag = flag; }

    // The plain low-pass's block form (its counts and bounds, for tests and benchmarks).
    const LadderLinearBlock& linear_form () const noexcept { return _linear; }

    // While the block form runs on coefficients that nothing has touched since (no parameter
    // change, reset, clear or other path in between), a sub-block skips their comparison and the
    // one-pass constants' update. compare_every_call (for tests: the way to run the same blocks
    // both ways) makes every sub-block compare them.
    void compare_every_call (bool flag) noexcept { _check_every_call = flag; }

    // Oversampler coefficients shared by every instance (3 for 2x<->4x, 8 for 1x<->2x), designed
    // on first use: asked before any instance was made they are the designed ones too, not zeros.
    static const std::array<double, 3>& get_coef_42 () noexcept { design_coefs_once (); return _coef_42; }
    static const std::array<double, 8>& get_coef_21 () noexcept { design_coefs_once (); return _coef_21; }
    static const float _weight_table [Mode_NBR_ELT] [5];

protected:
    int do_get_state () const override;
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    class Ramp
    {
    public:
        void set_target (float tgt) noexcept;
        void set_len (int len) noexcept;
        void advance (int nbr_spl) noexcept;
        void jump () noexcept;

        int _len = 64;
        int _left = 0;
        float _len_inv = 1.0f / 64;
        float _beg = 0;
        float _cur = 0;
        float _tgt = 0;
        float _step = 0;
    };

    class DcBlocker
    {
    public:
        void design (float fs, float f) noexcept;
        inline float process_sample (float x) noexcept
        {
            const float y = _b0 * x + _b1 * _x1 - _a1 * _y1;
            _x1 = x;
            _y1 = y;
            return y;
        }
        void clear_buffers () noexcept { _x1 = 0; _y1 = 0; }

        float _b0 = 1;
        float _b1 = 0;
        float _a1 = 0;
        float _x1 = 0;
        float _y1 = 0;
        float _sample_freq = 44100;
        float _inv_fs = 1.0f / 44100;
        float _freq = 5;
    };

    class alignas (16) Channel
    {
    public:
        Channel ();
        Channel (const Channel&) = delete;
        Channel& operator= (const Channel&) = delete;
        void clear_buffers () noexcept;

        dsp::iir::Upsampler4xSimd<3, 8> _us;
        dsp::iir::Upsampler4xSimd<3, 8> _us_sc;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        float _y_prev = 0;
        FltWrap<LadderStd> _flt_std;
        FltWrap<LadderQuant> _flt_quant;
        FltWrap<LadderFlip> _flt_flip;
        FltInterface* _flt_ptr = &_flt_std;
        DcBlocker _dc_blocker;
        std::array<dsp::iir::Biquad, 2> _self_lpf;
    };

    void update_param (bool force);
    FltInterface& use_flt (Channel& chn, int variant) noexcept;
    void design_self_lpf (float f) noexcept;
    void clear_buffers () noexcept;
    // The one-pass kernel's state back to the channels' own objects, before anything else reads
    // or changes them there (no-op when it is not live).
    void store_one_pass () noexcept;
    void process_sub_block (const piapi::ProcInfo& proc, int pos, int len, int nbr_chn) noexcept;
    // Both channels of the plain low-pass (no self-FM or side chain), the ladders of variant L
    // with feedback shaper Fb run side by side; ladder picks a channel's ladder of that variant.
    template <class Fb, class L>
    void process_pair_block (const piapi::ProcInfo& proc, int pos, int len, FltWrap<L>& (*ladder) (Channel&)) noexcept;
    int compute_latency () const noexcept;
    static LadderLinearBlock::Kernel choose_one_pass_kernel () noexcept;
    static void init_coefs ();
    // Thread-safe one-time design of the shared oversampler coefficients.
    static void design_coefs_once () noexcept
    {
        static const bool coef_ready = (init_coefs (), true);
        (void) coef_ready;
    }

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    MoogLpfDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 0;
    float _inv_fs = 0;
    float _inv_fs_ovr = 0;
    fstb::util::NotificationFlag _param_change_flag;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_mode;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_flt;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_mod;
    std::vector<Channel, fstb::AllocAlign<Channel, 16>> _chn_arr;
    int _mode = Mode_LP4;
    int _variant = Variant_STD;
    Ramp _ramp_sc;
    Ramp _ramp_self;
    bool _sc_flag = false;
    bool _self_flag = false;
    bool _sc_present_flag = false;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_ovr;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_ovr_r; // the right channel's, when two channels run
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_sc;
    std::array<float, 5> _weight = { 0, 0, 0, 0, 1 };
    // The plain low-pass's one-pass kernel keeps its state in its own layout from one block to
    // the next while it runs (live): the channels' rate changers, standard ladders and blockers
    // then hold an older state until store_one_pass.
    ladder_oversampled::OnePassState<3, 8> _one_pass;
    bool _one_pass_live = false;
    // While the one-pass kernel's state is live, its blocks that are proved linear run as one
    // matrix product each; the form then holds the state (in double) until it hands it back.
    LadderLinearBlock _linear;
    // The one-pass kernel this processor runs, chosen once (null without AVX: no one-pass form).
    LadderLinearBlock::Kernel _one_pass_kernel = nullptr;
    // The block form took the coefficients as they are now at the last sub-block, and nothing
    // that may change them, its state or its path has run since (see compare_every_call).
    bool _linear_current = false;
    bool _check_every_call = false;

    static std::array<double, 3> _coef_42;
    static std::array<double, 8> _coef_21;
};

} // namespace ziv::pi::moog1
