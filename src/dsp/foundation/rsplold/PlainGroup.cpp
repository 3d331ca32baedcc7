// Plain oversampled blocks of several table readers rendered side by side.
#include "dsp/foundation/rsplold/PlainGroup.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace rsplold
{

namespace
{
using Vec = juce::dsp::SIMDRegister<float>;
static_assert (Vec::size() == 4, "the decimator lanes hold four readers");

// The decimators' states as lanes (row j holds field j of every decimator) and back.
template <int N>
void states_to_lanes (Downsampler2Flt::State* const state[N], float (&lanes)[9][N]) noexcept
{
    for (int k = 0; k < N; ++k)
    {
        const auto& s = *state[k];
        const float v[9] = { s.xa, s.xb, s.a0, s.b0, s.a1, s.b1, s.a2, s.b2, s.a3 };
        for (int j = 0; j < 9; ++j)
            lanes[j][k] = v[j];
    }
}

template <int N>
void lanes_to_states (const float (&lanes)[9][N], Downsampler2Flt::State* const state[N]) noexcept
{
    for (int k = 0; k < N; ++k)
        *state[k] = { lanes[0][k], lanes[1][k], lanes[2][k], lanes[3][k], lanes[4][k], lanes[5][k], lanes[6][k],
                      lanes[7][k], lanes[8][k] };
}
}

void downsample_block_x4 (const float coef[7], Downsampler2Flt::State* const state[4], const float* const src[4],
                          float* const dst[4], long n) noexcept
{
    // Lane k is decimator k; the operations per lane are those of downsample_block's two paths:
    // path A on the odd inputs (three coefficients c0, c2, c4, c6 in four sections), path B on
    // the even ones (c1, c3, c5).
    alignas (16) float lanes[9][4];
    states_to_lanes<4> (state, lanes);
    Vec xa = Vec::fromRawArray (lanes[0]), xb = Vec::fromRawArray (lanes[1]);
    Vec a0 = Vec::fromRawArray (lanes[2]), b0 = Vec::fromRawArray (lanes[3]);
    Vec a1 = Vec::fromRawArray (lanes[4]), b1 = Vec::fromRawArray (lanes[5]);
    Vec a2 = Vec::fromRawArray (lanes[6]), b2 = Vec::fromRawArray (lanes[7]);
    Vec a3 = Vec::fromRawArray (lanes[8]);
    const Vec c0 (coef[0]), c1 (coef[1]), c2 (coef[2]), c3 (coef[3]), c4 (coef[4]), c5 (coef[5]), c6 (coef[6]);

    alignas (16) float even[4], odd[4], out[4];
    for (long i = 0; i < n; ++i)
    {
        for (int k = 0; k < 4; ++k)
        {
            even[k] = src[k][2 * i];
            odd[k] = src[k][2 * i + 1];
        }
        const Vec e = Vec::fromRawArray (even);
        const Vec o = Vec::fromRawArray (odd);
        const Vec na0 = (o - a0) * c0 + xa;
        const Vec nb0 = (e - b0) * c1 + xb;
        xa = o;
        xb = e;
        const Vec na1 = (na0 - a1) * c2 + a0;
        const Vec nb1 = (nb0 - b1) * c3 + b0;
        const Vec na2 = (na1 - a2) * c4 + a1;
        const Vec nb2 = (nb1 - b2) * c5 + b1;
        const Vec na3 = (na2 - a3) * c6 + a2;
        a0 = na0; b0 = nb0; a1 = na1; b1 = nb1; a2 = na2; b2 = nb2; a3 = na3;
        (na3 + nb2).copyToRawArray (out);
        for (int k = 0; k < 4; ++k)
            dst[k][i] = out[k];
    }

    xa.copyToRawArray (lanes[0]); xb.copyToRawArray (lanes[1]);
    a0.copyToRawArray (lanes[2]); b0.copyToRawArray (lanes[3]);
    a1.copyToRawArray (lanes[4]); b1.copyToRawArray (lanes[5]);
    a2.copyToRawArray (lanes[6]); b2.copyToRawArray (lanes[7]);
    a3.copyToRawArray (lanes[8]);
    lanes_to_states<4> (lanes, state);
}

namespace
{
// One all-pass section of the decimator in eight lanes: (x - y) c + z.
[[gnu::target ("avx")]] inline __m256 section (__m256 x, __m256 y, __m256 c, __m256 z) noexcept
{
    return _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (x, y), c), z);
}

