// "DECIMATE": jittered sample-and-hold, peak-relative quantiser, step smoother, loudness match.
#include "modules/multifx/SORBEL_ZIV_DECIMATE.h"

#include "modules/multifx/MultiFxCommon.h"

#include <algorithm>
#include <cmath>

using sorbel::multifx::soft_limit;

namespace
{
// Lowers the hold rate and resolution of a stereo block in place, one sample at a time. The input
// first updates the peak and power trackers, then the hold clocks decide whether it is captured.
// The held value is quantised against the peak, smoothed, limited and blended with the input, and
// a slow gain pulls the blend's power towards the input's. FREQ scales the recipe settings as well
// as the blend, so both deepen together.
struct Recipe
{
    float rate, bits, smooth, jitter;
};
constexpr std::array<Recipe, 12> RECIPE { {
    { 0.28f, 0.85f, 0.8f, 0.02f }, { 0.55f, 0.3f, 0.9f, 0.0f },   { 0.1f, 1.0f, 0.02f, 0.0f },
    { 1.0f, 0.08f, 0.05f, 0.0f },  { 0.7f, 0.7f, 0.08f, 0.0f },   { 0.78f, 0.62f, 0.0f, 0.05f },
    { 1.0f, 0.35f, 0.15f, 0.05f }, { 0.3f, 1.0f, 0.1f, 0.03f },   { 0.72f, 0.8f, 0.03f, 0.1f },
    { 0.86f, 0.76f, 0.2f, 0.38f }, { 0.95f, 0.55f, 0.12f, 0.72f }, { 1.0f, 1.0f, 0.25f, 1.0f },
} };
}

SORBEL_ZIV_DECIMATE::SORBEL_ZIV_DECIMATE (double rate)
{
    set_Samplerate (rate);
}

void SORBEL_ZIV_DECIMATE::set_Samplerate (double rate) noexcept
{
    sample_rate = rate;
    peak_decay = (float) std::exp (-1.0 / (rate * 0.2));
    power_coef = 1.0f - peak_decay; // 200 ms
    reset();
}

void SORBEL_ZIV_DECIMATE::reset() noexcept
{
    // A full phase makes the first active sample trip the clock, so the zeroed hold is replaced
    // before it is used.
    phase = { 1.0f, 1.0f };
    held = {};
    smoothed = {};
    jitter = { 1.0f, 1.0f };
    peak = 0.0f;
    input_power = 0.0f;
    output_power = 0.0f;
    loudness_gain = 1.0f;
    previous = {};
    random_state = kSeed;
}

float SORBEL_ZIV_DECIMATE::draw_jitter (float amount) noexcept
{
    if (amount <= 0.0f)
        return 1.0f;
    // A xorshift step. The state must never be 0, because 0 maps to itself; a nonzero seed stays
    // nonzero.
    uint32_t x = random_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random_state = x;
    const float u = (float) (x & 0xFFFFFFu) * 1.192093e-7f - 1.0f; // -1 .. 1
    return std::clamp (1.0f + 0.75f * amount * u, 0.25f, 1.75f);
}

