// Vowel filter: per channel a cascade of up to three peaking state-variable filters tuned to the
// formants of a vowel, morphing through up to four vowels.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/colorme/ColorMeDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::colorme
{

class ColorMe final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_chn = 2;
    static constexpr int _nbr_stages = 4; // the last one always bypasses
    static constexpr int _max_nbr_formants = 3;

    // Formant centre frequencies in Hz, [set][vowel type][formant].
    static const float _voice_tone_arr [ColorMeDesc::_nbr_sets] [ColorMeDesc::_nbr_vow_types] [_max_nbr_formants];

    explicit ColorMe (piapi::HostInterface& host);

    // For inspection: the current output gain and a stage's band gain.
    float get_output_gain () const noexcept { return _out_gain; }
    float get_band_gain (int stage) const noexcept { return _chn_arr[0]._v1m[size_t (stage)]; }

protected:
    int do_get_state () const override;
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    // Lane i is stage i; trapezoidal SVF with the peak mix output = x + v1m (t1 + ic1eq).
    struct alignas (16) ChnFilter
    {
        alignas (16) std::array<float, _nbr_stages> _g0 {};
        alignas (16) std::array<float, _nbr_stages> _g1 {};
        alignas (16) std::array<float, _nbr_stages> _g2 {};
        alignas (16) std::array<float, _nbr_stages> _v1m {};
        alignas (16) std::array<float, _nbr_stages> _ic1eq {};
        alignas (16) std::array<float, _nbr_stages> _ic2eq {};

        void set_bypass () noexcept;
        void clear_buffers () noexcept;
        inline float process_stage (size_t s, float x) noexcept;
        void process_block (float dst[], const float src[], int nbr_spl) noexcept;
    };

    struct VowelSlot
    {
        int _type = 0;
        int _set = 0;
    };

    void update_param (bool force);
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    ColorMeDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _param_change_flag;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_all;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_formant;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_vowel;
    std::vector<ChnFilter, fstb::AllocAlign<ChnFilter, 16>> _chn_arr;
    float _sample_freq = 0;
    float _inv_fs = 0;
    float _morph = 0;
    float _reso = 1;
    float _q = 1;
    float _transp = 1; // frequency ratio
    int _nbr_vowels = 2;
    int _nbr_formants = 3;
    std::array<VowelSlot, ColorMeDesc::_max_nbr_vowels> _vowel_arr {};
    float _out_gain = 1;
};

} // namespace ziv::pi::colorme
