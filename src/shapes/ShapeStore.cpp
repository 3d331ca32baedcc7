// NIRD_SHAPE_Store: construction, value lookup, fast read and the copies between shape forms.
#include "shapes/ShapeStore.h"
#include "shapes/EditShape.h"
#include "shapes/FastBezier.h"
#include "shapes/SegmentLookup.h"
#include "shapes/ShapeShort.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// Both comparisons are false for NaN, so NaN passes through.
inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Needs lo <= hi; NIRD_fit_control orders the two bounds before each call.
inline float limit (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}
}

// Both results are fractions of the way from one end to the other: cx from the lower x, cy from
// ya, even when the segment falls. For (0.2, 0.8) to (0.6, 0.4) with the sample (0.3, 0.7), cx =
// 0.1 / 0.4 = 0.25 and cy = 1 - 0.3 / 0.4 = 0.25.
std::pair<float, float> NIRD_fit_control (float xa, float ya, float xb, float yb, float mx, float my)
{
    const float lo = clamp01 (std::min (xa, xb));
    const float hi = clamp01 (std::max (xa, xb));
    float cx = limit (mx, lo, hi);
    // A segment without width has no box to divide by, so cx stays the limited position itself. In
    // the same way a flat segment leaves cy as my, clamped on return.
    if (hi - lo > 0.0f)
        cx = (cx - lo) / (hi - lo);

    const float Ya = clamp01 (ya);
    const float Yb = clamp01 (yb);
    const float d = Yb - Ya;
    float cy = my;
    if (d > 0.0f)
        cy = (limit (my, Ya, Yb) - Ya) / d;
    else if (d < 0.0f)
        cy = 1.0f - (limit (my, Yb, Ya) - Yb) / std::fabs (d);

    return { clamp01 (cx), clamp01 (cy) };
}

// ---------------------------------------------------------------------------------------------
// Construction

NIRD_SHAPE_Store::NIRD_SHAPE_Store (const NIRD_SHAPE_Store* source)
{
    if (source == nullptr)
        return;
    segs = source->segs;
    copy_header_from (source, true);
    copy_display_of (*source);
}

NIRD_SHAPE_Store::NIRD_SHAPE_Store (const NIRD_SHAPE_Store* source, float amount)
    : NIRD_SHAPE_Store (source)
{
    // Skipping the blend at exactly 1 keeps the copied values to the bit. Amounts above 1 do blend
    // here and push the curve further from the identity line, whereas the summarising constructor
    // ignores them.
    if (amount != 1.0f)
        blend_toward_identity (amount);
}

NIRD_SHAPE_Store::NIRD_SHAPE_Store (const NIRD_SHAPE_Store* source, bool summarise, float amount)
{
    if (source == nullptr)
        return;
    copy_header_from (source, true);
    if (summarise)
    {
        // Only start levels enter the minimum and only end levels the maximum, so a single segment
        // falling from 1 to 0 still falls in the summary. The starting values also stand when the
        // source has no segments, which gives a line from 1 down to 0.
        float lowest = 1.0f, highest = 0.0f;
        for (const auto& s : source->segs)
        {
            lowest = std::min (lowest, s.y1);
            highest = std::max (highest, s.y2);
        }
        segs.push_back ({ 0.0f, lowest, 0.5f, 0.5f, 1.0f, highest });
    }
    else
    {
        segs = source->segs;
    }
    if (amount < 1.0f)
        blend_toward_identity (amount);
}

// The editing form supplies the curve and the five header values; eS stays all zero and there is
// no display block.
NIRD_SHAPE_Store::NIRD_SHAPE_Store (const NIRD_SHAPE* shape)
{
    if (shape == nullptr)
        return;
    segs.reserve (shape->segments.size());
    for (const auto& s : shape->segments)
        segs.push_back ({ s.x1, s.y1, s.c1, s.c2, s.x2, s.y2 });
    LI = shape->LI;
    ST = shape->ST;
    SP = shape->SP;
    SMM = shape->SMM;
    SMP = shape->SMP;
}

NIRD_SHAPE_Store::~NIRD_SHAPE_Store() = default;

// The caller owns the returned store and must delete it.
NIRD_SHAPE_Store* NIRD_SHAPE_Store::make_default()
{
    auto* store = new NIRD_SHAPE_Store();
    store->segs.push_back ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
    return store;
}

