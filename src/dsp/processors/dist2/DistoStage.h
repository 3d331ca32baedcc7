// One oversampled waveshaping stage of the two-stage distortion: filters, bias, drive, 30 shapes.
#pragma once

#include "dsp/foundation/dyn/LimiterRms.h"
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/shape/DistAttract.h"
#include "dsp/foundation/shape/DistRandWalk.h"
#include "dsp/processors/cdsp/HalfBand4x.h"
#include "dsp/processors/cdsp/ShaperBag.h"

#include <array>
#include <vector>

namespace ziv::pi::dist2
{

// Declares a distortion stage that owns its filters, resamplers, shape states and work buffers for
// two channels. The owner calls reset, then design_env_lpf, sets the parameters and feeds blocks
// no longer than the length given to reset. Setters may be called between blocks: gain and bias
// changes are ramped over the next block, whereas the type and the filter frequencies switch at
// once. The filter designs and half-band coefficients are static, so they can be used without a
// stage object.
class DistoStage
{
public:
    enum Type
    {
        // The numbering starts at 0 without gaps and doubles as the value of the type parameter,
        // so new shapes belong at the end, just before Type_NBR_ELT.
        Type_ASINH = 0, Type_ASYM1, Type_PROG1, Type_PROG2, Type_PROG3, Type_SUDDEN, Type_HARDCLIP,
        Type_PUNCHER1, Type_PUNCHER2, Type_PUNCHER3, Type_OVERSHOOT, Type_BITCRUSH, Type_SLEWRATE,
        Type_LOPSIDED, Type_PORRIDGE, Type_SMARTE1, Type_SMARTE2, Type_ATTRACT, Type_RANDWALK,
        Type_SQRT, Type_BELT, Type_BADMOOD, Type_BOUNCE, Type_LIGHT1, Type_LIGHT2, Type_LIGHT3,
        Type_TANH, Type_TANHLIN, Type_BREAK, Type_ASYM2,

        Type_NBR_ELT
    };

    DistoStage ();
    virtual ~DistoStage () = default;

    void reset (double sample_freq, int max_block_size, double& latency);
    void design_env_lpf () noexcept;                 // after every reset
    void set_hpf_freq (float f) noexcept;            // Hz, input high-pass
    void set_lpf_freq (float f) noexcept;            // Hz, output low-pass
    void set_type (float t) noexcept;                // 0 .. 29, rounded
    void set_bias (float v) noexcept;                // -1 .. 1
    void set_gain (float g) noexcept;                // linear, 0.1 .. 1000
    void clear_buffers () noexcept;
    // n <= max block length; dst and src distinct; dst also serves as scratch.
    void process_block (float* const dst_arr[], const float* const src_arr[], int nbr_spl, int nbr_chn) noexcept;

    // Shapes n oversampled samples of a channel in place (exposed for tests).
    void shape_block (int chn, float* data, int nbr_spl) noexcept;

    static const cdsp::HalfBand4x& use_coefs ();

    // Filter designs shared with the two-stage distortion (fast cotangent, base rate).
    static void design_butter_lpf (dsp::iir::Biquad& bq, float f, float inv_fs) noexcept;
    static void design_butter_hpf (dsp::iir::Biquad& bq, float f, float inv_fs) noexcept;

private:
    struct Bounce
    {
        float _pos = 0;
        float _speed = 0;
        // The defaults of gravity and top speed are for 44100 Hz; reset replaces them with values
        // for the oversampled rate.
        float _grav = 2500000.0f / (44100.0f * 44100.0f);
        // Share of the relative speed returned at a contact: 0 would make the ball stick to the
        // signal, 1 would return it in full.
        float _restit = 0.5f;
        float _prev = 0;
        float _speed_max = 2000.0f / 44100;
        float _ceil = 20;
        void  process_block (float* data, int nbr_spl) noexcept;
    };

    struct Slew
    {
        float _step_r = 1000.0f / 44100;
        float _step_f = 1000.0f / 44100;
        float _last = 0;
        void  process_block (float* data, int nbr_spl) noexcept;
    };

    struct Channel
    {
        dsp::iir::Biquad _hpf;
        dsp::iir::Biquad _lpf;
        dsp::iir::Biquad _env;
        dsp::iir::Upsampler4xSimd<3, 8>   _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        dsp::dyn::LimiterRms _lim;
        dsp::shape::DistAttract _attract;
        dsp::shape::DistRandWalk _randwalk;
        Bounce _bounce;
        Slew _slew;
    };

    cdsp::ShaperBag* _bag = nullptr;
    // The constructor creates two channels, so nbr_chn must not exceed 2. The allocator keeps the
    // array on the 16-byte boundary requested for the SIMD data.
    std::vector<Channel, fstb::AllocAlign<Channel, 16>> _chn_arr;
    float _sample_freq = 0;
    float _inv_fs = 0;
    // These cutoffs are what the first reset uses when no setter has been called before it.
    float _hpf_freq = 30;
    float _lpf_freq = 5000;
    // Smoothing cutoff of the bias envelope in Hz; it has no setter and is read by design_env_lpf.
    float _env_freq = 500;
    float _drive = 1, _drive_old = 1;
    float _makeup = 1, _makeup_old = 1;
    float _bias = 0, _bias_old = 0;
    int   _type = 0;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf_ovr;
    bool  _first_block = true;
};

} // namespace ziv::pi::dist2
