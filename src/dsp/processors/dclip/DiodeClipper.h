// Diode clipper: drive, band-limited hard pre-clipper, RC low-pass with antiparallel diodes at 4x.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/OnePole.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/cdsp/HalfBand4x.h"
#include "dsp/processors/dclip/DiodeClipperDesc.h"

#include <array>
#include <vector>

namespace ziv::pi::dclip
{

// Keeps what a stereo-capable clipping effect needs between blocks. Its nested stages hold the
// filter and clipper memories, and Channel groups one set of them with the resamplers around it,
// so channels never share signal history. Parameter values live in _state_set, and the cached
// gain, its target and its step carry a glide from one block to the next. do_reset receives the
// sample rate and block size, so it has to run before do_process_block.
class DiodeClipper final : public piapi::PluginInterface
{
public:
    // Hard clip at +/-L with polyBLAMP-corrected corners; delays by 3 samples.
    class PreClipper
    {
    public:
        void  set_level (float l) noexcept { _lvl = l; }
        float process_sample (float x) noexcept;
    private:
        float _lvl = 1;
        float _x1 = 0;
        float _x2 = 0;
        // Has to stay as long as the corner correction needs, since the delayed output is taken
        // from this history.
        std::array<float, 4> _dly {}; // newest first
    };

    // RC low-pass with one of two antiparallel diodes conducting, bilinear at the 4x rate.
    class DiodeStage
    {
    public:
        void  set_sample_freq (float fs) noexcept; // base rate, Hz
        void  set_cutoff (float fc) noexcept;      // Hz
        void  set_diodes (double is_p, double n_p, double is_n, double n_n) noexcept;
        // Zeroes the integrator memory and nothing else, so the diode constants and cutoff survive
        // a clear.
        void  clear_buffers () noexcept { _s = 0; }
        float process_sample (float x) noexcept;
    private:
        void  update_constants () noexcept;
        // Bilinear factor 2 * fs at the oversampled rate: 2 * 4 * 44100 = 352800.
        float _k = 8 * 44100.0f;
        float _vt = 0.026f;
        float _is_p = 1e-16f;
        float _is_n = 1e-16f;
        float _n_p = 1.37931025f;
        float _n_n = 1.37931025f;
        // With _c this gives a cutoff of 1 / (2 pi R C), about 7234 Hz by default.
        float _r = 2200;
        float _c = 1e-8f;
        float _inv_rc = 0;
        float _rcg = 0;
        float _a_p = 0, _a_n = 0, _b_p = 0, _b_n = 0, _c_p = 0, _c_n = 0, _v_p = 0, _v_n = 0;
        float _s = 0;
        // Equals -2 * _k, so both must follow the same base rate.
        float _m16fs = -16 * 44100.0f;
        // Starts true because the derived constants above are still zero and do not yet match _r
        // and _c.
        bool  _dirty = true;
    };

    explicit DiodeClipper (piapi::HostInterface& host);

    const DiodeClipperDesc& get_desc () const noexcept { return _desc; }
    static const cdsp::HalfBand4x& use_coefs ();

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    static constexpr int _max_sub = 64;

    struct Channel
    {
        dsp::iir::Upsampler4xSimd<3, 8>   _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        PreClipper _pre;
        DiodeStage _diode;
        dsp::iir::OnePole _dc; // 5 Hz DC blocker
    };

    void update_param (bool force);
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DiodeClipperDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _param_change_flag;
    std::vector<Channel, fstb::AllocAlign<Channel, 16>> _chn_arr;
    int   _blk_len  = 64;
    int   _glide_left = 0;
    // Reciprocal of _blk_len; the two must change together.
    float _inv_blk_len = 1.0f / 64;
    float _gain_cur = 1;
    float _gain_tgt = 1;
    float _gain_step = 0;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_ovr;
};

} // namespace ziv::pi::dclip