// The values written here repeat the member initialisers in the class and must change with them.
// The table's memory and the display block are kept for reuse; only their contents are dropped.
void NIRD_SHAPE_Store::reset_in_place() noexcept
{
    invalidate_table();
    segs.clear();
    LI = false;
    ST = 0.0f;
    SP = 1.0f;
    SMM = 0;
    SMP = 2048;
    std::fill (std::begin (eS), std::end (eS), 0);
    cached_segment = 0;
    if (display_block != nullptr)
        display_block->clear();
}

// The fast-read table may stay valid through this, because its samples come from the segments
// alone. The lookup position is not copied.
void NIRD_SHAPE_Store::copy_header_from (const NIRD_SHAPE_Store* other, bool with_pattern) noexcept
{
    LI = other->LI;
    ST = other->ST;
    SP = other->SP;
    SMM = other->SMM;
    SMP = other->SMP;
    if (with_pattern)
        std::copy (std::begin (other->eS), std::end (other->eS), std::begin (eS));
}

// Levels move towards the x of their own end and controls towards 0.5, the straight line; x itself
// never changes. With a = 0.5, a point at x = 0.2 and y = 1 ends at y = 0.6.
void NIRD_SHAPE_Store::blend_toward_identity (float a) noexcept
{
    invalidate_table();
    for (auto& s : segs)
    {
        s.y1 = (1.0f - a) * s.x1 + a * s.y1;
        s.y2 = (1.0f - a) * s.x2 + a * s.y2;
        s.c1 = a * s.c1 + 0.5f * (1.0f - a);
        s.c2 = a * s.c2 + 0.5f * (1.0f - a);
    }
}

// ---------------------------------------------------------------------------------------------
// Building

void NIRD_SHAPE_Store::push_segment (const NIRD_SHAPE_SEGMENT_Store& segment)
{
    invalidate_table();
    segs.push_back (segment);
}

// The pointer must come from new and must not be used after the call. Null appends nothing.
void NIRD_SHAPE_Store::push_segment (NIRD_SHAPE_SEGMENT_Store* segment)
{
    if (segment == nullptr)
        return;
    push_segment (*segment);
    delete segment;
}

// Positions count in 64ths and the other values in 100000ths: a = 32 gives x1 = 0.5, and b = 25000
// gives y1 = 0.25.
void NIRD_SHAPE_Store::add_segment_abcdef (double a, double b, double c, double d, double e, double f)
{
    push_segment ({ static_cast<float> (a / 64.0), static_cast<float> (b * 1e-5),
                    static_cast<float> (c * 1e-5), static_cast<float> (d * 1e-5),
                    static_cast<float> (e / 64.0), static_cast<float> (f * 1e-5) });
}

void NIRD_SHAPE_Store::clear_segments()
{
    invalidate_table();
    segs.clear();
}

// ---------------------------------------------------------------------------------------------
// Reading

float NIRD_SHAPE_Store::get_value_at_X_Position (float x, fast_Bezier* tables)
{
    // The search is handed cached_segment and may move it, which is why this read is not const.
    return sorbel::shapes::read_segments (segs, segment_count(), x, cached_segment,
                                          [tables] (const NIRD_SHAPE_SEGMENT_Store& s, float at) {
                                              return tables->get_Y_01_from_X_01_DATA (at, s.x1, s.x2, s.y1, s.y2, s.c1, s.c2,
                                                                                      s.x2 - s.x1, s.y2 - s.y1);
                                          });
}

// Returns the index of the first position that leaves the run, or count. A NaN fails every
// comparison and so ends the run.
int sorbel::shapes::segment_run_end_scalar (const float* xs, int from, int count, float lo, float hi) noexcept
{
    int end = from;
    while (end < count && xs[end] > 0.0f && xs[end] < 1.0f && lo <= xs[end] && xs[end] < hi)
        ++end;
    return end;
}

