// One two-path polyphase half-band stage (chains of first-order all-pass sections in z^-2), and
// the pair of stages of a 4x rate changer.
#pragma once

#include <cstddef>

namespace ziv::dsp::iir::detail
{

// Even path: coefficients 0, 2, 4 ...; odd path: 1, 3, 5 ... Each section computes
// y = a (x - y_prev) + x_prev with its previous input and output.
template <int NC>
class PolyphaseStage2
{
public:
    static constexpr int NE = (NC + 1) / 2;
    static constexpr int NO = NC / 2;

    void set_coefs (const double coef_arr[]) noexcept
    {
        for (int k = 0; k < NE; ++k)
            _ce[k] = float (coef_arr[k * 2]);
        for (int k = 0; k < NO; ++k)
            _co[k] = float (coef_arr[k * 2 + 1]);
    }
    void clear_buffers () noexcept
    {
        for (auto& m : _me) m = 0;
        for (auto& m : _mo) m = 0;
    }

    // The even path filters e, the odd path filters o, both in place.
    inline void process (float& e, float& o) noexcept
    {
        e = run<NE> (_ce, _me, e);
        o = run<NO> (_co, _mo, o);
    }

    // Coefficients and memories of each path (memory k: input of section k; the last one: the
    // path's output), for kernels that run several stages side by side.
    const float* even_coefs () const noexcept { return _ce; }
    const float* odd_coefs () const noexcept { return _co; }
    float* even_mem () noexcept { return _me; }
    float* odd_mem () noexcept { return _mo; }

private:
    template <int N>
    static inline float run (const float* c, float* m, float in) noexcept
    {
        for (int k = 0; k < N; ++k)
        {
            const float y = c[k] * (in - m[k + 1]) + m[k];
            m[k] = in;
            in   = y;
        }
        m[N] = in;
        return in;
    }

    float _ce[std::size_t (NE > 0 ? NE : 1)] = {};
    float _co[std::size_t (NO > 0 ? NO : 1)] = {};
    float _me[std::size_t (NE + 1)] = {};
    float _mo[std::size_t (NO + 1)] = {};
};

// The two stages of a 4x up- or down-sampler: NC42 coefficients for the 2x<->4x stage, NC21 for
// the 1x<->2x stage.
template <int NC42, int NC21>
class alignas (16) PolyphaseStages4x
{
public:
    virtual ~PolyphaseStages4x () = default;

    void set_coefs (const double coef_42[], const double coef_21[]) noexcept
    {
        _s42.set_coefs (coef_42);
        _s21.set_coefs (coef_21);
    }
    void clear_buffers () noexcept
    {
        _s42.clear_buffers ();
        _s21.clear_buffers ();
    }

    PolyphaseStage2<NC42>& stage_42 () noexcept { return _s42; }
    PolyphaseStage2<NC21>& stage_21 () noexcept { return _s21; }

protected:
    PolyphaseStage2<NC42> _s42;
    PolyphaseStage2<NC21> _s21;
};

} // namespace ziv::dsp::iir::detail
