// Polyphase FIR interpolation kernel of 12 * S taps with 64 phases, blended linearly between phases.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rsplold
{

template <int S>
class InterpFlt
{
public:
    static constexpr int nbr_taps   = 12 * S;
    static constexpr int nbr_phases = 64;
    static constexpr int imp_len    = nbr_taps * nbr_phases;

    virtual ~InterpFlt () = default;

    // Loads a 64 * N-point impulse (time-reversed into the phase records, h[64 N] taken as 0).
    void set_impulse (const double impulse[]) noexcept
    {
        for (int p = 0; p < nbr_phases; ++p)
            for (int t = 0; t < nbr_taps; ++t)
            {
                const int    k  = (nbr_taps - 1 - t) * nbr_phases + p;
                const double h0 = impulse[k];
                const double h1 = (k + 1 < imp_len) ? impulse[k + 1] : 0.0;
                _phase_arr[p]._imp[t] = float (h0);
                _phase_arr[p]._dif[t] = float (h1 - h0);
            }
    }

    // Kernel at integer index i (src points at src[i]) and 32-bit fraction f: taps apply to
    // src[i - (N/2 - 1)] .. src[i + N/2]. Accumulated two taps at a time.
    inline float interpolate (const float* src, uint32_t f) const noexcept
    {
        const Phase& ph = _phase_arr[f >> 26];
        const float  q  = float (uint32_t (f << 6)) * (1.0f / 4294967296.0f);
        const float* s  = src - (nbr_taps / 2 - 1);
        float a0 = 0, a1 = 0;
        for (int t = 0; t < nbr_taps; t += 2)
        {
            a0 += s[t]     * (ph._dif[t]     * q + ph._imp[t]);
            a1 += s[t + 1] * (ph._dif[t + 1] * q + ph._imp[t + 1]);
        }
        return a0 + a1;
    }

    // The same fraction on two signals at once (both pointers at the integer index).
    inline void interpolate_pair (const float* a, const float* b, uint32_t f, float& out_a, float& out_b) const noexcept
    {
        const Phase& ph = _phase_arr[f >> 26];
        const float  q  = float (uint32_t (f << 6)) * (1.0f / 4294967296.0f);
        const float* sa = a - (nbr_taps / 2 - 1);
        const float* sb = b - (nbr_taps / 2 - 1);
        float a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        for (int t = 0; t < nbr_taps; t += 2)
        {
            const float w0 = ph._dif[t] * q + ph._imp[t];
            const float w1 = ph._dif[t + 1] * q + ph._imp[t + 1];
            a0 += sa[t] * w0;
            a1 += sa[t + 1] * w1;
            b0 += sb[t] * w0;
            b1 += sb[t + 1] * w1;
        }
        out_a = a0 + a1;
        out_b = b0 + b1;
    }

private:
    struct Phase
    {
        float _dif[std::size_t (nbr_taps)] = {};
        float _imp[std::size_t (nbr_taps)] = {};
    };
    Phase _phase_arr[nbr_phases];
};

} // namespace rsplold