// Must give the same answer as the scalar version for every input; the ordered compares are false
// for NaN, as there. Call it only where the processor runs AVX.
[[gnu::target ("avx")]] int sorbel::shapes::segment_run_end_avx (const float* xs, int from, int count, float lo,
                                                                 float hi) noexcept
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
    const __m256 low = _mm256_set1_ps (lo), high = _mm256_set1_ps (hi);
    int i = from;
    // A block is loaded only when all eight values lie below count, so nothing past the array is
    // read.
    for (; i + 8 <= count; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (xs + i);
        const __m256 unit = _mm256_and_ps (_mm256_cmp_ps (x, zero, _CMP_GT_OQ), _mm256_cmp_ps (x, one, _CMP_LT_OQ));
        const __m256 held = _mm256_and_ps (_mm256_cmp_ps (low, x, _CMP_LE_OQ), _mm256_cmp_ps (x, high, _CMP_LT_OQ));
        // A set bit marks a position outside the run, and the mask drops the upper bits the
        // inversion sets. If only the first three of eight are held, outside is 0xf8 and the run
        // ends at i + 3.
        const unsigned outside = ~static_cast<unsigned> (_mm256_movemask_ps (_mm256_and_ps (unit, held))) & 0xffu;
        if (outside != 0)
            return i + std::countr_zero (outside);
    }
    return segment_run_end_scalar (xs, i, count, lo, hi);
}

void NIRD_SHAPE_Store::get_values_at_X_Positions (const float* xs, float* ys, int count, fast_Bezier* tables)
{
    const int n = segment_count();
    for (int i = 0; i < count;)
    {
        const float x = xs[i];
        // The ends, the positions outside 0..1 (and NaN) and a position no segment holds go one by one.
        int k = -1;
        if (n > 0 && x > 0.0f && x < 1.0f)
        {
            // The search moves the cache only when a segment holds x.
            k = sorbel::shapes::find_segment (segs, n, x, cached_segment);
            const auto& s = segs[static_cast<size_t> (k)];
            // The search can return a segment that does not hold x, for instance when x falls into
            // a gap. A vertical jump (x1 = x2) never passes this test.
            if (! (s.x1 <= x && x < s.x2))
                k = -1;
        }
        if (k < 0)
        {
            // The single read settles these cases itself, so the results and the cache match a
            // plain loop of single calls.
            ys[i] = get_value_at_X_Position (x, tables);
            ++i;
            continue;
        }
        // Every later position of the run lies in the same segment, so the single lookups would
        // find it first from the cache and leave the cache there.
        const auto& s = segs[static_cast<size_t> (k)];
        // With fewer than eight positions left the AVX version would go straight to its scalar
        // tail, so the scalar one is called directly. Either way end is at least i + 1, so the
        // loop always advances.
        const int end = count - (i + 1) >= 8 && rsplold::avx_path_runs()
                            ? sorbel::shapes::segment_run_end_avx (xs, i + 1, count, s.x1, s.x2)
                            : sorbel::shapes::segment_run_end_scalar (xs, i + 1, count, s.x1, s.x2);
        tables->get_Y_01_run (xs + i, ys + i, end - i, s.x1, s.x2, s.y1, s.y2, s.c1, s.c2, s.x2 - s.x1, s.y2 - s.y1);
        i = end;
    }
}

float NIRD_SHAPE_Store::get_value_at_X_Position_XC_Shift_LUT (float x, float bend, fast_Bezier* tables)
{
    if (x < 0.0f)
        x = 0.0f;
    // Only the left half is bent: x is stretched to 0..1, put through a curve from (0, 0) to (1,
    // 1) and halved again, so the bent half still runs from 0 to 0.5 and meets the untouched right
    // half.
    if (bend != 0.5f && x < 0.5f)
        x = 0.5f * tables->get_Y_01_from_X_01_DATA (2.0f * x, 0.0f, 1.0f, 0.0f, 1.0f,
                                                    1.0f - bend, bend, 1.0f, 1.0f);

    // The first read after a change of the segments pays for 1025 lookups, which also move
    // cached_segment. The bend is applied to x beforehand and is not part of the table, so
    // changing it needs no rebuild.
    if (! table_valid)
    {
        if (lookup_table == nullptr)
            lookup_table.reset (new float[kLookupPoints]);
        // The factor is exactly 1/1024, so the last sample falls on x = 1 exactly.
        for (int i = 0; i < kLookupPoints; ++i)
            lookup_table[static_cast<size_t> (i)] = get_value_at_X_Position (static_cast<float> (i) * 0.0009765625f, tables);
        table_valid = true;
    }

    // x = 0.3 gives p = 307.2, which mixes entries 307 and 308 with weight 0.2 on the second. A
    // NaN fails the test and reads entry 0.
    const float p = (x >= 0.0f) ? std::min (x, 1.0f) * 1024.0f : 0.0f;
    const int n = static_cast<int> (p);
    // At x = 1, n is 1024, and interpolating would read one entry past the end.
    if (n >= kLookupPoints - 1)
        return lookup_table[kLookupPoints - 1];
    const float a = lookup_table[static_cast<size_t> (n)];
    return a + (lookup_table[static_cast<size_t> (n) + 1] - a) * (p - static_cast<float> (n));
}

