// Stereo comb-and-all-pass reverb with width, band filter on the reverberation and freeze mode.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/fv/FreeverbCore.h"
#include "dsp/processors/fv/FreeverbDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::fv
{

// Reverb plug-in that keeps, next to the parameter state, the gains and filter settings derived
// from it. Parameter changes travel through the flags, and do_process_block refreshes the derived
// values before it uses them. The getters return these cached values, so they follow a parameter
// change only once a block has been processed.
class Freeverb final : public piapi::PluginInterface
{
public:
    explicit Freeverb (piapi::HostInterface& host);

    const FreeverbDesc& use_desc () const noexcept { return _desc; }
    float get_wet1 () const noexcept { return _wet1; }
    float get_wet2 () const noexcept { return _wet2; }
    bool is_band_active () const noexcept { return _band_flag; }
    int get_delay_scale () const noexcept { return _core.get_scale (); }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fstb::AllocAlign<float, 16>>;

    void update_band () noexcept;
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    FreeverbDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    double _sample_freq = 44100;
    // Observes the three group flags, which in turn observe the parameters.
    fstb::util::NotificationFlag _flag_top;
    fstb::util::NotificationFlagCascadeSingle _flag_levels;
    fstb::util::NotificationFlagCascadeSingle _flag_band;
    fstb::util::NotificationFlagCascadeSingle _flag_tank;
    dsp::spat::fv::FreeverbCore _core;
    // Scaled input and reverberated signal of each channel, resized by do_reset and holding one
    // block.
    std::array<BufAlign, 2> _buf_in;
    std::array<BufAlign, 2> _buf_rev;
    // One filter per channel, with equal coefficients but separate memories.
    std::array<dsp::iir::Biquad, 2> _band_arr;
    // The gains here and below are placeholders until the first block after do_reset, which raises
    // the flags that recompute them.
    float _gain_in = 1;
    float _gain_dry = 1;
    float _wet1 = 1.5f;
    float _wet2 = 0;
    bool _band_flag = false;
};

} // namespace ziv::pi::fv
