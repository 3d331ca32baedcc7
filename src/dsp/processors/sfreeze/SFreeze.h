// Spectral freeze: four capture slots per channel snapshot the short-time spectrum (magnitude
// and phase advance per hop) and resynthesise it indefinitely, with crystalise, thinning and a
// level stage between resynthesis and the inverse transform.
#pragma once

#include "dsp/foundation/fft/FFTReal.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/cdsp/BlockRamp.h"
#include "dsp/processors/cdsp/FreezeSlotParams.h"
#include "dsp/processors/sfreeze/SFreezeDesc.h"

#include <array>
#include <memory>
#include <vector>

namespace ziv::pi::sfreeze
{

class SpectralFreeze final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_slots = 4;
    using SlotParams = cdsp::FreezeSlotParams<_nbr_slots>;
    static constexpr int _fft_len_l2 = 12;
    static constexpr int _hop_l2 = 10;

    struct Slot
    {
        int state = 0; // 0 idle, 1 capture requested, 2 first frame taken, 3 playing
        std::vector<float> bins;
        int frame_cnt = 0;
        float gain = 1;
    };

    explicit SpectralFreeze (piapi::HostInterface& host);

    void update_param (bool force);
    void clear_buffers ();
    // clear_buffers, and every slot forgets its capture (back to idle, bins zeroed): what a
    // non-number in the captured spectra needs. Allocates nothing.
    void clear_captures () noexcept;
    // Adds one synthesis frame of a playing slot into the spectrum buffer.
    void synthesise_playback (Slot& slot, float gain) noexcept;
    // Makes slot s a copy of the master's slot s and restarts this processor's framing. Both must
    // have been reset at the same rate; called between blocks of both.
    void set_all_bins_from_master (const std::vector<float>* unused, const SpectralFreeze* master, int s) noexcept;

    const SpectralFreezeDesc& use_desc () const noexcept { return _desc; }
    const Slot& use_slot (int chn, int s) const noexcept { return _chn_arr[size_t (chn)]._slot_arr[size_t (s)]; }
    int get_bin_end () const noexcept { return _bin_end; }
    int get_thin_period () const noexcept;

    float owner_val = 1.0f; // kept for the owner, never read here

    // For an owner that discards the audio output and only uses the captures: resynthesis is
    // skipped (the output is then the dry path alone) while the slots' frame counts advance.
    void set_output_unused (bool unused) noexcept { _output_unused = unused; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        std::vector<float> _ana_buf;
        int _ana_len = 0;
        int _ana_mask = 0;
        int _ana_pos_w = 0;
        int _ana_hop_cnt = 0;
        int _ana_hop_start = 0;
        int _ana_frame_beg = 0;
        std::vector<float> _syn_buf;
        int _syn_len = 0;
        int _syn_mask = 0;
        int _syn_pos_r = 0;
        int _syn_hop_cnt = 0;
        int _syn_hop_start = 0;
        std::array<Slot, _nbr_slots> _slot_arr;
        cdsp::BlockRamp _dry { 1 }; // dry-path level
    };

    void analyse_frame (Channel& chn) noexcept;
    void synthesise_frame (Channel& chn) noexcept;
    void crystalise () noexcept;
    void compute_window (float* buf) noexcept;
    void reset_rings (Channel& chn) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    SpectralFreezeDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    fstb::util::NotificationFlag _flag_top;
    SlotParams _slot_param;
    fstb::util::NotificationFlagCascadeSingle _flag_misc;
    fstb::util::NotificationFlagCascadeSingle _flag_cryst;
    int _len_l2 = _fft_len_l2;
    int _len = 1 << _fft_len_l2;
    int _nbr_bins = 1 << (_fft_len_l2 - 1);
    int _hop_l2_cur = _hop_l2;
    int _hop = 1 << _hop_l2;
    int _overlap = 4;
    float _ola_scale = 1.0f / 6144;
    int _bin_end = 2048;
    std::array<Channel, 2> _chn_arr;
    std::unique_ptr<dsp::fft::FFTReal> _fft;
    int _fft_len_l2_cur = -1;
    float _win_k = 0;
    float _win_c0 = 0;
    std::vector<float> _buf_a;
    std::vector<float> _buf_s;
    std::vector<int> _nbr_cnt;
    std::vector<float> _pow_buf; // band powers with 16 zeros on each side
    float _thin_spacing = 0;
    float _lvl_target = 0;
    float _thin_amount = 0;
    float _cryst_nrm = 0;
    bool _auto_lvl_flag = false;
    float _peak = 0;
    float _peak_decay = 1.0f / 44100;
    std::array<float, _nbr_slots> _slot_gain_nrm {{ 1, 1, 1, 1 }};
    float _cryst_amt = 0;
    int _cryst_radius = 1;
    float _makeup = 1;
    bool _output_unused = false;
};

} // namespace ziv::pi::sfreeze
