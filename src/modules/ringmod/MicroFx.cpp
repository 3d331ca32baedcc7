// The per-oscillator micro-filter: its types, the position glide and the crossfade between types.
#include "modules/ringmod/MicroFx.h"
#include "dsp/foundation/fstb/ZeroPages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <type_traits>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// Formants F1..F3 (Hz) of the vowels a, e, i, o, u ("ou").
constexpr float kVowel[5][3] = { { 800, 1150, 2900 }, { 400, 1600, 2700 }, { 350, 2000, 2800 },
                                 { 450, 800, 2830 }, { 325, 700, 2530 } };
enum { A, E, I, O, U };
// The three vowels each vowel type (15..19) and each formant type (21..26) glides through as
// its position goes 0 -> 0.5 -> 1.
constexpr int kVowelPath[5][3] = { { O, A, I }, { U, A, E }, { U, E, I }, { O, E, A }, { U, A, I } };
constexpr int kFormantPath[6][3] = { { U, O, A }, { O, U, E }, { A, E, I }, { O, A, E }, { U, I, A }, { A, O, U } };
constexpr float kFormantGain[3] = { 1.0f, 0.5f, 0.25f };

// A topology-preserving state-variable filter section: coefficients for one chunk.
struct Svf
{
    float a1 = 0, a2 = 0, a3 = 0, k = 1;

    void set (float fc, float q, float rate) noexcept
    {
        const float g = std::tan (kPi * std::clamp (fc, 10.0f, 0.45f * rate) / rate);
        k = 1.0f / q;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    // One sample; s holds the two integrator states. Gives low-pass and band-pass outputs.
    void tick (float x, float* s, float& low, float& band) const noexcept
    {
        const float v3 = x - s[1];
        const float v1 = a1 * s[0] + a2 * v3;
        const float v2 = s[1] + a2 * s[0] + a3 * v3;
        s[0] = 2.0f * v1 - s[0] + 1e-18f - 1e-18f;
        s[1] = 2.0f * v2 - s[1] + 1e-18f - 1e-18f;
        low = v2;
        band = v1;
    }
};

// What one type needs for one chunk.
struct TypeSetup
{
    Svf svf[3];
    float drive = 1.0f;   // "Fold 2"
};

// Three formant resonators for the vowel path at position pos (0 -> 0.5 -> 1: the three vowels),
// every formant scaled by `scale`.
void set_formants (TypeSetup& t, const int* path, float pos, float scale, float rate) noexcept
{
    const float u = pos * 2.0f;
    const int seg = u < 1.0f ? 0 : 1;
    const float w = u - (float) seg;
    for (int j = 0; j < 3; ++j)
    {
        const float fj = kVowel[path[seg]][j] + (kVowel[path[seg + 1]][j] - kVowel[path[seg]][j]) * std::min (w, 1.0f);
        const float fc = fj * scale;
        t.svf[j].set (fc, std::max (1.0f, fc / 90.0f), rate);
    }
}

void setup (TypeSetup& t, int type, float pos, float f, float rate) noexcept
{
    switch (type)
    {
        case 12: t.svf[0].set (f * std::exp2 (7.0f * pos - 1.0f), 0.8f, rate); break;  // f/2 .. 64 f
        case 13: t.svf[0].set (f * std::exp2 (6.0f * pos - 2.0f), 0.8f, rate); break;  // f/4 .. 16 f
        case 14: t.svf[0].set (f * std::exp2 (6.0f * pos), 3.0f, rate); break;         // f .. 64 f
        case 15: case 16: case 17: case 18: case 19:
            // The vowel's formants, shifted a little with the pitch as a smaller tract would.
            set_formants (t, kVowelPath[type - 15], pos, std::exp2 (0.25f * std::log2 (std::max (f, 20.0f) / 220.0f)), rate);
            break;
        case 21: case 22: case 23: case 24: case 25: case 26:
            // The same around the formant base: fixed formants at the base itself.
            set_formants (t, kFormantPath[type - 21], pos,
                          std::exp2 (0.25f * std::log2 (std::max (f, 20.0f) / SORBEL_MicroFX_MONO::kFormantBase)), rate);
            break;
        case 20: t.svf[0].set (f * (1.0f + pos), 0.7f, rate); break;
        case 27:
            t.drive = 1.0f + 7.0f * pos;
            t.svf[0].set (8.0f * f, 0.6f, rate);
            break;
        default: break;
    }
}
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
    std::memset (state, 0, sizeof (state));
    if (history_dirty)
        std::memset (history, 0, sizeof (history));
    history_dirty = false;
}