void SORBEL_ZIV_DECIMATE::filter_DECIMATE (float* left, float* right, const float* freq, int64_t freqStride,
                                           int selector, bool var, bool stereo, bool inv, int64_t n) noexcept
{
    const double rate = sample_rate;
    const double beta = std::min (0.25 * rate, 120.0) / rate; // lowest hold rate / rate
    const float lowpass = (float) (1.0 - std::exp (-2.0 * M_PI * std::min (0.45 * rate, 6500.0) / rate));
    const Recipe& R = RECIPE[(size_t) std::clamp (selector, 0, 11)];

    for (int64_t i = 0; i < n; ++i)
    {
        const float in[2] = { left[i], right[i] };
        peak = std::max ({ peak * peak_decay, std::fabs (in[0]), std::fabs (in[1]) });
        input_power += (0.5f * (in[0] * in[0] + in[1] * in[1]) - input_power) * power_coef;

        const float x = sorbel::multifx::control_at (freq, freqStride, i);
        if (x <= 1.0e-6f)
        {
            // At rest: the clocks are due, the holds follow the input, the gain returns to 1.
            phase = { 1.0f, 1.0f };
            jitter = { 1.0f, 1.0f };
            for (size_t c = 0; c < 2; ++c)
                held[c] = smoothed[c] = previous[c] = in[c];
            output_power += (0.5f * (in[0] * in[0] + in[1] * in[1]) - output_power) * power_coef;
            loudness_gain += (1.0f - loudness_gain) * power_coef;
            continue;
        }

        float r, b, sigma, j;
        if (! var)
        {
            r = R.rate * x;
            b = R.bits * x;
            sigma = R.smooth * x;
            j = R.jitter * x;
        }
        else
        {
            // Recipe 0 at x = 1 gives r = 0.44, b = 1.13, sigma = 0.12 and j = 0.26 here; the
            // clamps below then cut b to 1.
            r = (0.14f * R.rate + 0.12f) * x + R.rate * x;
            b = (0.14f * R.bits + 0.16f) * x + R.bits * x;
            sigma = 0.15f * R.smooth * x;
            j = R.jitter * x + 0.24f * x;
        }
        r = std::clamp (r, 0.0f, 1.0f);
        b = std::clamp (b, 0.0f, 1.0f);
        sigma = std::clamp (sigma, 0.0f, 1.0f);
        j = std::clamp (j, 0.0f, 1.0f);

        // The rate falls geometrically with r: at 48 kHz, r = 0 holds at 48000 Hz, r = 0.5 at 2400
        // Hz and r = 1 at 120 Hz.
        const double h = std::pow (beta, (double) r) * rate; // hold rate, Hz
        const float levels = (float) std::exp2 (23.0 - 21.0 * (double) b);
        // The time constant is a quarter of the hold length times sigma, so longer holds get
        // slower edges. With sigma = 0.8 and a 16-sample hold it is 3.2 samples and k is about
        // 0.27.
        const float k = sigma > 0.0f
                            ? (float) (1.0 - std::exp (-1.0 / std::max (0.001, (double) sigma * std::max (1.0, rate / std::max (1.0, h)) * 0.25)))
                            : 1.0f;

        // Hold clocks.
        phase[0] += (float) (jitter[0] * h / rate);
        if (phase[0] >= 1.0f)
        {
            // Keeping the fraction preserves the average rate: 0.9 + 0.3 captures and leaves 0.2.
            // Jitter can push the increment above 1, so the whole part is removed rather than a
            // fixed 1.
            phase[0] -= std::floor (phase[0]);
            held[0] = in[0];
            jitter[0] = draw_jitter (j);
            if (! stereo)
            {
                held[1] = in[1];
                phase[1] = phase[0];
                jitter[1] = jitter[0];
            }
        }
        if (stereo)
        {
            phase[1] += (float) (1.13 * jitter[1] * h / rate);
            if (phase[1] >= 1.0f)
            {
                phase[1] -= std::floor (phase[1]);
                held[1] = in[1];
                jitter[1] = draw_jitter (j);
            }
        }

        const float P = std::max (1.0e-4f, peak);
        float w[2];
        for (size_t c = 0; c < 2; ++c)
        {
            float q = held[c];
            if (b > 1.0e-6f)
            {
                // Quantised relative to the peak; INV keeps 70 % of what the rounding removed.
                const float v = held[c] / P;
                // Rounding the magnitude treats both signs alike. With 4 levels, v = 0.3 becomes
                // floor (1.7) / 4 = 0.25, which INV moves back to 0.285.
                float qv = std::copysign (std::floor (std::fabs (v) * levels + 0.5f) / levels, v);
                if (inv)
                    qv += (v - qv) * 0.7f;
                q = P * qv;
            }
            smoothed[c] += (q - smoothed[c]) * k;
            float d = soft_limit (smoothed[c]);
            if (inv)
                d = previous[c] + (d - previous[c]) * lowpass;
            // Stored with INV off as well, so switching it on continues from the latest output
            // instead of an old one.
            previous[c] = d;
            w[c] = in[c] + (d - in[c]) * x;
        }

        // Measured before the gain is applied, so the correction does not feed into its own
        // measurement.
        output_power += (0.5f * (w[0] * w[0] + w[1] * w[1]) - output_power) * power_coef;
        // The root turns a power ratio into an amplitude gain: 0.04 against 0.01 gives 2. Near
        // silence the target is 1, which avoids dividing by almost nothing.
        const float target = input_power > 1.0e-10f && output_power > 1.0e-10f
                                 ? std::clamp (std::sqrt (input_power / output_power), 0.35f, 2.5f)
                                 : 1.0f;
        loudness_gain += (target - loudness_gain) * power_coef;
        const float applied = 1.0f + (loudness_gain - 1.0f) * x;
        left[i] = soft_limit (w[0] * applied);
        right[i] = soft_limit (w[1] * applied);
    }
}
