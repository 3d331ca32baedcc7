// Durur Ezov: a lamp-driven phase modulator modelled as a circuit. Per channel an LFO drives a
// lamp that lights a resistor, which sets the corner of four transistor phase-shift stages with
// soft saturation; the wet channels are cross-mixed, panned and mixed with the dry input.
#pragma once

#include "dsp/foundation/ctrl/lfo/LfoModule.h"
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/cdsp/BlockRamp.h"
#include "dsp/processors/drezv/DururEzovDesc.h"
#include "dsp/processors/lfoblock/LfoParamBlock.h"

#include <array>
#include <vector>

namespace ziv::pi::drezv
{

class DururEzov final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_chn = 2;
    static constexpr int _nbr_stages = 4;

    explicit DururEzov (piapi::HostInterface& host);

    // Soft transistor saturation: 0 at 0, between -15/17 and about 0.993.
    static float shape (float v) noexcept;
    // Lamp drive of a modulation value d in 0 .. 1 (0 at 0, 1 at 1).
    static float lamp_drive (float d) noexcept;
    // Resistor value (ohms) of a resistor state r: about 500 kohm in the dark.
    static float resistance (float r) noexcept;

    const dsp::ctrl::lfo::LfoModule& use_lfo (int chn) const noexcept { return _chn_arr[size_t (chn)]._lfo; }
    float get_pan_gain (int chn) const noexcept { return _chn_arr[size_t (chn)]._pan.get_target (); }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    struct Section
    {
        float _b0 = 1;
        float _b1 = 0;
        float _a1 = 0;
        float _x1 = 0;
        float _y1 = 0;
        // Analog prototype: (n1 s + n0) / (d1 s + d0), n1 and d1 already times 2 fs.
        float _n1 = 0;
        float _n0 = 1;
        float _d1 = 0;
        float _d0 = 1;

        void update_z () noexcept;
        inline float process (float x) noexcept
        {
            const float y = _b0 * x + _b1 * _x1 - _a1 * _y1;
            _x1 = x;
            _y1 = y;
            return y;
        }
    };

    enum SectIdx { Sect_A = 0, Sect_B, Sect_C, Sect_D, Sect_NBR_ELT };

    struct Stage
    {
        float _cap = 1e-8f; // farads
        float _a_pre = 0;   // kd / (Cs + 1e-6), the R-independent factor of A's d1
        std::array<Section, Sect_NBR_ELT> _sect {};
        float _out_mem = 0; // previous output of section C
    };

    struct Channel
    {
        dsp::ctrl::lfo::LfoModule _lfo;
        cdsp::BlockRamp _lamp_drive;
        cdsp::BlockRamp _pan;
        float _tau = 0.045f;
        float _ca = 1;
        float _cb = 1;
        float _res_state = 0;
        float _fdbk = 0;
        float _lamp = 0;
        std::array<Stage, _nbr_stages> _stage_arr {};
    };

    void update_param (bool force);
    void clear_buffers ();
    void update_stages_r (Channel& chn, float res) noexcept;
    float lfo_to_drive (const Channel& chn) const noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DururEzovDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    fstb::util::NotificationFlag _flag_master;
    fstb::util::NotificationFlagCascadeSingle _flag_controls;
    fstb::util::NotificationFlagCascadeSingle _flag_stereo_dif;
    lfoblock::LfoParamBlock _lfo_block;
    std::array<Channel, _nbr_chn> _chn_arr;
    float _stereo_dif = 0.25f;
    float _depth = 0;
    float _half_width = 0;
    cdsp::BlockRamp _mix;
    cdsp::BlockRamp _crossmix;
    cdsp::BlockRamp _fdbk;
    float _lamp_coef = 0; // Ts / (0.012 + Ts)
    float _k = 0;         // 2 fs
    float _kd = 0;        // 1e-6 k
    float _kb = 0;        // -0.9933775 k
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_wet;
    int _buf_len = 0;
};

} // namespace ziv::pi::drezv