SORBEL_MicroFX_MONO::Pool SORBEL_MicroFX_MONO::make_pool (int count)
{
    static_assert (std::is_trivially_destructible_v<SORBEL_MicroFX_MONO>);
    count = std::max (count, 0);
    auto* records = static_cast<SORBEL_MicroFX_MONO*> (fstb::zero_pages_allocate ((size_t) count * sizeof (SORBEL_MicroFX_MONO)));
    for (int i = 0; i < count; ++i)
        ::new (static_cast<void*> (records + i)) SORBEL_MicroFX_MONO; // history left as the zero pages gave it
    return Pool (records, PoolFree { count });
}

void SORBEL_MicroFX_MONO::PoolFree::operator() (SORBEL_MicroFX_MONO* pool) const noexcept
{
    fstb::zero_pages_free (pool, (size_t) count * sizeof (SORBEL_MicroFX_MONO));
}

void SORBEL_MicroFX_MONO::take_type (int type) noexcept
{
    // The type playing (or the dry input after a restart) fades out while the new one fades in.
    index[1] = index[0];
    std::memcpy (state[1], state[0], sizeof (state[0]));
    std::memset (state[0], 0, sizeof (state[0]));
    index[0] = type;
    gain[0] = 0.0f;
    gain[1] = 1.0f;
}

void SORBEL_MicroFX_MONO::filter (float* buffer, int n, int type, float frequency, const float* amount,
                                  const float* positions) noexcept
{
    if (buffer == nullptr || n <= 0)
        return;
    n = std::min (n, 64);
    const float r = (float) rate;
    const float f = (std::isfinite (frequency) && frequency >= 1.0f) ? std::min (frequency, 0.45f * r) : 440.0f;

    if (passes_through (type))
        return; // nothing but pass-through types: the input stays as it is
    const bool fading = gain[1] > 0.0f;

    const float first = positions != nullptr && std::isfinite (positions[0]) ? std::clamp (positions[0], 0.0f, 1.0f) : position;
    TypeSetup setups[2];
    const float pos_now = position + (first - position) * step;
    setup (setups[0], index[0], pos_now, f, r);
    if (fading)
        setup (setups[1], index[1], pos_now, f, r);
    const float dc_pole = std::exp (-2.0f * kPi * 10.0f / r);
    const float fade_step = 1.0f / (float) length;

    auto run = [dc_pole] (int kind, const TypeSetup& t, float* s, float x) noexcept {
        float low = 0.0f, band = 0.0f;
        auto dc_block = [s, dc_pole] (float v) noexcept {
            const float y = v - s[6] + dc_pole * s[7];
            s[6] = v;
            s[7] = y + 1e-18f - 1e-18f;
            return y;
        };
        auto formants = [&t, s] (float v) noexcept {
            float y = 0.0f, lo = 0.0f, bp = 0.0f;
            for (int j = 0; j < 3; ++j)
            {
                t.svf[j].tick (v, s + 2 * j, lo, bp);
                y += bp * t.svf[j].k * kFormantGain[j];
            }
            return y;
        };
        switch (kind)
        {
            case 12: t.svf[0].tick (x, s, low, band); return low;
            case 13: t.svf[0].tick (x, s, low, band); return x - t.svf[0].k * band - low;
            case 14: t.svf[0].tick (x, s, low, band); return band * t.svf[0].k;
            case 15: case 16: case 17: case 18: case 19: case 21: case 22: return formants (x);
            case 20: t.svf[0].tick (x, s, low, band); return x - low;
            case 23: return formants (dc_block (x >= 0.0f ? 2.0f * x : 0.0f));             // half-wave
            case 24: return formants (dc_block (1.5f * std::abs (x)));                      // full-wave
            case 25: return formants (dc_block (x >= 0.0f ? 1.5f * x : -0.75f * x));       // uneven halves
            case 26: return formants (std::sin (kPi * x));                                  // folded
            case 27:
                t.svf[0].tick (std::sin (0.5f * kPi * x * t.drive), s, low, band);
                return low;
            default: return x;
        }
    };

    for (int i = 0; i < n; ++i)
    {
        const float target = positions != nullptr && std::isfinite (positions[i]) ? std::clamp (positions[i], 0.0f, 1.0f) : position;
        position += (target - position) * step;
        const float x = buffer[i];

        float y = run (index[0], setups[0], state[0], x);
        if (gain[1] > 0.0f)
        {
            const float old = run (index[1], setups[1], state[1], x);
            y = old + (y - old) * gain[0];
            gain[0] = std::min (1.0f, gain[0] + fade_step);
            gain[1] = 1.0f - gain[0];
            if (gain[1] <= 0.0f)
            {
                gain[1] = 0.0f;
                index[1] = -1;
            }
        }
        if (! std::isfinite (y))
        {
            std::memset (state, 0, sizeof (state));
            continue;
        }
        const float a = amount != nullptr ? (std::isfinite (amount[i]) ? std::clamp (amount[i], 0.0f, 1.0f) : 0.0f) : 1.0f;
        if (a > 0.0f)
            buffer[i] = x + (y - x) * a;
    }
}
