// Two-bank polyphase 90-degree phase splitter: one input becomes two all-pass outputs whose
// phases differ by a quarter period over nearly the whole band (an analytic-signal pair).
#pragma once

#include <xmmintrin.h>

#include <cstddef>

namespace hiir
{

// NC all-pass coefficients (a multiple of 4), four-lane single-precision vectors. Bank 0 and
// bank 1 serve alternate samples, so every lane of every stage is the section
// (c - z^-2) / (1 - c z^-2). Output 0 carries the even coefficients and leads output 1 (odd
// coefficients, one more sample of delay) by 90 degrees.
template <int NC>
class alignas (16) PhaseHalfPiSse
{
    static_assert (NC >= 4 && NC % 4 == 0, "NC must be a positive multiple of 4");

public:
    static constexpr int _nbr_coefs = NC;
    static constexpr int _nbr_stages = NC / 4; // stages holding coefficients (1 to S)
    static constexpr size_t _nbr_slots = size_t (NC / 4 + 1); // stage 0 and the S stages

    // Coefficient i goes to stage i / 4 + 1, lane 3 - (i mod 4), in both banks. Memories, the
    // previous input and the bank toggle are untouched.
    void set_coefs (const double coef_arr[]) noexcept
    {
        for (int i = 0; i < NC; ++i)
        {
            const int st = i / 4 + 1;
            const int ln = 3 - (i % 4);
            _coef[st][ln] = float (coef_arr[i]);
        }
        for (int st = 1; st <= _nbr_stages; ++st)
            _coef_v[st] = _mm_load_ps (_coef[st]);
    }

    float get_coef (int i) const noexcept { return _coef[i / 4 + 1][3 - (i % 4)]; }

    // Zeroes the memories of every stage of both banks; the previous input and the toggle stay.
    void clear_buffers () noexcept
    {
        for (auto& bank : _mem)
            for (auto& m : bank)
                m = _mm_setzero_ps ();
    }

    inline void process_sample (float& out_0, float& out_1, float x) noexcept
    {
        __m128* mem = _mem[_toggle];
        const __m128 last = mem[_nbr_stages];
        // (last lane 2, last lane 3, previous input, x)
        const __m128 hi = _mm_movehl_ps (last, last);
        const __m128 px = _mm_unpacklo_ps (_mm_set_ss (_prev), _mm_set_ss (x));
        const __m128 v = _mm_movelh_ps (hi, px);

        __m128 in = v;
        __m128 in_old = mem[0];
        mem[0] = v;
        for (int st = 1; st <= _nbr_stages; ++st)
        {
            const __m128 s = _mm_sub_ps (_mm_mul_ps (_mm_add_ps (in, mem[st]), _coef_v[st]), in_old);
            in_old = mem[st];
            mem[st] = s;
            in = s;
        }
        alignas (16) float res[4];
        _mm_store_ps (res, in);
        out_0 = res[1];
        out_1 = res[0];
        _prev = x;
        _toggle ^= 1;
    }

    // n samples; identical to n calls of process_sample. The outputs may not overlap the input
    // unless they are the same buffer read before written (sample by sample).
    void process_block (float out_0[], float out_1[], const float in[], long nbr_spl) noexcept
    {
        for (long i = 0; i < nbr_spl; ++i)
        {
            const float x = in[i];
            process_sample (out_0[i], out_1[i], x);
        }
    }

    int get_toggle () const noexcept { return _toggle; }
    float get_prev () const noexcept { return _prev; }

private:
    alignas (16) float _coef[_nbr_slots][4] = {};
    __m128 _coef_v[_nbr_slots] = {};
    __m128 _mem[2][_nbr_slots] = {};
    float _prev = 0;
    int _toggle = 0;
};

} // namespace hiir