// n segments give n + 1 points: every start and the last end. Where a segment does not begin at
// the end of the one before, that inner end is not listed.
std::vector<std::pair<float, float>> NIRD_SHAPE_Store::get_points_vector() const
{
    std::vector<std::pair<float, float>> points;
    if (segs.empty())
        return points;
    points.reserve (segs.size() + 1);
    for (const auto& s : segs)
        points.emplace_back (s.x1, s.y1);
    points.emplace_back (segs.back().x2, segs.back().y2);
    return points;
}

void NIRD_SHAPE_Store::function_FLIP_H()
{
    if (segs.empty())
        return;
    invalidate_table();
    std::vector<NIRD_SHAPE_SEGMENT_Store> out;
    out.reserve (segs.size());
    // Walking backwards keeps x rising after the mirroring. The ends trade places, so both
    // controls are mirrored as well: (0, 0) to (0.25, 1) with c1 = 0.2 becomes (0.75, 1) to (1, 0)
    // with c1 = 0.8.
    for (auto it = segs.rbegin(); it != segs.rend(); ++it)
    {
        NIRD_SHAPE_SEGMENT_Store s { 1.0f - it->x2, it->y2, 1.0f - it->c1, 1.0f - it->c2, 1.0f - it->x1, it->y1 };
        if (s.x1 > s.x2)
            std::swap (s.x1, s.x2);
        out.push_back (s);
    }
    segs.swap (out);
}

float NIRD_SHAPE_Store::segment_list_value (float x) const
{
    if (segs.empty())
        return 0.5f;
    // These two exits also cover x outside the curve, which reads as the nearest end level.
    if (x <= segs.front().x1)
        return segs.front().y1;
    if (x >= segs.back().x2)
        return segs.back().y2;

    // First segment (all but the last searched) whose x2 reaches x, else the last.
    size_t lo = 0, hi = segs.size() - 1;
    // At a join the earlier segment wins, so x exactly on an inner vertical jump reads the level
    // before the jump.
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (segs[mid].x2 >= x)
            hi = mid;
        else
            lo = mid + 1;
    }
    const auto& s = segs[lo];
    const float width = s.x2 - s.x1;
    if (width == 0.0f)
        return s.y2;

    const float t = clamp01 ((x - s.x1) / width);
    float u = t;
    // With c1 = 0.5 the equation below reduces to u = t, so there is nothing to solve.
    if (s.c1 != 0.5f)
    {
        // Solve u^2 + 2u(1 - u) c1 = t; the left side rises from 0 to 1 for c1 in 0..1.
        const auto curve = [&] (float v) { return v * v + 2.0f * v * (1.0f - v) * s.c1; };
        float a = 0.0f, b = 1.0f;
        // The curve at v = 0.5 is 0.25 + 0.5 * c1, so this comparison already does the first
        // halving. The 19 that follow narrow the interval to about one millionth.
        if (t < 0.25f + 0.5f * s.c1)
            b = 0.5f;
        else
            a = 0.5f;
        for (int i = 0; i < 19; ++i)
        {
            const float m = 0.5f * (a + b);
            if (curve (m) < t)
                a = m;
            else
                b = m;
        }
        u = 0.5f * (a + b);
    }
    // The levels use the same quadratic with c2: at u = 0.5 and c2 = 1 the value lies 0.75 of the
    // way from y1 to y2.
    return s.y1 + (s.y2 - s.y1) * (u * u + 2.0f * u * (1.0f - u) * s.c2);
}

