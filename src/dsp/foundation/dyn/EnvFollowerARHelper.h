// Attack/release envelope follower: one-pole smoothing whose coefficient depends on the direction.
#pragma once

#include <cstddef>

namespace ziv::dsp::dyn
{

template <int NC>
class alignas (16) EnvFollowerARHelper
{
    static_assert (NC >= 1, "at least one channel");

public:
    // Coefficients 0 .. 1 per sample (1 = follow at once).
    void set_atk_coef (float c) noexcept { _coef_atk = c; }
    void set_rls_coef (float c) noexcept { _coef_rls = c; }
    float get_atk_coef () const noexcept { return _coef_atk; }
    float get_rls_coef () const noexcept { return _coef_rls; }

    float get_state (int chn = 0) const noexcept { return _state[chn]; }
    void  set_state (float y, int chn = 0) noexcept { _state[chn] = y; }
    void  clear_buffers () noexcept { for (auto& s : _state) s = 0; }

    // y += (x - y) * (attack coefficient when x - y > 0, else release coefficient).
    inline float process_sample (float x, int chn = 0) noexcept
    {
        float&      y = _state[chn];
        const float d = x - y;
        y += d * (d > 0 ? _coef_atk : _coef_rls);
        return y;
    }

    // One channel's block, in place allowed. process_sample's operations, with the state and
    // coefficients in registers (a store to dst could otherwise reach them, so each sample would
    // load them again).
    void process_block (float* dst, const float* src, int nbr_spl, int chn = 0) noexcept
    {
        float y = _state[chn];
        const float atk = _coef_atk;
        const float rls = _coef_rls;
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float d = src[i] - y;
            y += d * (d > 0 ? atk : rls);
            dst[i] = y;
        }
        _state[chn] = y;
    }

private:
    float _state[std::size_t (NC)] = {};
    float _coef_atk  = 1;
    float _coef_rls  = 1;
};

} // namespace ziv::dsp::dyn
