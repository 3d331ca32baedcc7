// Dynamic notch bank against steady narrow-band noise: eight notches in series per channel, each
// removing its band while the band stays below its threshold.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/rzvz/Notch.h"
#include "dsp/processors/rzvz/RurezIvuzavovDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::rzvz
{

// Holds a fixed grid of two channels by eight Notch objects, together with the descriptor, the
// parameter states and the change flags that serve them. Levels and change flags are kept per
// notch and not per channel, so both channels share the settings of a notch. Callers can look at a
// single notch but can't change it.
class RurezIvuzavov final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_chn = 2;
    // Taken from the descriptor so that the arrays below keep the same length as the parameter
    // list.
    static constexpr int _nbr_notches = RurezIvuzavovDesc::_nbr_notches;

    explicit RurezIvuzavov (piapi::HostInterface& host);

    // Indexes are not checked: chn must be 0 or 1 and n must lie in 0 to 7. The reference points
    // into the processor and dies with it.
    const Notch& get_notch (int chn, int n) const noexcept { return _notch_arr[size_t (chn)][size_t (n)]; }

protected:
    int do_get_state () const override;
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    void update_param (bool force);
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    RurezIvuzavovDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _param_change_flag;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_glob;
    std::array<fstb::util::NotificationFlagCascadeSingle, _nbr_notches> _param_change_flag_notch;
    std::array<std::array<Notch, _nbr_notches>, _nbr_chn> _notch_arr {};
    float _sample_freq = 0;
    float _inv_fs = 0;
    float _glob_lvl = 1e-5f;
    std::array<float, _nbr_notches> _notch_lvl {};
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_band;
    int _max_block_size = 0;
};

} // namespace ziv::pi::rzvz
