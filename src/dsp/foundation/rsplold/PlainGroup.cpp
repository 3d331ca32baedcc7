// Plain oversampled blocks of several table readers rendered side by side.
#include "dsp/foundation/rsplold/PlainGroup.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace rsplold
{

namespace
{
using Vec = juce::dsp::SIMDRegister<float>;
static_assert (Vec::size() == 4, "the decimator lanes hold four readers");
}

void downsample_block_x4 (const float coef[7], Downsampler2Flt::State* const state[4], const float* const src[4],
                          float* const dst[4], long n) noexcept
{
    // Lane k is decimator k; the operations per lane are those of downsample_block's two paths:
    // path A on the odd inputs (three coefficients c0, c2, c4, c6 in four sections), path B on
    // the even ones (c1, c3, c5).
    alignas (16) float lanes[9][4];
    for (int k = 0; k < 4; ++k)
    {
        const auto& s = *state[k];
        const float v[9] = { s.xa, s.xb, s.a0, s.b0, s.a1, s.b1, s.a2, s.b2, s.a3 };
        for (int j = 0; j < 9; ++j)
            lanes[j][k] = v[j];
    }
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
    for (int k = 0; k < 4; ++k)
        *state[k] = { lanes[0][k], lanes[1][k], lanes[2][k], lanes[3][k], lanes[4][k], lanes[5][k], lanes[6][k],
                      lanes[7][k], lanes[8][k] };
}

void render_plain_group (const InterpFlt<1>& k12, ResamplerFltPhaseWarp::PlainState* const states[],
                         float* const dst[], int count, long n) noexcept
{
    n = std::clamp<long> (n, 0, kPlainGroupMaxBlock);
    if (n == 0 || count <= 0)
        return;
    alignas (16) float reads[4][2 * kPlainGroupMaxBlock];
    alignas (16) float spare_out[kPlainGroupMaxBlock];
    for (int first = 0; first < count; first += 4)
    {
        const int lanes = std::min (4, count - first);
        Downsampler2Flt::State spare_state {};
        Downsampler2Flt::State* st[4];
        const float* src[4];
        float* out[4];
        for (int k = 0; k < 4; ++k)
        {
            if (k < lanes)
            {
                auto& s = *states[first + k];
                // The reads of interpolate_block's oversampled chunk: 2 n at half gain.
                detail::read_voice_block (s.cur, k12, reads[k], 2 * n, 0.5f);
                st[k] = &s.dec;
                out[k] = dst[first + k];
            }
            else
            {
                std::fill_n (reads[k], 2 * n, 0.0f);
                spare_state = {};
                st[k] = &spare_state;
                out[k] = spare_out;
            }
            src[k] = reads[k];
        }
        downsample_block_x4 (Downsampler2Flt::_coef_arr, st, src, out, n);
    }
}

} // namespace rsplold
