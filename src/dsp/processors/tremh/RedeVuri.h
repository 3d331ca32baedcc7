// Harmonic tremolo: each channel is split at a cutoff into a low band and its complement, and the
// two bands get tremolo gains driven by the LFO in opposite phase.
#pragma once

#include "dsp/foundation/ctrl/lfo/LfoModule.h"
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/lfoblock/LfoParamBlock.h"
#include "dsp/processors/tremh/RedeVuriDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::tremh
{

class RedeVuri final : public piapi::PluginInterface
{
public:
    explicit RedeVuri (piapi::HostInterface& host);

    // 1 - 3u^2 + 2u^3: 1 at u = 0, 0 at u = 1.
    static float tone_weight (float u) noexcept { return 1 - u * u * (3 - 2 * u); }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    struct Values
    {
        float _amt = 0;
        float _bias = 0;
        float _sat = 0;
        float _tone = 0;
        float _stereo = 0;
        float _bass = 0;
        float _treble = 0;
    };

    struct OnePole
    {
        float _b0 = 1;
        float _b1 = 0;
        float _a1 = 0;
        float _x1 = 0;
        float _y1 = 0;
        void process_block (float* dst, const float* src, int n) noexcept;
    };

    // Low and high gains of channels 0 and 1 for an LFO value and a set of values.
    static void compute_gains (float k[2], float h[2], const Values& v, float lfo) noexcept;
    void update_param (bool force);
    void clear_filters () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    RedeVuriDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    fstb::util::NotificationFlag _flag_master;
    fstb::util::NotificationFlagCascadeSingle _flag_level;
    fstb::util::NotificationFlagCascadeSingle _flag_bands;
    lfoblock::LfoParamBlock _lfo_block;
    dsp::ctrl::lfo::LfoModule _lfo;
    Values _val;
    float _cutoff = 1500;
    std::array<OnePole, 2> _lpf_arr {};
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_lo;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_hi;
};

} // namespace ziv::pi::tremh
