// Bank of eight tuned comb voices run in parallel on the input, each with its own pitch, decay,
// feedback polarity and gain.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/zderiv/Voice.h"
#include "dsp/processors/zderiv/ZododErivDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::zderiv
{

// Holds the parameter state, the eight voice slots and the work buffers of the comb bank.
// Parameter changes reach the slots through cascaded flags, and each slot keeps both the values it
// was given and the gain ramp in progress. do_reset() prepares everything that depends on rate and
// block size, and do_process_block() relies on it.
class ZododEriv final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_chn = 2;
    static constexpr int _nbr_voices = ZododErivDesc::_nbr_voices;
    static constexpr int _gain_ramp_len = 64;

    explicit ZododEriv (piapi::HostInterface& host);

    const Voice& get_voice (int v) const noexcept { return _voice_arr[size_t (v)]._voice; }
    bool is_voice_active (int v) const noexcept { return _voice_arr[size_t (v)]._active_flag; }

protected:
    int do_get_state () const override;
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using Buffer = std::vector<float, fstb::AllocAlign<float, 16>>;

    struct VoiceSlot
    {
        Voice _voice;
        // Gain ramp over 64 samples towards voice gain x volume.
        float _gain_param = 1;
        int _ramp_len = _gain_ramp_len;
        // Samples still to ramp; 0 means the gain is steady at _gain_cur.
        int _ramp_left = 0;
        float _ramp_len_inv = 1.0f / _gain_ramp_len;
        float _gain_beg = 1;
        // Gain at the end of the last piece, and so the start of the next one.
        float _gain_cur = 1;
        float _gain_tgt = 1;
        float _gain_step = 0;
        float _note = 60;
        float _finetune = 0;
        float _dur_mult = 1;
        bool _active_flag = false;
        // Raised by either of the two flags below, so one test tells whether the voice has
        // anything to update.
        fstb::util::NotificationFlagCascadeSingle _flag_voice;
        fstb::util::NotificationFlagCascadeSingle _flag_tuning;
        fstb::util::NotificationFlagCascadeSingle _flag_gain;
    };

    void update_param (bool force);
    void clear_buffers () noexcept;
    void process_chunk (const float* const src_arr[], float* const dst_arr[], int pos, int nbr_spl,
                        int nbr_chn) noexcept;

    piapi::HostInterface& _host;
    // Becomes State_ACTIVE at the end of do_reset().
    int _state = State_CREATED;
    ZododErivDesc _desc;
    // Must stay declared before _param_proc, whose constructor receives it.
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    // Root of the flag tree; the three group flags and each slot's _flag_voice report to it.
    fstb::util::NotificationFlag _param_change_flag;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_tune;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_flt;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_vol;
    float _sample_freq = 0;
    float _inv_fs = 0;
    float _tune = 0;
    float _duration = 1;
    float _volume = 1;
    std::array<VoiceSlot, _nbr_voices> _voice_arr;
    Buffer _buf_in;
    // One buffer per channel, reused by each voice in turn: its content is mixed out before the
    // next voice runs.
    std::array<Buffer, _nbr_chn> _buf_comb;
    std::array<Buffer, _nbr_chn> _buf_src; // private copy of an input that aliases its output
    int _max_block_size = 0;
};

} // namespace ziv::pi::zderiv
