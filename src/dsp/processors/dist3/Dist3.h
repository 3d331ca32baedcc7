// Third distortion: an amplifier-stage model with class A/B shaping and a sagging power supply.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/dist3/Dist3Desc.h"
#include "dsp/processors/dist3/Dist3Proc.h"

#include <memory>

namespace ziv::pi::dist3
{

// Presents the distortion to a host as a plug-in, through the state, parameter, reset and block
// overrides of piapi::PluginInterface. The descriptor, the parameter state, the parameter
// processor and a group of notification flags sit next to the engine. The engine is held by
// pointer and does the audio work itself.
class Dist3 final : public piapi::PluginInterface
{
public:
    explicit Dist3 (piapi::HostInterface& host);

    // The reference points into this object, so it must not be kept beyond the plug-in's lifetime.
    const Dist3Desc& get_desc () const noexcept { return _desc; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    void update_param (bool force);

    // Held by reference and not owned: the host has to outlive this object.
    piapi::HostInterface& _host;
    int _state = State_CREATED;
    Dist3Desc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _flag_root;
    fstb::util::NotificationFlagCascadeSingle _flag_in;
    fstb::util::NotificationFlagCascadeSingle _flag_out;
    fstb::util::NotificationFlagCascadeSingle _flag_bias;
    fstb::util::NotificationFlagCascadeSingle _flag_psu;
    fstb::util::NotificationFlagCascadeSingle _flag_drive;
    std::unique_ptr<Dist3Proc> _proc;
};

} // namespace ziv::pi::dist3
