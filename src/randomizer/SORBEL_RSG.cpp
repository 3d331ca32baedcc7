// The random shape generator.
#include "randomizer/SORBEL_RSG.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
using Options = SORBEL_RSG::OPTIONS;
using Curve = std::function<double (double)>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The procedures other type values are taken from, in turn.
constexpr int32_t kProcedures[] = { 0, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };

// Rounds down rather than toward zero, so negative phases wrap upward too: frac (-0.25) is 0.75,
// where a cast to int would have left -0.25.
double frac (double x) noexcept { return x - std::floor (x); }

float finite_or (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }

// Random knots over one cycle read with cosine easing; `held` keeps each value to the next knot.
struct Knots
{
    std::vector<double> values;
    // Needs at least two values. Capping i at n - 2 keeps values[i + 1] in bounds at x = 1, where
    // the index stays on the last interval and f becomes 1, so the eased read ends exactly on the
    // last knot. A held read at x = 1 returns the knot before it.
    double read (double x, bool held) const
    {
        const auto n = values.size();
        const double t = std::clamp (x, 0.0, 1.0) * (double) (n - 1);
        const auto i = std::min ((size_t) t, n - 2);
        const double f = t - (double) i;
        if (held)
            return values[i];
        const double w = 0.5 - 0.5 * std::cos (kPi * f);
        return values[i] + (values[i + 1] - values[i]) * w;
    }
};

// Draws one value in -1 .. 1 per knot, in order. The count is raised to 2 if smaller, because
// Knots::read interpolates between a pair.
Knots random_knots (juce::Random& random, int count)
{
    Knots k;
    k.values.resize ((size_t) std::max (2, count));
    for (auto& v : k.values)
        v = random.nextDouble() * 2.0 - 1.0;
    return k;
}

// Reflects values that pass -1 or 1 back inside, like a triangle wave with a period of 4. Inside
// the limits v comes back unchanged; for v = 1.5, t is 0.625 and the result is 1 - 4 * 0.125 =
// 0.5.
double fold (double v) noexcept
{
    const double t = frac ((v + 1.0) * 0.25);
    return 1.0 - 4.0 * std::abs (t - 0.5);
}

