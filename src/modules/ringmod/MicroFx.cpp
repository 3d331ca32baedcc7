// The formant micro-filter of one oscillator.
#include "modules/ringmod/MicroFx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// First and second formant (Hz) of the vowels a, e, i, o, u.
constexpr float kVowels[5][2] = { { 800, 1150 }, { 400, 1600 }, { 350, 1700 }, { 450, 800 }, { 325, 700 } };
// The two vowels each formant type moves between.
constexpr int kPairs[6][2] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 1, 3 }, { 2, 4 } };
}

void SORBEL_MicroFX_MONO::set_rate (double r) noexcept
{
    rate = (std::isfinite (r) && r >= 2000.0) ? r : 44100.0;
    length = std::max (1, (int) (rate * 0.01 + 0.5));
    step = 1.0f / (float) std::max (1, (int) (rate * 0.005 + 0.5));
    clear();
}

void SORBEL_MicroFX_MONO::clear() noexcept
{
    index[0] = index[1] = -1;
    gain[0] = gain[1] = 0.5f;
    position = 0.5f;
    std::memset (res, 0, sizeof (res));
    write = 0;
    std::memset (history, 0, sizeof (history));
}

void SORBEL_MicroFX_MONO::filter (float* buffer, int n, int type, float frequency, const float* amount,
                                  const float* positions) noexcept
{
    if (buffer == nullptr || n <= 0 || type < kFirstType || type > kLastType)
        return;
    n = std::min (n, 64);
    const int* pair = kPairs[type - kFirstType];
    index[0] = pair[0];
    index[1] = pair[1];
    const float nyquist_guard = 0.45f * (float) rate;
    const float pos_coef = 1.0f / (float) length;
    (void) frequency;
    for (int i = 0; i < n; ++i)
    {
        const float target = positions != nullptr ? std::clamp (positions[i], 0.0f, 1.0f) : position;
        position += (target - position) * pos_coef;
        const float x = buffer[i];
        history[write] = x;
        write = (write + 1) % kHistory;
        float y = 0.0f;
        for (int k = 0; k < 2; ++k)
        {
            const float f = std::min (nyquist_guard, kVowels[pair[0]][k] + (kVowels[pair[1]][k] - kVowels[pair[0]][k]) * position);
            // Two-pole resonator with a fixed 80 Hz bandwidth, unity gain at its peak.
            const float rr = std::exp (-3.14159265f * 80.0f / (float) rate);
            const float c = 2.0f * rr * std::cos (2.0f * 3.14159265f * f / (float) rate);
            const float v = (1.0f - rr) * x + c * res[k][0] - rr * rr * res[k][1] + 1e-18f - 1e-18f;
            res[k][1] = res[k][0];
            res[k][0] = v;
            gain[k] += ((k == 0 ? 0.6f : 0.4f) - gain[k]) * step;
            y += v * gain[k] * 4.0f;
        }
        const float a = amount != nullptr ? std::clamp (amount[i], 0.0f, 1.0f) : 1.0f;
        buffer[i] = x + (y - x) * a;
    }
}
