// Duzuvur: flanger and chorus with one to four LFO-swept voices per channel, feedback, seven LFO
// waveforms with a shape control, added or subtracted wet signal and optional 4x oversampling.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/rspl/InterpolatorHermite43.h"
#include "dsp/foundation/rspl/InterpolatorLerp.h"
#include "dsp/processors/dzvr/DuzuvurChn.h"
#include "dsp/processors/dzvr/DuzuvurDesc.h"

#include <array>
#include <memory>
#include <vector>

namespace ziv::pi::dzvr
{

// Runs the flanger-chorus on up to two output channels, each with its own voice engine and
// resampling filters. Parameter changes travel through group flags to a master flag; processing
// polls it between short sub-blocks and pushes new settings to the engines. Each engine then
// renders the wet signal, directly or between the 4x up- and downsampler, and the result is
// crossfaded with the dry input. do_reset () must come before processing, since it sizes the
// oversampling buffers.
class Duzuvur final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_chn = 2;
    // Well above the 256 samples of the longest render call, 64 at x4.
    static constexpr int _scratch_len = 1024;

    explicit Duzuvur (piapi::HostInterface& host);

    const DuzuvurChn& use_chn (int c) const noexcept { return *_chn_arr[size_t (c)]._chn_sptr; }
    int get_ovrspl () const noexcept { return _ovrspl; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fstb::AllocAlign<float, 16>>;

    // Aligned for the SIMD filters it holds.
    struct alignas (16) ChannelRec
    {
        dsp::iir::Upsampler4xSimd<3, 8> _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        std::shared_ptr<DuzuvurChn> _chn_sptr;
    };

    void update_param (bool force);
    void update_chn_offsets (int nbr_out);
    void clear_buffers ();

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DuzuvurDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    double _sample_freq = 44100;
    // Raised along with any group flag below.
    fstb::util::NotificationFlag _flag_master;
    fstb::util::NotificationFlagCascadeSingle _flag_depth_fdbk;
    fstb::util::NotificationFlagCascadeSingle _flag_wf;
    fstb::util::NotificationFlagCascadeSingle _flag_speed;
    fstb::util::NotificationFlagCascadeSingle _flag_delay;
    fstb::util::NotificationFlagCascadeSingle _flag_voices;
    fstb::util::NotificationFlagCascadeSingle _flag_phase_set;
    fstb::util::NotificationFlagCascadeSingle _flag_mix;
    fstb::util::NotificationFlagCascadeSingle _flag_ovrspl;
    std::array<ChannelRec, _nbr_chn> _chn_arr;
    // Interpolator at the base rate; _interp_x4 takes over when oversampling is on.
    dsp::rspl::InterpolatorHermite43 _interp_x1;
    dsp::rspl::InterpolatorLerp _interp_x4;
    // Shared by both channels as working memory, so nothing in it lasts from one channel to the
    // next.
    BufAlign _scratch_xf;
    BufAlign _scratch_voice;
    BufAlign _buf_ovr_in;
    BufAlign _buf_ovr_out;
    int _nbr_in_last = 0;
    int _nbr_out_last = 0;
    // Mix reached at the end of the last sub-block, from which the next ramp starts.
    float _mix = 0.5f;
    bool _sub_flag = false;
    bool _ovrspl_flag = false;
    // Rate factor, 1 or 4, kept in step with _ovrspl_flag.
    int _ovrspl = 1;
};

} // namespace ziv::pi::dzvr