// downsample_block_x4's operations in eight lanes.
[[gnu::target ("avx")]] void downsample_block_x8_avx (const float coef[7], Downsampler2Flt::State* const state[8],
                                                     const float* const src[8], float* const dst[8], long n) noexcept
{
    alignas (32) float lanes[9][8];
    states_to_lanes<8> (state, lanes);
    __m256 xa = _mm256_load_ps (lanes[0]), xb = _mm256_load_ps (lanes[1]);
    __m256 a0 = _mm256_load_ps (lanes[2]), b0 = _mm256_load_ps (lanes[3]);
    __m256 a1 = _mm256_load_ps (lanes[4]), b1 = _mm256_load_ps (lanes[5]);
    __m256 a2 = _mm256_load_ps (lanes[6]), b2 = _mm256_load_ps (lanes[7]);
    __m256 a3 = _mm256_load_ps (lanes[8]);
    const __m256 c0 = _mm256_set1_ps (coef[0]), c1 = _mm256_set1_ps (coef[1]), c2 = _mm256_set1_ps (coef[2]);
    const __m256 c3 = _mm256_set1_ps (coef[3]), c4 = _mm256_set1_ps (coef[4]), c5 = _mm256_set1_ps (coef[5]);
    const __m256 c6 = _mm256_set1_ps (coef[6]);

    alignas (32) float even[8], odd[8], out[8];
    for (long i = 0; i < n; ++i)
    {
        for (int k = 0; k < 8; ++k)
        {
            even[k] = src[k][2 * i];
            odd[k] = src[k][2 * i + 1];
        }
        const __m256 e = _mm256_load_ps (even);
        const __m256 o = _mm256_load_ps (odd);
        const __m256 na0 = section (o, a0, c0, xa);
        const __m256 nb0 = section (e, b0, c1, xb);
        xa = o;
        xb = e;
        const __m256 na1 = section (na0, a1, c2, a0);
        const __m256 nb1 = section (nb0, b1, c3, b0);
        const __m256 na2 = section (na1, a2, c4, a1);
        const __m256 nb2 = section (nb1, b2, c5, b1);
        const __m256 na3 = section (na2, a3, c6, a2);
        a0 = na0; b0 = nb0; a1 = na1; b1 = nb1; a2 = na2; b2 = nb2; a3 = na3;
        _mm256_store_ps (out, _mm256_add_ps (na3, nb2));
        for (int k = 0; k < 8; ++k)
            dst[k][i] = out[k];
    }

    _mm256_store_ps (lanes[0], xa); _mm256_store_ps (lanes[1], xb);
    _mm256_store_ps (lanes[2], a0); _mm256_store_ps (lanes[3], b0);
    _mm256_store_ps (lanes[4], a1); _mm256_store_ps (lanes[5], b1);
    _mm256_store_ps (lanes[6], a2); _mm256_store_ps (lanes[7], b2);
    _mm256_store_ps (lanes[8], a3);
    lanes_to_states<8> (lanes, state);
}