// The curve of a procedure, its parameters drawn now (plain values when `vary` is off).
Curve procedure (int32_t type, juce::Random& random, bool vary)
{
    // The span is exclusive: pick (8, 2, 14) gives 2 .. 15 when varying. With `vary` off neither
    // helper touches the generator, yet the types built from random values below still draw those,
    // so plain form does not mean free of the seed.
    auto pick = [&] (int plain, int low, int span) { return vary ? low + random.nextInt (span) : plain; };
    auto pickf = [&] (double plain, double low, double span) { return vary ? low + span * random.nextDouble() : plain; };

    switch (type)
    {
        case SORBEL_RSG::random_walk:
        {
            Knots k;
            k.values.resize ((size_t) pick (16, 8, 24));
            double v = 0.0;
            // The sum is left unbounded, so the walk can leave -1 .. 1. ShapeBuilder::build brings
            // it back, by stretching when normalising and by clamping otherwise.
            for (auto& value : k.values)
                value = v += random.nextDouble() * 2.0 - 1.0;
            return [k] (double x) { return k.read (x, false); };
        }
        case SORBEL_RSG::random_steps:
        {
            // One knot more than steps, since the last step needs a level to ramp to.
            const auto k = random_knots (random, pick (8, 2, 14) + 1);
            return [k] (double x)
            {
                // The last tenth of each step ramps to the next level.
                const double steps = (double) (k.values.size() - 1);
                // With 8 steps and x = 0.24, t is 1.92: step 1, 0.92 of the way along, so f =
                // (0.92 - 0.9) * 10 = 0.2 and the value is a fifth of the way to level 2.
                const double t = std::clamp (x, 0.0, 1.0) * steps;
                const auto i = std::min ((size_t) t, k.values.size() - 2);
                const double f = std::clamp ((t - (double) i - 0.9) * 10.0, 0.0, 1.0);
                return k.values[i] + (k.values[i + 1] - k.values[i]) * f;
            };
        }
        case SORBEL_RSG::smooth_random:
        {
            const auto k = random_knots (random, pick (6, 3, 10));
            return [k] (double x) { return k.read (x, false); };
        }
        case SORBEL_RSG::harmonics:
        {
            const int n = pick (4, 1, 6);
            std::vector<double> amp ((size_t) n), phase ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                // Partial i + 1 gets at most 1 / (i + 1) of the level, so the plain form is 1,
                // 1/2, 1/3, 1/4 with zero phases. The sum may exceed 1 and relies on build to fit
                // it into the range.
                amp[(size_t) i] = (vary ? random.nextDouble() : 1.0) / (double) (i + 1);
                phase[(size_t) i] = vary ? random.nextDouble() : 0.0;
            }
            return [amp, phase] (double x)
            {
                double s = 0.0;
                for (size_t i = 0; i < amp.size(); ++i)
                    s += amp[i] * std::sin (kTwoPi * ((double) (i + 1) * x + phase[i]));
                return s;
            };
        }
        case SORBEL_RSG::exponential:
        {
            const double k = pickf (4.0, 0.5, 8.0);
            // Subtracting exp (-k) and dividing by 1 - exp (-k) pins the ends for whatever k was
            // drawn: 1 at x = 0 and -1 at x = 1. k is at least 0.5, which keeps the divisor away
            // from zero.
            return [k] (double x) { return 2.0 * (std::exp (-k * x) - std::exp (-k)) / (1.0 - std::exp (-k)) - 1.0; };
        }
        case SORBEL_RSG::fm_sine:
        {
            // A whole-number ratio lets the modulator finish its cycles together with the carrier,
            // so the shape's two ends meet at 0.
            const double ratio = pick (2, 1, 4);
            const double index = pickf (1.5, 0.5, 3.0);
            return [ratio, index] (double x) { return std::sin (kTwoPi * x + index * std::sin (kTwoPi * ratio * x)); };
        }
        case SORBEL_RSG::pulse_train:
        {
            const double n = pick (3, 1, 6);
            const double width = pickf (0.5, 0.1, 0.8);
            return [n, width] (double x) { return frac (n * x) < width ? 1.0 : -1.0; };
        }
        case SORBEL_RSG::folded_sine:
        {
            const double gain = pickf (2.0, 1.0, 3.0);
            return [gain] (double x) { return fold (gain * std::sin (kTwoPi * x)); };
        }
        case SORBEL_RSG::chebyshev:
        {
            const double n = pick (3, 2, 5);
            // cos (n * acos (s)) is the Chebyshev polynomial of degree n for s in -1 .. 1. The
            // clamp stops a sine rounded just past 1 from making acos return NaN.
            return [n] (double x) { return std::cos (n * std::acos (std::clamp (std::sin (kTwoPi * x), -1.0, 1.0))); };
        }
        case SORBEL_RSG::bounce:
        {
            const double arches = pick (4, 2, 5);
            const double fall = pickf (0.7, 0.4, 0.5);
            return [arches, fall] (double x)
            {
                // Capping x just below 1 keeps the end point in the last arch instead of opening
                // another one. In plain form the arch tops fall as 2 * 0.7^j - 1: 1, 0.4, -0.02
                // and so on.
                const double t = std::min (x, 0.999999) * arches;
                return 2.0 * std::pow (fall, std::floor (t)) * std::sin (kPi * frac (t)) - 1.0;
            };
        }
        case SORBEL_RSG::saw_stack:
        {
            const int n = pick (2, 2, 3);
            std::vector<double> ratios ((size_t) n);
            // Varied ratios are whole numbers from 1 to 4 and may repeat; the plain pair is 1 and
            // 2. Each saw's level falls with its position in the list, not with its ratio.
            for (int i = 0; i < n; ++i)
                ratios[(size_t) i] = vary ? 1 + random.nextInt (4) : i + 1;
            return [ratios] (double x)
            {
                double s = 0.0;
                for (size_t i = 0; i < ratios.size(); ++i)
                    s += (2.0 * frac (ratios[i] * x) - 1.0) / (double) (i + 1);
                return s;
            };
        }
        case SORBEL_RSG::stair_ramp:
        {
            const double steps = pick (8, 3, 10);
            // The min holds x = 1 on the top step, where floor alone would give one step too many.
            // With 8 steps, x = 0.5 lands on step 4 and gives 2 * 4 / 7 - 1, about 0.14. At least
            // 3 steps are drawn, so the divisor is never zero.
            return [steps] (double x) { return 2.0 * std::min (std::floor (x * steps), steps - 1.0) / (steps - 1.0) - 1.0; };
        }
        case SORBEL_RSG::noise_burst:
        {
            const auto k = random_knots (random, 64);
            const double decay = pickf (3.0, 1.0, 6.0);
            return [k, decay] (double x) { return k.read (x, true) * std::exp (-decay * x); };
        }
        case SORBEL_RSG::saturated_sine:
        {
            const double drive = pickf (4.0, 1.0, 9.0);
            // Dividing by tanh (drive) brings the peaks back to exactly -1 and 1 whatever the
            // drive, so drive changes the form and not the level.
            return [drive] (double x) { return std::tanh (drive * std::sin (kTwoPi * x)) / std::tanh (drive); };
        }
        case SORBEL_RSG::random_lines:
        {
            const int corners = pick (3, 2, 6);
            std::vector<double> xs { 0.0 }, ys { random.nextDouble() * 2.0 - 1.0 };
            std::vector<double> inner ((size_t) corners);
            for (auto& c : inner)
                c = 0.05 + 0.9 * random.nextDouble();
            // The lookup below is a binary search and needs xs ascending. Corners lie between 0.05
            // and 0.95, which keeps them clear of the fixed ends 0 and 1.
            std::sort (inner.begin(), inner.end());
            for (double c : inner)
            {
                xs.push_back (c);
                ys.push_back (random.nextDouble() * 2.0 - 1.0);
            }
            xs.push_back (1.0);
            ys.push_back (random.nextDouble() * 2.0 - 1.0);
            return [xs, ys] (double x)
            {
                const auto it = std::upper_bound (xs.begin(), xs.end(), x);
                // upper_bound returns the first corner beyond x, so the segment starts one before
                // it. At x = 1 that is the end of the list, and the clamp moves the index back to
                // the last segment.
                const auto i = (size_t) std::clamp<std::ptrdiff_t> (it - xs.begin() - 1, 0, (std::ptrdiff_t) xs.size() - 2);
                const double span = xs[i + 1] - xs[i];
                const double f = span > 0.0 ? std::clamp ((x - xs[i]) / span, 0.0, 1.0) : 1.0;
                return ys[i] + (ys[i + 1] - ys[i]) * f;
            };
        }
        case SORBEL_RSG::sync_sweep:
        default:
        {
            // The ratio lies in 1.5 .. 4 and is usually not whole, so the sine is cut off partway
            // through a period at x = 1. Unlisted type numbers land here as well.
            const double ratio = pickf (2.5, 1.5, 2.5);
            return [ratio] (double x) { return std::sin (kTwoPi * ratio * x); };
        }
    }
}

