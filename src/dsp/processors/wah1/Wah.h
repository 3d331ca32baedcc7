// Wah filter: one resonant biquad per channel mixing band-pass and high-pass parts, whose
// resonance grows towards low frequencies.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/wah1/WahDesc.h"

#include <array>

namespace ziv::pi::wah1
{

class Wah final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_chn = 2;

    explicit Wah (piapi::HostInterface& host);

    // z-domain coefficients of the current filter (b0, b1, b2, a1, a2), for inspection.
    std::array<float, 5> get_coefs () const noexcept;

protected:
    int do_get_state () const override;
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    void update_filter () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    WahDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _param_change_flag;
    std::array<dsp::iir::Biquad, _nbr_chn> _biq_arr;
    double _sample_freq = 0;
    float _inv_fs = 0;
    float _freq = 1000;
    float _q = 1;
};

} // namespace ziv::pi::wah1
