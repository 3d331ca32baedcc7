// Squeezer: a 4x-oversampled four-pole resonant low-pass with saturated, quantized feedback.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/lpfs/SqueezerDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::lpfs
{

// Turns parameter changes into filter coefficients and runs up to two channels through drive, 4x
// upsampling, one of three filter variants, downsampling and output gain. do_reset sizes the
// buffers and sets the rates, so it has to come before processing. do_process_block then works in
// pieces of at most 64 samples, refreshing raised parameter groups before each one.
class Squeezer final : public piapi::PluginInterface
{
public:
    // The values index Channel::_var and select the process_block instance, so the order must
    // match the parameter's entries.
    enum Fold { Fold_HARD = 0, Fold_SOFT, Fold_NONE, Fold_NBR_ELT };

    // One filter variant; each foldback type keeps its own states and coefficients.
    struct Variant
    {
        float _s[4] = { 0, 0, 0, 0 };
        // Previous input of the first pole, taken after the feedback was subtracted.
        float _x1 = 0;
        float _k = 0;
        float _b = 0;
        float _a = 0;
        // The three initial values belong together: 1 / 1.25 = 0.8 and 2 x 1.25 = 2.5.
        float _thr = 1.25f;
        float _thr_inv = 0.8f;
        float _thr_2 = 2.5f;
        float _gain_tgt = 1;
        // Follows _gain_tgt sample by sample, which avoids steps when the coefficients change.
        float _gain_cur = 1;
        float _gain_coef = 1.0f / 256;
        float _step = 1;
        float _step_inv = 1;
        float _amount = 0;
        // The oversampled rate, to be set before set_freq_reso.
        float _rate = 44100;
        float _freq = 1000;
        float _reso = 0;
        float _color = 0;

        void set_freq_reso (float f, float r, bool fold_flag) noexcept;
        void set_color (float c, bool fold_flag) noexcept;
        void update_thresh () noexcept;
        template <int FOLD>
        void process_block (float* data, int nbr_spl) noexcept;
    };

    explicit Squeezer (piapi::HostInterface& host);

    const SqueezerDesc& get_desc () const noexcept { return _desc; }
    // Neither index is checked: chn is 0 or 1, fold is 0 to 2.
    const Variant& use_variant (int chn, int fold) const noexcept { return _chn_arr[size_t (chn)]._var[size_t (fold)]; }
    float get_out_gain () const noexcept { return _gain_out; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        dsp::iir::Upsampler4xSimd<3, 8>   _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        std::array<Variant, Fold_NBR_ELT> _var;
    };

    void update_param (bool force);
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    SqueezerDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    fstb::util::NotificationFlag _flag_main;
    fstb::util::NotificationFlagCascadeSingle _flag_freq;
    fstb::util::NotificationFlagCascadeSingle _flag_color;
    fstb::util::NotificationFlagCascadeSingle _flag_drive;
    fstb::util::NotificationFlagCascadeSingle _flag_fold;
    float _gain_in = 1;
    float _gain_out = 1;
    // Gains at the end of the last piece, where the next ramps start.
    float _gain_in_old = 1;
    float _gain_out_old = 1;
    int   _fold = Fold_HARD;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf;
    // Holds four samples for each one in _buf.
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_ovr;
    std::vector<Channel, fstb::AllocAlign<Channel, 16>> _chn_arr;
};

} // namespace ziv::pi::lpfs
