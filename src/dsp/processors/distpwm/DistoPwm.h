// PWM distortion: one fixed-width pulse per rising zero crossing of the low-passed input.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/OnePole.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/distpwm/DistoPwmDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::distpwm
{

// Carries the pulse generator's state for two channels, along with the width derived from its only
// parameter. Each channel has its own filters, trigger state and timer, while one scratch buffer
// serves the channels in turn. The width is held in samples, so it must be recomputed after a
// change of either the parameter or the sample rate.
class DistoPwm final : public piapi::PluginInterface
{
public:
    explicit DistoPwm (piapi::HostInterface& host);

    const DistoPwmDesc& get_desc () const noexcept { return _desc; }
    float get_pulse_width_spl () const noexcept { return _pw_spl; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        dsp::iir::Biquad _lpf;
        dsp::iir::OnePole _hpf; // 30 Hz high-pass of the output
        // True from a rising crossing until the signal falls below the negative threshold; no
        // pulse can start meanwhile.
        bool  _armed  = false;
        float _t      = 0; // samples since the pulse start, with its sub-sample offset
        // Last low-passed sample, needed to interpolate a crossing at the start of the next block.
        float _prev   = 0;
    };

    void clear_buffers () noexcept;
    void update_width () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DistoPwmDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    fstb::util::NotificationFlag _param_change_flag;
    std::array<Channel, 2> _chn_arr;
    // Pulse width in samples, fractional part included.
    float _pw_spl = 0;
    // At zero, both trigger tests become plain sign tests, and a sample of exactly 0 changes
    // nothing.
    float _thresh = 0;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf;
};

} // namespace ziv::pi::distpwm
