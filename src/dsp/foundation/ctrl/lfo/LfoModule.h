// Low-frequency oscillator for control signals: one oscillator of a chosen type, plus
// sample-and-hold, a three-stage smoothing filter and block ticking.
#pragma once

#include "dsp/foundation/ctrl/lfo/OscChaos.h"
#include "dsp/foundation/ctrl/lfo/OscInterface.h"
#include "dsp/foundation/ctrl/lfo/OscNPhase.h"
#include "dsp/foundation/ctrl/lfo/OscNoiseFlt.h"

#include <algorithm>
#include <memory>

namespace ziv::dsp::ctrl::lfo
{

class LfoModule
{
public:
    enum class Type
    {
        sine = 0,
        triangle,
        square,
        saw,
        parabola,
        n_phase,
        biphase,
        varislope,
        noise_flt1,
        noise_flt2,
        external,

        nbr_elt
    };

    LfoModule ();
    LfoModule (const LfoModule&) = delete;
    LfoModule& operator= (const LfoModule&) = delete;
    virtual ~LfoModule ();

    // Types 0 to 9; 10 only once an external oscillator has been given. Other values are ignored.
    void   set_type (Type type);
    Type   get_type () const noexcept { return Type (_type); }
    // Takes ownership; the module uses it when switched to Type_EXTERNAL.
    void   set_external_osc (std::unique_ptr<OscInterface> osc);

    void   set_sample_freq (double fs);       // Hz, > 0
    void   set_period (double per);           // seconds per cycle, > 0
    void   set_phase (double phase);          // cycles, 0 .. 1
    void   set_chaos (double chaos);          // 0 .. 1
    void   set_phase_dist (double dist);      // 0 .. 1, 0.5 = neutral
    void   set_phase_dist_offset (double ofs); // cycles, 0 .. 1
    void   set_sign (bool inv_flag);          // true inverts the waveform
    void   set_polarity (bool unipolar_flag); // true maps -1 .. 1 to 0 .. 1
    void   set_variation (int index, double val); // index 0 or 1, 0 .. 1
    void   set_snh (double ratio);            // hold time, fraction of the period; <= 1e-6 off
    void   set_smooth (double ratio);         // smoothing time, fraction of the period; <= 0 off
    // Same two setters under their longer names.
    void   set_sample_and_hold (double ratio) { set_snh (ratio); }
    void   set_smoothing (double ratio) { set_smooth (ratio); }

    void   tick (int nbr_spl);
    double get_val () const;
    double get_phase () const;                // cycles, 0 .. 1
    void   clear_buffers ();

    OscInterface& use_osc () noexcept { return *_osc; }

private:
    static constexpr std::size_t storage_size = std::max ({
        sizeof (OscSine), sizeof (OscTri), sizeof (OscSquare), sizeof (OscSaw), sizeof (OscParabola),
        sizeof (OscNPhase), sizeof (OscVariSlope), sizeof (OscNoiseFlt<1>), sizeof (OscNoiseFlt<2>) });

    void   construct_osc (int type);
    void   destroy_osc () noexcept;
    void   apply_settings (double phase);
    // Chaos, phase distortion, sign, polarity and variations to the current oscillator.
    void   pass_shape_to_osc ();
    void   update_snh ();
    void   update_smooth ();
    void   tick_piece (int nbr_spl);

    alignas (16) unsigned char _storage [storage_size];
    double _sample_freq = 44100;
    double _period      = 1;
    double _chaos       = 0;
    double _phase_dist  = 0.5;
    double _phase_dist_ofs = 0;
    bool   _sign        = false;
    bool   _polarity    = false;
    double _var[2]      = { 0, 0 };
    double _snh_ratio   = 0;
    double _smooth_ratio = 0;
    int    _type        = 0;
    std::unique_ptr<OscInterface> _ext_osc;
    OscInterface* _osc  = nullptr;
    bool   _snh_flag    = false;
    bool   _smooth_flag = false;
    double _snh_pos     = 0;
    double _snh_step    = 0;
    double _snh_val     = 0;
    double _smooth_state[3] = { 0, 0, 0 };
    double _smooth_coef = 0;
};

} // namespace ziv::dsp::ctrl::lfo
