// Two-stage distortion: band split, transient shaping, two oversampled stages, level matching.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/OnePole.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/dist2/BandSplitter.h"
#include "dsp/processors/dist2/Disto2xDesc.h"
#include "dsp/processors/dist2/DistoStage.h"
#include "dsp/processors/dist2/TransientAnalyser.h"

#include <array>
#include <vector>

namespace ziv::pi::dist2
{

// Declares a distortion plug-in for up to two channels that offers the host parameter queries, a
// reset and block processing. It owns the parameter state with its change flags, one transient
// analyser, one band splitter per channel, two independent distortion stages and separate level
// followers for input and output. Mix and gain values are held with an _old twin, so a previous
// and a current value exist side by side.
class Disto2x final : public piapi::PluginInterface
{
public:
    explicit Disto2x (piapi::HostInterface& host);

    const Disto2xDesc& get_desc () const noexcept { return _desc; }
    float get_out_gain () const noexcept { return _gain_cur; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    // The result goes out as a whole number through latency, whereas DistoStage::reset reports its
    // own latency as a double, so the stage figures need converting.
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using Buf = std::vector<float, fstb::AllocAlign<float, 16>>;

    struct LevelFollower
    {
        float _atk_time = 0.001f;
        float _rls_time = 0.05f;
        float _state = 0;
        float _c_atk = 0;
        float _c_rls = 0;
        void  set_sample_freq (float fs) noexcept;
        // Runs over per-sample mean squares; returns the final RMS.
        float process (const float* msq, int nbr_spl) noexcept;
    };

    struct Channel
    {
        dsp::iir::Biquad _lpf;
        Buf _low;
        Buf _main;
        Buf _s1;
        Buf _s2;
        dsp::iir::OnePole _hp; // 30 Hz high-pass after the stage mix
    };

    void update_param (bool force);
    void clear_buffers () noexcept;
    // No source pointer is passed and the method is const, so the samples come from members and
    // the result leaves through msq.
    void compute_msq (float* msq, int nbr_chn, int nbr_spl) const noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    Disto2xDesc _desc;
    ParamStateSet _state_set;
    // Members are built in declaration order, so _state_set already exists when this one is
    // constructed; keep them in this order.
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _flag_any;
    fstb::util::NotificationFlagCascadeSingle _flag_gen;
    fstb::util::NotificationFlagCascadeSingle _flag_s1;
    fstb::util::NotificationFlagCascadeSingle _flag_s2;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    float _gain_atk = 1, _gain_sus = 1;
    float _l2_atk = 0, _l2_sus = 0;
    float _cap_atk = 3, _cap_sus = 3;
    float _mix_s12 = 1, _mix_s12_old = 1;
    float _mix_lb = 0, _mix_lb_old = 0;
    float _gain_cur = 1, _gain_old = 1;
    float _lpf_freq = 20480;
    float _density = 1;
    float _thresh = 0;
    Buf _buf_atk;
    Buf _buf_sus;
    Buf _buf_msq_in;
    Buf _buf_msq_out;
    LevelFollower _lvl_in;
    LevelFollower _lvl_out;

    // Two channels is also the size of _split_arr and of the channel array in DistoStage, so a
    // wider layout means changing them together.
    std::array<Channel, 2> _chn_arr;
    TransientAnalyser _transient;
    std::array<BandSplitter, 2> _split_arr;
    DistoStage _stage1;
    DistoStage _stage2;
};

} // namespace ziv::pi::dist2
