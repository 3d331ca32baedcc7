// Four-pole transistor ladder low-pass: trapezoidal one-pole stages with a soft saturator before
// each, and a resonance loop whose delay-free part is solved by a linear estimate of the loop.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace ziv::dsp::va
{

// N: number of stages (4). STS: stage saturator, FBS: shaper of the feedback estimate; both
// provide static float process_sample (float).
template <int N, class STS, class FBS>
class MoogLadderDAngelo
{
    static_assert (N == 4, "the feedback estimator is built for four stages");

public:
    // The whole ladder as one plain block, so that a caller can copy settings, coefficients and
    // state from one instance to another (even of another shaper variant) in one go.
    struct Data
    {
        float _sample_freq = 0;     // Hz
        float _inv_fs = 0;
        float _freq = 1000;         // cutoff, Hz
        float _k = 0;               // feedback gain, resonance x kmax
        float _gcomp = 0;           // gain compensation amount, 0..1
        float _scale_half = 0.5f;   // s / 2
        int32_t _dirty_flag = 1;    // coefficients need an update
        float _comp = 1;            // 1 + min (kmax, k) gcomp
        float _comp_scale = 1;      // comp x s
        float _h = 1;               // resonance correction of g
        float _h_inv = 1;
        float _kmax = 0;
        float _g = 0;               // stage coefficient
        float _g_oct = 0;           // its slope per octave
        float _gmax = 0;
        float _scale = 1;           // level scale s
        float _scale_inv = 1;
        float _gs = 0;              // s g / (1 + g)
        float _gs_oct = 0;
        float _gs_max = 0;
        float _c_in = -1;           // input coefficient
        float _d [size_t (N)] = {};          // estimator input terms
        float _e [size_t (N)] = {};          // estimator output terms
        int32_t _bin [size_t (N)] = { 4, 6, 4, 1 };
        float _ist [size_t (N)] = {};        // integrator states
        float _zst [size_t (N)] = {};        // difference states
        float _fdbk = 0;            // feedback estimate F
        float _est [size_t (N - 1)] = {};    // estimator states E1..E3
    };
    static_assert (std::is_trivially_copyable_v<Data>);
    static_assert (sizeof (Data) == 45 * 4);

    MoogLadderDAngelo () noexcept
    {
        _data._kmax = std::nextafter (4.0f, 5.0f);
    }

    // fs: model rate (Hz, > 0); fmax: highest cutoff under pitch modulation (Hz, < fs / 2);
    // scale: level scale (> 0). Clears the state.
    void init (float fs, float fmax, float scale) noexcept
    {
        Data& d = _data;
        d._scale_half = scale * 0.5f;
        d._scale = scale;
        d._scale_inv = 1.0f / scale;
        d._comp = 1.0f + std::min (d._kmax, d._k) * d._gcomp;
        d._comp_scale = d._comp * d._scale;
        d._sample_freq = fs;
        d._inv_fs = 1.0f / fs;
        d._bin[0] = 4;
        d._bin[1] = 6;
        d._bin[2] = 4;
        d._bin[3] = 1;
        clear_buffers ();
        d._dirty_flag = 1;
        d._gmax = float (std::tan (3.14159265358979323846 * double (d._inv_fs * fmax)));
        d._gs_max = d._scale * (1.0f - 1.0f / (1.0f + d._gmax));
    }

    // f: cutoff (Hz, below fs / 2); reso: 0..1.5 (1 reaches kmax); gcomp: 0..1.
    void set_param (float f, float reso, float gcomp) noexcept
    {
        Data& d = _data;
        d._freq = f;
        d._k = reso * d._kmax;
        const float e = std::pow (d._k, 0.25f);
        d._h = float (std::sqrt ((double (e) - 1.4142135623730951) * double (e) + 1.0));
        d._h_inv = 1.0f / d._h;
        d._dirty_flag = 1;
        d._gcomp = gcomp;
        d._comp = 1.0f + std::min (d._kmax, d._k) * gcomp;
        d._comp_scale = d._comp * d._scale;
    }

    // One sample with a cutoff offset p in octaves; taps receives the scaled ladder input and
    // the scaled outputs of stages 1 to 3.
    float process_sample_pitch_mod (float x, float p, float taps[size_t (N)]) noexcept
    {
        update_coef_if_needed ();
        float gm;
        float gsm;
        mod_coef (gm, gsm, p);
        float y [size_t (N + 1)];
        const float out = step (_data, x, gsm, gm, y);
        for (size_t n = 0; n < size_t (N); ++n)
            taps[n] = _data._comp_scale * y[n];
        return out;
    }

    // dst may equal src.
    void process_block (float dst[], const float src[], int nbr_spl) noexcept
    {
        update_coef_if_needed ();
        // A local copy: stores to dst could alias the members, which would keep the whole state
        // in memory across the loop.
        Data d = _data;
        const float gs = d._gs;
        const float g = d._g;
        float y [size_t (N + 1)];
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = step (d, src[i], gs, g, y);
        _data = d;
    }

    // Per-sample cutoff offsets in octaves; dst may equal src.
    void process_block_pitch_mod (float dst[], const float src[], const float p_arr[], int nbr_spl) noexcept
    {
        update_coef_if_needed ();
        Data d = _data;
        float y [size_t (N + 1)];
        for (int i = 0; i < nbr_spl; ++i)
        {
            float gm;
            float gsm;
            mod_coef (gm, gsm, p_arr[i]);
            dst[i] = step (d, src[i], gsm, gm, y);
        }
        _data = d;
    }

    void clear_buffers () noexcept
    {
        Data& d = _data;
        for (size_t n = 0; n < size_t (N); ++n)
        {
            d._ist[n] = 0;
            d._zst[n] = 0;
        }
        d._fdbk = 0;
        for (auto& e : d._est)
            e = 0;
    }

    void* use_data () noexcept { return &_data; }
    const Data& get_data () const noexcept { return _data; }

    // The coefficients brought up to date after a parameter change, for callers that run the
    // data block with kernels of their own.
    void update_coef_if_needed () noexcept
    {
        if (_data._dirty_flag != 0)
            update_coef ();
    }

private:

    void update_coef () noexcept
    {
        Data& d = _data;
        const float m = d._freq * 3.1415927f * d._inv_fs;
        const float m2 = m * m;
        const float sn = m * (1.0f + m2 * (-0.16666667f + m2 * (0.008333334f + m2 * (-0.0001984127f))));
        const float g = sn / std::sqrt (1.0f - sn * sn) * d._h_inv;
        const float g_oct = (g * g + 1.0f) * m * 0.6931472f;
        const float r = 1.0f / (g + 1.0f);
        d._g = g;
        d._g_oct = g_oct;
        d._gs = g * (d._scale * r);
        d._gs_oct = g_oct * (d._scale * r);
        const float q = 1.0f - r;
        const float q2 = q * q;
        const float b4 = q2 * q2;
        const float a = (g - 1.0f) * r;
        const float p = d._k * b4;
        d._c_in = -(1.0f / (1.0f + p)) * d._scale_inv;
        float a_pow = a;
        for (size_t n = 0; n < size_t (N); ++n)
        {
            d._d[n] = -float (d._bin[n]) * p;
            d._e[n] = -float (d._bin[n]) * (p + a_pow);
            a_pow *= a;
        }
        d._dirty_flag = 0;
    }

    inline void mod_coef (float& gm, float& gsm, float p) const noexcept
    {
        const Data& d = _data;
        gsm = d._gs + d._gs_oct * p;
        gsm = (gsm < 0) ? 0 : ((gsm > d._gs_max) ? d._gs_max : gsm);
        gm = d._g + d._g_oct * p;
        gm = (gm < 0) ? 0 : ((gm > d._gmax) ? d._gmax : gm);
    }

    // y receives the shaped ladder input (y[0]) and the shaped stage outputs (y[1..N]).
    static inline float step (Data& d, float x, float gsm, float gm, float y[size_t (N + 1)]) noexcept
    {
        const float u = d._c_in * x + FBS::process_sample (d._c_in * d._fdbk);
        y[0] = STS::process_sample (u);
        float o [size_t (N)];
        float v [size_t (N)];
        for (size_t n = 0; n < size_t (N); ++n)
        {
            v[n] = gsm * (d._zst[n] + y[n]);
            o[n] = d._ist[n] + v[n];
            y[n + 1] = STS::process_sample (o[n] * d._scale_inv);
        }
        for (size_t n = 0; n < size_t (N); ++n)
        {
            d._ist[n] = o[n] + v[n];
            d._zst[n] = gm * (y[n + 1] - y[n]) - y[n + 1];
        }
        const float w = d._k * o[size_t (N - 1)];
        const float f_new = d._est[0] + d._d[0] * x + d._e[0] * w;
        const float e1 = d._est[1] + d._d[1] * x + d._e[1] * w;
        const float e2 = d._est[2] + d._d[2] * x + d._e[2] * w;
        const float e3 = d._d[3] * x + d._e[3] * w;
        d._fdbk = f_new;
        d._est[0] = e1;
        d._est[1] = e2;
        d._est[2] = e3;
        return d._comp * o[size_t (N - 1)];
    }

    Data _data;
};

} // namespace ziv::dsp::va
