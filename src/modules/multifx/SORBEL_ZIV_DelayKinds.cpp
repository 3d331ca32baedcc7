// "A-FLANGE", "N-PHASE", "I-COMB" and "PHASE CELL".
#include "modules/multifx/SORBEL_ZIV_DelayKinds.h"

#include "modules/multifx/AllPassDesign.h"
#include "modules/multifx/MultiFxCommon.h"

#include <algorithm>
#include <cmath>

using sorbel::multifx::base_frequency;
using sorbel::multifx::control_at;
using sorbel::multifx::flush_tiny;
using sorbel::multifx::soft_limit;

// ---- A-FLANGE

void SORBEL_ZIV_A_FLANGE::set_Samplerate (double rate)
{
    sample_rate = rate;
    line.resize (sorbel::multifx::line_length (rate, 0.1f));
}

// Each side reads two taps, weights them into a wet signal, writes input plus feedback to the line
// and outputs a wet and dry mix. The reads come before the write, and the input is copied before
// the output replaces it, so the block can be processed in place.
void SORBEL_ZIV_A_FLANGE::filter_A_FLANGE (float* left, float* right, const float* freq, int64_t freqStride,
                                           int selector, bool var, bool stereo, bool inv, int64_t n) noexcept
{
    const float c = SORBEL_ZIV_state_curve (selector);
    float fb = std::clamp (0.76f * c + 0.02f, -0.92f, 0.92f);
    if (inv)
        fb = -fb;
    // Tap positions in periods of the tuned frequency, and their weights.
    const double m1 = var ? 0.09 * c + 0.23 : 0.1 * c + 0.52;
    const double m2 = var ? 1.15 * c + 2.1 : 0.44 * c + 1.08;
    // The magnitudes of the two weights add up to 1 in both modes (0.72 + 0.28 and 0.56 + 0.44),
    // so the recirculated share is bounded by fb, at most 0.92.
    const float w1 = var ? 0.56f : 0.72f;
    const float w2 = var ? 0.44f : -0.28f;

    static constexpr int channels[4] = { 0, 0, 1, 1 };
    for (int64_t i = 0; i < n; ++i)
    {
        const float x = control_at (freq, freqStride, i);
        // The tuned period in samples. For T = 100 and c = 0 the taps sit 52 and 108 samples back,
        // or 23 and 210 with VAR.
        const double T = sample_rate / base_frequency (sample_rate, 0.55f * x);
        const double dl1 = T * m1, dl2 = T * m2;
        // The right taps move in opposite directions, so their spacing changes too: 52 and 108
        // become 57.7 and 96.1.
        const double dr1 = stereo ? 1.11 * dl1 : dl1;
        const double dr2 = stereo ? 0.89 * dl2 : dl2;
        // Both sides' two taps interpolated side by side.
        const double d[4] = { dl1, dl2, dr1, dr2 };
        float tap[4];
        line.read_x4 (channels, d, tap);
        const float wl = w1 * tap[0] + w2 * tap[1];
        const float wr = w1 * tap[2] + w2 * tap[3];
        const float inL = left[i], inR = right[i];
        // The line stores the sum before any soft limiting; the limiter acts on the output only
        // and stays outside the feedback loop.
        line.write (flush_tiny (inL + fb * wl), flush_tiny (inR + fb * wr));
        left[i] = soft_limit (0.62f * wl + 0.52f * inL);
        right[i] = soft_limit (0.62f * wr + 0.52f * inR);
    }
}

// ---- N-PHASE

namespace
{
// Stage positions in octaves around the centre.
constexpr std::array<double, 6> POS_A { -1.6, -0.92, -0.31, 0.24, 0.91, 1.72 };
constexpr std::array<double, 6> POS_B { -2.25, -1.17, -0.39, 0.31, 1.28, 2.13 };
}

void SORBEL_ZIV_N_PHASE::reset() noexcept
{
    stages = {};
    last_out = {};
    // No positive centre equals -1, so the next sample designs again. A rate change relies on
    // this, since the cache keys do not include the rate.
    coef_centre = { -1.0, -1.0 };
}

