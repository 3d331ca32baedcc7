// Frequency shifter processor: the shifter core driven by one parameter, the shift in hertz.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/cdsp/FreqShift.h"
#include "dsp/processors/freqsh/FreqShiftDesc.h"

namespace ziv::pi::freqsh
{

// Holds the descriptor, the parameter state and the shifter core of the plug-in, and exposes them
// to the host through the overrides. Messages change _state_set, its change flag raises
// _freq_flag, and do_process_block uses that flag to update _core.
class FrequencyShifter final : public piapi::PluginInterface
{
public:
    explicit FrequencyShifter (piapi::HostInterface& host);

    const FreqShiftDesc& use_desc () const noexcept { return _desc; }
    const cdsp::FreqShift& use_core () const noexcept { return _core; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    piapi::HostInterface& _host;
    // Becomes State_ACTIVE in do_reset.
    int _state = State_CREATED;
    FreqShiftDesc _desc;
    ParamStateSet _state_set;
    // Built with a reference to _state_set, so it must stay declared after it.
    ParamProcSimple _param_proc;
    double _sample_freq = 0;
    fstb::util::NotificationFlag _freq_flag;
    cdsp::FreqShift _core;
};

} // namespace ziv::pi::freqsh
