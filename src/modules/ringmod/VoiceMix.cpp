// A unison voice added into the wet sums, built for every processor and for those with AVX.
#include "modules/ringmod/VoiceMix.h"

#include "dsp/foundation/rsplold/KernelPath.h"

namespace sorbel::ringmod
{
namespace
{
// Elementwise only, so each build's lanes do the plain build's operations in its order; no
// fused multiply-adds are allowed into either build (neither targets them).
[[gnu::always_inline]] inline void mix_body (float* __restrict wet_l, float* __restrict wet_r, const float* __restrict side_l,
                                            const float* __restrict side_r, const float* __restrict env, int n,
                                            const VoiceMix& v) noexcept
{
    const float inv = 1.0f / (float) n;
    for (int i = 0; i < n; ++i)
    {
        const float t = (float) (i + 1) * inv;
        const float w = env[i] * (v.l0 + (v.l1 - v.l0) * t);
        wet_l[i] += side_l[i] * w * (v.sl + (v.tl - v.sl) * t);
        wet_r[i] += side_r[i] * w * (v.sr + (v.tr - v.sr) * t);
    }
}
}

void mix_voice_plain (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                      const VoiceMix& v) noexcept
{
    mix_body (wet_l, wet_r, side_l, side_r, env, n, v);
}

[[gnu::target ("avx")]] void mix_voice_avx (float* wet_l, float* wet_r, const float* side_l, const float* side_r,
                                            const float* env, int n, const VoiceMix& v) noexcept
{
    mix_body (wet_l, wet_r, side_l, side_r, env, n, v);
}

void mix_voice (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                const VoiceMix& v) noexcept
{
    if (rsplold::kernel_path() != rsplold::KernelPath::sse2)
        mix_voice_avx (wet_l, wet_r, side_l, side_r, env, n, v);
    else
        mix_voice_plain (wet_l, wet_r, side_l, side_r, env, n, v);
}

} // namespace sorbel::ringmod
