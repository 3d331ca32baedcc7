// The per-oscillator micro-filter: its types, the position glide and the crossfade between types.
#include "modules/ringmod/MicroFx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// Formants F1..F3 (Hz) of the vowels a, e, i, o, u ("ou").
constexpr float kVowel[5][3] = { { 800, 1150, 2900 }, { 400, 1600, 2700 }, { 350, 2000, 2800 },
                                 { 450, 800, 2830 }, { 325, 700, 2530 } };
enum { A, E, I, O, U };
// The three vowels each vowel type glides through as its position goes 0 -> 0.5 -> 1.
constexpr int kVowelPath[5][3] = { { O, A, I }, { U, A, E }, { U, E, I }, { O, E, A }, { U, A, I } };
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
    float delay = 1.0f;   // combs: samples
    float drive = 1.0f;   // folders
    float shape = 0.0f;   // rectifiers: the position
};

bool designed (int type) noexcept
{
    return type >= SORBEL_MicroFX_MONO::kFirstDesigned && type <= SORBEL_MicroFX_MONO::kLastDesigned;
}

void setup (TypeSetup& t, int type, float pos, float f, float rate) noexcept
{
    switch (type)
    {
        case 12: t.svf[0].set (f * std::exp2 (7.0f * pos - 1.0f), 0.8f, rate); break;  // f/2 .. 64 f
        case 13: t.svf[0].set (f * std::exp2 (6.0f * pos - 2.0f), 0.8f, rate); break;  // f/4 .. 16 f
        case 14: t.svf[0].set (f * std::exp2 (6.0f * pos), 3.0f, rate); break;         // f .. 64 f
        case 15: case 16: case 17: case 18: case 19:
        {
            // The vowel's formants, shifted a little with the pitch as a smaller tract would.
            const int* path = kVowelPath[type - 15];
            const float u = pos * 2.0f;
            const int seg = u < 1.0f ? 0 : 1;
            const float w = u - (float) seg;
            const float scale = std::exp2 (0.25f * std::log2 (std::max (f, 20.0f) / 220.0f));
            for (int j = 0; j < 3; ++j)
            {
                const float fj = kVowel[path[seg]][j] + (kVowel[path[seg + 1]][j] - kVowel[path[seg]][j]) * std::min (w, 1.0f);
                const float fc = fj * scale;
                t.svf[j].set (fc, std::max (1.0f, fc / 90.0f), rate);
            }
            break;
        }
        case 20: t.svf[0].set (f * (1.0f + pos), 0.7f, rate); break;
        case 21: case 22:
            // A quarter to three quarters of the period; at one half the even (Hollow) or the odd
            // (Hollow 2) harmonics cancel.
            t.delay = std::clamp ((0.25f + 0.5f * pos) * rate / f, 1.0f, (float) (SORBEL_MicroFX_MONO::kHistory - 2));
            break;
        case 23: case 24: case 25: t.shape = pos; break;
        case 26: t.drive = 1.0f + 7.0f * pos; break;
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
    write = 0;
    std::memset (history, 0, sizeof (history));
}

void SORBEL_MicroFX_MONO::filter (float* buffer, int n, int type, float frequency, const float* amount,
                                  const float* positions) noexcept
{
    if (buffer == nullptr || n <= 0)
        return;
    n = std::min (n, 64);
    const float r = (float) rate;
    const float f = (std::isfinite (frequency) && frequency >= 1.0f) ? std::min (frequency, 0.45f * r) : 440.0f;

    if (index[0] != type)
    {
        // The type playing (or the dry input after a restart) fades out while the new one fades in.
        index[1] = index[0];
        std::memcpy (state[1], state[0], sizeof (state[0]));
        std::memset (state[0], 0, sizeof (state[0]));
        index[0] = type;
        gain[0] = 0.0f;
        gain[1] = 1.0f;
    }
    const bool fading = gain[1] > 0.0f;
    if (! designed (index[0]) && ! (fading && designed (index[1])))
        return; // nothing but pass-through types: the input stays as it is

    const float first = positions != nullptr && std::isfinite (positions[0]) ? std::clamp (positions[0], 0.0f, 1.0f) : position;
    TypeSetup setups[2];
    const float pos_now = position + (first - position) * step;
    setup (setups[0], index[0], pos_now, f, r);
    if (fading)
        setup (setups[1], index[1], pos_now, f, r);
    const float dc_pole = std::exp (-2.0f * kPi * 10.0f / r);
    const float fade_step = 1.0f / (float) length;

    auto run = [this, dc_pole] (int kind, const TypeSetup& t, float* s, float x) noexcept {
        float low = 0.0f, band = 0.0f;
        auto dc_block = [s, dc_pole] (float v) noexcept {
            const float y = v - s[6] + dc_pole * s[7];
            s[6] = v;
            s[7] = y + 1e-18f - 1e-18f;
            return y;
        };
        auto delayed = [this] (float d) noexcept {
            float p = (float) write - 1.0f - d;
            if (p < 0.0f)
                p += (float) kHistory;
            const int i0 = std::min ((int) p, kHistory - 1);
            const float fr = p - (float) i0;
            const int i1 = i0 + 1 < kHistory ? i0 + 1 : 0;
            return history[i0] + (history[i1] - history[i0]) * fr;
        };
        switch (kind)
        {
            case 12: t.svf[0].tick (x, s, low, band); return low;
            case 13: t.svf[0].tick (x, s, low, band); return x - t.svf[0].k * band - low;
            case 14: t.svf[0].tick (x, s, low, band); return band * t.svf[0].k;
            case 15: case 16: case 17: case 18: case 19:
            {
                float y = 0.0f;
                for (int j = 0; j < 3; ++j)
                {
                    t.svf[j].tick (x, s + 2 * j, low, band);
                    y += band * t.svf[j].k * kFormantGain[j];
                }
                return y;
            }
            case 20: t.svf[0].tick (x, s, low, band); return x - low;
            case 21: return 0.5f * (x - delayed (t.delay));
            case 22: return 0.5f * (x + delayed (t.delay));
            case 23: return 1.5f * dc_block (x >= 0.0f ? x : -t.shape * x);               // half to full wave
            case 24:
            {
                const float th = 0.8f * (t.shape - 0.5f);                                // mirror at a threshold
                return dc_block (x >= th ? x : 2.0f * th - x);
            }
            case 25: return dc_block (x >= 0.0f ? t.shape * x : -(2.0f - t.shape) * x); // uneven halves
            case 26: return std::sin (0.5f * kPi * x * t.drive);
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
        history[write] = std::isfinite (x) ? x : 0.0f;
        write = write + 1 < kHistory ? write + 1 : 0;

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
