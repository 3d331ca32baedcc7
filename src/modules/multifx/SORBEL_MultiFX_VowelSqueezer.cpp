// "SYLAB" (kind 3: a vowel filter whose morph rises and falls three times across "FREQ") and
// "SQUEEZER" (kind 11: a resonant saturating low-pass whose cutoff is "FREQ").
#include "modules/multifx/MultiFxCommon.h"
#include "modules/multifx/SORBEL_MultiFX.h"
#include "wrappers/KQ_ColorMe.h"
#include "wrappers/KQ_Squeezer.h"

#include <algorithm>

namespace
{
constexpr std::array<float, 12> TRANSPOSE { 0, 0.07f, 0.14f, 0.22f, 0.31f, 0.4f, 0.5f, 0.6f, 0.69f, 0.78f, 0.89f, 1.0f };
// Differs from the table above only in states 1 to 4; the main effect of INV comes from the two
// tables below.
constexpr std::array<float, 12> INVERT_TRANSPOSE { 0, 0.08f, 0.16f, 0.24f, 0.32f, 0.4f, 0.5f, 0.6f, 0.69f, 0.78f, 0.89f, 1.0f };
constexpr std::array<float, 12> INVERT_N_FORM { 0.1f, 0.18f, 0.28f, 0.15f, 0.38f, 0.25f, 0.48f, 0.35f, 0.58f, 0.45f, 0.65f, 0.72f };
constexpr std::array<float, 12> INVERT_N_VOW { 0.15f, 0.25f, 0.18f, 0.4f, 0.22f, 0.5f, 0.3f, 0.58f, 0.38f, 0.68f, 0.52f, 0.72f };

// The vowel morph for a "FREQ" value: a triangle that tops out at 1/6, 1/2 and 5/6.
float sylab_morph (float x) noexcept
{
    const float u = x * 6.0f;
    // Six straight segments, rising and falling in turn, with zeros at 0, 1/3, 2/3 and 1. FREQ
    // 0.25 gives u = 1.5 and a morph of 0.5; FREQ 0.9 gives u = 5.4 and 0.6.
    const float t = u < 1.0f ? u : u < 2.0f ? 2.0f - u : u < 3.0f ? u - 2.0f : u < 4.0f ? 4.0f - u : u < 5.0f ? u - 4.0f : 6.0f - u;
    return std::clamp (t, 0.0f, 1.0f);
}
}

void SORBEL_MultiFX::filter_SYLAB (float* left, float* right, const Control& x, const Setting& s, int64_t n)
{
    const bool perSample = x.per_sample();
    const int64_t pn = perSample ? n : 1;
    const long stride = perSample ? 1 : 0;
    float* m = scratch (0);
    float* mLow = scratch (1);
    float* mHigh = scratch (2);
    for (int64_t i = 0; i < pn; ++i)
    {
        const float v = sylab_morph (x.at (i));
        // VAR turns the triangle upside down, so the morph starts at 1 and reaches 0 at the former
        // peaks. The stereo pair below is clamped, so its spread narrows at the ends: a morph of 0
        // gives 0 and 0.07.
        m[i] = s.var ? 1.0f - v : v;
        mLow[i] = std::clamp (m[i] - 0.07f, 0.0f, 1.0f);
        mHigh[i] = std::clamp (m[i] + 0.07f, 0.0f, 1.0f);
    }

    const auto sel = (size_t) s.selector;
    const float reso = 0.64f, selectivity = 0.64f;
    const float transpose = std::clamp ((s.inv ? INVERT_TRANSPOSE : TRANSPOSE)[sel], 0.0f, 1.0f);
    // Without INV both of these stay at 0 and the selector moves only the transposition.
    const float formants = s.inv ? INVERT_N_FORM[sel] : 0.0f;
    const float vowelCount = s.inv ? INVERT_N_VOW[sel] : 0.0f;
    const float type1 = 0.2928f, none = 0.0f, one = 1.0f;
    // The streams point at local variables and scratch arrays, so they are valid only during this
    // call. Stride 0 holds a single value for the whole chunk.
    std::array<KQ_Stream, KQ_ColorMe::kParamCount> params {};
    params[1] = { &reso, 0 };
    params[2] = { &selectivity, 0 };
    params[3] = { &transpose, 0 };
    params[4] = { &formants, 0 };
    params[5] = { &vowelCount, 0 };
    params[6] = { &type1, 0 };
    // Every remaining slot gets a real zero value, so no stream is left with a null pointer.
    for (size_t k = 7; k < params.size(); ++k)
        params[k] = { &none, 0 };
    const KQ_Stream mix { &one, 0 };

    if (! s.stereo)
    {
        params[0] = { m, stride };
        vowels[0]->filter_ColorMe (left, right, params.data(), mix, true, (long) n);
    }
    else
    {
        // Scratch 0 to 2 still hold the morph curves, so the silent partners start at 3. Each
        // channel has its own filter here because the two follow different morphs and need
        // separate state.
        float* zeroA = scratch (3);
        float* zeroB = scratch (4);
        std::fill_n (zeroA, n, 0.0f);
        std::fill_n (zeroB, n, 0.0f);
        params[0] = { mLow, stride };
        vowels[0]->filter_ColorMe (left, zeroA, params.data(), mix, true, (long) n);
        params[0] = { mHigh, stride };
        vowels[1]->filter_ColorMe (zeroB, right, params.data(), mix, true, (long) n);
    }
    for (int64_t i = 0; i < n; ++i)
    {
        left[i] *= 1.7f;
        right[i] *= 1.7f;
    }
}

