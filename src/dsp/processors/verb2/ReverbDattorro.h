// Figure-of-eight plate reverb tank: two halves of modulated all-passes, delay lines and band
// filters in one loop, with pitch-shifting modulation, freeze and seven output taps per side.
#pragma once

#include "dsp/processors/verb2/ApfLine.h"
#include "dsp/processors/verb2/DelayFrac.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ziv::dsp::spat
{

class ReverbDattorro
{
public:
    static constexpr int _sub_len = 64;
    static constexpr int _nbr_taps = 7;
    static constexpr int _nbr_diffusers = 4;

    struct FilterBand
    {
        float lo = 0; // Hz
        float hi = 0; // Hz; a high cut below the low cut gives a band-reject
        float coef[6] = { 0, 0, 0, 1, 0, 0 }; // g0 g1 g2 m0 m1 m2
    };

    struct ModDlyState
    {
        float nominal = 1000; // samples at room size 1
        float base = 1000;    // nominal x room size
        int max = 1000;       // samples
        float phase = 0;      // sawtooth, [-1, 1)
        float step = 0;       // phase step per sample
        int seg_len = 10000;  // samples of one random segment
        int counter = 0;
        float slope = 0;      // random value change per sample
        float rnd = 0;        // random value, [-1, 1]
    };

    ReverbDattorro ();

    // Hz (>= 4000). Sizes every buffer (allocates) and clears the tank.
    void set_sample_freq (double fs);
    // Loop gain, 0 to 1.
    void set_decay (float g) noexcept;
    // Scale of the tank delays, 1/256 to 4.
    void set_room_size (float s) noexcept;
    // 0 to 1: coefficients of the four output diffusers.
    void set_diffusion_input (float x) noexcept;
    // 0 to 1: coefficients of the tank all-passes.
    void set_diffusion_tank (float x) noexcept;
    // Band filter of the outputs, Hz.
    void set_filter_input (float lo, float hi) noexcept;
    // Band filter inside the loop, Hz (clamped below 0.4999 fs).
    void set_filter_tank (float lo, float hi) noexcept;
    // Transposition of the tail in cents; multi: all four modulated all-passes share it.
    void set_pitch_shift (float cents, bool multi) noexcept;
    void set_freeze (bool on) noexcept;
    // in and out may not overlap. Any n.
    void process_block (float* out_l, float* out_r, const float* in_l, const float* in_r, int n) noexcept;
    // Silences the tank and restarts the modulation.
    void clear_buffers () noexcept;
    // Silences the tank, modulation untouched.
    void flush_tank () noexcept;

    void compute_filter_coef (FilterBand& band) const noexcept;
    // n fixed-point delays (1/64 sample) of one modulated all-pass; dly holds n rounded up to 16.
    void process_modulation_block (int* dly, ModDlyState& state, int n) noexcept;

    // Inspection.
    int get_line_delay (int half, int stage) const noexcept;
    int get_tap (int chn, int k) const noexcept { return _chn_arr[size_t (chn)]._tap_arr[size_t (k)]; }
    int get_apf_delay_int (int half, int stage) const noexcept;
    float get_mod_depth () const noexcept { return _mod_depth; }
    float get_rate_factor () const noexcept { return _rate_factor; }
    const ModDlyState& use_mod_state (int half, int stage) const noexcept
    {
        return _chn_arr[size_t (half)]._mod_arr[size_t (stage)];
    }

private:
    using Apf = DelayAllPass<float, 6>;
    using Stage = ApfLine<1, true, true>;

    struct Channel
    {
        std::array<Apf, _nbr_diffusers> _diff_arr;
        SvfData _out_flt;
        std::array<Stage, 2> _stage_arr;
        std::array<ModDlyState, 2> _mod_arr;
        std::array<float, 2> _nominal_line {{ 1000, 1000 }};
        std::array<int, _nbr_taps> _tap_arr {};
    };

    float draw_random () noexcept;
    void apply_tank_filter () noexcept;
    void set_apf_delays_from_state () noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    float _max_mod_depth = 0.03f * 44100;
    float _min_dly = 0.001f * 44100;
    std::array<Channel, 2> _chn_arr;
    float _decay = 0.5f;
    float _diff_input = 1;
    float _diff_tank = 1;
    float _room_size = 1;
    float _rate_factor = 1;
    float _mod_depth = 0;
    float _frz_coef = 1;
    float _frz_cur = 0;
    float _frz_fs = 44100;
    float _frz_tgt = 0;
    std::vector<float> _ring = std::vector<float> (64, 0.0f);
    int _ring_len = 64;
    int _ring_mask = 63;
    int _ring_pos = 0;
    std::array<uint64_t, 2> _rng {{ 0x0123456789abcdefULL, 0xb50a4f93e82d71c6ULL }};
    float _rnd_depth = 0.005f * 44100;
    FilterBand _band_input;
    FilterBand _band_tank;
};

} // namespace ziv::dsp::spat