// Each side runs through six first-order all-pass sections in series, with the cascade's last
// output fed back one sample later. The sections shift phase without changing level, so the
// notches appear only when the result is mixed with the input. Coefficients are redesigned only
// when a centre or the stage multipliers change.
void SORBEL_ZIV_N_PHASE::filter_N_PHASE (float* left, float* right, const float* freq, int64_t freqStride,
                                         int selector, bool var, bool stereo, bool inv, int64_t n) noexcept
{
    const float c = SORBEL_ZIV_state_curve (selector);
    float fb = std::clamp (0.48f * c + 0.02f, -0.82f, 0.82f);
    if (inv)
        fb = -fb;
    const double spread = 1.13 * c + 0.22;
    const auto& pos = var ? POS_B : POS_A;

    std::array<double, kStages> mult {};
    // At c = 1 the spread is 1.35, so the last position of POS_A, 1.72, becomes 2.32 octaves, or 5
    // times the centre.
    for (size_t k = 0; k < (size_t) kStages; ++k)
        mult[k] = std::exp2 (pos[k] * spread);
    // The multipliers depend on the selector and VAR but not on FREQ, so a change here makes both
    // sides' cached designs stale.
    if (mult != coef_mult)
    {
        coef_mult = mult;
        coef_centre = { -1.0, -1.0 };
    }

    const double top = 0.45 * sample_rate;
    float* io[2] = { left, right };
    for (int64_t i = 0; i < n; ++i)
    {
        const double f = base_frequency (sample_rate, 0.55f * control_at (freq, freqStride, i));
        // The sections of each side that need a new design, made in one batch: a side shares
        // the other's coefficients at the same centre.
        const double centre[2] = { stereo ? f * 0.92 : f, stereo ? f * 1.08 : f };
        double F[2 * kStages];
        int sides = 0, side_of[2] = { 0, 0 };
        // An exact comparison is enough: a steady FREQ repeats the same value and costs no design
        // work.
        const bool new_first = centre[0] != coef_centre[0];
        if (new_first)
            side_of[sides++] = 0;
        const bool shares = centre[1] == centre[0];
        const bool new_second = ! shares && centre[1] != coef_centre[1];
        if (new_second)
            side_of[sides++] = 1;
        for (int s = 0; s < sides; ++s)
            for (size_t k = 0; k < (size_t) kStages; ++k)
            {
                double Fk = std::min (centre[side_of[s]] * mult[k], top);
                if (Fk < 10.0)
                    Fk = 10.0;
                F[(size_t) s * kStages + k] = Fk;
            }
        float designed[2 * kStages];
        // The batch is packed by due side, and side_of maps each group of six back to its channel.
        // With nothing due the count is 0 and the copy loop does not run.
        sorbel::multifx::allpass_coefficients (F, sample_rate, designed, sides * kStages);
        for (int s = 0; s < sides; ++s)
        {
            std::copy_n (designed + s * kStages, kStages, coef[(size_t) side_of[s]].begin());
            coef_centre[(size_t) side_of[s]] = centre[side_of[s]];
        }
        if (shares)
        {
            coef[1] = coef[0]; // both sides at one centre
            // The key must follow the copied coefficients, otherwise a later switch to stereo
            // could match an old centre and use the wrong set.
            coef_centre[1] = centre[1];
        }
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& a = coef[ch];
            const float in = io[ch][i];
            float v = in + fb * last_out[ch];
            auto& z = stages[ch];
            for (size_t k = 0; k < (size_t) kStages; ++k)
            {
                // The section's transfer function is (z^-1 - a) / (1 - a z^-1), which has unit
                // gain at every frequency. The state update needs the new y, so the order matters.
                const float y = z[k] - a[k] * v;
                z[k] = flush_tiny (v + a[k] * y);
                v = y;
            }
            last_out[ch] = v;
            // The sum is weakest where the cascade opposes the input, the difference where it
            // agrees, so VAR moves the notches.
            io[ch][i] = soft_limit (var ? 0.5f * (in - v) : 0.5f * (in + v));
        }
    }
}

// ---- I-COMB

void SORBEL_ZIV_I_COMB::set_Samplerate (double rate)
{
    sample_rate = rate;
    line.resize (sorbel::multifx::line_length (rate, 0.15f));
}

