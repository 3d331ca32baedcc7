// Engine of the third distortion: filters, bias, slew limiters, oversampled shaping and supply.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/processors/cdsp/HalfBand4x.h"
#include "dsp/processors/dist3/Psu.h"
#include "dsp/processors/dist3/Shaper.h"

#include <array>
#include <vector>

namespace ziv::pi::dist3
{

// Runs the distortion on up to two channels. reset () sizes the buffers and designs filters for
// the rate, clear_buffers () empties the memories, the setters store values or redesign filters,
// and process_sub_block () handles one piece of signal. There, the signal is filtered, driven,
// upsampled by 4, slew-limited, biased, shaped, slew-limited again, optionally passed through the
// supply, then downsampled and filtered. Ramps and work buffers are shared, while the memory of
// past audio lives in Channel. reset () has to come before processing, as the buffers are empty
// until then.
class Dist3Proc
{
public:
    // Holds a gain or bias that glides over one piece, from _beg to _end. A new target is taken up
    // at the next tick (): with _end at 8 and a target of 16, the piece goes from 8 to 16 and the
    // following one stays at 16. jump () skips the glide.
    struct Ramp
    {
        float _tgt = 0;
        float _beg = 0;
        float _end = 0;
        void  jump () noexcept { _beg = _end = _tgt; }
        void  tick () noexcept { _beg = _end; _end = _tgt; }
    };

    struct Slew
    {
        float _rate = 176400;
        float _inv_rate = 1.0f / 176400;
        float _rate_rise = 0;
        float _rate_fall = 0;
        float _step_rise = 0;
        float _step_fall = 0;
        float _state = 0;
        void  set_rates (float r) noexcept;
        void  set_sample_freq (float fs) noexcept;
        void  process_block (float* data, int nbr_spl) noexcept;
    };

    struct Channel
    {
        dsp::iir::Biquad _in_filter;
        dsp::iir::Biquad _bias_lpf;
        Slew _slew_in;
        dsp::iir::Biquad _hpf;
        float _bias_last = 0;
        dsp::iir::Upsampler4xSimd<3, 8>   _us;
        Shaper _shaper_a;
        Shaper _shaper_b;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        Psu _psu;
        Slew _slew_out;
        dsp::iir::Biquad _out_filter;
        std::vector<float> _fdbk;
        int _fdbk_mask = 0;
        // Stays 16 samples ahead of _fdbk_r, modulo the ring size, because both advance by the
        // same amount in a piece with feedback.
        int _fdbk_w = 16;
        int _fdbk_r = 0;
    };

    Dist3Proc ();
    virtual ~Dist3Proc () = default;


    // Returns the latency in base-rate samples.
    int  reset (double sample_freq, int max_block_size);
    void clear_buffers () noexcept;
    void process_sub_block (float* const dst_arr[], const float* const src_arr[], int nbr_spl, int nbr_chn) noexcept;

    // Controls (natural units); the block ramps move at the next piece.
    void set_hpf_freq (float f) noexcept;          // Hz
    void set_slew_in (float r) noexcept;           // Hz
    void set_lpf_freq (float f) noexcept;          // Hz, redesigns the output filters
    void set_slew_out (float r) noexcept;          // Hz
    void set_bias_static (float b) noexcept { _r_bias_s._tgt = b; }  // 0 .. 1
    void set_bias_dynamic (float b) noexcept { _r_bias_d._tgt = b; } // 0 .. 1
    void set_bias_lpf_freq (float f) noexcept;     // Hz
    void set_bias_fdbk (bool f) noexcept { _bias_fdbk = f; }
    void set_psu (bool ovrld, float load, float freq) noexcept;
    void set_gain (float g) noexcept;              // linear, 1/64 .. 1024
    void set_class_b (bool b) noexcept { _class_b = b; }
    void set_type (int t) noexcept;                // 0 .. 28
    bool is_bias_fdbk () const noexcept { return _bias_fdbk; }

    // Bilinear designs with the fast cotangent (base rate).
    static void design_lpf1 (float b[2], float a[2], float k) noexcept;
    static void design_hpf1 (float b[2], float a[2], float k) noexcept;
    static void merge_1p (dsp::iir::Biquad& bq, const float b1[2], const float a1[2], const float b2[2],
                          const float a2[2]) noexcept;
    static void design_butter (dsp::iir::Biquad& bq, float k, bool hpf_flag) noexcept;
    static float prewarp (float f, float inv_fs) noexcept;

private:
    void update_in_filter () noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    std::array<Channel, 2> _chn_arr;
    float _hpf_freq = 30;
    float _bias_lpf_freq = 512;
    float _lpf_freq = 20480;
    Ramp _r_drive;
    Ramp _r_out;
    Ramp _r_bias_s;
    Ramp _r_bias_d;
    bool _bias_fdbk = false;
    bool _class_b = false;
    bool _psu_ovrld = false;
    bool _in_filter_dirty = true;
    // Starts as a pass-through, until reset () designs the DC blocker that is merged into the
    // input and output filters.
    float _dc_b[2] = { 1, 0 };
    float _dc_a[2] = { 1, 0 };
    // _t1 and _t2 hold a piece at the base rate, _t3 and _t4 the same piece at four times that
    // rate.
    std::vector<float, fstb::AllocAlign<float, 16>> _t1;
    std::vector<float, fstb::AllocAlign<float, 16>> _t2;
    std::vector<float, fstb::AllocAlign<float, 16>> _t3;
    std::vector<float, fstb::AllocAlign<float, 16>> _t4;
};

} // namespace ziv::pi::dist3
