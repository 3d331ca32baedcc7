// Phaser 2: per channel a chain of 2 to 40 first-order all-pass sections whose common turnover
// frequency an LFO sweeps between two bounds, with saturated feedback from a chosen section.
#pragma once

#include "dsp/foundation/ctrl/lfo/LfoModule.h"
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/AllPass1pChain.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/lfoblock/LfoParamBlock.h"
#include "dsp/processors/phase2/Phaser2Desc.h"

#include <array>
#include <vector>

namespace ziv::pi::phase2
{

class Phaser2 final : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;

    explicit Phaser2 (piapi::HostInterface& host);

    int get_nbr_sections () const noexcept { return _nbr_sect; }
    int get_fdbk_tap () const noexcept { return _fdbk_tap; }
    // Coefficient shared by every section, as stored after the last block.
    float get_coef () const noexcept { return _chn_arr[0].stage (0)._coef; }

    // The fixed feedback saturation: x (already biased by 0.1 and clamped) to the shaped value,
    // 0 for x = 0.1.
    static float shape (float x) noexcept;

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    void update_param (bool force);
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    Phaser2Desc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    fstb::util::NotificationFlag _flag_master;
    fstb::util::NotificationFlagCascadeSingle _flag_range;
    fstb::util::NotificationFlagCascadeSingle _flag_chain;
    lfoblock::LfoParamBlock _lfo_block;
    dsp::ctrl::lfo::LfoModule _lfo;
    int _nbr_sect = 4;
    int _fdbk_tap = 4; // 1-based
    float _lower = 0;  // log2 Hz
    float _upper = 0;
    float _fdbk = 0;
    float _mix = 0;
    std::array<dsp::iir::AllPass1pChain, _max_nbr_chn> _chn_arr;
    std::array<float, _max_nbr_chn> _fdbk_spl {};
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_wet;
};

} // namespace ziv::pi::phase2