// The same read, write and mix order as the flanger, with three taps per side and the whole
// control range driving the tuned frequency. The tap weights again have magnitudes adding up to 1
// in both modes.
void SORBEL_ZIV_I_COMB::filter_I_COMB (float* left, float* right, const float* freq, int64_t freqStride,
                                       int selector, bool var, bool stereo, bool inv, int64_t n) noexcept
{
    const float c = SORBEL_ZIV_state_curve (selector);
    float fb = std::clamp (0.75f * c + 0.12f, -0.92f, 0.92f);
    if (inv)
        fb = -fb;
    const double r1 = 1.0;
    // Tap distances in periods. At c = 0 without VAR all three fall on exactly one period and act
    // as a single tap of weight 0.84; with VAR they lie at 0.53, 1 and 1.83.
    const double r2 = var ? 0.13 * c + 0.53 : 0.055 * c + 1.0;
    const double r3 = var ? 0.31 * c + 1.83 : 0.145 * c + 1.0;
    const float wet = 0.22f * c + 0.68f;
    const float dry = 0.42f - 0.24f * c;
    const float g1 = var ? 0.56f : 0.76f;
    const float g2 = var ? -0.27f : 0.16f;
    const float g3 = var ? 0.17f : -0.08f;

    for (int64_t i = 0; i < n; ++i)
    {
        const double T = sample_rate / base_frequency (sample_rate, control_at (freq, freqStride, i));
        // Only the right side is detuned; the left keeps the plain tap distances.
        const double sl = stereo ? 1.07 : 1.0, sm = stereo ? 0.91 : 1.0, sh = stereo ? 1.13 : 1.0;
        const float sL = g1 * line.read (0, T * r1) + g2 * line.read (0, T * r2) + g3 * line.read (0, T * r3);
        const float sR = g1 * line.read (1, T * r1 * sl) + g2 * line.read (1, T * r2 * sm)
                         + g3 * line.read (1, T * r3 * sh);
        const float inL = left[i], inR = right[i];
        line.write (flush_tiny (inL + fb * sL), flush_tiny (inR + fb * sR));
        left[i] = soft_limit (sL * wet + inL * dry);
        right[i] = soft_limit (sR * wet + inR * dry);
    }
}

// ---- PHASE CELL

namespace
{
constexpr std::array<double, 4> CELL_RATIO { 0.54, 0.83, 1.21, 1.79 };
constexpr std::array<double, 4> CELL_RATIO_VAR { 0.31, 0.69, 1.47, 2.37 };
}

void SORBEL_ZIV_PHASE_CELL::reset() noexcept
{
    cells = {};
    // Forces the cosines to be recomputed, which a new sample rate needs because they depend on
    // it.
    kappa_freq = { -1.0, -1.0 };
}

double SORBEL_ZIV_PHASE_CELL::cell_frequency (double rate, double channelFreq, int cell, bool var) noexcept
{
    // For example, 100 Hz puts cell 0 at 54 Hz, while 20 Hz would give 10.8 and is raised to 15.
    const double product = channelFreq * (var ? CELL_RATIO_VAR : CELL_RATIO)[(size_t) std::clamp (cell, 0, kCells - 1)];
    return product < 15.0 ? 15.0 : std::min (0.44 * rate, product);
}

// Four second-order all-pass cells in series turn the phase around their own frequencies, and
// mixing with the input makes the notches. There is no outer feedback path, so INV flips the
// output's polarity here instead of a feedback sign.
void SORBEL_ZIV_PHASE_CELL::filter_PHASE_CELL (float* left, float* right, const float* freq, int64_t freqStride,
                                               int selector, bool var, bool stereo, bool inv, int64_t n) noexcept
{
    const float c = SORBEL_ZIV_state_curve (selector);
    // The pole radius, which must stay below 1 for the cells to be stable. c = 0 gives 0.52; c = 1
    // would give 1.03 and is held at 0.985.
    const float rho = std::clamp (c * 1.18f * 0.43f + 0.52f, 0.2f, 0.985f);
    const float rho2 = rho * rho;
    float* io[2] = { left, right };

    for (int64_t i = 0; i < n; ++i)
    {
        const double f = base_frequency (sample_rate, control_at (freq, freqStride, i));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const double cf = stereo ? f * (ch == 0 ? 0.93 : 1.07) : f;
            auto& k = kappa[ch];
            // Relies on channel 0 having been handled first, so its cache already belongs to this
            // sample.
            if (ch == 1 && cf == kappa_freq[0] && var == kappa_var[0])
            {
                k = kappa[0]; // both sides at one frequency
                kappa_freq[1] = cf;
                kappa_var[1] = var;
            }
            else if (cf != kappa_freq[ch] || var != kappa_var[ch])
            {
                kappa_freq[ch] = cf;
                kappa_var[ch] = var;
                for (int cell = 0; cell < kCells; ++cell)
                    k[(size_t) cell] = (float) std::cos (2.0 * M_PI * cell_frequency (sample_rate, cf, cell, var) / sample_rate);
            }
            const float in = io[ch][i];
            float x = in;
            for (size_t cell = 0; cell < (size_t) kCells; ++cell)
            {
                Cell& s = cells[ch][cell];
                const float b = 2.0f * rho * k[cell];
                // Numerator and denominator hold the same coefficients in reverse order, which
                // makes the cell all-pass with poles at radius rho.
                const float y = rho2 * x - b * s.x1 + s.x2 + b * s.y1 - rho2 * s.y2;
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                s.y1 = flush_tiny (y);
                x = y;
            }
            float out = soft_limit (var ? 0.5f * (in - x) : 0.5f * (in + x));
            io[ch][i] = inv ? -out : out;
        }
    }
}
