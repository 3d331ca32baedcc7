// Waveshaper of the third distortion: 29 types on a block of the oversampled signal.
#pragma once

#include "dsp/foundation/dyn/LimiterRms.h"
#include "dsp/foundation/shape/DistAttract.h"
#include "dsp/foundation/shape/DistRandWalk.h"
#include "dsp/processors/cdsp/ShaperBag.h"

namespace ziv::pi::dist3
{

// Holds what a block waveshaper keeps between calls: the selected type, the rate and its inverse,
// a limiter, an attractor, a random walk and the scalar state of a bounce. The caller sets the
// rate and a type number, then passes blocks through process_block. Since set_type only stores the
// number, changing type resets none of that state; clear_buffers is a separate call.
class Shaper
{
public:
    enum Type
    {
        Type_ASINH = 0, Type_ASYM1, Type_PROG1, Type_PROG2, Type_PROG3, Type_SUDDEN, Type_HARDCLIP,
        Type_PUNCHER1, Type_PUNCHER2, Type_PUNCHER3, Type_OVERSHOOT, Type_BITCRUSH, Type_LOPSIDED,
        Type_PORRIDGE, Type_SMARTE1, Type_SMARTE2, Type_ATTRACT, Type_RANDWALK, Type_SQRT, Type_BELT,
        Type_BADMOOD, Type_BOUNCE, Type_LIGHT1, Type_LIGHT2, Type_LIGHT3, Type_TANH, Type_TANHLIN,
        Type_BREAK, Type_ASYM2,

        // Equals 29, one past the last valid type.
        Type_NBR_ELT
    };

    Shaper ();
    virtual ~Shaper () = default;

    void set_sample_freq (float fs) noexcept; // Hz, the oversampled rate
    void set_type (int type) noexcept { _type = type; } // 0 .. 28; others copy
    void clear_buffers () noexcept;
    void process_block (float* dst, const float* src, int nbr_spl) noexcept; // in place allowed

private:
    void process_bounce (float* data, int nbr_spl) noexcept;

    cdsp::ShaperBag* _bag = nullptr;
    float _sample_freq = 44100 * 4;
    float _inv_fs = 1.0f / (44100 * 4);
    int   _type = 0;
    dsp::dyn::LimiterRms _limiter;
    dsp::shape::DistAttract _attract;
    dsp::shape::DistRandWalk _randwalk;
    // bounce
    float _b_pos = 0;
    float _b_speed = 0;
    // Acceleration scales with the inverse rate squared: about 8.03e-5 per sample squared at
    // 176400 Hz.
    float _b_grav = 2.5e6f / (176400.0f * 176400.0f);
    float _b_restit = 0.5f;
    float _b_prev = 0;
    // A speed scales with the inverse rate only once: about 0.0113 per sample.
    float _b_speed_lim = 2000.0f / 176400;
    float _b_ceil = 20;
};

} // namespace ziv::pi::dist3