// Sample of a library wave at phase x (cycles), linear between samples, wrapping.
double library_value (const SORBEL_RSG::OSCILLATOR_LIBRARY& library, int wave, double x) noexcept
{
    // Expects a library that passed library_usable and a wave index within wave_count; neither is
    // checked here.
    const int n = library.samples_per_wave;
    const float* w = library.waves + (size_t) wave * (size_t) n;
    const double t = frac (x) * n;
    // Rounding can make frac return 1 for a tiny negative x, which would put t at n. The cap then
    // gives i = n - 1 and f = 1, and the k % n in `at` turns the next index into 0, so the read
    // joins the wave's start. Samples that are not finite count as 0.
    const int i = std::min ((int) t, n - 1);
    const double f = t - i;
    auto at = [&] (int k) { return (double) finite_or (w[k % n], 0.0f); };
    return at (i) + (at (i + 1) - at (i)) * f;
}

bool library_usable (const SORBEL_RSG::OSCILLATOR_LIBRARY* library) noexcept
{
    return library != nullptr && library->waves != nullptr && library->wave_count > 0 && library->samples_per_wave > 0;
}

// Builds one store from a curve on the option's points.
class ShapeBuilder
{
public:
    // Both arguments are kept by reference and have to outlive the builder. The point count must
    // already be at least 2, as normalised ensures, since the spacing divides by p - 1.
    ShapeBuilder (const Options& o, juce::Random& r) : options (o), random (r) {}

