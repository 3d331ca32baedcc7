// "BELL", kind 0 of the multi-effect: four peaking bands around the "FREQ" frequency, 3.7 Hz
// apart (a single bell), or with VAR a comb of alternating boosts and cuts at spread ratios.
#include "modules/multifx/MultiFxCommon.h"
#include "modules/multifx/SORBEL_MultiFX.h"
#include "modules/multifx/SORBEL_ZIV_ParametricEQ.h"

#include <algorithm>

namespace
{
constexpr std::array<float, 12> GAIN_DB { -12, -9, -7, -5, -3, -1, 1, 3, 5, 7, 9, 12 };
constexpr std::array<float, 4> ALT_RATIO { 0.56f, 0.82f, 1.22f, 1.78f };
constexpr std::array<float, 4> ALT_GAIN { 1.0f, -0.82f, 0.68f, -0.52f };
}

void SORBEL_MultiFX::bell_design (float baseFreq, const Setting& s) noexcept
{
    // The selector sets the total gain in dB: state 0 gives -12 x 1.18 = -14.16 and state 11 gives
    // +14.16. INV swaps boost and cut.
    float g = GAIN_DB[(size_t) s.selector] * 1.18f;
    if (s.inv)
        g = -g;
    const float q = s.var ? 3.0f : 1.0f;
    const float ml = s.stereo ? 0.91f : 1.0f;
    const float mr = s.stereo ? 1.09f : 1.0f;
    for (size_t k = 0; k < (size_t) kBellBands; ++k)
    {
        SORBEL_ZIV_ParametricEQ& eq = *bell[k];
        const float centre = s.var ? ALT_RATIO[k] * baseFreq : baseFreq + 3.7f * (float) k;
        // The plain bell splits g evenly because the four bands run in series and nearly coincide,
        // so their dB gains add up: 14.16 becomes four times 3.54.
        const float gain = s.var ? ALT_GAIN[k] * 0.62f * g : 0.25f * g;
        const auto top = (float) (0.45 * eq.get_sample_rate());
        // Left sits 9 % below and right 9 % above the centre with STEREO on. The upper limit keeps
        // each band below half the sample rate.
        eq.set_frequencies (std::clamp (centre * ml, 10.0f, top), std::clamp (centre * mr, 10.0f, top));
        eq.set_gain (std::clamp (gain, -24.0f, 24.0f));
        eq.set_quality (q);
        eq.updateCoefficients();
    }
}

void SORBEL_MultiFX::filter_BELL (float* left, float* right, const Control& x, const Setting& s, int64_t n)
{
    if (x.per_sample())
    {
        // Redesigned for every sample whose frequency differs from the one before.
        float designed = -1.0f;
        for (int64_t i = 0; i < n; ++i)
        {
            const auto f = (float) sorbel::multifx::base_frequency (sample_rate, x.at (i));
            if (i == 0 || f != designed)
            {
                bell_design (f, s);
                designed = f;
            }
            float l = left[i], r = right[i];
            for (auto& eq : bell)
            {
                l = eq->process_left (l);
                r = eq->process_right (r);
            }
            left[i] = l;
            right[i] = r;
        }
        // The bands now hold the last sample's design, which the cache knows nothing of. Without
        // this reset, a later constant chunk matching the old cache entry would skip its design
        // and play the wrong filters.
        bell_cache_freq = -100000.0f;
        return;
    }

    const auto f = (float) sorbel::multifx::base_frequency (sample_rate, x.at (0));
    // Packs the setting into a unique number from 0 to 95: selector 5 with VAR and INV gives 5 +
    // 12 + 48 = 65.
    const int key = s.selector + 12 * (s.var ? 1 : 0) + 24 * (s.stereo ? 1 : 0) + 48 * (s.inv ? 1 : 0);
    if (f != bell_cache_freq || key != bell_cache_key)
    {
        bell_cache_freq = f;
        bell_cache_key = key;
        bell_design (f, s);
    }
    for (auto& eq : bell)
        for (int64_t i = 0; i < n; ++i)
        {
            left[i] = eq->process_left (left[i]);
            right[i] = eq->process_right (right[i]);
        }
}
