// The instrument's last line of defence against runaway levels and broken numbers: a memoryless
// soft clip that passes every sample up to its knee bit for bit and bends louder ones towards a
// ceiling they never pass, and the scans that find samples which are not numbers at all.
#pragma once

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

    // Sets every sample that is NaN or infinite to 0; true when there was one.
    static bool zero_non_finite (float* x, int n) noexcept;

    // Limits finite samples to -limit..+limit (hard).
    static void clamp (float* x, int n, float limit) noexcept;

    // The soft clip, in place: |x| <= kKnee unchanged; above, the sign kept and the magnitude
    // kKnee + (kCeiling - kKnee) tanh((|x| - kKnee) / (kCeiling - kKnee)), which leaves the knee
    // with slope 1. Expects finite samples. Returns how many samples lay above the knee.
    static int clip (float* x, int n) noexcept;
};

} // namespace ziv::dsp::dyn