    std::vector<double> even_points() const
    {
        const int p = options.point_count;
        std::vector<double> xs ((size_t) p);
        const double h = 1.0 / (double) (p - 1);
        for (int i = 0; i < p; ++i)
            xs[(size_t) i] = i * h;
        // Each inner point moves by at most 0.4 of the spacing, so two neighbours moving toward
        // each other still keep 0.2 of it and the order holds. With 5 points the spacing is 0.25,
        // the largest move 0.1 and the smallest gap 0.05. The ends stay put.
        if (options.uneven)
            for (int i = 1; i < p - 1; ++i)
                xs[(size_t) i] += (random.nextDouble() * 2.0 - 1.0) * 0.4 * h;
        xs.back() = 1.0;
        return xs;
    }

    // Points gathered where the curve bends: half even spacing, half by bend density, so the
    // spacing never falls below half the even one.
    std::vector<double> bend_points (const Curve& curve) const
    {
        // Works in two passes: a running sum of bend over m fine cells, then a search for the
        // places where that sum reaches equal shares. The curve is read up to half a cell outside
        // 0 .. 1, which the wrapping library curves allow.
        const int p = options.point_count;
        const int m = std::max (1024, 4 * p);
        std::vector<double> cumulative ((size_t) m + 1, 0.0);
        for (int j = 0; j < m; ++j)
        {
            const double x = (j + 0.5) / m, d = 1.0 / m;
            const double bend = std::abs (curve (x - d) - 2.0 * curve (x) + curve (x + d)) * m;
            // The small constant gives flat cells some weight, so the sum keeps rising and a curve
            // without bends gets evenly spread points instead of a zero total. A bend that is not
            // finite adds nothing, as one NaN would spoil every later sum.
            cumulative[(size_t) j + 1] = cumulative[(size_t) j] + 1e-3 + (std::isfinite (bend) ? bend : 0.0);
        }
        // Supplies the fixed ends 0 and 1; the loop replaces the inner points.
        std::vector<double> xs = even_points();
        const double total = cumulative.back();
        for (int i = 1; i < p - 1; ++i)
        {
            const double target = total * i / (p - 1);
            const auto it = std::lower_bound (cumulative.begin(), cumulative.end(), target);
            const auto j = std::clamp<std::ptrdiff_t> (it - cumulative.begin(), 1, m);
            const double lo = cumulative[(size_t) j - 1], hi = cumulative[(size_t) j];
            // Interpolates inside the cell where the sum crosses the target: cell j - 1 plus the
            // fraction covered, divided by m, gives a position in 0 .. 1.
            const double q = ((double) (j - 1) + (hi > lo ? (target - lo) / (hi - lo) : 0.0)) / m;
            xs[(size_t) i] = 0.5 * ((double) i / (p - 1)) + 0.5 * q;
        }
        return xs;
    }

