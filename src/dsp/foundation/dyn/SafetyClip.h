// The instrument's last line of defence against runaway levels and broken numbers: a memoryless
// soft clip that passes every sample up to its knee bit for bit and bends louder ones towards a
// ceiling they never pass, and the scans that find samples which are not numbers at all.
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"

namespace ziv::dsp::dyn
{

class SafetyClip
{
public:
    // Knee +3 dBFS, ceiling +5 dBFS: no normal patch comes near the knee, and whatever the
    // parameters do, the output stays under +6 dBFS.
    static constexpr float kKnee = 1.41253754f;
    static constexpr float kCeiling = 1.77827941f;

    // True when all n samples are finite and at most `limit` in magnitude.
    static bool is_within (const float* x, int n, float limit) noexcept;
    // The same for two channels of n samples: true when both are.
    static bool are_within (const float* a, const float* b, int n, float limit) noexcept;

    // The two scans' forms, each giving the same answer: with AVX2 (magnitudes compared as bits),
    // with AVX, and for every processor. The scans above pick one inline, so a guard's call goes
    // straight to its form; the tests run each.
    [[gnu::target ("avx2")]] static bool is_within_avx2 (const float* x, int n, float limit) noexcept;
    [[gnu::target ("avx2")]] static bool are_within_avx2 (const float* a, const float* b, int n, float limit) noexcept;
    static bool is_within_avx (const float* x, int n, float limit) noexcept;
    static bool are_within_avx (const float* a, const float* b, int n, float limit) noexcept;
    static bool is_within_plain (const float* x, int n, float limit) noexcept;
    static bool are_within_plain (const float* a, const float* b, int n, float limit) noexcept;

    // Sets every sample that is NaN or infinite to 0; true when there was one.
    static bool zero_non_finite (float* x, int n) noexcept;

    // Limits finite samples to -limit..+limit (hard).
    static void clamp (float* x, int n, float limit) noexcept;

    // The soft clip, in place: |x| <= kKnee unchanged; above, the sign kept and the magnitude
    // kKnee + (kCeiling - kKnee) tanh((|x| - kKnee) / (kCeiling - kKnee)), which leaves the knee
    // with slope 1. Expects finite samples. Returns how many samples lay above the knee.
    static int clip (float* x, int n) noexcept;
};

inline bool SafetyClip::is_within (const float* x, int n, float limit) noexcept
{
    if (rsplold::avx2_path_runs())
        return is_within_avx2 (x, n, limit);
    return rsplold::avx_path_runs() ? is_within_avx (x, n, limit) : is_within_plain (x, n, limit);
}

inline bool SafetyClip::are_within (const float* a, const float* b, int n, float limit) noexcept
{
    if (rsplold::avx2_path_runs())
        return are_within_avx2 (a, b, n, limit);
    return rsplold::avx_path_runs() ? are_within_avx (a, b, n, limit) : are_within_plain (a, b, n, limit);
}

} // namespace ziv::dsp::dyn
