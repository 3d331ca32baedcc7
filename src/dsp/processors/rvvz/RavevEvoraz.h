// Eight-band noise gate: an all-pass crossover tree per channel, a soft gate per band driven by
// the band's linked mean-square level, and an exchange record for amount, link, solo, bypass,
// invert, delta listening, band export and meters.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/rvvz/FilterBankSimd.h"
#include "dsp/processors/rvvz/RavevEvorazDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::rvvz
{

class RavevEvoraz final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_chn = 2;
    static constexpr int _nbr_bands = RavevEvorazDesc::_nbr_bands;
    static constexpr int _rec_len = 64;

    // Layout of the output array of the extended call (ProcInfo::nbr_chn_out at least 21).
    enum Out : int
    {
        Out_MAIN = 0,   // 2 entries
        Out_DELTA = 2,  // 2 entries; null turns delta off
        Out_EXPORT_0 = 4,  // 8 entries, channel 0 of each band
        Out_EXPORT_1 = 12, // 8 entries, channel 1 of each band
        Out_REC = 20,   // the exchange record, 64 floats

        Out_NBR_ELT = 21
    };

    // Exchange record entries (read at the start of a block, returned at its end).
    enum Rec : int
    {
        Rec_LINK_SRC = 0,  // in: source band of each band's link; out: final gain
        Rec_LINK_MORPH = 8, // in: link morph (0.5: none); out: gate gain
        Rec_BYPASS = 16,   // in: 1 forces the band's gain to 1; out: band meter
        Rec_SOLO = 40,
        Rec_INVERT = 48,
        Rec_AMOUNT = 49,
        Rec_DELTA = 50,
        Rec_EXPORT_IDX = 51,
        Rec_EXPORT_ON = 52
    };

    explicit RavevEvoraz (piapi::HostInterface& host);

    // The record read when the caller passes only the main outputs: amount 1, no link, no solo,
    // bypass, invert, delta or export; a caller may change it between blocks.
    std::array<float, _rec_len>& use_default_record () noexcept { return _rec_default; }
    // The record returned by the last block (gains and meters), whichever way it was passed.
    const std::array<float, _rec_len>& get_last_record () const noexcept { return _rec_last; }
    const FilterBankSimd& use_filter_bank (int chn) const noexcept { return _chn_arr[size_t (chn)]; }

protected:
    int do_get_state () const override;
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using Buffer = FilterBankSimd::Buffer;
    using BandArr = std::array<float, _nbr_bands>;

    void update_param (bool force);
    void clear_buffers () noexcept;
    static float compute_gate (float env, float thresh, float range) noexcept;
    void process_chunk (const piapi::ProcInfo& proc, bool ext_flag, int pos, int nbr_spl, int nbr_chn,
                        const std::array<float, _rec_len>& rec_in, std::array<float, _rec_len>& rec_out) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    RavevEvorazDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 0;
    float _inv_fs = 0;
    fstb::util::NotificationFlag _param_change_flag;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_glob;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_band;
    std::vector<FilterBankSimd, fstb::AllocAlign<FilterBankSimd, 16>> _chn_arr;
    float _glob_lvl = 0.0001f;
    BandArr _band_lvl {};
    bool _lvl_changed_flag = false;

    int _max_block_size = 0;
    std::array<float, _rec_len> _rec_default {};
    std::array<float, _rec_len> _rec_last {};
    std::array<Buffer, _nbr_bands> _buf_delta; // band copies for the delta output
    std::array<Buffer, _nbr_chn> _buf_export;
};

} // namespace ziv::pi::rvvz
