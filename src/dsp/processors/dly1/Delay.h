// Stereo feedback delay with per-channel times, feedback and tone, ping-pong and channel link.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/rspl/InterpolatorHermite43.h"
#include "dsp/processors/dly1/DelayChn.h"
#include "dsp/processors/dly1/DelayDesc.h"
#include "dsp/processors/dly1/LinSmoother.h"

#include <array>
#include <memory>
#include <vector>

namespace ziv::pi::dly1
{

class Delay final : public piapi::PluginInterface
{
public:
    static constexpr int _buf_len = 1024;
    static constexpr double _ramp_time = 0.00125; // s, level glides

    explicit Delay (piapi::HostInterface& host);

    const DelayDesc& use_desc () const noexcept { return _desc; }
    const DelayChn& use_chn (int c) const noexcept { return *_chn_arr[size_t (c)]; }
    // For tests: the next block sets the parameters, smoothers and lines again on a change of the
    // channel count, as it does for a delay that has run since its reset.
    void forget_reset () noexcept { _untouched = false; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    enum Smooth : int
    {
        Smooth_FDBK_L = 0,
        Smooth_FDBK_R,
        Smooth_PINGPONG,
        Smooth_LVL_IN,
        Smooth_LVL_DLY,
        Smooth_NBR_ELT
    };
    using BufAlign = std::vector<float, fstb::AllocAlign<float, 16>>;

    void update_param (bool force);
    void clear_channels () noexcept;
    void jump_smoothers () noexcept;
    void process_chunk (float* const* dst, const float* in0, const float* in1, int nbr_out, int n) noexcept;
    double nat_end (int index) const { return _state_set.block_end_nat (index); }

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DelayDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    double _sample_freq = 44100;
    fstb::util::NotificationFlag _flag_master;
    fstb::util::NotificationFlagCascadeSingle _flag_filter;
    fstb::util::NotificationFlagCascadeSingle _flag_levels;
    fstb::util::NotificationFlagCascadeSingle _flag_times;
    fstb::util::NotificationFlagCascadeSingle _flag_link;
    dsp::rspl::InterpolatorHermite43 _interp;
    std::array<std::shared_ptr<DelayChn>, 2> _chn_arr;
    BufAlign _buf_write;
    std::array<BufAlign, 2> _buf_echo;
    std::array<LinSmoother, Smooth_NBR_ELT> _smooth_arr;
    float _time_l = 0.375f;
    float _time_r = 0.375f;
    bool _link_flag = true;
    int _nbr_chn_in = 0;
    int _nbr_chn_out = 0;
    // No block since the last reset: the reset has set the parameters, smoothers and lines as a
    // change of the channel count would (the first block's), and the lines are megabytes.
    bool _untouched = false;
};

} // namespace ziv::pi::dly1
