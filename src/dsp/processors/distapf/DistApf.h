// All-pass distortion: a first-order all-pass whose break frequency follows the signal itself.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/cdsp/HalfBand4x.h"
#include "dsp/processors/distapf/DistApfDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::distapf
{

// Keeps the parameters, the derived constants and the two channel states of the all-pass
// distortion. The constants depend on both the parameters and the effective rate, so update_param
// refreshes them together when the oversampling changes. The filter and slew states live per
// channel and carry over from block to block, while the two work buffers are scratch space reused
// by one channel after the other.
class DistApf final : public piapi::PluginInterface
{
public:
    explicit DistApf (piapi::HostInterface& host);

    const DistApfDesc& get_desc () const noexcept { return _desc; }
    // All-pass coefficient for a control value w in [-0.5, 0.5] at the current effective rate.
    float compute_coef (float w) const noexcept;

    // Half-band sets shared by every instance (designed once, thread-safe).

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        // Last slew-limited control value, within -0.5 to 0.5; the next block continues from it.
        float _slew = 0;
        // Previous input and output of the all-pass, at the oversampled rate when oversampling is
        // on.
        float _x1   = 0;
        float _y1   = 0;
        dsp::iir::Upsampler4xSimd<3, 8>   _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
    };

    void update_param (bool force);
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    // Becomes State_ACTIVE at the end of do_reset.
    int _state = State_CREATED;
    DistApfDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _param_change_flag;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_gain;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_ovrspl;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    std::vector<Channel, fstb::AllocAlign<Channel, 16>> _chn_arr;
    // Holds the clipped control first, then the coefficients written over it.
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_ctrl;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_ovr;
    float _gain      = 1;
    // Gain reached by the previous block, where the next ramp starts.
    float _gain_old  = 1;
    float _freq_scale = 0;
    float _freq_ofs  = 0;
    float _k         = 0;
    // Sample period at the effective rate, a quarter of _inv_fs at x4.
    float _inv_fe    = 0;
    float _slew_step = 0;
    bool  _ovrspl    = false;
};

} // namespace ziv::pi::distapf
