// One unison voice's two sides added into the engine's wet sums, with the ramps of its lane's
// fade, its note's envelope and its pan gains across the block.
#pragma once

namespace sorbel::ringmod
{

// The ramps of one voice over a block: the lane's fade from l0 to l1, and the pan gains from
// their last values (sl, sr) to this block's (tl, tr).
struct VoiceMix
{
    float l0, l1, sl, tl, sr, tr;
};

// For each of the n samples (t = (i + 1) / n): w = env[i] (l0 + (l1 - l0) t),
// wet_l[i] += side_l[i] w (sl + (tl - sl) t), wet_r[i] likewise with sr, tr. The wet buffers must
// not overlap each other or the sides (side_l and side_r may be one buffer) and need no alignment. The processor's path (rsplold::kernel_path): eight lanes where
// AVX runs, else four; both give the same sums to the bit.
void mix_voice (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                const VoiceMix& v) noexcept;
// The two builds, for comparisons (the AVX one only where the processor has AVX).
void mix_voice_plain (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                      const VoiceMix& v) noexcept;
void mix_voice_avx (float* wet_l, float* wet_r, const float* side_l, const float* side_r, const float* env, int n,
                    const VoiceMix& v) noexcept;

} // namespace sorbel::ringmod
