// Amplitude tremolo with its own five-shape oscillator; the gain is computed at both ends of a
// block and ramped linearly between them.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/trem1/TremoloDesc.h"

namespace ziv::pi::trem1
{

class Tremolo final : public piapi::PluginInterface
{
public:
    explicit Tremolo (piapi::HostInterface& host);

    // Shape value of a waveform (TremoloDesc::Waveform) at phase p in [-0.5, 0.5).
    static float compute_shape (int waveform, float p) noexcept;

    double get_phase () const noexcept { return _phase; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    piapi::HostInterface& _host;
    int _state = State_CREATED;
    TremoloDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    double _sample_freq = 44100;
    fstb::util::NotificationFlag _flag_rate;
    fstb::util::NotificationFlag _flag_level;
    double _phase = 0;     // cycles, [-0.5, 0.5)
    double _phase_inc = 0; // cycles per sample
    int _waveform = 0;
    float _amt = 0;
    float _bias = 0;
    float _sat = 0.5f;
};

} // namespace ziv::pi::trem1
