// Plate reverb: pre-delay, generated early reflections and the plate tank, mixed with the dry
// signal and passed through a 5 Hz high-pass; shimmer, freeze and flush controls.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/verb2/EarlyRef.h"
#include "dsp/processors/verb2/ReverbDattorro.h"
#include "dsp/processors/verb2/RirorirozDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::verb2
{

// Holds the state of the stereo reverb: a Channel record per side, one tank shared by both, three
// level ramps and the flags that tell which parameters moved. do_reset prepares all of it and sets
// the state to active; do_process_block then pulls parameters in through update_param and runs
// process_early, the tank and process_hp. The work buffers carry the signal between these steps
// and are rewritten in each block. update_param and clear_buffers touch the same data as the
// processing, so they must not run at the same time as a block.
class Riroriroz final : public piapi::PluginInterface
{
public:
    explicit Riroriroz (piapi::HostInterface& host);

    void update_param (bool force);
    void clear_buffers ();

    const RirorirozDesc& use_desc () const noexcept { return _desc; }
    const dsp::spat::ReverbDattorro& use_tank () const noexcept { return _tank; }
    const dsp::spat::EarlyRef<float>& use_er (int c) const noexcept { return _chn_arr[size_t (c)]._er; }
    // In samples. Channel 0 speaks for both, as update_param gives them the same value.
    int get_predelay () const noexcept { return _chn_arr[0]._predelay; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fstb::AllocAlign<float, 16>>;

    struct Channel
    {
        dsp::spat::EarlyRef<float> _er;
        std::vector<float> _ring;
        int _ring_len = 0;
        // _ring_len - 1; valid as a mask only while the length is a power of two.
        int _ring_mask = 0;
        // Next cell to write, kept within 0 to _ring_len - 1.
        int _pos_w = 0;
        int _predelay = 0;
        int _predelay_min = 64;
        int _predelay_max = 0;
        // Samples added to each tap delay; equal to the pre-delay.
        int _er_offset = 0;
        BufAlign _buf_a; // pre-delayed input, then tank input
        BufAlign _buf_b; // early reflections
        BufAlign _buf_c; // tank output
        float _hp_fs = 44100;
        float _hp_freq = 5;
        float _hp_a = 1, _hp_b = 0, _hp_c = 0;
        // Filter memory, carried from block to block.
        float _hp_s1 = 0, _hp_s2 = 0;
    };

    // Gain of one mix component over a block, running from beg to end. The dry ramp is initialised
    // by position, so the field order matters.
    struct LvlRamp
    {
        float tgt = 0;
        float beg = 0;
        float end = 0;
        float step = 0;
    };

    void process_early (Channel& chn, const float* src, int pos, int n) noexcept;
    void process_hp (Channel& chn, float* buf, int n) noexcept;
    // Value at the end of the current block in natural units, such as a linear gain or seconds,
    // not the normalised 0 to 1 position.
    double nat (int index) const { return _state_set.block_end_nat (index); }

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    RirorirozDesc _desc;
    // Declared before _param_proc, whose constructor receives it.
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    fstb::util::NotificationFlag _flag_top;
    fstb::util::NotificationFlagCascadeSingle _flag_lvl;
    fstb::util::NotificationFlagCascadeSingle _flag_er;
    fstb::util::NotificationFlagCascadeSingle _flag_input;
    fstb::util::NotificationFlagCascadeSingle _flag_tank;
    fstb::util::NotificationFlagCascadeSingle _flag_dsp;
    fstb::util::NotificationFlagCascadeSingle _flag_frz;
    std::array<Channel, 2> _chn_arr;
    dsp::spat::ReverbDattorro _tank;
    // Dry starts at full level, in line with its default; the other two stay at 0 until
    // update_param sets their targets.
    LvlRamp _ramp_dry { 1, 1, 1, 0 };
    LvlRamp _ramp_er;
    LvlRamp _ramp_dif;
    bool _flush_flag = false;
};

} // namespace ziv::pi::verb2