// The 2 n reads of one reader at half gain (interpolate_block's oversampled chunk), with the
// kernel's fused multiply-adds.
[[gnu::target ("avx,fma")]] void read_voice_block_fma (BaseVoiceState& v, const InterpFlt<1>& k12, float dst[], long count) noexcept
{
    const __m128 g = _mm_set1_ps (0.5f);
    long i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const float* s[4];
        uint32_t f[4];
        detail::next_four_reads (v, s, f);
        _mm_storeu_ps (dst + i, _mm_mul_ps (k12.interpolate_x4_fma (s, f), g));
    }
    // An odd count leaves reads the 4-wide kernel makes.
    if (i < count)
        detail::read_voice_block (v, k12, dst + i, count - i, 0.5f);
}

// Paths: sse2 the 4-wide kernel and decimators; avx the same kernel with eight decimators a pass
// (the same samples to the bit); fma as avx, with the fused multiply-add kernel.
using Path = KernelPath;

// The group renderer of every path: each reader's 2 n reads, then the decimators of four readers
// side by side, or of eight where AVX runs them (four or fewer readers left take the 4-wide pass,
// which costs the same per pass).
template <Path P>
void render_groups (const InterpFlt<1>& k12, ResamplerFltPhaseWarp::PlainState* const states[], float* const dst[],
                    int count, long n) noexcept
{
    n = std::clamp<long> (n, 0, kPlainGroupMaxBlock);
    if (n == 0 || count <= 0)
        return;
    constexpr int kWidest = P == Path::sse2 ? 4 : 8;
    alignas (32) float reads[kWidest][2 * kPlainGroupMaxBlock];
    alignas (32) float spare_out[kPlainGroupMaxBlock];
    for (int first = 0; first < count;)
    {
        const int width = kWidest == 8 && count - first > 4 ? 8 : 4;
        const int lanes = std::min (width, count - first);
        Downsampler2Flt::State spare_state[kWidest] {};
        Downsampler2Flt::State* st[kWidest];
        const float* src[kWidest];
        float* out[kWidest];
        for (int k = 0; k < width; ++k)
        {
            if (k < lanes)
            {
                auto& s = *states[first + k];
                if constexpr (P == Path::fma)
                    read_voice_block_fma (s.cur, k12, reads[k], 2 * n);
                else
                    detail::read_voice_block (s.cur, k12, reads[k], 2 * n, 0.5f);
                st[k] = &s.dec;
                out[k] = dst[first + k];
            }
            else
            {
                std::fill_n (reads[k], 2 * n, 0.0f);
                st[k] = &spare_state[k];
                out[k] = spare_out;
            }
            src[k] = reads[k];
        }
        if (width == 8)
            downsample_block_x8_avx (Downsampler2Flt::_coef_arr, st, src, out, n);
        else
            downsample_block_x4 (Downsampler2Flt::_coef_arr, st, src, out, n);
        first += lanes;
    }
}
}

void render_plain_group_sse2 (const InterpFlt<1>& k12, ResamplerFltPhaseWarp::PlainState* const states[],
                              float* const dst[], int count, long n) noexcept
{
    render_groups<Path::sse2> (k12, states, dst, count, n);
}

void render_plain_group_avx (const InterpFlt<1>& k12, ResamplerFltPhaseWarp::PlainState* const states[],
                             float* const dst[], int count, long n) noexcept
{
    render_groups<Path::avx> (k12, states, dst, count, n);
}

void render_plain_group_fma (const InterpFlt<1>& k12, ResamplerFltPhaseWarp::PlainState* const states[],
                             float* const dst[], int count, long n) noexcept
{
    render_groups<Path::fma> (k12, states, dst, count, n);
}

void render_plain_group (const InterpFlt<1>& k12, ResamplerFltPhaseWarp::PlainState* const states[],
                         float* const dst[], int count, long n) noexcept
{
    switch (kernel_path())
    {
        case KernelPath::fma: render_plain_group_fma (k12, states, dst, count, n); return;
        case KernelPath::avx: render_plain_group_avx (k12, states, dst, count, n); return;
        case KernelPath::sse2: break;
    }
    render_plain_group_sse2 (k12, states, dst, count, n);
}

} // namespace rsplold
