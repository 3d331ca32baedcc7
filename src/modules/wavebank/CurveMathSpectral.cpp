// Curve operations that work on the 2048-point spectrum of the source curve: the spectral and
// harmonic families (42..59, 61) and the filter and extended spectral families (207..269).
#include "modules/wavebank/CurveMath.h"
#include "modules/wavebank/CurveMathFamilies.h"
#include "modules/wavebank/WarpBankError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace sorbel::warpmath::detail
{
namespace
{
using Cplx = std::complex<double>;
using Spectrum = std::vector<Cplx>;
// Takes a 2048-point curve to its spectrum, changes it bin by bin under a control curve and
// transforms the result back. Both apply functions follow one route: work() hands out cleared
// per-thread spectra, forward_bipolar fills x from curve a and, for operations on two spectra, y
// from curve b, a loop fills bins 0..1024 of z, and finish rebuilds the other half and writes the
// output. Curve b is also read at bin / 1024, so its left end steers DC and its right end the
// Nyquist bin. The output is written only in finish, after the last read of the inputs.
constexpr double kPi = std::numbers::pi;

// The per-thread work spectra, kept between calls.
struct Work
{
    Spectrum x, y, z;
};

// Clearing matters: the moving operations add into z, and the extended loop scales y even when
// nothing filled it. A second call on the same thread before finish would wipe spectra still in
// use.
Work& work()
{
    thread_local Work w;
    w.x.assign (2048, Cplx {});
    w.y.assign (2048, Cplx {});
    w.z.assign (2048, Cplx {});
    return w;
}

// Centres the samples on zero, so 0.5 adds no DC. The forward transform is unscaled: a full-range
// cosine puts 1024 in its bin, a constant 1 puts 2048 in bin 0.
void forward_bipolar (const float* c, Spectrum& s)
{
    for (int i = 0; i < 2048; ++i)
        s[size_t (i)] = { 2.0 * double (c[i]) - 1.0, 0.0 };
    math_fft (s, false);
}

// Z[0..1024] made a real signal's spectrum, transformed back and mapped into 0..1.
void finish (Spectrum& z, double* out)
{
    // DC and Nyquist must be real for a real signal. Rotations can leave an imaginary part here,
    // and it is dropped, so a quarter turn silences these two bins.
    z[0] = { z[0].real(), 0.0 };
    z[1024] = { z[1024].real(), 0.0 };
    for (int n = 1; n < 1024; ++n)
        z[size_t (2048 - n)] = std::conj (z[size_t (n)]);
    math_fft (z, true);
    for (int i = 0; i < 2048; ++i)
        out[i] = map01 (z[size_t (i)].real());
    // The output holds 2049 values; the last repeats the first to close the cycle.
    out[2048] = out[0];
}

double mag (const Cplx& c) { return std::abs (c); }
Cplx unit_phase (const Cplx& c)
{
    const double m = std::abs (c);
    // A near-silent bin has no usable phase, so it counts as phase 0 instead of dividing by almost
    // zero.
    return m <= 1e-12 ? Cplx { 1.0, 0.0 } : c / m;
}

// ---- families 6 and 7

bool is_moving (int id) { return (id >= 52 && id <= 56) || id == 58 || id == 61; }

// Adds bin content to a fractional target bin; the Nyquist bin counts twice, being its own mirror.
void deposit (Spectrum& z, double t, const Cplx& content)
{
    // Written as a negated range so that a NaN target is dropped too. Content moved past either
    // end is lost, not folded back, and none lands on DC.
    if (! (t >= 1.0 && t <= 1024.0))
        return;
    const int k = int (std::floor (t));
    const double f = t - k;
    auto g = [] (int bin) { return bin == 1024 ? 2.0 : 1.0; };
    // Target 10.25 puts 0.75 of the content in bin 10 and 0.25 in bin 11.
    z[size_t (k)] += (1.0 - f) * g (k) * content;
    if (k <= 1023)
        z[size_t (k + 1)] += f * g (k + 1) * content;
}

// Shares content over a triangle of bins around n. With w = 1 the weights are 1, 2, 1, giving
// shares 0.25, 0.5, 0.25; w = 0 leaves everything in bin n.
void spread (Spectrum& z, int n, double w, const Cplx& content)
{
    w = std::clamp (w, 0.0, 1024.0);
    const int k_half = int (std::ceil (w));
    // Only bins inside 1..1024 are totalled, so the shares still sum to 1 at the edges: n = 1 with
    // w = 1 gives 2/3 and 1/3.
    double total = 0.0;
    for (int d = -k_half; d <= k_half; ++d)
        if (n + d >= 1 && n + d <= 1024)
            total += std::max (w + 1.0 - std::abs (d), 0.0);
    if (total <= 0.0)
        return;
    for (int d = -k_half; d <= k_half; ++d)
    {
        const int t = n + d;
        if (t < 1 || t > 1024)
            continue;
        const double weight = std::max (w + 1.0 - std::abs (d), 0.0) / total;
        z[size_t (t)] += weight * (t == 1024 ? 2.0 : 1.0) * content;
    }
}
}

void apply_spectral (const Operands& in, double* out)
{
    const int id = in.id;
    if (id < 42 || id > 61 || id == 60)
        wavebank::fail ("MATH spectrale inconnue");
    Work& w = work();
    forward_bipolar (in.a, w.x);
    if (id == 42 || id == 43 || (id >= 48 && id <= 51))
        forward_bipolar (in.b, w.y);
    const Spectrum& x = w.x;
    const Spectrum& y = w.y;
    Spectrum& z = w.z;

    // The moving operations start at bin 1, so DC is carried over unchanged here.
    if (is_moving (id))
        z[0] = x[0];
    for (int n = is_moving (id) ? 1 : 0; n <= 1024; ++n)
    {
        const double b = read_linear (in.b, double (n) / 1024.0);
        const double v = 2.0 * b - 1.0;
        const Cplx xn = x[size_t (n)];
        // Halves the Nyquist bin to match the doubling in deposit and spread: left in place it
        // comes back as 0.5 * 2 = 1 times itself.
        const Cplx moved = xn * (n == 1024 ? 0.5 : 1.0);
        Cplx& zn = z[size_t (n)];
        switch (id)
        {
            // A product of spectra is a circular convolution; dividing by 2048 makes it a mean
            // over the cycle instead of a sum. The conjugate in 43 makes it a correlation.
            case 42: zn = xn * y[size_t (n)] / 2048.0; break;
            case 43: zn = xn * std::conj (y[size_t (n)]) / 2048.0; break;
            case 44: zn = xn * 2.0 * b; break;
            case 45: zn = xn * std::polar (1.0, kPi * v); break;
            case 46:
            {
                // Amplitude of the harmonic in the curve: inner bins count twice because their
                // mirror holds the other half.
                const double m = mag (xn) * (n == 0 || n == 1024 ? 1.0 : 2.0) / 2048.0;
                if (b != 0.0)
                {
                    // A smooth gate opening between b and 1.25 * b: with b = 0.2, amplitude 0.2
                    // gives 0, 0.225 gives 0.5 and 0.25 gives 1.
                    const double g = clamp01 ((m - b) / (0.25 * b + 1e-12));
                    zn = xn * (g * g * (3.0 - 2.0 * g));
                }
                else
                    zn = xn;
                break;
            }
            case 47: zn = xn * b * b; break;
            case 48: zn = std::min (mag (xn), mag (y[size_t (n)])) * unit_phase (xn); break;
            case 49:
                // Where x is near silent its phase means nothing, so the phase of y is used.
                zn = std::max (mag (xn), mag (y[size_t (n)])) * (mag (xn) <= 1e-12 ? unit_phase (y[size_t (n)]) : unit_phase (xn));
                break;
            case 50: zn = mag (y[size_t (n)]) * unit_phase (xn); break;
            case 51: zn = mag (xn) * (mag (y[size_t (n)]) <= 1e-12 ? unit_phase (xn) : unit_phase (y[size_t (n)])); break;
            case 52: deposit (z, n + 128.0 * v * in.p, moved); break;
            // With p = 1, b = 1 moves a bin up two octaves and b = 0 down two; the clamp keeps the
            // exponent bounded for large p.
            case 53: deposit (z, n * std::exp2 (std::clamp (2.0 * v * in.p, -16.0, 16.0)), moved); break;
            case 54: deposit (z, n + (1024.0 * b - n) * in.p, moved); break;
            case 55: spread (z, n, 16.0 * b * in.p, moved); break;
            // Reflects bins about 1024 * b: with b = 0.25 the centre is 256, so bin 200 goes to
            // 312.
            case 56: deposit (z, 2048.0 * b - n, moved); break;
            case 57:
                if (n == 0)
                    zn = xn;
                else
                    zn = xn * (n % 2 == 1 ? 2.0 * (1.0 - b) : 2.0 * b);
                break;
            case 58:
            {
                // The grid step runs from 1 to 32 for b in 0..1. With step 4, bin 6 goes to 8, and
                // bin 1 goes to 4 because the outer max keeps low bins from rounding to DC.
                const double q = std::max (std::floor (31.0 * b + 0.5) + 1.0, 1.0);
                deposit (z, std::max (q * std::floor (n / q + 0.5), q), moved);
                break;
            }
            case 59: zn = xn * std::polar (1.0, kPi * v * double (n) * double (n) / 1024.0); break;
            case 61:
            {
                // Wraps bins into 1..m. b = 0 gives m = 1024 and changes nothing, b = 1 gives m =
                // 1 and stacks everything on bin 1; with m = 4, bin 6 lands on 2.
                const double m = std::clamp (std::floor ((1.0 - b) * 1023.0 + 1.0), 1.0, 1e9);
                deposit (z, std::fmod (double (n - 1), m) + 1.0, moved);
                break;
            }
            default: wavebank::fail ("MATH spectrale inconnue");
        }
    }
    finish (z, out);
}

// ---- families 14 and 15

namespace
{
bool is_prime (int m)
{
    if (m < 2)
        return false;
    for (int d = 2; d * d <= m; ++d)
        if (m % d == 0)
            return false;
    return true;
}

bool is_square (int m)
{
    // Rounding before squaring back keeps a slightly inexact root from missing a perfect square.
    // Bin 0 counts as square.
    const int r = int (std::lround (std::sqrt (double (m))));
    return r * r == m;
}

bool is_fibonacci (int m)
{
    // Starting at 1, 2 avoids the repeated 1; bin 0 is not a member.
    int f0 = 1, f1 = 2; // 1, 2, 3, 5, 8, ...
    while (f0 < m)
    {
        const int next = f0 + f1;
        f0 = f1;
        f1 = next;
    }
    return f0 == m;
}

bool is_triangular (int m)
{
    // Starts at k = 0, so bin 0 counts as triangular.
    for (int k = 0; k * (k + 1) / 2 <= m; ++k)
        if (k * (k + 1) / 2 == m)
            return true;
    return false;
}

// Harmonic amplitude scale of bin m of a 2048-point spectrum.
double amplitude_scale (int m) { return (m == 0 || m == 1024) ? 1.0 / 2048.0 : 1.0 / 1024.0; }
}

void apply_extended_spectral (const Operands& in, double* out)
{
    const int id = in.id;
    if (id < 207 || id > 269)
        wavebank::fail ("MATH extended spectral mode invalid");
    Work& w = work();
    forward_bipolar (in.a, w.x);
    const bool cross = id >= 256 && id <= 263;
    if (cross)
        forward_bipolar (in.b, w.y);
    for (int m = 0; m <= 1024; ++m)
    {
        // After scaling, a full-range harmonic has magnitude 1, so the thresholds and curves below
        // work on amplitudes, not raw transform values.
        w.x[size_t (m)] *= amplitude_scale (m);
        w.y[size_t (m)] *= amplitude_scale (m);
    }
    const Spectrum& x = w.x;
    const Spectrum& y = w.y;
    Spectrum& z = w.z;
    // Clamping makes an end bin its own missing neighbour: at m = 0 the lower neighbour is DC
    // itself.
    auto mag_at = [&x] (int m) { return std::abs (x[size_t (std::clamp (m, 0, 1024))]); };

    for (int m = 0; m <= 1024; ++m)
    {
        const double b = clamp01 (read_linear (in.b, double (m) / 1024.0));
        // The cutoff is exponential in b, from bin 1 to bin 1024; b = 0.5 gives bin 32.
        const double fc = std::exp2 (10.0 * b);
        const double r = m / fc;
        const Cplx xm = x[size_t (m)];
        const double mg = std::abs (xm);
        const double phi = std::arg (xm);
        // Marks bins whose magnitude is too small to divide by; the level operations give them
        // gain 0.
        const bool tiny = mg <= 1e-12;
        // Most cases set only a gain g or an added phase theta. Cases that build the bin
        // themselves set direct and zm.
        double g = 1.0, theta = 0.0;
        bool direct = false;
        Cplx zm {};
        switch (id)
        {
            case 207: g = 1.0 / std::sqrt (r * r + 1.0); break;
            case 208: g = 1.0 / (r * r + 1.0); break;
            case 209: g = 1.0 / (std::pow (r, 4) + 1.0); break;
            case 210: g = m <= fc ? 1.0 : 0.0; break;
            case 211: g = r / std::sqrt (r * r + 1.0); break;
            case 212: g = r * r / (r * r + 1.0); break;
            case 213: g = std::pow (r, 4) / (1.0 + std::pow (r, 4)); break;
            case 214: g = m >= fc ? 1.0 : 0.0; break;
            // A bell measured in octaves from the cutoff: half an octave away the gain is exp(-2),
            // about 0.14. The floor on r keeps the logarithm finite at DC.
            case 215: { const double l = std::log2 (std::max (r, 1e-6)); g = std::exp (-8.0 * l * l); break; }
            case 216: { const double l = std::log2 (std::max (r, 1e-6)); g = 1.0 - std::exp (-16.0 * l * l); break; }
            // A low shelf whose exponent halves at bin 16: with b = 1, DC gets gain 4 and bin 16
            // gets 2. Case 218 applies the remaining part to the high bins.
            case 217: g = std::exp2 (2.0 * (2.0 * b - 1.0) / (1.0 + std::pow (m / 16.0, 4))); break;
            case 218: g = std::exp2 ((1.0 - 1.0 / (1.0 + std::pow (m / 16.0, 4))) * 2.0 * (2.0 * b - 1.0)); break;
            case 219: g = std::min (std::pow (std::max (double (m), 1.0), 2.0 * b - 1.0), 8.0); break;
            // At r = 1 the root is 0.2, so the gain is 5; the cap trims the slightly higher peak
            // just below the cutoff.
            case 220: g = std::min (1.0 / std::sqrt (0.04 * r * r + (1.0 - r * r) * (1.0 - r * r)), 5.0); break;
            case 221: g = std::min (r * r / std::sqrt (0.04 * r * r + (1.0 - r * r) * (1.0 - r * r)), 5.0); break;
            case 222:
            {
                const double d1 = (m - fc) / std::max (0.1 * fc, 1.0);
                const double d2 = (m - 2.7 * fc) / std::max (0.2 * fc, 1.0);
                g = std::exp (-d1 * d1 / 2.0) + 0.7 * std::exp (-d2 * d2 / 2.0);
                break;
            }
            case 223: g = 0.5 + 0.5 * std::cos (2.0 * kPi * m / (62.0 * b + 2.0)); break;
            case 224: g = std::abs (std::sin (kPi * m / (62.0 * b + 2.0))); break;
            // Keeps multiples of a step from 2 to 32; bin 0 is a multiple of every step. Case 226
            // keeps the rest.
            case 225: g = m % (int (30.0 * b) + 2) == 0 ? 1.0 : 0.0; break;
            case 226: g = m % (int (30.0 * b) + 2) == 0 ? 0.0 : 1.0; break;
            case 227: theta = -2.0 * std::atan (r); break;
            case 228: theta = -4.0 * std::atan (r); break;
            case 229:
            {
                const double n = std::floor (30.0 * b) + 2.0;
                // Subtracting phi leaves just the correction, since theta is added to the bin's
                // own phase.
                theta = std::round (n * phi / (2.0 * kPi)) * 2.0 * kPi / n - phi;
                break;
            }
            case 230: theta = -b * phi; break;
            // b = 0.5 cancels the phase and b = 1 negates it, which plays the cycle backwards.
            case 231: theta = -2.0 * b * phi; break;
            case 232: theta = (2.0 * hash01 (uint32_t (m)) - 1.0) * kPi * b; break;
            case 233: theta = m % 2 == 1 ? kPi * b : -kPi * b; break;
            case 234: theta = (2.0 * b - 1.0) * kPi * std::sin (0.1 * m); break;
            case 235: theta = (2.0 * b - 1.0) * kPi * std::log1p (double (m)); break;
            case 236: theta = (2.0 * b - 1.0) * kPi * double (m) * m * m / 1048576.0; break;
            case 237: theta = (m >= 1 && m <= 1023) ? -kPi * b : 0.0; break;
            // The exponent runs from 0.25 to 2. Dividing by mg turns the wanted magnitude into a
            // gain: with b = 1, 0.25 becomes 0.0625.
            case 238: g = tiny ? 0.0 : std::pow (mg, 1.75 * b + 0.25) / mg; break;
            case 239: g = tiny ? 0.0 : b / std::sqrt (mg) + 1.0 - b; break;
            case 240: g = tiny ? 0.0 : std::log1p ((255.0 * b + 1.0) * mg) / (std::log1p (255.0 * b + 1.0) * mg); break;
            case 241:
            {
                // Rounds the magnitude to a grid of 128 steps per unit at b = 0 down to 2 at b =
                // 1, where 0.3 becomes 0.5.
                const double q = (126.0 * (1.0 - b) + 2.0) * mg;
                g = tiny ? 0.0 : std::round (q) / q;
                break;
            }
            case 242: g = tiny ? 0.0 : std::min (0.995 * b + 0.005, mg) / mg; break;
            case 243: g = 1.0 / (64.0 * b * mg + 1.0); break;
            // Blends toward an even magnitude of 0.05 in each bin loud enough to divide by.
            case 244: g = mg <= 1e-9 ? 0.0 : 0.05 * b / mg + 1.0 - b; break;
            case 245: g = b >= hash01 (uint32_t (m)) ? 1.0 : 0.0; break;
            // b = 0 keeps bins at least as loud as both neighbours; raising b lowers the bar until
            // all pass at b = 1.
            case 246: g = mg >= (1.0 - b) * std::max (mag_at (m - 1), mag_at (m + 1)) ? 1.0 : 0.0; break;
            case 247: g = mg <= (1.9 * b + 0.1) * std::min (mag_at (m - 1), mag_at (m + 1)) ? 1.0 : 0.0; break;
            case 248: g = is_prime (m) ? 1.0 : 1.0 - b; break;
            case 249: g = is_square (m) ? 1.0 : 1.0 - b; break;
            case 250: g = (m >= 1 && std::has_single_bit (unsigned (m))) ? 1.0 : 1.0 - b; break;
            case 251: g = is_fibonacci (m) ? 1.0 : 1.0 - b; break;
            case 252: g = is_triangular (m) ? 1.0 : 1.0 - b; break;
            case 253: g = (m / (int (15.0 * b) + 1)) % 2 == 0 ? 1.0 : 0.0; break;
            case 254:
                if (m == 0)
                    g = 1.0 - b;
                else
                    g = std::popcount (unsigned (m)) % 2 == 0 ? 1.0 - b : b;
                break;
            case 255:
            {
                // The octave number of the bin: 4..7 give 2 and take 1 - b, 8..15 give 3 and take
                // b.
                const int k = m == 0 ? 0 : int (std::bit_width (unsigned (m))) - 1;
                g = k % 2 == 1 ? b : 1.0 - b;
                break;
            }
            case 256: direct = true; zm = { xm.real(), (2.0 * b - 1.0) * y[size_t (m)].real() }; break;
            case 257: direct = true; zm = { (2.0 * b - 1.0) * y[size_t (m)].imag(), xm.imag() }; break;
            case 258:
            {
                const Cplx ym = y[size_t (m)];
                direct = true;
                // Divides x by y, undoing a convolution; the added 0.01 keeps near-silent bins of
                // y from blowing up.
                zm = xm * std::conj (ym) / (std::norm (ym) + 0.01);
                break;
            }
            case 259: direct = true; zm = xm + y[size_t (m)] - xm * y[size_t (m)]; break;
            case 260: direct = true; zm = (mg + std::abs (y[size_t (m)])) / 2.0 * unit_phase (xm); break;
            case 261: direct = true; zm = std::abs (mg - std::abs (y[size_t (m)])) * unit_phase (xm); break;
            case 262: theta = std::arg (y[size_t (m)]); break;
            case 263: theta = -std::arg (y[size_t (m)]); break;
            case 264: direct = true; zm = b * x[size_t (1024 - m)] + (1.0 - b) * xm; break;
            case 265:
            case 266:
            case 267:
            {
                // The partner lies 1 to 16 bins higher and stops at the Nyquist bin.
                const int j = std::min (m + int (15.0 * b) + 1, 1024);
                const Cplx xj = x[size_t (j)];
                direct = true;
                if (id == 265)
                    zm = b * xj + (1.0 - b) * xm;
                else if (id == 266)
                    zm = xm - b * xj;
                else
                    zm = xm * (1.0 - b + b * xj);
                break;
            }
            // Holds the first bin of each group: with groups of 4, bins 4..7 all read bin 4.
            case 268: direct = true; zm = x[size_t (m - m % (int (15.0 * b) + 1))]; break;
            case 269:
            {
                double three[3] = { mag_at (m - 1), mg, mag_at (m + 1) };
                std::sort (three, three + 3);
                // Moves the magnitude toward the median of the three, which removes lone spikes
                // and keeps the phase.
                g = tiny ? 0.0 : b * three[1] / mg + 1.0 - b;
                break;
            }
            default: wavebank::fail ("MATH extended spectral mode invalid");
        }
        if (! direct)
            zm = xm * g * std::polar (1.0, theta);
        // Undoes the amplitude scaling, since finish expects raw transform values.
        z[size_t (m)] = zm / amplitude_scale (m);
    }
    finish (z, out);
}
}
