// "FREQ SHIFT", kind 1 of the multi-effect: one frequency shifter (selector 0) or a recipe of two
// or four shifted voices with optional drive, all-pass colouring, a short delay and saturation.
// The shift and every extra vanish at "FREQ" 0.5.
#include "modules/multifx/MultiFxCommon.h"
#include "modules/multifx/SORBEL_MultiFX.h"
#include "wrappers/KQ_FrequencyShifter.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Recipe
{
    float range;                 // shifter span per unit of ratio (normalised shifter units)
    int voices;                  // 2 or 4
    std::array<float, 4> ratio;  // shift direction and multiple per voice
    std::array<float, 4> gain;
    // A zero switches the stage off. Drive works on the input before the shifters; all-pass, delay
    // and saturation follow the summed voices in that order.
    float drive, saturation, allpass, delay_ms;
};

// Rows for selectors 1..11, with VAR off and on.
constexpr std::array<Recipe, 11> RECIPE_NORMAL { {
    { 0.024f, 2, { 1, -1, 0, 0 }, { 1, 1, 0, 0 }, 0, 0, 0, 0 },
    { 0.032f, 4, { 1, -1, 2, -2 }, { 1, 1, 0.68f, 0.68f }, 0, 0, 0, 0 },
    { 0.04f, 4, { 0.5f, -0.5f, 1.5f, -1.5f }, { 1, 1, 0.82f, 0.82f }, 0, 0, 0, 0 },
    { 0.05f, 4, { 1, 2, 3, 4 }, { 1, 0.72f, 0.52f, 0.38f }, 0, 0, 0, 0 },
    { 0.06f, 4, { 1, -1, 2, -2 }, { 1, 0.78f, 0.58f, 0.42f }, 0, 0, 0, 0 },
    { 0.07f, 2, { 1, -1, 0, 0 }, { 1, 1, 0, 0 }, 0, 0, 1, 0 },
    { 0.078f, 2, { 1, -1, 0, 0 }, { 1, 1, 0, 0 }, 0, 0, 0, 2.2f },
    { 0.085f, 4, { 1, -1, 2, -2 }, { 1, 1, 0.55f, 0.55f }, 0.42f, 0, 0, 0 },
    { 0.09f, 2, { 1, -1, 0, 0 }, { 1, 1, 0, 0 }, 0, 0, 0, 0 },
    { 0.095f, 4, { 0.5f, -0.75f, 2, -3 }, { 1, 0.88f, 0.7f, 0.52f }, 0, 0, 0, 0 },
    { 0.1f, 4, { 1, -1, 2, -2 }, { 1, 1, 0.72f, 0.72f }, 0.55f, 0, 1, 3.4f },
} };

constexpr std::array<Recipe, 11> RECIPE_VARIANT { {
    { 0.026f, 2, { 0.82f, -1.35f, 0, 0 }, { 1, 0.78f, 0, 0 }, 0, 0, 0, 0 },
    { 0.034f, 4, { 1, -1, 3, -3 }, { 1, 1, 0.62f, 0.62f }, 0, 0, 0, 0 },
    { 0.042f, 4, { 0.35f, -0.55f, 1.2f, -1.7f }, { 1, 0.96f, 0.82f, 0.72f }, 0, 0, 0, 0 },
    { 0.052f, 4, { 1, -2, 3, -4 }, { 1, 0.76f, 0.56f, 0.42f }, 0, 0, 0, 0 },
    { 0.062f, 4, { 1, -1, 2, -2 }, { 0.54f, 0.58f, 1, 0.92f }, 0, 0, 0, 0 },
    { 0.072f, 2, { 1, -1, 0, 0 }, { 1, 0.86f, 0, 0 }, 0, 0, 1, 0 },
    { 0.08f, 2, { 1, -1, 0, 0 }, { 1, -0.72f, 0, 0 }, 0, 0, 0, 0.72f },
    { 0.087f, 4, { 1, -1, 2, -2 }, { 1, 1, 0.55f, 0.55f }, 0, 0.58f, 0, 0 },
    { 0.092f, 2, { 1, -1, 0, 0 }, { 1, 0.58f, 0, 0 }, 0, 0, 0, 0 },
    { 0.097f, 4, { 0.35f, -0.85f, 2.4f, -3.7f }, { 1, 0.9f, 0.7f, 0.48f }, 0, 0, 0, 0 },
    { 0.1f, 4, { 0.75f, -1.35f, 2.8f, -4.2f }, { 1, 0.94f, 0.68f, 0.48f }, 0, 0.72f, 1, 5.1f },
} };

constexpr std::array<double, 4> ALLPASS_HZ { 180, 620, 1850, 5200 };
constexpr std::array<double, 4> ALLPASS_HZ_VAR { 310, 880, 1520, 3380 };

// Distance of "FREQ" from the centre, 0..1: every extra grows with it.
float extra_amount (float x) noexcept
{
    // 0.5 gives 0, 0.25 gives 0.5, and both ends of the range give 1.
    return std::min (1.0f, 2.0f * std::fabs (x - 0.5f));
}
}

