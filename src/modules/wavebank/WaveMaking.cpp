// How a list of segments becomes a wave: its value at a phase (with phase bend and bipolar
// mirror), its sampling into a 2049-point curve for the curve operations, and its four
// band-limited, mip-mapped tables. Builder thread.
#include "dsp/foundation/rsplold/InterpPackPhaseWarp.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "modules/wavebank/WarpBankError.h"
#include "modules/wavebank/WarpBankImpl.h"

#include <cmath>

namespace sorbel::wavebank
{
namespace
{
// Clamp that never asserts on reversed bounds and lets NaN through.
float clamp_to (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
float clamp01f (float v) noexcept { return clamp_to (v, 0.0f, 1.0f); }

bool all_finite (const SORBEL_WarpSegment& s) noexcept
{
    return std::isfinite (s.x1) && std::isfinite (s.y1) && std::isfinite (s.c1) && std::isfinite (s.c2)
        && std::isfinite (s.x2) && std::isfinite (s.y2);
}

// A NaN on either side makes this false, so the callers' "! near" tests refuse it.
bool near (float a, float b, float tolerance) noexcept { return std::abs (a - b) <= tolerance; }

// The segments' value at reading position q (0..1 before the phase bend), not yet mirrored,
// checked or clamped.
float segment_reading (const SORBEL_WarpOscBank::Sampler& sampler, SegmentView segments, float q, float bend)
{
    // Bend -1..1 becomes k 0..1. Bend 0 gives exactly 0.5, which skips the extra sampler call and
    // leaves q untouched.
    const float k = clamp01f ((bend + 1.0f) / 2.0f);
    if (k != 0.5f)
        q = bend_phase (sampler, q, k);
    q = clamp01f (q);
    // Both ends are answered from the stored heights without the sampler. Position 1 needs this,
    // because a search for an end greater than q finds nothing there.
    if (q <= 0.0f)
        return segments.first_y1();
    if (q >= 1.0f)
        return segments.last_y2();
    // The index may be one past the last segment, so it is tested before it is used. A segment
    // that starts after q means that q fell into a gap.
    const int idx = segments.find (q);
    if (idx >= segments.size() || segments[idx].x1 > q)
        fail ("WARP segments non contigus");
    return sampler.sample (sampler.user, q, segments[idx]);
}

// A reading made mirrored (w = 2x - 1: upside-down on the first half), checked and clamped.
float finish_reading (float y, bool mirrored, float w)
{
    // The reading was taken at |w|, and the sign of w picks the half. With a reading of 0.8, x =
    // 0.25 (w = -0.5) gives 0.1 and x = 0.75 gives 0.9.
    if (mirrored)
        y = (w < 0.0f ? -y : y) * 0.5f + 0.5f;
    // This has to come before the clamp, which would turn an infinity into a plausible 0 or 1 and
    // let NaN through.
    if (! std::isfinite (y))
        fail ("WARP valeur non finie");
    return clamp01f (y);
}
}

// Binary search for the first segment whose end lies beyond q, or count if there is none. The ends
// must not decrease. A q exactly on a border belongs to the next segment, and zero-width segments
// are stepped over: with ends 0.25, 0.5 and 1, q = 0.5 gives index 2.
int find_segment (const SORBEL_WarpSegment* segments, int count, float q) noexcept
{
    int lo = 0, hi = count;
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        if (segments[mid].x2 > q)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Each half of the phase is stretched to 0..1, sent through a unit segment whose control point
// comes from k, and squeezed back into its own half. For q = 0.75 the sampler is asked at 0.5, and
// an answer of 0.6 becomes 0.8. The lower half mirrors c1, so the two halves bend differently for
// the same k.
float bend_phase (const SORBEL_WarpOscBank::Sampler& sampler, float q, float k) noexcept
{
    const bool upper = q >= 0.5f;
    SORBEL_WarpSegment s;
    s.x1 = 0.0f;
    s.y1 = 0.0f;
    s.c1 = upper ? k : 1.0f - k;
    s.c2 = k;
    s.x2 = 1.0f;
    s.y2 = 1.0f;
    const float r = sampler.sample (sampler.user, upper ? 2.0f * (q - 0.5f) : 2.0f * q, s);
    return upper ? r / 2.0f + 0.5f : r / 2.0f;
}

// Blends the end points directly, but the control points by their absolute place, since c1 and c2
// are fractions of each segment's own width and height. Halfway between x 0..0.5 with c1 0.5 and x
// 0..1 with c1 0.25, both controls sit at 0.25. The blend is 0.75 wide, so c1 becomes 1/3, where
// averaging the fractions would give 0.375.
SORBEL_WarpSegment blend_segments (const SORBEL_WarpSegment& a, const SORBEL_WarpSegment& b, float t) noexcept
{
    const float s = 1.0f - t;
    SORBEL_WarpSegment r;
    r.x1 = s * a.x1 + t * b.x1;
    r.y1 = s * a.y1 + t * b.y1;
    r.x2 = s * a.x2 + t * b.x2;
    r.y2 = s * a.y2 + t * b.y2;
    const float cx = s * (a.x1 + a.c1 * (a.x2 - a.x1)) + t * (b.x1 + b.c1 * (b.x2 - b.x1));
    const float cy = s * (a.y1 + a.c2 * (a.y2 - a.y1)) + t * (b.y1 + b.c2 * (b.y2 - b.y1));
    // Keeps the control inside the blended width. At zero width there is nothing to divide by and
    // c1 stays a position, which math_morph_instruction then replaces with 0.5.
    float c1 = clamp_to (cx, r.x1, r.x2);
    if (r.x2 - r.x1 > 0.0f)
        c1 = (c1 - r.x1) / (r.x2 - r.x1);
    float c2 = cy;
    if (r.y2 > r.y1)
        c2 = (clamp_to (cy, r.y1, r.y2) - r.y1) / (r.y2 - r.y1);
    else if (r.y2 < r.y1)
        c2 = 1.0f - (clamp_to (cy, r.y2, r.y1) - r.y2) / (r.y1 - r.y2);
    r.c1 = clamp01f (c1);
    r.c2 = clamp01f (c2);
    return r;
}
}

using namespace sorbel::wavebank;

namespace
{
// The 81-tap mip-map impulse scaled to unit gain at 0 Hz.
void unit_gain_mip_impulse (double out[81]) noexcept
{
    double sum = 0.0;
    for (double v : rsplold::ResamplerFlt::_fir_mip_map_coef_arr)
        sum += v;
    for (int i = 0; i < 81; ++i)
        out[i] = rsplold::ResamplerFlt::_fir_mip_map_coef_arr[i] / sum;
}
}

SORBEL_WarpOscBank::Impl::ReaderKit::ReaderKit()
{
    unit_gain_mip_impulse (mip_impulse);

    const double* fir = rsplold::InterpPackPhaseWarp::_fir_2x_coef_arr;
    // The kernel has to be set before its records are read further down.
    interp.set_impulse (fir);
    // The kernel's DC gain at the start of every phase and at the end of the last one, laid out
    // as set_impulse lays out the taps.
    constexpr int taps = rsplold::InterpFlt<1>::nbr_taps;
    constexpr int phases = rsplold::InterpFlt<1>::nbr_phases;
    constexpr int len = rsplold::InterpFlt<1>::imp_len;
    // Runs one step past the last phase so that every phase, the last included, has a gain at its
    // end to pair with the one at its start.
    for (int p = 0; p <= phases; ++p)
    {
        double g = 0.0;
        for (int t = 0; t < taps; ++t)
        {
            // At p = phases each tap but the first lands on the index its predecessor had at p =
            // 0. The first lands on taps * phases, and an index at or past len counts as a zero
            // tap.
            const int k = (taps - 1 - t) * phases + p;
            g += k < len ? fir[k] : 0.0;
        }
        gain[p] = float (g);
    }
    for (int p = 0; p < phases; ++p)
    {
        gain_rows[p].pair[0] = gain[p];
        gain_rows[p].pair[1] = gain[p + 1];
    }
    // The records lie record_bytes apart, each the taps' differences, then their values.
    const float* records = interp.records();
    for (int p = 0; p < phases; ++p)
    {
        const float* dif = records + p * 2 * taps;
        const float* imp = dif + taps;
        ReadRow& row = read_rows[p];
        // Each record is split after its eighth tap into two groups, and the phase's two gains go
        // into the same row.
        std::copy (dif, dif + 8, row.dif8);
        std::copy (imp, imp + 8, row.imp8);
        std::copy (dif + 8, dif + taps, row.dif4);
        std::copy (imp + 8, imp + taps, row.imp4);
        row.pair[0] = gain[p];
        row.pair[1] = gain[p + 1];
    }
}

float SORBEL_WarpOscBank::Impl::mapped (const Sampler& sampler, const SORBEL_WarpSegment* segments, int count,
                                        float x, float bend, bool mirrored)
{
    return mapped (sampler, SegmentView { segments, count, nullptr }, x, bend, mirrored);
}

float SORBEL_WarpOscBank::Impl::mapped (const Sampler& sampler, SegmentView segments, float x, float bend, bool mirrored)
{
    // Mirrored, x = 0.25 gives w = -0.5 and reads the shape at 0.5. The sign of w is passed on to
    // turn that half upside-down.
    const float w = 2.0f * x - 1.0f;
    return finish_reading (segment_reading (sampler, segments, mirrored ? std::abs (w) : x, bend), mirrored, w);
}

// Takes the segments by value because it straightens them in place. The curve has 2049 points,
// both ends included.
std::vector<float> SORBEL_WarpOscBank::Impl::math_sample_geometry (const Sampler& sampler,
                                                                   std::vector<SORBEL_WarpSegment> segments,
                                                                   float bend, float repeat, bool repeat_flag)
{
    if (segments.empty() || ! std::isfinite (bend) || ! std::isfinite (repeat))
        fail ("MATH source invalide");

    // Snap the chain of segments onto itself: each starts where the previous ended.
    float end = 0.0f;
    for (auto& s : segments)
    {
        // A millionth of slack is allowed at each joint, even for a segment that ends slightly
        // before it starts. The clamp below then turns such a segment into one of zero width.
        if (! all_finite (s) || ! near (s.x1, end, 1e-6f) || ! (s.x2 >= end - 1e-6f) || ! (s.x2 <= 1.000001f))
            fail ("MATH segments non contigus");
        s.x1 = end;
        s.x2 = clamp_to (s.x2, end, 1.0f);
        // A side without extent gives its control fraction no meaning, so it gets the neutral
        // middle.
        if (s.x1 == s.x2)
            s.c1 = 0.5f;
        if (s.y1 == s.y2)
            s.c2 = 0.5f;
        end = s.x2;
    }
    if (! near (segments.back().x2, 1.0f, 1e-6f))
        fail ("MATH forme incomplete");
    // Without the exact 1, a position between the last end and 1 would find no segment and fail.
    segments.back().x2 = 1.0f;

    const int count = int (segments.size());
    std::vector<float> curve (2049);
    const bool repeated = repeat != 1.0f && repeat_flag;
    // Repeats below 1 count as 1, and those above 1000 as 1000.
    const double f = std::clamp (double (repeat), 1.0, 1000.0);
    for (int i = 0; i <= 2048; ++i)
    {
        double x = double (i) / 2048.0;
        if (repeated)
        {
            // With repeat 2, point 512 (x = 0.25) reads 0.5. Point 2048 wraps from 2 to 0, so
            // after a whole number of repeats the curve closes on the shape's start and not on its
            // end.
            x *= f;
            x -= std::floor (x);
        }
        curve[size_t (i)] = mapped (sampler, segments.data(), count, float (x), bend, false);
    }
    return curve;
}

namespace
{
// The wave of checked segments: both readings sampled once (the mirrored reading at x reads the
// plain one at |2x - 1|, a point of the plain reading or its end), their pyramids, and the ramps
// the detrended tables remove.
SORBEL_WarpOscBank::Impl::Wave make_from (const SORBEL_WarpOscBank::Impl::Maker& maker, SegmentView segments, float bend,
                                          float repeat)
{
    using Impl = SORBEL_WarpOscBank::Impl;
    constexpr int n = SORBEL_WarpOscBank::kWaveLength;
    // These buffers are kept between calls on the same thread. Each call overwrites them
    // completely, so nothing may hold on to their contents.
    thread_local std::vector<float> raw, plain, mirrored;
    raw.resize (n + 1);
    plain.resize (n);
    mirrored.resize (n);

    check_stop (maker.stop);
    // One reading more than the wave has points: the extra one, at position 1, supplies the
    // mirrored wave's first point and both trends.
    for (int j = 0; j <= n; ++j)
        raw[size_t (j)] = segment_reading (*maker.sampler, segments, j == n ? 1.0f : float (j) / 2048.0f, bend);
    for (int j = 0; j < n; ++j)
    {
        const float x = float (j) / 2048.0f;
        const float w = 2.0f * x - 1.0f;
        plain[size_t (j)] = finish_reading (raw[size_t (j)], false, 0.0f);
        // Point 512 of 2048 takes raw[1024], the reading at 0.5, with w = -0.5. Point 0 takes
        // raw[2048], the end reading.
        mirrored[size_t (j)] = finish_reading (raw[size_t (std::abs (2 * j - n))], true, w);
    }
    const float end = raw[size_t (n)];

    Impl::Wave wave;
    wave.bend = bend;
    // The repeat does not alter the samples here. It is stored because made_from compares it, so
    // equal shapes with different repeats remain separate waves.
    wave.repeat = repeat;
    const auto filter = WavePyramid::half_filter (maker.mip_impulse);
    check_stop (maker.stop);
    wave.plain.build (plain.data(), filter);
    check_stop (maker.stop);
    wave.mirrored.build (mirrored.data(), filter);
    // A view into the wave's own plain table, not a copy: it is valid only as long as that storage
    // is.
    wave.curve = std::span<const float> (wave.plain.level (0), size_t (n));

    // Start and end of each reading: the mirrored one runs from the end value upside-down to it.
    check_stop (maker.stop);
    wave.trend[0] = finish_reading (end, false, 1.0f) - plain[0];
    // An end reading of 0.8 makes the mirrored wave run from 0.1 to 0.9, a trend of 0.8.
    wave.trend[1] = finish_reading (end, true, 1.0f) - finish_reading (end, true, -1.0f);
    check_stop (maker.stop);
    for (int t = 0; t < 2; ++t)
        wave.slope_offset[t] = wave.trend[t] - 1.0f;
    return wave;
}
}

SORBEL_WarpOscBank::Impl::Wave SORBEL_WarpOscBank::Impl::make_wave (const Maker& maker, const SORBEL_WarpSegment* segments,
                                                                    int count, float bend, float repeat)
{
    // Unlike math_sample_geometry, this does no snapping: the first start and the last end must be
    // exactly 0 and 1. The count is tested first because an empty list has no element to look at.
    if (count < 1 || segments[0].x1 != 0.0f || segments[count - 1].x2 != 1.0f)
        fail ("WARP forme incomplete");
    for (int i = 1; i < count; ++i)
        if (! near (segments[i].x1, segments[i - 1].x2, 1e-6f))
            fail ("WARP segments non contigus");
    Wave wave = make_from (maker, SegmentView { segments, count, nullptr }, bend, repeat);
    // The wave keeps its own copy of the list, which made_from later compares byte for byte.
    wave.segments.assign (segments, segments + count);
    // Notes whether the ends never step back, the order that a binary search over them relies on.
    wave.segments_rising = true;
    for (int i = 1; i < count; ++i)
        wave.segments_rising = wave.segments_rising && segments[i].x2 >= segments[i - 1].x2;
    return wave;
}

// Expects kGridSegments + 1 heights. The wave is recorded with bend 0, so a grid source has to be
// looked up with bend 0 to be found again.
SORBEL_WarpOscBank::Impl::Wave SORBEL_WarpOscBank::Impl::make_grid_wave (const Maker& maker, const float* heights, float repeat)
{
    Wave wave = make_from (maker, SegmentView { nullptr, 0, heights }, 0.0f, repeat);
    wave.grid.assign (heights, heights + SegmentView::kGridSegments + 1);
    return wave;
}

// Returns a living wave made from the same bits, or makes one and registers it. The library holds
// only weak references, so the returned pointer is what keeps the wave alive. Without a library,
// every call makes a new wave.
std::shared_ptr<const SORBEL_WarpOscBank::Impl::Wave> SORBEL_WarpOscBank::Impl::shared_wave (const Maker& maker, SegmentView source,
                                                                                            float bend, float repeat)
{
    const uint64_t hash = maker.library != nullptr ? WaveLibrary::hash_of (source, bend, repeat) : 0;
    if (maker.library != nullptr)
        if (auto found = maker.library->find (hash, source, bend, repeat))
            return found;
    auto made = std::make_shared<const Wave> (source.grid != nullptr ? make_grid_wave (maker, source.grid, repeat)
                                                                     : make_wave (maker, source.list, source.count, bend, repeat));
    if (maker.library != nullptr)
        maker.library->add (hash, made);
    return made;
}

// Bit 0 of the table picks the plain or mirrored reading. Tables 2 and 3 are the same two with
// their ramp removed on the fly: table 3 is the mirrored value minus the ramp times trend[1].
float SORBEL_WarpOscBank::Impl::Wave::table_sample (int table, int level, int j) const noexcept
{
    const float v = ((table & 1) != 0 ? mirrored : plain).level (level)[j];
    return table < 2 ? v : v - ramp_pyramid().level (level)[j] * trend[table - 2];
}

// Built once, on the first call, and shared by all waves. The ramp goes through the same pyramid
// steps as a wave, so table_sample can subtract it level by level.
const WavePyramid& SORBEL_WarpOscBank::Impl::ramp_pyramid()
{
    static const WavePyramid ramp = [] {
        double impulse[81];
        unit_gain_mip_impulse (impulse);
        std::vector<float> r (SORBEL_WarpOscBank::kWaveLength);
        for (size_t j = 0; j < r.size(); ++j)
            r[j] = float (j) / 2048.0f;
        WavePyramid p;
        p.build (r.data(), WavePyramid::half_filter (impulse));
        return p;
    }();
    return ramp;
}

bool SORBEL_WarpOscBank::Impl::math_shape_passes (const SORBEL_WarpSnapshot& snapshot, const SORBEL_WarpShape& shape)
{
    // The stated count is capped by the pool's real size. In 64 bits, comparing count with used -
    // first cannot overflow: with 10 used and first 8, a count of 3 exceeds the 2 left and is
    // refused.
    const int64_t used = std::min<int64_t> (snapshot.segments_used, int64_t (snapshot.segment_pool.size()));
    const int64_t first = shape.first_segment, count = shape.segment_count;
    if (first < 0 || first > used || count < 1 || count > used - first)
        return false;
    if (! std::isfinite (shape.ST) || ! std::isfinite (shape.SP))
        return false;
    float end = 0.0f;
    for (int64_t i = 0; i < count; ++i)
    {
        const auto& s = snapshot.segment_pool[size_t (first + i)];
        // Same tolerances as math_sample_geometry, but a bad shape gives false here instead of a
        // failure.
        if (! all_finite (s) || ! (s.x1 >= -1e-6f) || ! (s.x2 <= 1.000001f) || ! (s.x2 >= s.x1 - 1e-6f)
            || ! near (s.x1, end, 1e-6f))
            return false;
        end = s.x2;
    }
    return near (end, 1.0f, 1e-6f);
}

bool SORBEL_WarpOscBank::Impl::math_morph_instruction (const Sampler& sampler, const SORBEL_WarpSnapshot& snapshot,
                                                       const SORBEL_WarpShape& a, const SORBEL_WarpShape& b, float t,
                                                       std::vector<float>& out, bool repeat_flag)
{
    // Segments are blended pairwise by index, so the counts must match. On refusal, out is left as
    // it was.
    if (a.segment_count != b.segment_count || a.segment_count < 1 || ! math_shape_passes (snapshot, a)
        || ! math_shape_passes (snapshot, b))
        return false;
    std::vector<SORBEL_WarpSegment> blended (size_t (a.segment_count));
    for (int i = 0; i < a.segment_count; ++i)
    {
        auto s = blend_segments (snapshot.segment_pool[size_t (a.first_segment + i)],
                                 snapshot.segment_pool[size_t (b.first_segment + i)], t);
        // Blending can make a side collapse, and blend_segments then leaves a position where a
        // fraction belongs.
        if (s.x1 == s.x2)
            s.c1 = 0.5f;
        if (s.y1 == s.y2)
            s.c2 = 0.5f;
        blended[size_t (i)] = s;
    }
    const float u = 1.0f - t;
    out = math_sample_geometry (sampler, std::move (blended), u * a.ST + t * b.ST, u * a.SP + t * b.SP, repeat_flag);
    return true;
}