void SORBEL_MultiFX::filter_SQUEEZER (float* left, float* right, const Control& x, const Setting& s, int64_t n)
{
    const bool perSample = x.per_sample();
    const int64_t pn = perSample ? n : 1;
    const long stride = perSample ? 1 : 0;
    const float reso = 0.3f, drive = 1.0f, one = 1.0f;
    // Spreads the 12 states evenly from 0 to 0.72; state 5 gives about 0.327.
    const float color = (float) s.selector / 11.0f * 0.72f;
    // Foldback, normalised over its three kinds (hard at 0, soft at 0.5, none at 1).
    const float foldback = s.var ? (s.inv ? 0.75f : 0.5f) : (s.inv ? 1.0f : 0.0f);
    const float absent = 0.0f;

    KQ_Stream params[KQ_Squeezer::kParamCount] = {
        { x.present() ? x.data : &absent, stride }, { &reso, 0 }, { &color, 0 }, { &drive, 0 }, { &foldback, 0 }
    };
    const KQ_Stream mix { &one, 0 };
    if (! s.stereo)
        squeezers[0]->filter_Squeezer (left, right, params, mix, true, (long) n);
    else
    {
        float* fLow = scratch (0);
        float* fHigh = scratch (1);
        float* zeroA = scratch (2);
        float* zeroB = scratch (3);
        for (int64_t i = 0; i < pn; ++i)
        {
            // The channels sit 0.018 apart: FREQ 0.5 gives 0.491 on the left and 0.509 on the
            // right. At 0 the left is clamped, which leaves half that distance.
            fLow[i] = std::clamp (x.at (i) - 0.009f, 0.0f, 1.0f);
            fHigh[i] = std::clamp (x.at (i) + 0.009f, 0.0f, 1.0f);
        }
        std::fill_n (zeroA, n, 0.0f);
        std::fill_n (zeroB, n, 0.0f);
        // The first entry is replaced before each call, so the two squeezers share every parameter
        // except the cutoff.
        params[0] = { fLow, stride };
        squeezers[0]->filter_Squeezer (left, zeroA, params, mix, true, (long) n);
        params[0] = { fHigh, stride };
        squeezers[1]->filter_Squeezer (zeroB, right, params, mix, true, (long) n);
    }
    for (int64_t i = 0; i < n; ++i)
    {
        left[i] *= 0.5f;
        right[i] *= 0.5f;
    }
}
