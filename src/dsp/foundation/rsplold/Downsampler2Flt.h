// 2-to-1 decimator of two first-order all-pass chains (7 coefficients), with a companion that
// gives a signal at the output rate the same phase response.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <type_traits>

namespace rsplold
{

class Downsampler2Flt
{
public:
    static const float _coef_arr [7];

    Downsampler2Flt ();
    virtual ~Downsampler2Flt () = default;

    void set_coefs (const float coef_arr [7]) noexcept;
    void clear_buffers () noexcept;

    // Consumes 2 * nbr_spl samples, writes nbr_spl (at least 1). DC gain 2.
    void downsample_block (float dst[], const float src[], long nbr_spl) noexcept;
    // downsample_block on a chosen build: avx (only where the processor runs it) the three-operand
    // one, else the plain one; both give the same samples to the bit. For comparisons.
    void downsample_block_on (bool avx, float dst[], const float src[], long nbr_spl) noexcept;
    // nbr_spl samples at the output rate through path B alone (unity gain); dst may equal src.
    void phase_block (float dst[], const float src[], long nbr_spl) noexcept;

    // The filter state in registers for a caller's own loop: begin, then one step per pair of
    // input samples (even, odd), then end to store the state back.
    struct Run
    {
        float c[7];
        float xa, xb, a0, b0, a1, b1, a2, b2, a3;

        // One output sample from the inputs e (even) and o (odd).
        inline float step (float e, float o) noexcept
        {
            const float na0 = (o - a0) * c[0] + xa;
            const float nb0 = (e - b0) * c[1] + xb;
            xa = o;
            xb = e;
            const float na1 = (na0 - a1) * c[2] + a0;
            const float nb1 = (nb0 - b1) * c[3] + b0;
            const float na2 = (na1 - a2) * c[4] + a1;
            const float nb2 = (nb1 - b2) * c[5] + b1;
            const float na3 = (na2 - a3) * c[6] + a2;
            a0 = na0; b0 = nb0; a1 = na1; b1 = nb1; a2 = na2; b2 = nb2; a3 = na3;
            return na3 + nb2;
        }
    };
    inline Run begin () const noexcept
    {
        return Run { { _coef[0], _coef[1], _coef[2], _coef[3], _coef[4], _coef[5], _coef[6] },
                     _x_a, _x_b, _a0, _b0, _a1, _b1, _a2, _b2, _a3 };
    }
    inline void end (const Run& r) noexcept
    {
        _x_a = r.xa; _x_b = r.xb;
        _a0 = r.a0; _b0 = r.b0; _a1 = r.a1; _b1 = r.b1; _a2 = r.a2; _b2 = r.b2; _a3 = r.a3;
    }

    // The filter state alone, for a caller that runs several decimators side by side.
    struct State
    {
        float xa, xb, a0, b0, a1, b1, a2, b2, a3;
    };
    // The state as nine floats in a row (its fields in their order), so that kernels running
    // decimators side by side load and store its first eight as one vector.
    static float* fields_of (State& s) noexcept { return reinterpret_cast<float*> (&s); }
    State get_state () const noexcept { return { _x_a, _x_b, _a0, _b0, _a1, _b1, _a2, _b2, _a3 }; }
    // The state written into s (no temporary between).
    void get_state (State& s) const noexcept
    {
        s.xa = _x_a; s.xb = _x_b;
        s.a0 = _a0; s.b0 = _b0; s.a1 = _a1; s.b1 = _b1; s.a2 = _a2; s.b2 = _b2; s.a3 = _a3;
    }
    void set_state (const State& s) noexcept
    {
        _x_a = s.xa; _x_b = s.xb;
        _a0 = s.a0; _b0 = s.b0; _a1 = s.a1; _b1 = s.b1; _a2 = s.a2; _b2 = s.b2; _a3 = s.a3;
    }
    // Whether the state is s bit for bit (a NaN matches its own bits, +0 and -0 differ): the
    // fields compared four at a time in their order (they lie in a row, as in State), the last
    // on its own. Inline: the voices' owners ask it of every voice in every block.
    bool holds_state (const State& s) const noexcept
    {
        const auto at = [] (const float& f) noexcept { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (&f)); };
        const __m128i same = _mm_and_si128 (_mm_cmpeq_epi32 (at (_x_a), at (s.xa)), _mm_cmpeq_epi32 (at (_a1), at (s.a1)));
        return _mm_movemask_epi8 (same) == 0xFFFF && std::bit_cast<uint32_t> (_a3) == std::bit_cast<uint32_t> (s.a3);
    }

private:
    float _coef[7];
    // The state's fields in State's order, in a row (holds_state reads them four at a time).
    float _x_a = 0, _x_b = 0;
    float _a0 = 0, _b0 = 0, _a1 = 0, _b1 = 0, _a2 = 0, _b2 = 0, _a3 = 0;
};

static_assert (sizeof (Downsampler2Flt::State) == 9 * sizeof (float) && std::is_standard_layout_v<Downsampler2Flt::State>,
               "a decimator state is its nine floats");

// Four decimators (state[k], coefficients coef) side by side, each taking 2 n samples from
// src[k] and writing n to dst[k]: each decimator's two paths share the halves of 256-bit
// registers (path A the low half, path B the high one), so a step of four decimators takes four
// sections, where four lanes of separate paths take seven. AVX only (the caller checks
// kernel_path); equals downsample_block per decimator bit for bit. dst buffers need no alignment.
void downsample_four_avx (const float coef[7], Downsampler2Flt::State* const state[4], const float* const src[4],
                          float* const dst[4], long n) noexcept;

// Two decimators side by side in one 128-bit register, each one's paths A and B in a pair of
// lanes (A then B: lanes 0, 1 decimator 0, lanes 2, 3 decimator 1), so that one note's two voices
// take a pass of their own, where downsample_four_avx would carry two spare lanes of silence.
// AVX only (the caller checks kernel_path); equals downsample_block per decimator bit for bit.
// dst buffers need no alignment.
void downsample_two_avx (const float coef[7], Downsampler2Flt::State* const state[2], const float* const src[2],
                         float* const dst[2], long n) noexcept;

} // namespace rsplold
