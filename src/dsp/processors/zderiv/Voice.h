// One tuned comb voice of the comb bank: two comb filters (one per channel) ringing at a note's
// pitch for a given decay time, with a resonant, damped and RMS-limited feedback path.
#pragma once

#include "dsp/foundation/iir/FilterComb.h"

#include <array>

namespace ziv::pi::zderiv
{

class Voice
{
public:
    static constexpr int _nbr_chn = 2;
    static constexpr float _min_freq = 20;
    static constexpr float _max_freq = 2000;

    struct FdbkFilter
    {
        float _pk_g = 1;          // prewarped centre, tan (pi f / fs)
        float _pk_e = 1;          // D: 1 / Q of the peak's band-pass
        float _pk_v = 1;          // V: the floor
        float _op_b [2] = { 1, 0 };
        float _op_a [2] = { 1, 0 };
    };

    // Feedback filter: a resonant peak V / D at f on a floor V, then a high shelf of gain W above f.
    // f in Hz (kept below half the rate), reso and damp 0 .. 1.
    static FdbkFilter design_filter (float f, float reso, float damp, float inv_fs) noexcept;

    // Sample rate (Hz), maximum block length (samples), shared input buffer of that length.
    void reset (double sample_freq, int max_block_size, float* in_buf_ptr);
    // Designs the feedback filter from the voice's own settings into both combs.
    void update_filter () noexcept;
    void set_filter (const FdbkFilter& flt) noexcept;
    void clear_buffers () noexcept;

    // Comb frequency, feedback and input gain from the note and duration.
    void update_comb_values () noexcept;

    // Channel chn: src times the input gain ramp through the comb into dst (nbr_spl samples).
    void process_channel (float dst[], const float src[], int nbr_spl, int chn) noexcept;
    // Ends a block: the values used become the previous ones.
    void end_block () noexcept;

    float get_comb_freq () const noexcept { return _comb_freq; }
    float get_fdbk () const noexcept { return _fdbk; }
    float get_in_gain () const noexcept { return _in_gain; }
    const dsp::iir::FilterCombStd& use_comb (int chn) const noexcept { return _comb_arr[size_t (chn)]; }

    float _sample_freq = 44100;
    float _note = 60;        // note + finetune + tune
    float _duration = 1;     // s
    float _flt_freq = 20480; // Hz
    float _flt_reso = 0;
    float _flt_damp = 0;
    int _max_block_size = 0;
    bool _neg_flag = false;
    float* _in_buf_ptr = nullptr;
    float _inv_fs = 1.0f / 44100;
    float _in_gain = 1;
    float _fdbk = 0;
    float _comb_freq = 262;
    float _in_gain_old = 1;
    float _fdbk_old = 0;
    float _comb_freq_old = 262;
    bool _comb_changed_flag = true;
    bool _filter_changed_flag = true;

private:
    std::array<dsp::iir::FilterCombStd, _nbr_chn> _comb_arr;
};

} // namespace ziv::pi::zderiv
