// One channel of the eight-band noise gate: an all-pass crossover tree splitting the signal into
// eight bands that sum to an all-pass of the input, with a mean-square follower per band.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"

#include <array>
#include <vector>

namespace ziv::pi::rvvz
{

class FilterBankSimd
{
public:
    static constexpr int _nbr_bands = 8;
    static constexpr int _nbr_xover = _nbr_bands - 1;
    static constexpr int _sub_len = 64;

    using Buffer = std::vector<float, fstb::AllocAlign<float, 16>>;

    // Second-order all-pass (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2).
    struct Ap2
    {
        float _a1 = 0;
        float _a2 = 0;
        float _x1 = 0;
        float _x2 = 0;
        float _y1 = 0;
        float _y2 = 0;
        inline float process_sample (float x) noexcept
        {
            const float y = _a2 * (x - _y2) + _a1 * (_x1 - _y1) + _x2;
            _x2 = _x1;
            _x1 = x;
            _y2 = _y1;
            _y1 = y;
            return y;
        }
        void clear_buffers () noexcept { _x1 = _x2 = _y1 = _y2 = 0; }
    };

    // First-order all-pass (c + z^-1) / (1 + c z^-1).
    struct Ap1
    {
        float _c = 0;
        float _x1 = 0;
        float _y1 = 0;
        inline float process_sample (float x) noexcept
        {
            const float y = _c * (x - _y1) + _x1;
            _x1 = x;
            _y1 = y;
            return y;
        }
        void clear_buffers () noexcept { _x1 = _y1 = 0; }
    };

    // Coefficients of crossover k.
    struct XoverCoef
    {
        float _w_a1 = 0; // second-order all-pass with damping w
        float _w_a2 = 0;
        float _v_a1 = 0; // second-order all-pass with damping v
        float _v_a2 = 0;
        float _c = 0;    // first-order all-pass
    };

    struct Band
    {
        float _thresh = 0;         // linear amplitude
        float _sample_freq = 44100;
        float _atk_time = 0.001f;  // s
        float _rls_time = 0.1f;    // s
        float _env = 0;            // mean square
        float _atk_coef = 0.02242102f;
        float _rls_coef = 0.00022673162f;
        Buffer _buf;
    };

    FilterBankSimd ();

    // Rate (Hz) and maximum block length: sizes the buffers, sets the follower times, designs
    // the split and clears the state.
    void reset (float sample_freq, int max_block_size);
    void clear_buffers () noexcept;

    // Splits nbr_spl samples of src into the eight band buffers.
    void split (const float src[], int nbr_spl) noexcept;
    // Advances the followers over the band buffers; env_beg / env_end receive each band's
    // envelope before and after the last sub-block.
    void follow (int nbr_spl, float env_beg[_nbr_bands], float env_end[_nbr_bands]) noexcept;

    // Group delay at 700 Hz of the all-pass the bands sum to, in samples.
    double compute_group_delay_700 () const noexcept;

    static XoverCoef design_xover (float f, float inv_fs) noexcept;

    Band& use_band (int b) noexcept { return _band_arr[size_t (b)]; }
    const Band& use_band (int b) const noexcept { return _band_arr[size_t (b)]; }
    const XoverCoef& get_xover (int k) const noexcept { return _coef_arr[size_t (k)]; }

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    int _max_block_size = 0;
    float _gate_range = 20;
    float _damp_v = 0.5f;
    float _damp_step = 1;
    std::array<float, _nbr_bands> _solo_fade;
    float _delta_fade = 1;
    float _amount = 1;
    Buffer _spare;

private:
    struct Split
    {
        Ap2 _aw;
        Ap2 _av;
        Ap1 _a1;
        void set (const XoverCoef& c) noexcept;
        inline void process (float u, float& lo, float& hi) noexcept
        {
            const float a = _aw.process_sample (u);
            const float b = _a1.process_sample (_av.process_sample (u));
            lo = a + b;
            hi = a - b;
        }
        void clear_buffers () noexcept { _aw.clear_buffers (); _av.clear_buffers (); _a1.clear_buffers (); }
    };

    void design ();

    std::array<XoverCoef, _nbr_xover> _coef_arr {};
    // Splits: [0] at 1 kHz, [1] at 250 Hz, [2] at 4 kHz, [3] at 125 Hz, [4] at 500 Hz,
    // [5] at 2 kHz, [6] at 8 kHz.
    std::array<Split, _nbr_xover> _split_arr {};
    // Compensation all-passes: 3 after the first split on each side, 1 per branch after the second.
    std::array<Ap2, 10> _comp_arr {};
    std::array<Band, _nbr_bands> _band_arr;
};

} // namespace ziv::pi::rvvz
