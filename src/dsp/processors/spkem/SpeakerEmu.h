// Speaker emulator: a cascade of biquads from analog speaker-cabinet prototypes, then a short comb.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/BiquadPackSimd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/spkem/SpeakerEmuDesc.h"

#include <array>
#include <cmath>
#include <vector>

namespace ziv::pi::spkem
{

class SpeakerEmu final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_models = 3;
    static constexpr int _max_stages = 16;
    // Each output gets exactly nbr_spl samples (the cascade writes them from the input, the comb
    // reads back only what the cascade wrote), at any alignment: a caller may hand its own
    // block as the output.
    static constexpr bool _exact_output = true;
    // An output may be its own channel's input: the cascade and the comb read each sample before
    // writing it, and a channel passed through unfiltered ("Left" or "Right") takes its input
    // from a copy made before the cascade wrote over it.
    static constexpr bool _in_place = true;

    // Analog section normalised to f0: (b0 + b1 s + b2 s^2) / (a0 + a1 s + a2 s^2).
    struct Stage
    {
        float _b[3];
        float _a[3];
        float _f0;
    };

    explicit SpeakerEmu (piapi::HostInterface& host);

    const SpeakerEmuDesc& get_desc () const noexcept { return _desc; }
    int get_comb_delay () const noexcept { return _comb_dly; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    void update_param (bool force);
    void update_filter () noexcept;
    void clear_buffers () noexcept;
    void run_comb (float* y, float* ring, float* mirror, int n) const noexcept;
    // The pass-through channels' inputs 0 and 1 (_pass_src), copied where the cascade would write
    // over them first.
    void keep_pass_inputs (const piapi::ProcInfo& proc, int c_cnt, int n) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    SpeakerEmuDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    int _nbr_chn_cfg = 0;
    int _chn_mask = -1;
    fstb::util::NotificationFlag _param_change_flag;      // every parameter but the comb level
    fstb::util::NotificationFlag _param_change_flag_comb; // the comb level (often modulated)
    dsp::iir::BiquadPackSimd _cascade;
    std::array<std::array<Stage, std::size_t (_max_stages)>, std::size_t (_nbr_models)> _proto {};
    std::array<int, std::size_t (_nbr_models)> _nbr_stages { 8, 16, 12 };
    std::array<std::vector<float>, 2> _comb_line;
    // The first two inputs as they came, for a pass-through channel whose input is a filtered
    // channel's output (room for the longest block, made by the reset).
    std::array<std::vector<float>, 2> _pass_copy;
    std::array<const float*, 2> _pass_src {};
    int _comb_mask = 0;
    int _comb_dly = 24;
    int _comb_pos = 0;
    bool _comb_twins = true; // the two comb lines hold the same samples, to the bit
    int _model = 0;
    float _mid_freq = 1700;
    float _mid_lvl = 1;
    float _treble_freq = 6500;
    float _treble_lvl = 1;
    float _comb_lvl = 0.125f;
    // Mid and treble inputs the shelves of model 0 were last computed from (NaN: none yet).
    std::array<float, 4> _shelf_in { NAN, NAN, NAN, NAN };
};

} // namespace ziv::pi::spkem
