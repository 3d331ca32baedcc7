// Time-domain freeze: four capture slots per channel each take a Hann-windowed grain of the input
// and play it convolved with velvet noise, held at the grain's RMS level; crossfade gain and a
// dry path that mixes, cuts while a slot plays, or mutes.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/cdsp/BlockRamp.h"
#include "dsp/processors/cdsp/FreezeSlotParams.h"
#include "dsp/processors/dodrid/DodareRidaruDesc.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ziv::pi::dodrid
{

class DodareRidaru final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_slots = 4;
    using SlotParams = cdsp::FreezeSlotParams<_nbr_slots>;

    struct Slot
    {
        int state = 0; // 0 idle, 1 capture requested, 2 playing
        float grain_rms = 0;
        std::vector<float> ring;
        int ring_len = 0;
        int ring_mask = 0;
        int ring_pos_r = 0;
        std::vector<float> grain;
        float density = 30;
        uint32_t imp_cnt = 0;
        uint32_t imp_thr = 0;
        float flw_fs = 44100;
        float flw_t_atk = 0.03f;
        float flw_t_rls = 0.03f;
        float flw_pow = 0;
        float flw_c_atk = 1;
        float flw_c_rls = 1;
        float gain = 1;
        float gain_prev = 0;
    };

    explicit DodareRidaru (piapi::HostInterface& host);

    void update_param (bool force);
    void clear_buffers ();
    // Takes the slot's grain from channel c's input history (the block of n samples just written).
    void capture_slot (Slot& slot, int c, int n) noexcept;
    // Renders the slot for the block into out (add: mixed in, else overwritten).
    void synthesise_slot (Slot& slot, float* out, bool add, float gain, int n) noexcept;

    const DodareRidaruDesc& use_desc () const noexcept { return _desc; }
    const Slot& use_slot (int c, int s) const noexcept { return _chn_arr[size_t (c)]._slot_arr[size_t (s)]; }
    int get_grain_len () const noexcept { return _grain_len; }

    static uint32_t hash (uint32_t x) noexcept;
    // Extra gain factor K of a slot at distance d from the crossfade position (1 at 0, 0 from 1).
    static float xfade_shape (float d) noexcept;

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        std::array<Slot, _nbr_slots> _slot_arr;
        cdsp::BlockRamp _dry { 1 }; // dry-path level
        std::vector<float> _hist;
        int _hist_mask = 0;
        int _hist_pos_w = 0;
    };

    void update_threshold (Slot& slot) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DodareRidaruDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    fstb::util::NotificationFlag _flag_top;
    SlotParams _slot_param;
    fstb::util::NotificationFlagCascadeSingle _flag_misc;
    std::array<Channel, 2> _chn_arr;
    std::vector<float> _buf_work;
    int _win_len = 0;
    float _win_k = 0;
    float _win_c0 = 0;
    float _xfade_pos = 0;
    float _xfade_gain = 0;
    int _dry_mode = 0;
    int _grain_len = 11025;
};

} // namespace ziv::pi::dodrid