    // Samples the curve, finds the source range, then writes the segments. It draws nothing from
    // the generator, so whatever is random is settled in the curve and in xs beforehand. xs has to
    // rise and hold at least two points; the caller owns the result.
    NIRD_SHAPE_Store* build (const Curve& raw, std::vector<double> xs) const
    {
        // Mirrors by reading the first half backwards: y (0.75) is raw (0.25). The raw curve's
        // second half is not used.
        const Curve curve = options.symmetry == 1 ? Curve ([raw] (double x) { return raw (x <= 0.5 ? x : 1.0 - x); }) : raw;
        auto value = [&] (double x)
        {
            const double v = curve (x);
            return std::isfinite (v) ? v : 0.0;
        };

        const size_t p = xs.size();
        std::vector<double> ys (p), mids (p - 1);
        for (size_t i = 0; i < p; ++i)
            ys[i] = value (xs[i]);
        // The centre of each segment gives the fit a third point to follow.
        for (size_t i = 0; i + 1 < p; ++i)
            mids[i] = value (0.5 * (xs[i] + xs[i + 1]));

        const double lo = options.range_low, hi = options.range_high;
        double from = -1.0, to = 1.0;
        if (options.normalise)
        {
            // Centres count toward the extremes when segments are curved, because the shape then
            // reaches those values too. For straight segments the huge constants lose every
            // comparison, leaving the points alone to decide.
            from = std::min (*std::min_element (ys.begin(), ys.end()), options.curved ? *std::min_element (mids.begin(), mids.end()) : 1e300);
            to = std::max (*std::max_element (ys.begin(), ys.end()), options.curved ? *std::max_element (mids.begin(), mids.end()) : -1e300);
        }
        auto map = [&] (double v) -> float
        {
            // A flat curve has no span to divide by and goes to the middle of the range: with 0.2
            // .. 0.8 it becomes 0.5. The clamp cuts whatever passes -1 .. 1 when not normalising,
            // as a random walk can.
            const double t = to - from > 1e-12 ? (v - from) / (to - from) : 0.5;
            return (float) std::clamp (lo + (hi - lo) * t, lo, hi);
        };

        auto store = std::make_unique<NIRD_SHAPE_Store>();
        for (size_t i = 0; i + 1 < p; ++i)
        {
            NIRD_SHAPE_SEGMENT_Store s;
            s.x1 = (float) xs[i];
            s.x2 = (float) xs[i + 1];
            s.y1 = map (ys[i]);
            // The next segment's y1 comes from the same ys entry through the same map, so
            // neighbours meet without a gap.
            s.y2 = map (ys[i + 1]);
            if (options.curved)
            {
                const auto [c1, c2] = NIRD_fit_control (s.x1, s.y1, s.x2, s.y2, 0.5f * (s.x1 + s.x2), map (mids[i]));
                s.c1 = c1;
                s.c2 = c2;
            }
            store->push_segment (s);
        }
        return store.release();
    }

private:
    const Options& options;
    juce::Random& random;
};

int32_t effective_type (const Options& o, const SORBEL_RSG::OSCILLATOR_LIBRARY* library) noexcept
{
    const int32_t t = o.type;
    if (t == SORBEL_RSG::reference || t == SORBEL_RSG::reference_set)
        return t;
    // The library types pass through here only when the library is usable, so generate can
    // dereference it for them without another test.
    if (t >= SORBEL_RSG::library_fit && t <= SORBEL_RSG::library_straight)
        return library_usable (library) ? t : (int32_t) SORBEL_RSG::smooth_random;
    if (t >= 0 && t <= 19)
        return t;
    const auto n = (int32_t) std::size (kProcedures);
    // Adding n before the second remainder keeps negative types in the table, since % keeps the
    // sign in C++. With 16 entries, type -1 reaches index 15 (procedure 19) and type 21 reaches
    // index 5 (procedure 9).
    return kProcedures[(size_t) (((t % n) + n) % n)];
}

// Wave k of a library set: field 27 advanced by k, or drawn when none is given.
int library_wave_for (const Options& o, const SORBEL_RSG::OSCILLATOR_LIBRARY& library, juce::Random& random, int k)
{
    // Any index outside the library is drawn, not just -1, and each shape of the set draws its
    // own.
    if (o.library_wave < 0 || o.library_wave >= library.wave_count)
        return random.nextInt (library.wave_count);
    // Widened to 64 bits so that the sum cannot overflow. With 10 waves, field 27 at 8 and k = 3,
    // the result is wave 1.
    return (int) (((int64_t) o.library_wave + k) % library.wave_count);
}
}

SORBEL_RSG::OPTIONS SORBEL_RSG::normalised (const OPTIONS& options)
{
    OPTIONS o = options;
    o.shape_count = std::clamp (o.shape_count, 1, kMaxShapes);
    o.point_count = std::clamp (o.point_count, kMinPoints, kMaxPoints);
    // The finite test comes before the clamp, so an infinite bound takes its default instead of
    // the nearest limit and NaN never reaches std::clamp. A reversed pair such as 0.8, 0.3 is
    // swapped, which build needs for its own clamp.
    float lo = std::clamp (finite_or (o.range_low, 0.0f), 0.0f, 1.0f);
    float hi = std::clamp (finite_or (o.range_high, 1.0f), 0.0f, 1.0f);
    if (lo > hi)
        std::swap (lo, hi);
    o.range_low = lo;
    o.range_high = hi;
    o.phase = finite_or (o.phase, 0.0f);
    return o;
}