void SORBEL_MultiFX::filter_FREQ_SHIFT (float* left, float* right, const Control& x, const Setting& s, int64_t n)
{
    const float one = 1.0f;
    const bool perSample = x.per_sample();
    const auto stride = (long) (perSample ? 1 : 0);

    if (s.selector == 0)
    {
        // One stereo shifter, (FREQ - 0.5) x 2000 Hz, mirrored by INV, at half level.
        float* p = scratch (0);
        for (int64_t i = 0; i < (perSample ? n : 1); ++i)
        {
            // FREQ 0.5 lands on 0.5, the shifter's neutral point, so INV's 1 - v reverses the
            // direction and keeps the amount: 0.6 becomes 0.4.
            const float v = std::clamp (0.3f + 0.4f * x.at (i), 0.3f, 0.7f);
            p[i] = s.inv ? 1.0f - v : v;
        }
        shifters[0]->filter_FrequencyShifter (left, right, p, stride, &one, 0, true, (long) n);
        for (int64_t i = 0; i < n; ++i)
        {
            left[i] *= 0.5f;
            right[i] *= 0.5f;
        }
        return;
    }

    // Selector 0 has returned above, so the index runs from 0 to 10.
    const Recipe& R = (s.var ? RECIPE_VARIANT : RECIPE_NORMAL)[(size_t) s.selector - 1];
    const auto N = (size_t) R.voices;
    std::array<float, 4> ratio = R.ratio;
    std::array<float, 4> gain {};
    float sum = 0.0f;
    bool up = false, down = false;
    for (size_t k = 0; k < N; ++k)
    {
        // Absolute values are summed so that a voice with negative gain still counts towards the
        // level. Selector 4 without VAR sums to 2.62, which scales its first voice to 0.382. The
        // magnitudes then add up to 1 whatever the number of voices.
        sum += std::fabs (R.gain[k]);
        up = up || ratio[k] > 0.0f;
        down = down || ratio[k] < 0.0f;
    }
    if (sum < 1.0e-6f)
        sum = 1.0f;
    for (size_t k = 0; k < N; ++k)
        gain[k] = R.gain[k] / sum;

    // INV: selector 9 plays its downward voice inverted unless INV is on; elsewhere INV inverts
    // the downward voices of a two-way recipe, or turns a one-way recipe round.
    const bool bothWays = up && down;
    // Selector 4 without VAR only shifts upwards, so INV turns ratios 1, 2, 3, 4 into -1, -2, -3,
    // -4. Its VAR row goes both ways, so there INV negates the gains of the -2 and -4 voices
    // instead. Selector 7 with VAR already has a negative downward gain, which INV makes positive.
    // The direction test has to be taken before this loop, since the loop changes the ratios.
    for (size_t k = 0; k < N; ++k)
    {
        if (s.selector == 9)
        {
            if (! s.inv && ratio[k] < 0.0f)
                gain[k] = -gain[k];
        }
        else if (s.inv)
        {
            if (! bothWays)
                ratio[k] = -ratio[k];
            else if (ratio[k] < 0.0f)
                gain[k] = -gain[k];
        }
    }

    // Each scratch array holds 64 floats, so n must not exceed 64. The input is copied because
    // left and right serve as the work buffers of every voice.
    float* inL = scratch (0);
    float* inR = scratch (1);
    float* accL = scratch (2);
    float* accR = scratch (3);
    float* p = scratch (4);
    float* pLow = scratch (5);
    float* pHigh = scratch (6);
    float* zeroA = scratch (7);
    float* zeroB = scratch (8);
    std::copy_n (left, n, inL);
    std::copy_n (right, n, inR);
    std::fill_n (accL, n, 0.0f);
    std::fill_n (accR, n, 0.0f);

    if (R.drive > 0.0f)
        for (int64_t i = 0; i < n; ++i)
        {
            const float a = std::min (0.85f, R.drive * extra_amount (x.at (i)));
            // The factor is 1 / tanh(2.2), so a full-scale sample of 1.0 stays at 1.0 while
            // quieter ones are raised. The amount a blends from the untouched input to the driven
            // one; at either end of FREQ it reaches 0.55 for selector 11.
            inL[i] += (std::tanh (2.2f * inL[i]) * 1.0248599f - inL[i]) * a;
            inR[i] += (std::tanh (2.2f * inR[i]) * 1.0248599f - inR[i]) * a;
        }

    const int64_t pn = perSample ? n : 1;
    for (size_t k = 0; k < N; ++k)
    {
        // Shifter 0 belongs to selector 0. Voice 0 owns shifters 1 and 2, voice 3 owns 7 and 8, so
        // no two voices share filter state. Without STEREO the first of the pair handles both
        // channels.
        KQ_FrequencyShifter* shL = shifters[1 + 2 * k].get();
        KQ_FrequencyShifter* shR = shifters[2 + 2 * k].get();
        if (shL == nullptr || shR == nullptr)
            continue;
        // The shifter overwrites its buffers, so each voice starts again from the driven input.
        // This keeps the voices parallel rather than chained.
        std::copy_n (inL, n, left);
        std::copy_n (inR, n, right);
        for (int64_t i = 0; i < pn; ++i)
            p[i] = std::clamp (0.5f + ratio[k] * R.range * (x.at (i) - 0.5f), 0.0f, 1.0f);
        if (! s.stereo)
            shL->filter_FrequencyShifter (left, right, p, stride, &one, 0, true, (long) n);
        else
        {
            // Each channel through its own shifter, spread apart, beside a silent partner channel.
            const float delta = (std::fabs (ratio[k]) * 0.35f + 0.65f) * 0.18f * R.range;
            for (int64_t i = 0; i < pn; ++i)
            {
                pLow[i] = std::clamp (p[i] - delta, 0.0f, 1.0f);
                pHigh[i] = std::clamp (p[i] + delta, 0.0f, 1.0f);
            }
            // The silent partners are cleared again for each voice because the shifter works in
            // place on both of its channels. What it leaves in them is not used.
            std::fill_n (zeroA, n, 0.0f);
            std::fill_n (zeroB, n, 0.0f);
            shL->filter_FrequencyShifter (left, zeroA, pLow, stride, &one, 0, true, (long) n);
            shR->filter_FrequencyShifter (zeroB, right, pHigh, stride, &one, 0, true, (long) n);
        }
        const float g = 0.5f * gain[k];
        for (int64_t i = 0; i < n; ++i)
        {
            accL[i] += g * left[i];
            accR[i] += g * right[i];
        }
    }
    std::copy_n (accL, n, left);
    std::copy_n (accR, n, right);

    if (R.allpass > 0.0f)
    {
        const auto& hz = s.var ? ALLPASS_HZ_VAR : ALLPASS_HZ;
        std::array<float, 4> a {};
        for (size_t st = 0; st < 4; ++st)
        {
            // The cap at 0.44 of the rate keeps the tangent finite and positive, so the magnitude
            // of a stays below 1 and the feedback is stable. At 44100 Hz the 180 Hz stage gets a
            // of about 0.975.
            const double t = std::tan (M_PI * std::min (hz[st], 0.44 * sample_rate) / sample_rate);
            a[st] = (float) ((1.0 - t) / (1.0 + t));
        }
        float* io[2] = { left, right };
        for (int64_t i = 0; i < n; ++i)
        {
            const float h = std::clamp (extra_amount (x.at (i)) * R.allpass, 0.0f, 1.0f);
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const float in = io[ch][i];
                float v = in;
                for (size_t st = 0; st < 4; ++st)
                {
                    // Each channel has eight floats, a pair per stage: the right channel's third
                    // stage uses slots 12 and 13. They carry over between chunks, so the filter
                    // runs on without a break.
                    float& x1 = shift_allpass[ch * 8 + st * 2];
                    float& y1 = shift_allpass[ch * 8 + st * 2 + 1];
                    const float y = a[st] * v + x1 - a[st] * y1;
                    x1 = v;
                    y1 = sorbel::multifx::flush_tiny (y);
                    v = y;
                }
                // The stages change only phase, so the colour comes from mixing their output with
                // the input, where opposed phases cancel. They run even when h is 0, which keeps
                // their memory up to date.
                io[ch][i] = in + (v - in) * h;
            }
        }
    }

    if (R.delay_ms > 0.0f)
    {
        // The delay may be fractional: 3.4 ms at 44100 Hz is 149.94 samples. The limits keep the
        // read position inside the buffer with a margin.
        const double d = std::clamp ((double) R.delay_ms * sample_rate / 1000.0, 2.0,
                                     (double) (shift_delay.get_length() - 8));
        const float weight = s.inv ? 0.72f : 0.52f;
        for (int64_t i = 0; i < n; ++i)
        {
            float dl = shift_delay.read (0, d);
            float dr = shift_delay.read (1, d);
            // The line is written before the mix below, so it stores the undelayed signal and
            // produces one echo without feedback.
            shift_delay.write (left[i], right[i]);
            if (s.inv)
            {
                dl = -dl;
                dr = -dr;
            }
            // The two weights add up to 1, so the mix cannot exceed the larger of its inputs. With
            // INV at either end of FREQ, 0.72 of the inverted echo meets 0.28 of the direct
            // signal.
            const float b = extra_amount (x.at (i)) * weight;
            left[i] = left[i] * (1.0f - b) + b * dl;
            right[i] = right[i] * (1.0f - b) + b * dr;
        }
    }

    if (R.saturation > 0.0f)
        for (int64_t i = 0; i < n; ++i)
        {
            const float amount = std::clamp (R.saturation * extra_amount (x.at (i)), 0.0f, 0.9f);
            // Works like the drive stage, with 1 / tanh(3) as the factor that keeps 1.0 at 1.0. It
            // comes last, so it also shapes the echo.
            left[i] += (std::tanh (3.0f * left[i]) * 1.0049698f - left[i]) * amount;
            right[i] += (std::tanh (3.0f * right[i]) * 1.0049698f - right[i]) * amount;
        }
}
