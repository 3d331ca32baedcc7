// One channel of the Duzuvur flanger-chorus: a delay line read by one to four voices whose
// delays are swept by their own LFOs around a common base delay; voice 0 feeds the line back.
#pragma once

#include "dsp/foundation/ctrl/lfo/LfoModule.h"
#include "dsp/foundation/dly/DelayLine.h"
#include "dsp/foundation/dly/DelayLineReader.h"
#include "dsp/foundation/rspl/InterpolatorInterface.h"

#include <array>

namespace ziv::pi::dzvr
{

class DuzuvurChn
{
public:
    static constexpr int _max_nbr_voices = 4;
    static constexpr double _max_delay = 0.08; // seconds

    enum WfType
    {
        WfType_SINE = 0,
        WfType_TRIANGLE,
        WfType_PARABOLA,
        WfType_INV_PARABOLA,
        WfType_RAMP_UP,
        WfType_RAMP_DOWN,
        WfType_RANDOM,

        WfType_NBR_ELT
    };

    // The interpolator and the two scratch buffers are not owned and may be shared by channels:
    // buf_xf serves the readers' crossfades, buf_voice receives each voice's reading.
    DuzuvurChn (dsp::rspl::InterpolatorInterface& interp, float* buf_xf, int len_xf, float* buf_voice,
                int len_voice);
    DuzuvurChn (const DuzuvurChn&) = delete;
    DuzuvurChn& operator= (const DuzuvurChn&) = delete;

    // Rate in Hz of the signal the channel renders; fast selects the single-precision filter
    // design. Resizes the delay line (allocates).
    void set_sample_freq (double sample_freq, bool fast_flag, dsp::rspl::InterpolatorInterface& interp);
    void set_nbr_voices (int nbr);          // 1 .. 4
    void set_wf_type (int type);            // WfType; other values act as WfType_SINE
    void update_lfo_param ();               // variations of the triangle (varislope) type
    void set_period (double per);           // seconds per LFO cycle
    void set_base_delay (double dly);       // seconds, 0.0002 .. 0.04
    void set_depth (double depth);          // 0 .. 1
    void set_feedback (double fdbk) noexcept { _fdbk = fdbk; } // -0.995 .. 0.995
    void set_shape (double shape);          // -1 .. 1, recomputes the shaping curve
    void set_sub (bool sub_flag) noexcept { _sub_flag = sub_flag; }
    // Moves every LFO phase by the change of the channel offset (turns).
    void set_chn_phase_offset (double ofs);
    // Every LFO to frac (channel offset + p + voice offset).
    void set_phase (double p);
    void update_max_chunk ();
    void update_lfo_step ();

    // nbr_spl samples at the channel's rate; dst may not be src.
    void render (float dst[], const float src[], int nbr_spl);
    void clear_buffers ();

    // The shaping curve of the current shape: -1 -> -1, 1 -> 1.
    double shape_lfo (double t) const noexcept;

    int get_nbr_voices () const noexcept { return _nbr_voices; }
    double get_voice_gain () const noexcept { return _voice_gain; }
    double get_depth () const noexcept { return _depth; }
    double get_chn_phase_offset () const noexcept { return _chn_ofs; }
    int get_max_chunk () const noexcept { return _max_chunk; }
    int get_lfo_step () const noexcept { return _lfo_step; }
    const dsp::ctrl::lfo::LfoModule& use_lfo (int v) const noexcept { return _voice_arr[size_t (v)]._lfo; }
    const dsp::dly::DelayLineReader& use_reader (int v) const noexcept { return _voice_arr[size_t (v)]._reader; }
    const dsp::dly::DelayLine& use_line () const noexcept { return _line; }

    static constexpr double _voice_ofs_arr[_max_nbr_voices] = { 2.0, 10.0 / 7, 50.0 / 49, 250.0 / 343 };

private:
    struct Voice
    {
        dsp::dly::DelayLineReader _reader;
        dsp::ctrl::lfo::LfoModule _lfo;
        double _ofs = 0;
        float _b0 = 1;
        float _b1 = 0;
        float _a1 = 0;
        float _x1 = 0;
        float _y1 = 0;
    };

    void config_lfo (Voice& v);
    double lfo_to_delay (const Voice& v) const noexcept;
    void update_shape_coefs () noexcept;

    dsp::dly::DelayLine _line;
    std::array<Voice, _max_nbr_voices> _voice_arr;
    double _sample_freq = 44100;
    double _chn_ofs = 0;
    float* _buf_xf;
    int _len_xf;
    float* _buf_voice;
    int _len_voice;
    int _nbr_voices = 1;
    double _voice_gain = 1;
    double _period = 1;
    double _base_dly = 0.02;
    double _depth = 0.5;
    double _fdbk = 0;
    double _shape = 0;
    int _wf_type = WfType_SINE;
    bool _sub_flag = false;
    int _max_chunk = 1;
    int _lfo_step = 64;
    double _fdbk_old = 0;
    double _sh_a = 1;
    double _sh_b = 0;
    double _sh_c = 1;
    double _sh_d = 0;
};

} // namespace ziv::pi::dzvr
