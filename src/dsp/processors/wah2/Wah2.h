// Transistor wah pedal modelled from its component values: a high-pass gain stage, a resonant
// biquad whose feedback follows the pedal through a potentiometer taper, and a soft asymmetric
// saturation.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/wah2/Wah2Desc.h"

#include <array>

namespace ziv::pi::wah2
{

class Wah2 final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_chn = 2;

    // Component values of one pedal model: resistances in ohms (c0 to c3, c7, c8, c11), the
    // transistor current gain (c4), capacitances in farads (c5, c6), the inductance in henries
    // (c10) and how the load c8 is combined (c9: 0 alone, 1 with c7, 2 with the transistor stage).
    struct Model
    {
        float _c0, _c1, _c2, _c3, _c4, _c5, _c6, _c7, _c8;
        int _c9;
        float _c10, _c11;
    };
    static const std::array<Model, Type_NBR_ELT> _spec_arr;

    explicit Wah2 (piapi::HostInterface& host);

    // Output saturation: identity from -0.72 to 0.8, parabolic knees to -0.92 and 1.0.
    static inline float saturate (float v) noexcept
    {
        float o = (v < -1.12f) ? -1.12f : ((v > 1.2f) ? 1.2f : v);
        if (o > 0.8f)
        {
            const float d = o - 0.8f;
            o -= 1.25f * d * d;
        }
        else if (o < -0.72f)
        {
            const float d = o + 0.72f;
            o += 1.25f * d * d;
        }
        return o;
    }

    // Stage-1 gain and the stage-2 resonance frequency of the current model, for inspection.
    float get_stage1_gain () const noexcept { return _gain; }
    float get_res_freq () const noexcept { return _f0; }

protected:
    int do_get_state () const override;
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        float _b0 = 1;
        float _b1 = 0;
        float _a1 = 0;
        float _x1 = 0;
        float _y1 = 0;
        std::array<float, 2> _mem_x {}; // stage 2: previous inputs, newest first
        std::array<float, 2> _mem_y {}; // stage 2: previous feedback values, newest first

        void clear_buffers () noexcept;
    };

    void update_param (bool force);
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    Wah2Desc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _param_change_flag;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_pos;
    fstb::util::NotificationFlagCascadeSingle _param_change_flag_type;
    std::array<Channel, _nbr_chn> _chn_arr {};
    float _sample_freq = 0;
    float _inv_fs = 0;
    int _type = 0;
    float _b0 = 1;
    float _b1 = 0;
    float _b2 = 0;
    float _a0 = 1;
    float _a1 = 0;
    float _a2 = 0;
    float _d0 = 1;
    float _d1 = 0;
    float _d2 = 0;
    float _e0 = 0;
    float _e1 = 0;
    float _e2 = 0;
    float _inv_a0 = 1;
    float _gain = 1;
    float _f0 = 0;
};

} // namespace ziv::pi::wah2