// ---------------------------------------------------------------------------------------------
// Copies and conversions

void NIRD_SHAPE_Store::copy_from_store (const NIRD_SHAPE_Store* other)
{
    if (other == nullptr || other == this)
        return;
    invalidate_table();
    segs = other->segs;
    copy_header_from (other, true);
    copy_display_of (*other);
}

NIRD_SHAPE_Display& NIRD_SHAPE_Store::display_for_edit()
{
    if (display_block == nullptr)
        display_block = std::make_unique<NIRD_SHAPE_Display>();
    return *display_block;
}

void NIRD_SHAPE_Store::copy_display_of (const NIRD_SHAPE_Store& other)
{
    if (&other == this)
        return;
    if (other.display_block != nullptr)
        display_for_edit() = *other.display_block;
    else if (display_block != nullptr)
        display_block->clear();
}

// The pattern values and the display block of this store stay as they were; the curve and the
// other header values are replaced.
void NIRD_SHAPE_Store::copy_from_store_keep_ELS (const NIRD_SHAPE_Store* other)
{
    if (other == nullptr || other == this)
        return;
    invalidate_table();
    segs = other->segs;
    copy_header_from (other, false);
}

// Pattern values and display block are left alone, so a trip through the editing form and back
// does not lose them.
void NIRD_SHAPE_Store::update_from_SHAPE (const NIRD_SHAPE* shape)
{
    if (shape == nullptr)
        return;
    assign_points_of (shape->segments);
    LI = shape->LI;
    ST = shape->ST;
    SP = shape->SP;
    SMM = shape->SMM;
    SMP = shape->SMP;
}

void NIRD_SHAPE_Store::update_to_SHAPE (NIRD_SHAPE* shape) const
{
    if (shape == nullptr)
        return;
    shape->segments.clear();
    shape->segments.reserve (segs.size());
    for (const auto& s : segs)
        shape->segments.emplace_back (s.x1, s.y1, s.c1, s.c2, s.x2, s.y2);
    shape->LI = LI;
    shape->ST = ST;
    shape->SP = SP;
    shape->SMM = SMM;
    shape->SMP = SMP;
}

void NIRD_SHAPE_Store::copy_to_short_remove_zero_points (NIRD_SHAPE_Short* out) const
{
    if (out == nullptr)
        return;
    out->segments.clear();
    for (const auto& s : segs)
    {
        // Only segments whose two ends coincide exactly are dropped. Vertical jumps differ in y
        // and flat stretches differ in x, so both stay.
        if (s.x1 == s.x2 && s.y1 == s.y2)
            continue;
        // A fresh segment starts with its display fields at zero, so the surface's earlier drawing
        // state does not survive this copy.
        NIRD_SHAPE_Short_Segment t;
        t.x1 = s.x1; t.y1 = s.y1; t.c1 = s.c1; t.c2 = s.c2; t.x2 = s.x2; t.y2 = s.y2;
        out->segments.push_back (t);
    }
    out->ST = ST;
    out->SP = SP;
    out->SMM = SMM;
    out->SMP = SMP;
    // Cleared first, so that a store without a display block leaves no voices or transforms from
    // an earlier copy.
    out->voice_points.clear();
    out->voice_counts = 0;
    out->transform_a = out->transform_b = 0;
    out->transform_mix = 0.0f;
    if (const auto* d = display_block.get())
    {
        // voice_point_count is a public field that add_voice does not alone control; the clamp
        // keeps the range within the array.
        const int count = std::clamp (d->voice_point_count, 0, NIRD_SHAPE_Display::kMaxVoicePoints);
        out->voice_points.assign (d->voice_points.begin(), d->voice_points.begin() + count);
        out->voice_counts = d->voice_counts;
        out->transform_a = d->transform_a;
        out->transform_b = d->transform_b;
        out->transform_mix = d->transform_mix;
    }
}

// LI, the pattern values and the display block keep this store's own values. Segments that
// copy_to_short_remove_zero_points dropped do not come back.
void NIRD_SHAPE_Store::copy_from_short (const NIRD_SHAPE_Short* in)
{
    if (in == nullptr)
        return;
    assign_points_of (in->segments);
    ST = in->ST;
    SP = in->SP;
    SMM = in->SMM;
    SMP = in->SMP;
}
