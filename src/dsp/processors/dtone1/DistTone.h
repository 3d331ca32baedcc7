// Distortion tone stage: one second-order tilt and mid filter per channel.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/dtone1/DistToneDesc.h"

#include <array>

namespace ziv::pi::dtone1
{

// Holds the parameter state, the analog prototype and one biquad per channel. Parameter
// notifications reach the two flags, and do_process_block () turns them into new coefficients
// before it filters, so coefficients stay constant within a block. do_reset () has to run first,
// as it supplies the sample rate.
class DistTone final : public piapi::PluginInterface
{
public:
    explicit DistTone (piapi::HostInterface& host);

    const DistToneDesc& get_desc () const noexcept { return _desc; }
    const dsp::iir::Biquad& use_filter (int chn) const noexcept { return _filter[size_t (chn)]; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    void update_proto () noexcept;
    void update_filter () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DistToneDesc _desc;
    ParamStateSet _state_set;
    // Constructed from _state_set, so it must stay declared after it.
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    // Raised by tone or mid, which change the prototype; _flag_freq needs just the digital mapping
    // redone.
    fstb::util::NotificationFlag _flag_shape;
    fstb::util::NotificationFlag _flag_freq;
    float _inv_fs = 1.0f / 44100;
    std::array<dsp::iir::Biquad, 2> _filter;
    float _tone = 0.5f;
    float _mid = 0.5f;
    float _freq = 530;
    // Prototype coefficients in rising powers of s, constant term first.
    float _num[3] = { 1, 0, 0 };
    float _den[3] = { 1, 0, 0 };
};

} // namespace ziv::pi::dtone1