float SORBEL_RSG::reference_value (int32_t wave, double x) noexcept
{
    const double p = frac (x);
    switch (wave)
    {
        // The quarter-cycle offset makes the triangle start at 0 and rise, in step with the sine:
        // x = 0.25 gives 1. The half-cycle offset in the saws likewise puts their zero at x = 0
        // and their jump at x = 0.5.
        case triangle:       return (float) (4.0 * std::abs (frac (x + 0.75) - 0.5) - 1.0);
        case saw_up:         return (float) (2.0 * frac (x + 0.5) - 1.0);
        case saw_down:       return (float) (1.0 - 2.0 * frac (x + 0.5));
        case square:         return p < 0.5 ? 1.0f : -1.0f;
        case pulse:          return p < 0.25 ? 1.0f : -1.0f;
        case rectified_sine: return (float) (2.0 * std::abs (std::sin (kPi * p)) - 1.0);
        // Two parabolic arches, one up and one down. The factor 16 makes them peak at 1: p = 0.25
        // gives 16 * 0.25 * 0.25.
        case parabola:       return (float) (p < 0.5 ? 16.0 * p * (0.5 - p) : -16.0 * (p - 0.5) * (1.0 - p));
        case sine:
        default:             return (float) std::sin (kTwoPi * p);
    }
}

std::vector<NIRD_SHAPE_Store*> SORBEL_RSG::generate_reference_oscillators (const OPTIONS& options,
                                                                           juce::Random& random,
                                                                           const OSCILLATOR_LIBRARY* library)
{
    const OPTIONS o = normalised (options);
    const ShapeBuilder builder (o, random);
    std::vector<NIRD_SHAPE_Store*> out;
    out.reserve ((size_t) o.shape_count);
    for (int k = 0; k < o.shape_count; ++k)
    {
        const double phase = o.phase;
        Curve curve;
        if (library_usable (library))
        {
            const int w = library_wave_for (o, *library, random, k);
            curve = [library, w, phase] (double x) { return library_value (*library, w, x + phase); };
        }
        else
        {
            const int32_t first = o.reference_wave >= 1 && o.reference_wave <= kReferenceCount ? o.reference_wave : (int32_t) sine;
            // Reference numbers start at 1, so the step is taken from zero and shifted back: field
            // 26 at 7 gives rectified_sine, parabola, then sine again. A number outside 1 .. 8
            // starts at sine.
            const int32_t wave = (first - 1 + k) % kReferenceCount + 1;
            curve = [wave, phase] (double x) { return (double) reference_value (wave, x + phase); };
        }
        out.push_back (builder.build (curve, builder.even_points()));
    }
    return out;
}

// One generator serves the whole set, and each shape takes the draws for its curve first and those
// for its points second. Adding, removing or reordering a draw therefore changes that shape and
// the ones after it for existing seeds.
std::vector<NIRD_SHAPE_Store*> SORBEL_RSG::generate (const OPTIONS& options, int64_t seed,
                                                     const OSCILLATOR_LIBRARY* library)
{
    const OPTIONS o = normalised (options);
    juce::Random random (seed);
    const int32_t type = effective_type (o, library);
    // No library is passed on, so these types use the reference oscillators even when the caller
    // supplied one. The options are normalised a second time there, which changes nothing.
    if (type == reference || type == reference_set)
        return generate_reference_oscillators (o, random, nullptr);

    const ShapeBuilder builder (o, random);
    std::vector<NIRD_SHAPE_Store*> out;
    out.reserve ((size_t) o.shape_count);
    for (int k = 0; k < o.shape_count; ++k)
    {
        if (type >= library_fit && type <= library_straight)
        {
            const int w = library_wave_for (o, *library, random, k);
            const double phase = o.phase;
            const Curve curve = [library, w, phase] (double x) { return library_value (*library, w, x + phase); };
            OPTIONS shaped = o;
            // A copy of the options is needed because the builder refers to the record it is
            // given; library_straight turns curved off for its own builder without touching `o`.
            shaped.curved = type != library_straight && o.curved;
            const ShapeBuilder b (shaped, random);
            out.push_back (b.build (curve, type == library_adaptive ? b.bend_points (curve) : b.even_points()));
            continue;
        }
        const Curve curve = procedure (type, random, o.vary == 1);
        out.push_back (builder.build (curve, builder.even_points()));
    }
    return out;
}
