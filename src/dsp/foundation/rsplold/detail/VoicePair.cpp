// Level choice, pitch steps and 64-sample level crossfades shared by the two table resamplers.
#include "dsp/foundation/rsplold/detail/VoicePair.h"

#include <algorithm>

namespace rsplold::detail
{

void interpolate_block (VoicePair& vp, float dst[], long nbr_spl, const InterpFlt<1>& k12, const InterpFlt<2>& k24) noexcept
{
    float* buf = vp._buf.data ();
    vp.run_chunks (
        nbr_spl,
        [&] (long d, long n) {
            const float v = float (vp._fade_pos) / 64.0f;
            std::fill_n (buf, 2 * n, 0.0f);
            BaseVoiceState& c = vp._cur;
            BaseVoiceState& p = vp._prev;
            if (c._ovrspl_flag)
            {
                float g = 0.5f * v;
                for (long k = 0; k < 2 * n; ++k, g += 1.0f / 256)
                    buf[k] += read_voice (c, k12, k24) * g;
            }
            else
            {
                float g = v;
                for (long k = 0; k < n; ++k, g += 1.0f / 64)
                    buf[2 * k] += read_voice (c, k12, k24) * g;
            }
            if (p._ovrspl_flag)
            {
                float g = 0.5f * (1 - v);
                for (long k = 0; k < 2 * n; ++k, g -= 1.0f / 256)
                    buf[k] += read_voice (p, k12, k24) * g;
            }
            else
            {
                float g = 1 - v;
                for (long k = 0; k < n; ++k, g -= 1.0f / 64)
                    buf[2 * k] += read_voice (p, k12, k24) * g;
            }
            vp._dwnspl.downsample_block (dst + d, buf, n);
            vp.advance_fade (n);
        },
        [&] (long d, long n) {
            // No fade runs here: counting these samples as fade samples would start one, with
            // whatever the previous voice holds (a fresh reader's first short block read past its
            // table that way).
            read_voice_block (vp._cur, k12, buf, 2 * n, 0.5f);
            vp._dwnspl.downsample_block (dst + d, buf, n);
        },
        [&] (long d, long n) {
            read_voice_block (vp._cur, k24, dst + d, n, 1.0f);
            vp._dwnspl.phase_block (dst + d, dst + d, n);
        });
}

} // namespace rsplold::detail
