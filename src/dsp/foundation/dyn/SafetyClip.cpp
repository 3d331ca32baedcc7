// Soft clip and sample scans of the output safety.
#include "dsp/foundation/dyn/SafetyClip.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <cmath>

namespace ziv::dsp::dyn
{

namespace
{
// One comparison per sample that NaN fails too; no early exit, so it vectorises.
[[gnu::always_inline]] inline bool scan_within (const float* x, int n, float limit) noexcept
{
    int outside = 0;
    for (int i = 0; i < n; ++i)
        outside |= ! (std::fabs (x[i]) <= limit);
    return outside == 0;
}

// The same scan eight samples a step.
[[gnu::target ("avx")]] bool scan_within_avx (const float* x, int n, float limit) noexcept
{
    return scan_within (x, n, limit);
}
}

bool SafetyClip::is_within (const float* x, int n, float limit) noexcept
{
    static const bool avx = rsplold::kernel_path() != rsplold::KernelPath::sse2;
    return avx ? scan_within_avx (x, n, limit) : scan_within (x, n, limit);
}

bool SafetyClip::zero_non_finite (float* x, int n) noexcept
{
    bool found = false;
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
        {
            x[i] = 0.0f;
            found = true;
        }
    return found;
}

void SafetyClip::clamp (float* x, int n, float limit) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = x[i] > limit ? limit : (x[i] < -limit ? -limit : x[i]);
}

int SafetyClip::clip (float* x, int n) noexcept
{
    constexpr float span = kCeiling - kKnee;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs (x[i]);
        if (a <= kKnee)
            continue;
        const float m = kKnee + span * std::tanh ((a - kKnee) * (1.0f / span));
        x[i] = std::copysign (std::fmin (m, kCeiling), x[i]);
        ++count;
    }
    return count;
}

} // namespace ziv::dsp::dyn
