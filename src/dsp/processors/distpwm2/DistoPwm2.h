// Second PWM distortion: four synthetic oscillators restarted by the input's zero crossings.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad4Simd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/distpwm2/DistoPwm2Desc.h"

#include <array>
#include <memory>
#include <vector>

namespace ziv::pi::distpwm2
{

// Splits the distortion's state by owner: each Channel holds its own oscillators and the list of
// crossings that restarts them, while level ramps, followers, pre-filter and output gain exist
// once for the plug-in. detect_crossings takes a Channel it may change and render_osc takes it as
// const, so finding crossings and drawing pulses from them are separate steps. Detection, envelope
// and each oscillator have their own notification flag.
class DistoPwm2 final : public piapi::PluginInterface
{
public:
    // The descriptor has its own 4 in Param_NBR_ELT and calls init_osc four times, so changing
    // this constant alone leaves the parameter list at four oscillators.
    static constexpr int _nbr_osc = 4;

    // The order matches the names Rect, Ramp, Cycle, Sine, Saw in DistoPwm2Desc::init_osc, so a
    // type index means the same wave in both places; reorder them together.
    enum Wave { Wave_RECT = 0, Wave_RAMP, Wave_CYCLE, Wave_SINE, Wave_SAW, Wave_NBR_ELT };

    struct ZeroCross
    {
        int   _pos;   // sample in the block
        int   _cnt;   // crossings counted before this one
        // A crossing a quarter of the way through the interval gives 0.75.
        float _frac;  // part of the sample interval after the crossing
    };

    explicit DistoPwm2 (piapi::HostInterface& host);
    ~DistoPwm2 () override = default;

    const DistoPwm2Desc& get_desc () const noexcept { return _desc; }
    float get_out_gain () const noexcept { return _gain_out; }
    // chn is not checked and must be 0 or 1; a negative value would turn into a huge index.
    int   get_cross_count (int chn) const noexcept { return _chn_arr[size_t (chn)]._cross_cnt; }
    // Stage 2 (pre-filter) coefficients of channel 0: b0, b1, b2, a1, a2.
    std::array<float, 5> get_prefilter () const noexcept;

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using Buf = std::vector<float, fstb::AllocAlign<float, 16>>;

    struct Osc
    {
        float _amp = 0.125f;
        int   _wave = Wave_RECT;
        float _per = 1;     // half period in samples
        float _inv_per = 1;
        // Starts a million samples on, far past the default half period of 1, so a new oscillator
        // does not look freshly triggered.
        float _t = 1e6f;    // samples since the last trigger
    };

    struct Channel
    {
        std::array<Osc, _nbr_osc> _osc;
        std::vector<ZeroCross> _cross_list;
        int   _cross_cnt = 0;
        float _prev = 0;
    };

    struct OscLevel
    {
        Buf    _buf;
        // The default is 1 / 4410: 4410 such steps add up to 1, which is 0.1 s of samples at 44100
        // Hz.
        double _step_rate = 1.0 / (0.1 * 44100);
        double _origin = 0;
        double _target = 0;
        double _cur = 0;
        double _step = 0;
        bool   _active = false;
        float  _lvl_beg = 0;
        float  _lvl_end = 0;
    };

    struct Follower
    {
        float _atk = 0.001f;
        float _rls = 0.05f;
        float _state = 0;
        float _c_atk = 1;
        float _c_rls = 1;
        void  set_sample_freq (float fs) noexcept;
        float process (const float* msq, int n) noexcept;
    };

    void update_param (bool force);
    void update_prefilter () noexcept;
    void clear_buffers () noexcept;
    void detect_crossings (Channel& c, int chn, int n) noexcept;
    void render_osc (Osc& o, int k, const Channel& c, float* dst, int n) noexcept;
    static void render_segment (Osc& o, float* dst, int beg, int end, bool trig_flag) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DistoPwm2Desc _desc;
    // Declared before _param_proc so that it is built first and destroyed last; Delay likewise
    // hands its state set to the constructor of its ParamProcSimple.
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    fstb::util::NotificationFlag _flag_main;
    fstb::util::NotificationFlagCascadeSingle _flag_det;
    fstb::util::NotificationFlagCascadeSingle _flag_env;
    std::array<fstb::util::NotificationFlagCascadeSingle, _nbr_osc> _flag_osc;
    std::unique_ptr<dsp::iir::Biquad4Simd> _prefilter;
    std::array<Channel, 2> _chn_arr;
    std::array<OscLevel, _nbr_osc> _lvl_arr;
    int   _prefilter_type = 1;
    float _thresh = 1e-4f;
    Buf   _buf_work;
    std::array<Buf, 2> _buf_mix;
    bool  _peak_flag = false;
    float _density = 1;
    float _sustain = 0;
    float _gate = 0;
    Follower _fol_in;
    Follower _fol_out;
    float _gain_out = 1;
    float _gain_out_old = 1;
};

} // namespace ziv::pi::distpwm2
