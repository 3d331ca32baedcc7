// One unison voice's two sides added into the engine's wet sums, with the ramps of its lane's
// fade, its note's envelope and its pan gains across the block; and the wet sums into the output.
#pragma once

namespace sorbel::ringmod
{

// The ramps of one voice over a block: the lane's fade from l0 to l1, and the pan gains from
// their last values (sl, sr) to this block's (tl, tr).
struct VoiceMix
{
    float l0, l1, sl, tl, sr, tr;
};

// One voice's part in a mix of several: its two sides (one buffer where they sound alike), its
// ramps, and its note's envelope over the block where a batch mixes voices of several notes
// (null, as an initialiser that leaves it out makes it: the envelope the mix is given). No member
// initialisers: a batch's array of them is made on every block and filled as voices come.
struct VoiceSource
{
    const float* left;
    const float* right;
    VoiceMix mix;
    const float* env;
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

// mix_voice of voices[0], voices[1], ... voices[count - 1] in that order, in one pass over the wet
// sums: the same sums to the bit. The voices' sides must not overlap the wet buffers.
void mix_voices (float* wet_l, float* wet_r, const VoiceSource* voices, int count, const float* env, int n) noexcept;
void mix_voices_plain (float* wet_l, float* wet_r, const VoiceSource* voices, int count, const float* env, int n) noexcept;
void mix_voices_avx (float* wet_l, float* wet_r, const VoiceSource* voices, int count, const float* env, int n) noexcept;

// A note's envelope over the block from es towards ee: env[i] = es + (ee - es) (i + 1) / n, in
// that order of operations (the product, then the quotient), for i in 0..n - 1 (n >= 1). The
// processor's path, as mix_voice; both give the same values to the bit. env needs no alignment.
void envelope_ramp (float* env, float es, float ee, int n) noexcept;
void envelope_ramp_plain (float* env, float es, float ee, int n) noexcept;
void envelope_ramp_avx (float* env, float es, float ee, int n) noexcept;

// The wet sums into the output through the enable level e[i]: for each of the n samples,
// wl = wet_l[i] k[i], ml = L[i] dry[i] + wl wet[i], L[i] += (ml - L[i]) e[i] (R alike), in that
// order of operations. Returns the largest of peak and every |wl wet[i] e[i]|, |wr wet[i] e[i]|
// (NaNs skipped, as a running std::max keeps its value for them). The buffers need no alignment;
// L and R must not overlap each other or the rest. The processor's path, as mix_voice.
float mix_output (float* L, float* R, const float* wet_l, const float* wet_r, const float* k, const float* wet,
                  const float* dry, const float* e, float peak, int n) noexcept;
float mix_output_plain (float* L, float* R, const float* wet_l, const float* wet_r, const float* k, const float* wet,
                        const float* dry, const float* e, float peak, int n) noexcept;
float mix_output_avx (float* L, float* R, const float* wet_l, const float* wet_r, const float* k, const float* wet,
                      const float* dry, const float* e, float peak, int n) noexcept;
// mix_output with gains that hold for the block (every k[i] = k, wet[i] = wet, dry[i] = dry,
// e[i] = e): the same samples and peak to the bit, without the four gain buffers.
float mix_output_held (float* L, float* R, const float* wet_l, const float* wet_r, float k, float wet, float dry, float e,
                       float peak, int n) noexcept;
float mix_output_held_plain (float* L, float* R, const float* wet_l, const float* wet_r, float k, float wet, float dry, float e,
                             float peak, int n) noexcept;
float mix_output_held_avx (float* L, float* R, const float* wet_l, const float* wet_r, float k, float wet, float dry, float e,
                           float peak, int n) noexcept;

// mix_voices of the voices into the wet sums followed by mix_output_held of those sums, in one
// pass: the same output samples and peak to the bit. The wet sums are scratch afterwards (the
// last voices' sums are not stored back where the pass takes them straight to the output).
float mix_voices_output_held (float* L, float* R, float* wet_l, float* wet_r, const VoiceSource* voices, int count, const float* env,
                              int n, float k, float wet, float dry, float e, float peak) noexcept;
float mix_voices_output_held_plain (float* L, float* R, float* wet_l, float* wet_r, const VoiceSource* voices, int count,
                                    const float* env, int n, float k, float wet, float dry, float e, float peak) noexcept;
float mix_voices_output_held_avx (float* L, float* R, float* wet_l, float* wet_r, const VoiceSource* voices, int count,
                                  const float* env, int n, float k, float wet, float dry, float e, float peak) noexcept;

} // namespace sorbel::ringmod
