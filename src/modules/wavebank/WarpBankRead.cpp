// The audio thread's reads of the bank: where a morph position lands, a wave's segments read as
// one of five kinds of curve, and the band-limited tables read with a 12-tap polyphase kernel,
// each crossfaded from the previous bank while a swap runs.
#include "dsp/foundation/rsplold/KernelPath.h"
#include "modules/wavebank/WarpBankImpl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using namespace sorbel::wavebank;
using sorbel::wavebank::SegmentView;

namespace
{
float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The curve of a segment at q (0..1), the position itself where no segment covers it; hint, when
// given, as SegmentView::find_near takes it.
[[gnu::always_inline]] inline float segment_value (const SORBEL_WarpOscBank::Sampler& sampler, SegmentView segs, float q,
                                                  int* hint) noexcept
{
    if (q <= 0.0f)
        return segs.first_y1();
    if (q >= 1.0f)
        return segs.last_y2();
    const int idx = hint != nullptr ? segs.find_near (q, *hint) : segs.find (q);
    if (idx >= segs.size() || segs[idx].x1 > q)
        return q;
    return sampler.sample (sampler.user, q, segs[idx]);
}

float segment_value (const SORBEL_WarpOscBank::Sampler& sampler, SegmentView segs, float q) noexcept
{
    return segment_value (sampler, segs, q, nullptr);
}

const std::vector<SORBEL_WarpOscBank::Impl::Location>& pick (bool ramp, const std::vector<SORBEL_WarpOscBank::Impl::Location>& r,
                                                              const std::vector<SORBEL_WarpOscBank::Impl::Location>& p)
{
    return ramp ? r : p;
}

// The samples of a block read: read k belongs to sample first_index + k / per_index. The waves
// are looked up again (`locate`) only where a sample's location moves: within a block it mostly
// stays, and with it everything a read takes from the waves. `read (k, index, w, now, before)`
// then reads with the current bank's weight w; `before` is set only while w < 1 and a previous
// bank is held.
template <typename Located, typename Locate, typename Read>
[[gnu::always_inline]] inline void walk_block (const SORBEL_WarpOscBank::Impl& m, const SORBEL_WarpOscBank::ReadContext& ctx,
                                               int count, int first_index, int per_index, Locate&& locate, Read&& read) noexcept
{
    using Location = SORBEL_WarpOscBank::Impl::Location;
    const bool ramp = ctx.morph && m.ramp_prepared;
    const auto& now_list = pick (ramp, m.ramp_current, m.plain_current);
    const auto& before_list = pick (ramp, m.ramp_previous, m.plain_previous);
    // Lists that hold one location throughout are located once.
    const bool uniform = ramp ? m.ramp_uniform : m.plain_uniform;
    auto same = [] (const Location& a, const Location& b) { return a == b; };
    Located now, before;
    bool now_set = false, before_set = false;
    float w = 1.0f;
    int index = first_index - 1, left = 0;
    for (int k = 0; k < count; ++k, --left)
    {
        if (left == 0)
        {
            ++index;
            left = per_index;
            if (index >= 0)
            {
                const size_t j = uniform ? 0 : size_t (std::min (index, m.block_length - 1));
                if (! now_set || (! uniform && ! same (now.at, now_list[j])))
                {
                    locate (now, *m.current, now_list[j]);
                    now_set = true;
                }
                // Past the swap the weight is 1 exactly; the division is left for the fade.
                w = m.fade_position + index + 1 >= m.fade_length ? 1.0f : m.crossfade_weight (index);
                if (w < 1.0f && m.previous != nullptr && (! before_set || (! uniform && ! same (before.at, before_list[j]))))
                {
                    locate (before, *m.previous, before_list[j]);
                    before_set = true;
                }
            }
        }
        read (k, index, w, now, before);
    }
}
}

void SORBEL_WarpOscBank::Impl::locate (const Bank* bank, float position, int mode, Location& into) noexcept
{
    if (bank == nullptr || bank->shape_count < 2)
    {
        into.first = into.second = 0;
        into.fraction = 0.0f;
        return;
    }
    const int shapes = bank->shape_count;
    const int waves = 64 * shapes - 63;
    const float pos = std::isfinite (position) ? clamp01 (position) : 0.0f;
    const float p = pos * float (shapes - 1);
    if (mode == kMorphStep)
    {
        const int k = std::clamp (int (std::floor (p + 0.5f)), 0, shapes - 1);
        into.first = into.second = 64 * k;
        into.fraction = 0.0f;
        return;
    }
    const int b = std::min (int (std::floor (p)), shapes - 2);
    float s = clamp01 (p - float (b));
    if (mode == kMorphSmooth)
    {
        constexpr float half_pi = std::numbers::pi_v<float> / 2.0f;
        const float s1 = clamp01 ((std::sin (std::numbers::pi_v<float> * s - half_pi) + 1.0f) / 2.0f);
        const float s2 = clamp01 ((std::sin (std::numbers::pi_v<float> * s1 - half_pi) + 1.0f) / 2.0f);
        s = 0.45f * s2 + 0.55f * s1;
    }
    const float q = 64.0f * float (b) + 64.0f * s;
    const int first = std::clamp (int (std::floor (q)), 0, waves - 1);
    into.first = first;
    into.second = std::min (first + 1, waves - 1);
    into.fraction = clamp01 (q - float (first));
}

float SORBEL_WarpOscBank::Impl::read_curve_wave (const Wave& wave, float x, CurveKind kind, bool mirror, float amount) const noexcept
{
    const SegmentView segs = wave.segment_view();
    if (segs.empty())
        return kNaN;
    switch (kind)
    {
        case CurveKind::RepeatValue:
            return wave.repeat;

        case CurveKind::PhaseMap:
        {
            return phase_map_value (phase_map_read (wave), x, mirror);
        }

        case CurveKind::TransferCurve:
            return transfer_value (transfer_read (wave, amount), x);

        case CurveKind::Segmented:
            if (mirror)
            {
                // 2N alternating half-cycles centred on 0.5, each the shape squeezed to 0.5 / R.
                const float rep = std::clamp (std::isfinite (wave.repeat) ? wave.repeat : 1.0f, 1.0f, 64.0f);
                const int n = int (std::ceil (rep));
                const float step = 0.5f / rep;
                const float start = 0.5f - float (n) * step;
                const float xc = clamp01 (x);
                int j = 2 * n - 1;
                for (int c = 0; c < 2 * n; ++c)
                    if (start + float (c + 1) * step >= xc)
                    {
                        j = c;
                        break;
                    }
                const int s = j + (4 - (n % 4)) % 4;
                float local = clamp01 ((xc - (start + float (j) * step)) / step);
                if (s & 1)
                    local = 1.0f - local;
                const float y = segment_value (sampler, segs, local);
                return clamp01 ((s & 2) ? (1.0f - y) / 2.0f : y / 2.0f + 0.5f);
            }
            [[fallthrough]];
        case CurveKind::Plain:
        default:
            return clamp01 (segment_value (sampler, segs, clamp01 (x)));
    }
}

SORBEL_WarpOscBank::Impl::TransferRead SORBEL_WarpOscBank::Impl::transfer_read (const Wave& wave, float amount) noexcept
{
    TransferRead t;
    t.segs = wave.segment_view();
    t.repeat = wave.repeat;
    t.k = clamp01 ((wave.bend * amount + 1.0f) / 2.0f);
    t.amount = amount;
    return t;
}

SORBEL_WarpOscBank::Impl::TransferRead SORBEL_WarpOscBank::Impl::phase_map_read (const Wave& wave) noexcept
{
    TransferRead t;
    t.segs = wave.segment_view();
    t.k = clamp01 ((wave.bend + 1.0f) / 2.0f);
    return t;
}

namespace
{
// Impl::phase_map_value, inlined into the block reads.
[[gnu::always_inline]] inline float phase_map_at (const SORBEL_WarpOscBank::Sampler& sampler, const SORBEL_WarpOscBank::Impl::TransferRead& t,
                                                  float x, bool mirror, int* hint) noexcept
{
    if (t.segs.empty())
        return kNaN;
    const float q = x - std::floor (x);
    const float w = 2.0f * q - 1.0f;
    float pos = mirror ? std::abs (w) : q;
    if (t.k != 0.5f)
        pos = bend_phase (sampler, pos, t.k);
    float y = segment_value (sampler, t.segs, clamp01 (pos), hint);
    if (mirror)
        y = (w < 0.0f ? -y : y) * 0.5f + 0.5f;
    return clamp01 (y);
}
}

namespace
{
// The longest run the block reads below take in one pass.
constexpr int kRun = 64;

// sampler.sample at each of q[0..count-1] on one segment, through the block callback when the
// owner gave one.
[[gnu::always_inline]] inline void sample_segment (const SORBEL_WarpOscBank::Sampler& sampler, const SORBEL_WarpSegment& seg,
                                                   const float* q, int count, float* out) noexcept
{
    if (sampler.sample_run != nullptr)
        sampler.sample_run (sampler.user, seg, q, count, out);
    else
        for (int k = 0; k < count; ++k)
            out[k] = sampler.sample (sampler.user, q[k], seg);
}

// The positions a listed segment h holds as find_near tests it: lo <= q < hi.
[[gnu::always_inline]] inline void hint_bounds (SegmentView segs, int h, float& lo, float& hi) noexcept
{
    lo = h == 0 ? -std::numeric_limits<float>::infinity() : segs.list[h - 1].x2;
    hi = h < segs.count ? segs.list[h].x2 : -std::numeric_limits<float>::infinity();
}

// The lanes below are 256-bit vector types rather than intrinsics, so that each of the two builds
// picks its widest instructions. The tests' masks are combined bitwise, which every 256-bit build
// does at full width (a count of the lanes would be integer adds, which AVX alone has only at
// half that width). The helpers that take or return them are inlined into their callers, so
// the compiler's note on how such a vector passes a call without AVX never applies here.
#pragma GCC diagnostic ignored "-Wpsabi"
using Floats = float __attribute__ ((vector_size (32)));
using Ints = int32_t __attribute__ ((vector_size (32)));

// Four lanes, for the rest of a run past its groups of eight.
using Floats4 = float __attribute__ ((vector_size (16)));
using Ints4 = int32_t __attribute__ ((vector_size (16)));

[[gnu::always_inline]] inline bool any_lane (Ints4 m) noexcept
{
    const Ints4 two = m | __builtin_shufflevector (m, m, 2, 3, 0, 1);
    return (two[0] | two[1]) != 0;
}

[[gnu::always_inline]] inline bool any_lane (Ints m) noexcept
{
    // The halves folded onto each other, then their halves.
    return any_lane (Ints4 (__builtin_shufflevector (m, m, 0, 1, 2, 3) | __builtin_shufflevector (m, m, 4, 5, 6, 7)));
}

// Whether every q[k] (count <= kRun) lies inside the open unit interval and in [from, hi).
[[gnu::always_inline]] inline bool all_within (const float* q, int count, float from, float hi) noexcept
{
    Ints out = {};
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        Floats v;
        std::memcpy (&v, q + k, sizeof v);
        out |= ~((v > 0.0f) & (v < 1.0f) & (v >= from) & (v < hi));
    }
    bool inside = ! any_lane (out);
    if (k + 4 <= count)
    {
        Floats4 v;
        std::memcpy (&v, q + k, sizeof v);
        inside = inside && ! any_lane (Ints4 (~((v > 0.0f) & (v < 1.0f) & (v >= from) & (v < hi))));
        k += 4;
    }
    for (; k < count; ++k)
        inside = inside & (q[k] > 0.0f) & (q[k] < 1.0f) & (q[k] >= from) & (q[k] < hi);
    return inside;
}

// Whether every q[k] (count <= kRun) lies in [from, hi) or at an end of the unit interval (at or
// below 0, at or above 1): inside the interval a position is tested against [from, hi), outside
// it, it is an end. A position that is not a number is neither.
template <typename V>
[[gnu::always_inline]] inline auto strays (V v, float from, float hi) noexcept
{
    return ~(((v >= from) & (v < hi)) | (v <= 0.0f) | (v >= 1.0f));
}

[[gnu::always_inline]] inline bool within_or_ends (const float* q, int count, float from, float hi) noexcept
{
    Ints out = {};
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        Floats v;
        std::memcpy (&v, q + k, sizeof v);
        out |= strays (v, from, hi);
    }
    bool kept = ! any_lane (out);
    if (k + 4 <= count)
    {
        Floats4 v;
        std::memcpy (&v, q + k, sizeof v);
        kept = kept && ! any_lane (Ints4 (strays (v, from, hi)));
        k += 4;
    }
    for (; k < count; ++k)
        kept = kept & (((q[k] >= from) & (q[k] < hi)) | (q[k] <= 0.0f) | (q[k] >= 1.0f));
    return kept;
}

// out[k] = first where q[k] <= 0 and last where q[k] >= 1 (count <= kRun), the rest kept.
[[gnu::always_inline]] inline void ends_over (const float* q, int count, float first, float last, float* out) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        Floats v, y;
        std::memcpy (&v, q + k, sizeof v);
        std::memcpy (&y, out + k, sizeof y);
        const Floats zero = {};
        y = v <= 0.0f ? zero + first : (v >= 1.0f ? zero + last : y);
        std::memcpy (out + k, &y, sizeof y);
    }
    for (; k < count; ++k)
        out[k] = q[k] <= 0.0f ? first : (q[k] >= 1.0f ? last : out[k]);
}

// x[k] = positions[k] where it is finite, else 0 (count <= kRun); whether all were finite.
[[gnu::always_inline]] inline bool finite_or_zero (const float* positions, int count, float* x) noexcept
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    Ints bad = {};
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        Floats p;
        std::memcpy (&p, positions + k, sizeof p);
        const Ints finite = (Floats) ((Ints) p & 0x7FFFFFFF) < inf;
        bad |= ~finite;
        const Floats kept = (Floats) ((Ints) p & finite);
        std::memcpy (x + k, &kept, sizeof kept);
    }
    bool all = ! any_lane (bad);
    for (; k < count; ++k)
    {
        const float p = positions[k];
        const bool finite = std::abs (p) < inf;
        all = all && finite;
        x[k] = finite ? p : 0.0f;
    }
    return all;
}

[[gnu::always_inline]] inline Floats clamp01_lanes (Floats v) noexcept
{
    const Floats zero = {}, one = zero + 1.0f;
    return v < 0.0f ? zero : (v > 1.0f ? one : v);
}

// out[k] = clamp01 (in[k]) (count <= kRun), eight lanes at a time; out may be in.
[[gnu::always_inline]] inline void clamp01_run (const float* in, int count, float* out) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        Floats v;
        std::memcpy (&v, in + k, sizeof v);
        v = clamp01_lanes (v);
        std::memcpy (out + k, &v, sizeof v);
    }
    for (; k < count; ++k)
        out[k] = clamp01 (in[k]);
}

// std::floor of finite lanes, exactly: below 2^23 the truncation toward zero, carrying the
// lane's sign (so that -0 stays -0), less one where it lies above the lane; at or above 2^23 the
// lane itself, a whole number.
[[gnu::always_inline]] inline Floats floor_lanes (Floats v) noexcept
{
    const Floats zero = {};
    const Ints small = (Floats) ((Ints) v & 0x7FFFFFFF) < 8388608.0f;
    const Floats whole = __builtin_convertvector (__builtin_convertvector (small ? v : zero, Ints), Floats);
    const Floats kept = (Floats) ((Ints) whole | ((Ints) v & int32_t (0x80000000u)));
    const Floats below = kept > v ? kept - 1.0f : kept;
    return small ? below : v;
}

// segment_value of q[0..count-1] (count <= kRun), the same values: every position's segment is
// found first (the hinted segment tried with its bounds held, then SegmentView::find_near), then
// the sampler reads the positions of a segment together. Where all the sampled positions share
// one segment (the usual case) the sampler reads the whole run in place and the others are
// written over it; the sampler clamps a position outside its segment, so those reads are harmless.
//
// `pull` gives the segment as the reads take it: as listed, or (for the transfer curve) pulled
// toward the straight line; it moves no segment's x, so the search is the same.
struct AsListed
{
    const SORBEL_WarpSegment& operator() (const SORBEL_WarpSegment& s) const noexcept { return s; }
};

template <typename Pull = AsListed>
[[gnu::always_inline]] inline void segment_values (const SORBEL_WarpOscBank::Sampler& sampler, SegmentView segs, const float* q,
                                                   int count, int& hint, float* out, const Pull& pull = {}) noexcept
{
    const bool listed = segs.grid == nullptr && segs.rising;
    float lo = 0.0f, hi = 0.0f;
    if (listed)
    {
        hint_bounds (segs, hint, lo, hi);
        // Every position inside the hinted segment, where find_near answers the hint and leaves
        // it: the sampler reads the run as it is. Where the others sit at the ends of the unit
        // interval (a run through a clamp), the search below would find that segment alone (or
        // none) and write the ends' values over the run: so it is done here, without the search
        // (the sampler's reads at the ends are written over).
        if (hint < segs.count)
        {
            const float from = std::max (lo, segs.list[hint].x1);
            const bool inside = all_within (q, count, from, hi);
            if (inside || within_or_ends (q, count, from, hi))
            {
                sample_segment (sampler, pull (segs.list[hint]), q, count, out);
                if (! inside)
                    ends_over (q, count, pull (segs[0]).y1, pull (segs[segs.size() - 1]).y2, out);
                return;
            }
        }
    }
    int at[kRun]; // the segment read k samples, -1 where it takes no sample
    float own[kRun];
    int first = -1;
    bool one = true;
    for (int k = 0; k < count; ++k)
    {
        const float x = q[k];
        at[k] = -1;
        if (x <= 0.0f)
            own[k] = pull (segs[0]).y1;
        else if (x >= 1.0f)
            own[k] = pull (segs[segs.size() - 1]).y2;
        else
        {
            int idx;
            if (listed && x < hi && lo <= x)
                idx = hint; // what find_near answers first
            else
            {
                idx = segs.find_near (x, hint);
                if (listed)
                    hint_bounds (segs, hint, lo, hi);
            }
            if (idx >= segs.size() || segs[idx].x1 > x)
                own[k] = x;
            else
            {
                at[k] = idx;
                if (first < 0)
                    first = idx;
                one = one && idx == first;
            }
        }
    }
    if (first < 0)
    {
        std::copy (own, own + count, out);
        return;
    }
    if (one)
    {
        sample_segment (sampler, pull (segs[first]), q, count, out);
        for (int k = 0; k < count; ++k)
            if (at[k] < 0)
                out[k] = own[k];
        return;
    }
    float xs[kRun], ys[kRun];
    int which[kRun];
    for (int k = 0; k < count;)
    {
        const int idx = at[k];
        if (idx < 0)
        {
            out[k] = own[k];
            ++k;
            continue;
        }
        // The run: reads of this segment up to the first read of another one.
        int m = 0;
        for (; k < count && (at[k] == idx || at[k] < 0); ++k)
            if (at[k] == idx)
            {
                which[m] = k;
                xs[m++] = q[k];
            }
            else
                out[k] = own[k];
        sample_segment (sampler, pull (segs[idx]), xs, m, ys);
        for (int j = 0; j < m; ++j)
            out[which[j]] = ys[j];
    }
}

// phase_map_at of finite x[0..count-1] (count <= kRun) into y, the same values.
[[gnu::always_inline]] inline void phase_maps (const SORBEL_WarpOscBank::Sampler& sampler,
                                               const SORBEL_WarpOscBank::Impl::TransferRead& t, const float* x, int count,
                                               bool mirror, int& hint, float* y) noexcept
{
    if (t.segs.empty())
    {
        std::fill (y, y + count, kNaN);
        return;
    }
    alignas (32) float pos[kRun], w[kRun];
    if (t.k == 0.5f)
    {
        // Eight lanes at a time, the rest one by one (the same operations).
        int k = 0;
        for (; k + 8 <= count; k += 8)
        {
            Floats v;
            std::memcpy (&v, x + k, sizeof v);
            Floats p = v - floor_lanes (v);
            if (mirror)
            {
                const Floats wv = 2.0f * p - 1.0f;
                std::memcpy (w + k, &wv, sizeof wv);
                p = (Floats) ((Ints) wv & 0x7FFFFFFF);
            }
            p = clamp01_lanes (p);
            std::memcpy (pos + k, &p, sizeof p);
        }
        for (; k < count; ++k)
        {
            const float q = x[k] - std::floor (x[k]);
            w[k] = 2.0f * q - 1.0f;
            pos[k] = clamp01 (mirror ? std::abs (w[k]) : q);
        }
    }
    else
        for (int k = 0; k < count; ++k)
        {
            const float q = x[k] - std::floor (x[k]);
            w[k] = 2.0f * q - 1.0f;
            float p = mirror ? std::abs (w[k]) : q;
            if (t.k != 0.5f)
                p = bend_phase (sampler, p, t.k);
            pos[k] = clamp01 (p);
        }
    segment_values (sampler, t.segs, pos, count, hint, y);
    if (mirror)
    {
        int k = 0;
        for (; k + 8 <= count; k += 8)
        {
            Floats v, wv;
            std::memcpy (&v, y + k, sizeof v);
            std::memcpy (&wv, w + k, sizeof wv);
            v = (wv < 0.0f ? -v : v) * 0.5f + 0.5f;
            std::memcpy (y + k, &v, sizeof v);
        }
        for (; k < count; ++k)
            y[k] = (w[k] < 0.0f ? -y[k] : y[k]) * 0.5f + 0.5f;
    }
    clamp01_run (y, count, y);
}

// The plain reading (Plain, and Segmented unmirrored) of a wave at finite x[0..count-1]
// (count <= kRun), as read_curve_wave gives it.
[[gnu::always_inline]] inline void plain_curves (const SORBEL_WarpOscBank::Sampler& sampler, SegmentView segs, const float* x,
                                                 int count, int& hint, float* y) noexcept
{
    if (segs.empty())
    {
        std::fill (y, y + count, kNaN);
        return;
    }
    alignas (32) float pos[kRun];
    clamp01_run (x, count, pos);
    segment_values (sampler, segs, pos, count, hint, y);
    clamp01_run (y, count, y);
}

// A segment pulled toward the straight line by the transfer curve's amount.
struct PulledBy
{
    float amount;
    [[gnu::always_inline]] SORBEL_WarpSegment operator() (SORBEL_WarpSegment s) const noexcept
    {
        if (amount != 1.0f)
        {
            const float rest = 1.0f - amount;
            s.y1 = amount * s.y1 + rest * s.x1;
            s.y2 = amount * s.y2 + rest * s.x2;
            s.c1 = amount * s.c1 + rest * 0.5f;
            s.c2 = amount * s.c2 + rest * 0.5f;
        }
        return s;
    }
};

// Impl::transfer_value of finite x[0..count-1] (count <= kRun) into y, the same values: every
// input folded and bent first, then the folded phases read together on the pulled segments (a
// run of them in one segment through one sampler call), then the signs.
[[gnu::always_inline]] inline void transfer_curves (const SORBEL_WarpOscBank::Sampler& sampler,
                                                    const SORBEL_WarpOscBank::Impl::TransferRead& t, const float* x, int count,
                                                    int& hint, float* y) noexcept
{
    if (t.segs.empty())
    {
        std::fill (y, y + count, kNaN);
        return;
    }
    // The fold eight lanes at a time (v / 4 is v * 0.25 exactly; the floor of q >= 0 is its
    // truncation below 2^23, q itself above, NaN and infinity included), the rest one by one;
    // the compiler keeps the plain loop scalar. Without a bend the clamp is taken in the same
    // pass.
    alignas (32) float pos[kRun];
    alignas (32) uint32_t flip[kRun]; // the sign bit where the value is negated
    const bool bent = t.k != 0.5f;
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        Floats in;
        std::memcpy (&in, x + k, sizeof in);
        const Floats zero = {}, one = zero + 1.0f, two = zero + 2.0f, four = zero + 4.0f;
        const Floats z = in * t.repeat;
        const Floats a = (Floats) ((Ints) z & 0x7FFFFFFF);
        const Floats q = a * 0.25f;
        const Ints small = q < 8388608.0f;
        const Floats whole = __builtin_convertvector (__builtin_convertvector (small ? q : zero, Ints), Floats);
        const Floats fl = small ? whole : q;
        const Floats v = a > 4.0f ? four * (q - fl) : a;
        // The fold of v in 0..4 in two steps of one compare each: past 2, v - 2; then past 1,
        // 2 minus that. Every difference is exact (its operands lie within a factor of two of
        // each other), so 2 - (v - 2) is 4 - v to the bit.
        const Ints above = v > 2.0f;
        const Floats w = above ? v - two : v;
        const Floats folded = w <= 1.0f ? w : two - w;
        const Floats clamped = folded < 0.0f ? zero : (folded > 1.0f ? one : folded);
        const Floats kept = bent ? folded : clamped;
        const Ints negated = (above ^ (z < 0.0f)) & int32_t (0x80000000u);
        std::memcpy (pos + k, &kept, sizeof kept);
        std::memcpy (flip + k, &negated, sizeof negated);
    }
    for (; k < count; ++k)
    {
        const float z = x[k] * t.repeat;
        const float a = std::abs (z);
        const float q = a * 0.25f;
        const float v = a > 4.0f ? 4.0f * (q - std::floor (q)) : a;
        const float folded = v <= 1.0f ? v : (v <= 2.0f ? 2.0f - v : (v <= 3.0f ? v - 2.0f : 4.0f - v));
        pos[k] = bent ? folded : clamp01 (folded);
        flip[k] = (v > 2.0f) != (z < 0.0f) ? 0x80000000u : 0u;
    }
    if (bent)
        for (int j = 0; j < count; ++j)
            pos[j] = clamp01 (bend_phase (sampler, pos[j], t.k));
    segment_values (sampler, t.segs, pos, count, hint, y, PulledBy { t.amount });
    for (int j = 0; j < count; ++j)
        y[j] = std::bit_cast<float> (std::bit_cast<uint32_t> (y[j]) ^ flip[j]);
}

// One wave's curve of one kind at finite x[0..len-1] (len <= kRun). (A function, not a lambda:
// a lambda would not take the AVX build's target.)
[[gnu::always_inline]] inline void wave_run (const SORBEL_WarpOscBank::Impl& m, const SORBEL_WarpOscBank::Impl::Wave& wave,
                                             const SORBEL_WarpOscBank::Impl::TransferRead& t, int& hint,
                                             SORBEL_WarpOscBank::CurveKind kind, bool mirror, const float* x, int len,
                                             float* y) noexcept
{
    if (kind == SORBEL_WarpOscBank::CurveKind::TransferCurve)
        transfer_curves (m.sampler, t, x, len, hint, y);
    else if (kind == SORBEL_WarpOscBank::CurveKind::PhaseMap)
        phase_maps (m.sampler, t, x, len, mirror, hint, y);
    else
        plain_curves (m.sampler, wave.segment_view(), x, len, hint, y);
}

// read_curves' run at one location past the swap: each wave's curve for up to kRun positions
// at once, then the two waves blended as curve_at blends them; a position or value that is not
// finite gives its fallback. Built twice, as curve_block is.
[[gnu::always_inline]] inline void located_curve_runs (const SORBEL_WarpOscBank::Impl& m,
                                                       const SORBEL_WarpOscBank::Impl::LocatedCurve& at,
                                                       const float* positions, int count, const float* fallbacks,
                                                       float fallback, SORBEL_WarpOscBank::CurveKind kind, bool mirror,
                                                       float* out) noexcept
{
    for (int done = 0; done < count; done += kRun)
    {
        const int len = std::min (kRun, count - done);
        alignas (32) float x[kRun], y[kRun], z[kRun];
        const bool all_finite = finite_or_zero (positions + done, len, x);
        wave_run (m, *at.first, at.first_transfer, at.first_hint, kind, mirror, x, len, y);
        if (at.second != nullptr)
        {
            wave_run (m, *at.second, at.second_transfer, at.second_hint, kind, mirror, x, len, z);
            const float f = at.at.fraction;
            for (int k = 0; k < len; ++k)
                y[k] = y[k] * (1.0f - f) + z[k] * f;
        }
        constexpr float inf = std::numeric_limits<float>::infinity();
        if (all_finite && fallbacks == nullptr)
            for (int k = 0; k < len; ++k)
                out[done + k] = std::abs (y[k]) < inf ? y[k] : fallback;
        else
            for (int k = 0; k < len; ++k)
            {
                const int i = done + k;
                const bool keep = std::abs (y[k]) < inf && std::isfinite (positions[i]);
                out[i] = keep ? y[k] : (fallbacks != nullptr ? fallbacks[i] : fallback);
            }
    }
}

void located_curve_runs_plain (const SORBEL_WarpOscBank::Impl& m, const SORBEL_WarpOscBank::Impl::LocatedCurve& at,
                               const float* positions, int count, const float* fallbacks, float fallback,
                               SORBEL_WarpOscBank::CurveKind kind, bool mirror, float* out) noexcept
{
    located_curve_runs (m, at, positions, count, fallbacks, fallback, kind, mirror, out);
}

[[gnu::target ("avx")]] void located_curve_runs_avx (const SORBEL_WarpOscBank::Impl& m,
                                                     const SORBEL_WarpOscBank::Impl::LocatedCurve& at, const float* positions,
                                                     int count, const float* fallbacks, float fallback,
                                                     SORBEL_WarpOscBank::CurveKind kind, bool mirror, float* out) noexcept
{
    located_curve_runs (m, at, positions, count, fallbacks, fallback, kind, mirror, out);
}
}

float SORBEL_WarpOscBank::Impl::phase_map_value (const TransferRead& t, float x, bool mirror) const noexcept
{
    return phase_map_at (sampler, t, x, mirror, nullptr);
}

float SORBEL_WarpOscBank::Impl::transfer_value (const TransferRead& t, float x) const noexcept
{
    // Odd transfer curve: |z| folded with period 4, the shape read on the rising quarter. The
    // last quarter falls back from -1 to 0 (4 - v), so the curve has no jump where a period ends.
    const SegmentView& segs = t.segs;
    if (segs.empty())
        return kNaN;
    const float amount = t.amount;
    const float z = x * t.repeat;
    float v = std::abs (z);
    if (v > 4.0f)
        v = 4.0f * (v / 4.0f - std::floor (v / 4.0f));
    float r = v <= 1.0f ? v : (v <= 2.0f ? 2.0f - v : (v <= 3.0f ? v - 2.0f : 4.0f - v));
    if (t.k != 0.5f)
        r = bend_phase (sampler, r, t.k);
    r = clamp01 (r);

    const int n = segs.size();
    const int idx = r <= 0.0f ? 0 : (r >= 1.0f ? n - 1 : segs.find (r));
    float y;
    if (idx >= n || (r > 0.0f && r < 1.0f && segs[idx].x1 > r))
        y = r;
    else
    {
        const SORBEL_WarpSegment s = PulledBy { amount }(segs[idx]);
        y = r <= 0.0f ? s.y1 : (r >= 1.0f ? s.y2 : sampler.sample (sampler.user, r, s));
    }
    if (v > 2.0f)
        y = -y;
    return z < 0.0f ? -y : y;
}

void SORBEL_WarpOscBank::Impl::locate_curve (LocatedCurve& into, const Bank& bank, const Location& loc, CurveKind kind,
                                             float amount) const noexcept
{
    into.at = loc;
    const int last = int (bank.waves.size()) - 1;
    into.first = &bank.waves[size_t (std::clamp (int (loc.first), 0, last))];
    into.second = loc.second != loc.first && loc.fraction != 0.0f ? &bank.waves[size_t (std::clamp (int (loc.second), 0, last))]
                                                                  : nullptr;
    if (kind == CurveKind::TransferCurve)
    {
        into.first_transfer = transfer_read (*into.first, amount);
        if (into.second != nullptr)
            into.second_transfer = transfer_read (*into.second, amount);
    }
    else if (kind == CurveKind::PhaseMap)
    {
        into.first_transfer = phase_map_read (*into.first);
        if (into.second != nullptr)
            into.second_transfer = phase_map_read (*into.second);
    }
    into.first_hint = into.second_hint = 0;
}

namespace
{
// Impl::curve_value, inlined into the block reads.
[[gnu::always_inline]] inline float curve_at (const SORBEL_WarpOscBank::Impl& m, const SORBEL_WarpOscBank::Impl::LocatedCurve& c,
                                              float x, SORBEL_WarpOscBank::CurveKind kind, bool mirror, float amount) noexcept
{
    using Kind = SORBEL_WarpOscBank::CurveKind;
    auto one = [&] (const SORBEL_WarpOscBank::Impl::Wave& wave, const SORBEL_WarpOscBank::Impl::TransferRead& t, int& hint) {
        if (kind == Kind::TransferCurve)
            return m.transfer_value (t, x);
        if (kind == Kind::PhaseMap)
            return phase_map_at (m.sampler, t, x, mirror, &hint);
        return m.read_curve_wave (wave, x, kind, mirror, amount);
    };
    float y = one (*c.first, c.first_transfer, c.first_hint);
    if (c.second != nullptr)
        y = y * (1.0f - c.at.fraction) + one (*c.second, c.second_transfer, c.second_hint) * c.at.fraction;
    return y;
}
}

float SORBEL_WarpOscBank::Impl::curve_value (const LocatedCurve& c, float x, CurveKind kind, bool mirror, float amount) const noexcept
{
    return curve_at (*this, c, x, kind, mirror, amount);
}

namespace
{
using Impl = SORBEL_WarpOscBank::Impl;
constexpr int kTaps = rsplold::InterpFlt<1>::nbr_taps;
constexpr int kBefore = kTaps / 2 - 1;

// Where one read of a level falls: the integer index, the kernel's 32-bit fraction and the
// kernel's gain at that fraction.
struct LevelPoint
{
    long i = 0;
    uint32_t f = 0;
    float g = 1.0f;
};

[[gnu::always_inline]] inline LevelPoint level_point (const Impl::ReaderKit& kit, int level, double phase) noexcept
{
    const long len = WavePyramid::level_length (level);
    const double position = double (len) * phase;
    LevelPoint p;
    p.i = std::clamp (long (position), 0L, len);
    p.f = uint32_t (std::clamp ((position - double (p.i)) * 4294967296.0, 0.0, 4294967295.0));
    const uint32_t h = p.f >> 26;
    const float r = float (p.f & 0x3FFFFFFu) * (1.0f / 67108864.0f);
    p.g = kit.gain[h] * (1.0f - r) + kit.gain[h + 1] * r;
    return p;
}

// The kernel's sources for a read at index i of a level: the stored table, or for a detrended
// table its reading minus the wave's ramp, taken sample by sample over the kernel's span into
// span_a / span_b (level 0 then holds exactly the values the detrended reading had). b is null
// without a second wave.
void level_sources (const Impl::Wave& first, const Impl::Wave* second, const WavePyramid& ramp, int table, int level,
                    long i, float* span_a, float* span_b, const float*& a, const float*& b) noexcept
{
    const bool mirrored = (table & 1) != 0;
    auto at = [&] (const Impl::Wave& w) { return (mirrored ? w.mirrored : w.plain).level (level) + i; };
    a = at (first);
    b = second != nullptr ? at (*second) : nullptr;
    if (table < 2)
        return;
    const float* r0 = ramp.level (level) + i - kBefore;
    const float da = first.trend[table - 2];
    for (int k = 0; k < kTaps; ++k)
        span_a[k] = a[k - kBefore] - r0[k] * da;
    a = span_a + kBefore;
    if (b != nullptr)
    {
        const float db = second->trend[table - 2];
        for (int k = 0; k < kTaps; ++k)
            span_b[k] = b[k - kBefore] - r0[k] * db;
        b = span_b + kBefore;
    }
}
}

float SORBEL_WarpOscBank::Impl::read_level (const Wave& first, const Wave* second, float fraction, int table, int level,
                                            double phase) const noexcept
{
    level = std::clamp (level, 0, kLevels - 1);
    const LevelPoint p = level_point (kit, level, phase);
    float span_a[kTaps], span_b[kTaps];
    const float* a;
    const float* b;
    level_sources (first, second, *ramp, table, level, p.i, span_a, span_b, a, b);
    if (b == nullptr)
        return kit.interp.interpolate (a, p.f) / p.g;
    float ya, yb;
    kit.interp.interpolate_pair (a, b, p.f, ya, yb);
    return (ya / p.g) * (1.0f - fraction) + (yb / p.g) * fraction;
}

namespace
{
// The tables one level's reads take their taps from: the located waves' (b null without a second
// wave) and, for a detrended table, the ramp's with each wave's trend.
struct LevelTables
{
    const float* a = nullptr;
    const float* b = nullptr;
    const float* ramp = nullptr;
    __m128 da, db;
    bool detrended = false;
};

[[gnu::always_inline]] inline LevelTables level_tables (const Impl::Wave& first, const Impl::Wave* second, const WavePyramid& ramp, int table,
                          int level) noexcept
{
    LevelTables t;
    const bool mirrored = (table & 1) != 0;
    t.detrended = table >= 2;
    auto base = [&] (const Impl::Wave& w) { return (mirrored ? w.mirrored : w.plain).level (level) - kBefore; };
    t.a = base (first);
    t.b = second != nullptr ? base (*second) : nullptr;
    t.ramp = ramp.level (level) - kBefore;
    t.da = _mm_set1_ps (t.detrended ? first.trend[table - 2] : 0.0f);
    t.db = _mm_set1_ps (t.detrended && second != nullptr ? second->trend[table - 2] : 0.0f);
    return t;
}

// Four reads of one level whose points are found (index i[q], fraction f[q], kernel gain g): each
// read's taps through the kernel, divided by its gain, the two waves blended by `fraction`. The
// detrended taps are made in registers, each the table's sample less the ramp's times the trend,
// as the span read_level fills holds it.
[[gnu::always_inline]] inline __m128 read_points (const Impl::ReaderKit& kit, const LevelTables& t, const int32_t i[4],
                                                  const uint32_t f[4], __m128 g, float fraction) noexcept
{
    constexpr std::size_t groups = rsplold::InterpFlt<1>::nbr_groups;
    auto taps_of = [&] (const float* src, const float* r, __m128 trend, __m128 out[groups]) {
        for (std::size_t k = 0; k < groups; ++k)
        {
            out[k] = _mm_loadu_ps (src + 4 * k);
            if (t.detrended)
                out[k] = _mm_sub_ps (out[k], _mm_mul_ps (_mm_loadu_ps (r + 4 * k), trend));
        }
    };
    __m128 acc_a[4], acc_b[4];
    for (int q = 0; q < 4; ++q)
    {
        __m128 w[groups], taps[groups];
        kit.interp.weights_at (f[q], w);
        taps_of (t.a + i[q], t.ramp + i[q], t.da, taps);
        acc_a[q] = kit.interp.accumulate (taps, w);
        if (t.b != nullptr)
        {
            taps_of (t.b + i[q], t.ramp + i[q], t.db, taps);
            acc_b[q] = kit.interp.accumulate (taps, w);
        }
    }
    const __m128 ya = _mm_div_ps (kit.interp.sum_lanes (acc_a), g);
    if (t.b == nullptr)
        return ya;
    const __m128 yb = _mm_div_ps (kit.interp.sum_lanes (acc_b), g);
    return _mm_add_ps (_mm_mul_ps (ya, _mm_set1_ps (1.0f - fraction)), _mm_mul_ps (yb, _mm_set1_ps (fraction)));
}

// level_point for four phases in 0..1 side by side, lane by lane the same operations: the index
// truncated and clamped, the 32-bit fraction truncated from its clamped double (through the
// signed conversion, shifted by 2^31), the kernel's gain blended between its two phases; the
// fraction as the kernel takes it, its phase record (as the byte offset the kernel's weights take)
// and blend q. The indices and records are never negative: unsigned, they address without a
// sign extension. Phases known to be finite and in 0..1 (Finite) leave out the clamps, which
// change nothing then: the truncated position lies in 0..length, and the rest of it times 2^32
// (exact, a power of two) below 2^32, whose truncation is at most 2^32 - 1 (a zero of either
// sign gives the same integers).
// The second half of level_points_avx: from the reads' indices and 32-bit fractions, the points
// as the kernel takes them and the kernel's gains.
[[gnu::target ("avx")]] inline __m128 points_of_avx (const Impl::ReaderKit& kit, __m128i index, __m128i fi, uint32_t i[4],
                                                     uint32_t record[4], float q[4]) noexcept
{
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (i), index);
    const __m128i hv = _mm_srli_epi32 (fi, 26);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (record), rsplold::InterpFlt<1>::record_offsets_x4 (hv));
    _mm_storeu_ps (q, rsplold::InterpFlt<1>::fractions_x4 (fi));
    const __m128 r = _mm_mul_ps (_mm_cvtepi32_ps (_mm_and_si128 (fi, _mm_set1_epi32 (0x3FFFFFF))), _mm_set1_ps (1.0f / 67108864.0f));
    // Each pair at its read's record offset (the rows lie a record apart).
    auto pair = [&kit] (uint32_t bytes) {
        return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (reinterpret_cast<const char*> (kit.gain_rows) + bytes)));
    };
    const __m128 p01 = _mm_movelh_ps (pair (record[0]), pair (record[1]));
    const __m128 p23 = _mm_movelh_ps (pair (record[2]), pair (record[3]));
    const __m128 g0 = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 g1 = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1));
    return _mm_add_ps (_mm_mul_ps (g0, _mm_sub_ps (_mm_set1_ps (1.0f), r)), _mm_mul_ps (g1, r));
}

template <bool Finite, bool KeepBits = false>
[[gnu::target ("avx")]] inline __m128 level_points_avx (const Impl::ReaderKit& kit, double length, __m256d phase,
                                                        uint32_t i[4], uint32_t record[4], float q[4], __m128i* bits = nullptr) noexcept
{
    const __m256d len = _mm256_set1_pd (length);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d position = _mm256_mul_pd (len, phase);
    constexpr int toward_zero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    __m256d index = _mm256_round_pd (position, toward_zero);
    if constexpr (! Finite)
        index = _mm256_min_pd (_mm256_max_pd (index, zero), len);
    __m256d rest = _mm256_mul_pd (_mm256_sub_pd (position, index), _mm256_set1_pd (4294967296.0));
    if constexpr (! Finite)
        rest = _mm256_min_pd (_mm256_max_pd (rest, zero), _mm256_set1_pd (4294967295.0));
    rest = _mm256_round_pd (rest, toward_zero);
    const __m128i fi = _mm_xor_si128 (_mm256_cvttpd_epi32 (_mm256_sub_pd (rest, _mm256_set1_pd (2147483648.0))),
                                      _mm_set1_epi32 (int32_t (0x80000000u)));
    const __m128i index_i = _mm256_cvttpd_epi32 (index);
    if constexpr (KeepBits)
    {
        bits[0] = index_i;
        bits[1] = fi;
    }
    return points_of_avx (kit, index_i, fi, i, record, q);
}

// level_points_avx of the level of half the length, from the points of a level found with bits
// (phases finite and in 0..1): the same integers. The position there is exactly half this one
// (the lengths are powers of two), so its index is this index halved, and its fraction's 32 bits
// this fraction's shifted down one, the index's lowest bit coming in on top.
[[gnu::target ("avx")]] inline __m128 half_level_points_avx (const Impl::ReaderKit& kit, const __m128i bits[2], uint32_t i[4],
                                                             uint32_t record[4], float q[4]) noexcept
{
    const __m128i index = _mm_srli_epi32 (bits[0], 1);
    const __m128i fi = _mm_or_si128 (_mm_slli_epi32 (bits[0], 31), _mm_srli_epi32 (bits[1], 1));
    return points_of_avx (kit, index, fi, i, record, q);
}
}

__m128 SORBEL_WarpOscBank::Impl::read_level_x4 (const Wave& first, const Wave* second, float fraction, int table, int level,
                                                const double phases[4]) const noexcept
{
    level = std::clamp (level, 0, kLevels - 1);
    alignas (16) float gains[4];
    int32_t i[4];
    uint32_t f[4];
    for (int q = 0; q < 4; ++q)
    {
        const LevelPoint p = level_point (kit, level, phases[q]);
        gains[q] = p.g;
        i[q] = int32_t (p.i);
        f[q] = p.f;
    }
    return read_points (kit, level_tables (first, second, *ramp, table, level), i, f, _mm_load_ps (gains), fraction);
}

inline void SORBEL_WarpOscBank::Impl::locate_table (LocatedTable& into, const Bank& bank, const Location& loc, int table) noexcept
{
    into.at = loc;
    const int last = int (bank.waves.size()) - 1;
    if (last < 0)
    {
        into.first = into.second = nullptr;
        return;
    }
    const Wave& w1 = bank.waves[size_t (std::clamp (int (loc.first), 0, last))];
    const Wave& w2 = bank.waves[size_t (std::clamp (int (loc.second), 0, last))];
    const bool two = loc.second != loc.first && loc.fraction != 0.0f;
    into.first = &w1;
    into.second = two ? &w2 : nullptr;
    into.slope = 0.0f;
    if (table >= 2)
    {
        float slope = w1.slope_offset[table - 2];
        if (two)
            slope = slope * (1.0f - loc.fraction) + w2.slope_offset[table - 2] * loc.fraction;
        into.slope = slope;
    }
}

float SORBEL_WarpOscBank::Impl::read_located (const LocatedTable& located, const ReadContext& ctx, double phase) const noexcept
{
    if (! std::isfinite (phase))
        return kNaN;
    if (phase < 0.0 || phase > 1.0)
        phase -= std::floor (phase);
    if (located.first == nullptr)
        return kNaN;
    const int table = ctx.flags & 3;
    const float fr = located.at.fraction;

    auto at_level = [&] (int level) { return read_level (*located.first, located.second, fr, table, level, phase); };
    float v = at_level (ctx.mip_level);
    if (ctx.next_level != ctx.mip_level && ctx.fraction != 0.0f)
        v = v * (1.0f - ctx.fraction) + at_level (ctx.next_level) * ctx.fraction;
    if (table >= 2)
        v += float (phase) * located.slope;
    return v;
}

void SORBEL_WarpOscBank::Impl::read_located_x4 (const LocatedTable& located, const ReadContext& ctx, const double phases[4],
                                                float out[4]) const noexcept
{
    if (located.first == nullptr)
    {
        std::fill (out, out + 4, kNaN);
        return;
    }
    double p[4];
    alignas (16) float ps[4];
    for (int q = 0; q < 4; ++q)
    {
        p[q] = phases[q];
        if (p[q] < 0.0 || p[q] > 1.0)
            p[q] -= std::floor (p[q]);
        ps[q] = float (p[q]);
    }
    const int table = ctx.flags & 3;
    const float fr = located.at.fraction;
    __m128 v = read_level_x4 (*located.first, located.second, fr, table, ctx.mip_level, p);
    if (ctx.next_level != ctx.mip_level && ctx.fraction != 0.0f)
        v = _mm_add_ps (_mm_mul_ps (v, _mm_set1_ps (1.0f - ctx.fraction)),
                        _mm_mul_ps (read_level_x4 (*located.first, located.second, fr, table, ctx.next_level, p),
                                    _mm_set1_ps (ctx.fraction)));
    if (table >= 2)
        v = _mm_add_ps (v, _mm_mul_ps (_mm_load_ps (ps), _mm_set1_ps (located.slope)));
    _mm_storeu_ps (out, v);
}

namespace
{
// What the reads of one location take from it and the context, once for a run of them: the
// levels' tables, the blends and the slope.
struct LevelPair
{
    LevelTables tables[2];
    int level[2] = { 0, 0 };
    double length[2] = { 0.0, 0.0 }; // the levels' lengths
    bool two = false;         // the next level is blended in
    float next_weight = 0.0f; // the context's fraction
    float wave_weight = 0.0f; // the location's fraction
    float slope = 0.0f;
    bool detrended = false;
    bool halved = false;      // two levels, the second of half the first's length
    // Set by level_pair alone (a pair put together by hand for a plain run leaves them unset, and
    // unread): the table, the location (its waves) and the bank object's kept spans for a
    // detrended run (null: none kept).
    int table;
    const Impl::LocatedTable* located;
    Impl::KeptSpans* kept;
};

LevelPair level_pair (const Impl::LocatedTable& located, const SORBEL_WarpOscBank::ReadContext& ctx, const WavePyramid& ramp,
                      Impl::KeptSpans* kept) noexcept
{
    LevelPair lp;
    const int table = ctx.flags & 3;
    lp.two = ctx.next_level != ctx.mip_level && ctx.fraction != 0.0f;
    for (int l = 0; l < (lp.two ? 2 : 1); ++l)
    {
        lp.level[l] = std::clamp (l == 0 ? ctx.mip_level : ctx.next_level, 0, WavePyramid::kLevels - 1);
        lp.tables[l] = level_tables (*located.first, located.second, ramp, table, lp.level[l]);
        lp.length[l] = double (WavePyramid::level_length (lp.level[l]));
    }
    lp.next_weight = ctx.fraction;
    lp.wave_weight = located.at.fraction;
    lp.slope = located.slope;
    lp.detrended = table >= 2;
    lp.halved = lp.two && lp.length[1] * 2.0 == lp.length[0];
    lp.table = table;
    lp.located = &located;
    lp.kept = kept;
    return lp;
}

// One read's taps through the kernel: taps 0-7 in a 256-bit register and 8-11 in a 128-bit one,
// their products summed as read_points sums its groups (0-3, then 4-7, then 8-11); a detrended tap
// is the table's sample less the ramp's times the trend.
[[gnu::target ("avx")]] inline __m128 taps_avx (const float* src, const float* r, __m256 trend8, __m128 trend4, __m256 w8,
                                                __m128 w4, bool detrended) noexcept
{
    __m256 t8 = _mm256_loadu_ps (src);
    __m128 t4 = _mm_loadu_ps (src + 8);
    if (detrended)
    {
        t8 = _mm256_sub_ps (t8, _mm256_mul_ps (_mm256_loadu_ps (r), trend8));
        t4 = _mm_sub_ps (t4, _mm_mul_ps (_mm_loadu_ps (r + 8), trend4));
    }
    const __m256 p8 = _mm256_mul_ps (t8, w8);
    return _mm_add_ps (_mm_add_ps (_mm256_castps256_ps128 (p8), _mm256_extractf128_ps (p8, 1)), _mm_mul_ps (t4, w4));
}

// read_points for processors with AVX, whether the table is detrended and a second wave is
// blended fixed for the instance (no tests in the reads' loop, the four reads' sums held in
// registers), from the points level_points_avx finds: each read is read_points' to the bit.
template <bool TapsDetrended, bool TwoWaves, bool Finite>
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 level_avx (const Impl::ReaderKit& kit, const LevelTables& t, double length, __m256d p,
                                                 float fraction) noexcept
{
    uint32_t i[4], record[4];
    float q4[4];
    const __m128 g = level_points_avx<Finite> (kit, length, p, i, record, q4);
    const __m256 da8 = _mm256_set_m128 (t.da, t.da);
    const __m256 db8 = _mm256_set_m128 (t.db, t.db);
    __m128 acc_a[4], acc_b[4];
    for (int q = 0; q < 4; ++q)
    {
        __m256 w8;
        __m128 w4;
        kit.interp.weights_at_avx (record[q], q4[q], w8, w4);
        acc_a[q] = taps_avx (t.a + i[q], t.ramp + i[q], da8, t.da, w8, w4, TapsDetrended);
        if constexpr (TwoWaves)
            acc_b[q] = taps_avx (t.b + i[q], t.ramp + i[q], db8, t.db, w8, w4, TapsDetrended);
    }
    const __m128 ya = _mm_div_ps (kit.interp.sum_lanes (acc_a), g);
    if constexpr (! TwoWaves)
        return ya;
    const __m128 yb = _mm_div_ps (kit.interp.sum_lanes (acc_b), g);
    return _mm_add_ps (_mm_mul_ps (ya, _mm_set1_ps (1.0f - fraction)), _mm_mul_ps (yb, _mm_set1_ps (fraction)));
}

// level_avx of both levels of a pair of one wave, blended by the next level's weight: the two
// levels' sums, divisions and weights side by side in 256-bit registers (the same values). Halved
// (the second level of half the first's length, phases finite and in 0..1): the second level's
// points from the first's.
template <bool TapsDetrended, bool Finite, bool Halved = false>
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 two_levels_avx (const Impl::ReaderKit& kit, const LevelPair& lp, __m256d p) noexcept
{
    __m128 acc[2][4], g[2];
    __m128i bits[2];
#pragma GCC unroll 2
    for (int l = 0; l < 2; ++l)
    {
        uint32_t i[4], record[4];
        float q4[4];
        const LevelTables& t = lp.tables[l];
        if constexpr (Halved)
            g[l] = l == 0 ? level_points_avx<Finite, true> (kit, lp.length[l], p, i, record, q4, bits)
                          : half_level_points_avx (kit, bits, i, record, q4);
        else
            g[l] = level_points_avx<Finite> (kit, lp.length[l], p, i, record, q4);
        const __m256 da8 = _mm256_set_m128 (t.da, t.da);
        for (int q = 0; q < 4; ++q)
        {
            __m256 w8;
            __m128 w4;
            kit.interp.weights_at_avx (record[q], q4[q], w8, w4);
            acc[l][q] = taps_avx (t.a + i[q], t.ramp + i[q], da8, t.da, w8, w4, TapsDetrended);
        }
    }
    __m256 both[4];
    for (int q = 0; q < 4; ++q)
        both[q] = _mm256_set_m128 (acc[1][q], acc[0][q]);
    const __m256 y = _mm256_div_ps (kit.interp.sum_lanes_x2 (both), _mm256_set_m128 (g[1], g[0]));
    const __m256 yw = _mm256_mul_ps (y, _mm256_set_m128 (_mm_set1_ps (lp.next_weight), _mm_set1_ps (1.0f - lp.next_weight)));
    return _mm_add_ps (_mm256_castps256_ps128 (yw), _mm256_extractf128_ps (yw, 1));
}

// read_located_x4 of four phases already in 0..1, with the pair's work done ahead and its tests
// fixed for the instance. A detrended pair's taps are made in registers, or (TapsDetrended
// false) read from tables detrended ahead. Finite: every phase is known to be finite. Halved:
// as two_levels_avx takes it.
template <bool Detrended, bool TwoWaves, bool TwoLevels, bool TapsDetrended = Detrended, bool Finite = false, bool Halved = false>
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 pair_avx (const Impl::ReaderKit& kit, const LevelPair& lp, __m256d p) noexcept
{
    __m128 v;
    if constexpr (TwoLevels && ! TwoWaves)
        v = two_levels_avx<TapsDetrended, Finite, Halved> (kit, lp, p);
    else
    {
        v = level_avx<TapsDetrended, TwoWaves, Finite> (kit, lp.tables[0], lp.length[0], p, lp.wave_weight);
        if constexpr (TwoLevels)
            v = _mm_add_ps (_mm_mul_ps (v, _mm_set1_ps (1.0f - lp.next_weight)),
                            _mm_mul_ps (level_avx<TapsDetrended, TwoWaves, Finite> (kit, lp.tables[1], lp.length[1], p, lp.wave_weight),
                                        _mm_set1_ps (lp.next_weight)));
    }
    if constexpr (Detrended)
        v = _mm_add_ps (v, _mm_mul_ps (_mm256_cvtpd_ps (p), _mm_set1_ps (lp.slope)));
    return v;
}

// The instance of a pair's tests: detrended, two waves, two levels.
constexpr int pair_form (const LevelPair& lp) noexcept
{
    return (lp.detrended ? 4 : 0) + (lp.tables[0].b != nullptr ? 2 : 0) + (lp.two ? 1 : 0);
}

[[gnu::target ("avx")]] inline __m128 read_pair_avx (const Impl::ReaderKit& kit, const LevelPair& lp, __m256d p) noexcept
{
    switch (pair_form (lp))
    {
        case 0: return pair_avx<false, false, false> (kit, lp, p);
        case 1: return pair_avx<false, false, true> (kit, lp, p);
        case 2: return pair_avx<false, true, false> (kit, lp, p);
        case 3: return pair_avx<false, true, true> (kit, lp, p);
        case 4: return pair_avx<true, false, false> (kit, lp, p);
        case 5: return pair_avx<true, false, true> (kit, lp, p);
        case 6: return pair_avx<true, true, false> (kit, lp, p);
        default: return pair_avx<true, true, true> (kit, lp, p);
    }
}

// The phases outside 0..1 wrapped as read_located_x4 wraps them.
[[gnu::target ("avx")]] inline __m256d wrap_outside (__m256d p) noexcept
{
    const __m256d outside = _mm256_or_pd (_mm256_cmp_pd (p, _mm256_setzero_pd(), _CMP_LT_OQ),
                                          _mm256_cmp_pd (p, _mm256_set1_pd (1.0), _CMP_GT_OQ));
    // Selected by masks (a blend of the compares' results is compiled lane by lane).
    return _mm256_or_pd (_mm256_and_pd (outside, _mm256_sub_pd (p, _mm256_floor_pd (p))), _mm256_andnot_pd (outside, p));
}
}

[[gnu::target ("avx")]] void SORBEL_WarpOscBank::Impl::read_located_x4_avx (const LocatedTable& located, const ReadContext& ctx,
                                                                           const double phases[4], float out[4]) const noexcept
{
    if (located.first == nullptr)
    {
        std::fill (out, out + 4, kNaN);
        return;
    }
    _mm_storeu_ps (out, read_pair_avx (kit, level_pair (located, ctx, *ramp, nullptr), wrap_outside (_mm256_loadu_pd (phases))));
}

namespace
{
// The phases of reads k0 .. k0 + size - 1 of a run (size 1..4), the tail's missing lanes repeating
// its last phase (they are not stored).
[[gnu::target ("avx")]] inline __m256d group_phases (const double* phases, int size) noexcept
{
    if (size == 4)
        return _mm256_loadu_pd (phases);
    alignas (32) double tail[4];
    for (int q = 0; q < 4; ++q)
        tail[q] = phases[std::min (q, size - 1)];
    return _mm256_load_pd (tail);
}

// group_phases with `finite` marking the lanes whose phase is finite; the others read 0 in the
// meantime and give their fallbacks.
[[gnu::target ("avx")]] inline __m256d run_phases (const double* phases, int size, __m256d& finite) noexcept
{
    const __m256d x = group_phases (phases, size);
    const __m256d no_sign = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7FFFFFFFFFFFFFFF));
    finite = _mm256_cmp_pd (_mm256_and_pd (x, no_sign), _mm256_set1_pd (std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
    return _mm256_and_pd (x, finite);
}

// Stores the size values of v, each lane whose phase or value is not finite taking its fallback.
[[gnu::target ("avx")]] inline void run_store (__m128 v, __m256d finite, const float* fallbacks, float* out, int size) noexcept
{
    const __m128 no_sign_f = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128i phase_ok = _mm_cmpgt_epi32 (_mm256_cvtpd_epi32 (_mm256_and_pd (finite, _mm256_set1_pd (1.0))), _mm_setzero_si128());
    const __m128 ok = _mm_and_ps (_mm_castsi128_ps (phase_ok),
                                  _mm_cmplt_ps (_mm_and_ps (v, no_sign_f), _mm_set1_ps (std::numeric_limits<float>::infinity())));
    if (size == 4)
    {
        _mm_storeu_ps (out, _mm_or_ps (_mm_and_ps (ok, v), _mm_andnot_ps (ok, _mm_loadu_ps (fallbacks))));
        return;
    }
    alignas (16) float y[4], keep[4];
    _mm_store_ps (y, v);
    _mm_store_ps (keep, ok);
    for (int q = 0; q < size; ++q)
        out[q] = std::bit_cast<uint32_t> (keep[q]) != 0 ? y[q] : fallbacks[q];
}

// A run's phases taken to lie in 0..1 (Unit): group_phases, each clamped into 0..1 (a phase that
// is not a number to 0), so that no read leaves its table whatever the phases; `outside` gains
// the lanes the clamp moved. Where it moves none, the reads are those of the phases as they stand.
[[gnu::target ("avx")]] inline __m256d unit_phases (const double* phases, int size, __m256d& outside) noexcept
{
    const __m256d x = group_phases (phases, size);
    // max gives its second operand, 0, for a phase that is not a number.
    const __m256d kept = _mm256_min_pd (_mm256_max_pd (x, _mm256_setzero_pd()), _mm256_set1_pd (1.0));
    outside = _mm256_or_pd (outside, _mm256_cmp_pd (x, kept, _CMP_NEQ_UQ));
    return kept;
}

// Stores the size values of v, each lane whose value is not finite taking its phase as a float.
[[gnu::target ("avx")]] inline void unit_store (__m128 v, __m128 phase, float* out, int size) noexcept
{
    const __m128 no_sign = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 ok = _mm_cmplt_ps (_mm_and_ps (v, no_sign), _mm_set1_ps (std::numeric_limits<float>::infinity()));
    const __m128 y = _mm_or_ps (_mm_and_ps (ok, v), _mm_andnot_ps (ok, phase));
    if (size == 4)
    {
        _mm_storeu_ps (out, y);
        return;
    }
    alignas (16) float kept[4];
    _mm_store_ps (kept, y);
    std::copy (kept, kept + size, out);
}

// Unit: the phases taken to lie in 0..1, each read's fallback its phase as a float (fallbacks
// unused); the phases' tests are left out, which change nothing then. Returns whether every phase
// did lie in 0..1 (else out holds no reads to keep); true without Unit.
template <bool Detrended, bool TwoWaves, bool TwoLevels, bool TapsDetrended, bool Halved, bool Unit = false>
[[gnu::target ("avx")]] inline bool run_groups_avx (const Impl::ReaderKit& kit, const LevelPair& lp, const double* phases, int count,
                                                    const float* fallbacks, float* out) noexcept
{
    if constexpr (Unit)
    {
        __m256d outside = _mm256_setzero_pd();
        for (int k0 = 0; k0 < count; k0 += 4)
        {
            const int size = std::min (4, count - k0);
            const __m256d x = unit_phases (phases + k0, size, outside);
            __m128 v = pair_avx<Detrended, TwoWaves, TwoLevels, TapsDetrended, true, Halved> (kit, lp, x);
            const __m128 xf = _mm256_cvtpd_ps (x);
            if constexpr (Detrended)
                v = _mm_add_ps (v, xf);
            unit_store (v, xf, out + k0, size);
        }
        return _mm256_movemask_pd (outside) == 0;
    }
    for (int k0 = 0; k0 < count; k0 += 4)
    {
        const int size = std::min (4, count - k0);
        __m256d finite;
        const __m256d x = run_phases (phases + k0, size, finite);
        // run_phases leaves every lane finite.
        __m128 v = pair_avx<Detrended, TwoWaves, TwoLevels, TapsDetrended, true, Halved> (kit, lp, wrap_outside (x));
        if constexpr (Detrended)
            v = _mm_add_ps (v, _mm256_cvtpd_ps (x));
        run_store (v, finite, fallbacks + k0, out + k0, size);
    }
    return true;
}

// The points of a points-first piece's reads at both levels, as its taps' pass takes them: each
// read's position (its index times 2^32 plus its 32-bit fraction), from which the taps' pass
// shifts out the index of its first tap at each level (PointsBases) and the byte offsets of its
// phase's read rows (ReaderKit::read_rows, see points_first_offsets), and its blends. One load
// a read serves both levels' four offsets: the taps' pass is bound by its loads in flight, and
// its integer units are otherwise idle.
template <int kPiece>
struct PiecePoints
{
    static constexpr std::size_t kSize = std::size_t (kPiece);
    alignas (32) uint64_t position[kSize];
    alignas (32) float q[2][kSize];
    alignas (32) float phase[kSize]; // the phases as floats, for a detrended pair's slope and ramp
};

// The bases the points' offsets are taken from: the two levels' tables and the read rows; and
// the shifts that take the offsets out of a position (see points_first_offsets), the first three
// held in registers where the processor shifts by a register without changing the operand
// (BMI2): the compiler would shift a copy by a constant, an instruction more each (the last
// shift may take the position itself).
struct PointsBases
{
    const char* taps[2];
    const char* rows;
    uint64_t shift[4];
};

// Where a position's parts lie in the 64-bit sum u of its scaled phase with 2^52 (see
// points_first_points_avx): its 32-bit fraction fi in the low half, its index in the high half
// under the exponent, which the position (u with the bits of 2^52 taken off) leaves out. A
// read's first tap lies at its index (at the level of half the length, at the index halved)
// times 4 bytes: the position shifted down 32 (33), scaled in the load's addressing. Its row
// lies at the fraction's top 6 bits times 128 bytes (at half the length, the fraction shifted
// down one with the index's lowest bit on top): the position shifted down 19 (20), masked.
constexpr uint64_t kRowMask = uint64_t (63) << 7;

// The offsets of a read at both levels from its position: its first taps' indices and its
// rows' byte offsets.
struct ReadOffsets
{
    uint64_t tap[2];
    uint64_t row[2];
};
constexpr uint64_t kPositionShifts[4] = { 32, 33, 19, 20 };
[[gnu::always_inline]] inline ReadOffsets points_first_offsets (uint64_t position, const uint64_t (&shift)[4]) noexcept
{
    return { { position >> shift[0], position >> shift[1] }, { (position >> shift[2]) & kRowMask, (position >> shift[3]) & kRowMask } };
}

// The positions of four reads k .. k + 3 from their sums u with 2^52: the exponent's bits, those
// of 2^52 (the scaled phases lie below it), taken off.
template <int kPiece>
[[gnu::target ("avx"), gnu::always_inline]] inline void points_first_positions_avx (__m256d u, PiecePoints<kPiece>& at, int k) noexcept
{
    _mm256_store_pd (reinterpret_cast<double*> (at.position + k), _mm256_xor_pd (u, _mm256_set1_pd (0x1p52)));
}

// The fractions' blends at both levels of four reads k .. k + 3 from their 32-bit fractions fi:
// at the level of half the length the fraction's low 26 bits, the blend's, are fi's bits 1-26.
template <int kPiece>
[[gnu::target ("avx"), gnu::always_inline]] inline void points_first_blends_avx (__m128i fi, PiecePoints<kPiece>& at, int k) noexcept
{
    _mm_store_ps (at.q[0] + k, rsplold::InterpFlt<1>::fractions_x4 (fi));
    _mm_store_ps (at.q[1] + k, rsplold::InterpFlt<1>::fractions_x4 (_mm_srli_epi32 (fi, 1)));
}

// The points of four phases x (finite, in 0..1) at a level of length 2^L and at the level of
// half that length, as level_points_avx and half_level_points_avx find them. The position and
// its 32-bit fraction come out of one product: x 2^(L + 32) is exact (a power of two), so its
// truncation is the index times 2^32 plus the fraction's truncated 32 bits, and below 2^52 it
// lies in the low mantissa bits of its sum with 2^52 (exact too), whose 32-bit halves are the
// fraction and, under the exponent, the index.
template <int kPiece>
[[gnu::target ("avx"), gnu::always_inline]] inline void points_first_points_avx (__m256d x, __m256d scale, PiecePoints<kPiece>& at,
                                                                                int k) noexcept
{
    constexpr int toward_zero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    const __m256d t = _mm256_round_pd (_mm256_mul_pd (x, scale), toward_zero);
    const __m256d sum = _mm256_add_pd (t, _mm256_set1_pd (0x1p52));
    const __m256 u = _mm256_castpd_ps (sum);
    const __m128 lo = _mm256_castps256_ps128 (u), hi = _mm256_extractf128_ps (u, 1);
    const __m128i fi = _mm_castps_si128 (_mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)));
    points_first_blends_avx (fi, at, k);
    points_first_positions_avx (sum, at, k);
}

// The gain pairs of two reads at both levels (the first level's in the low half) from the second
// halves of their rows' second lines as points_first_read_avx loads them (a, b: the reads', each
// level's first; a read's gain pair in its high half's low 64 bits): each level's two pairs side
// by side in a high half, then the levels' high halves together.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 points_first_pairs_avx (const __m256 (&a)[2], const __m256 (&b)[2]) noexcept
{
    const auto pairs = [] (__m256 x, __m256 y) __attribute__ ((target ("avx"), always_inline)) {
        return _mm256_unpacklo_pd (_mm256_castps_pd (x), _mm256_castps_pd (y));
    };
    return _mm256_castpd_ps (_mm256_permute2f128_pd (pairs (a[0], b[0]), pairs (a[1], b[1]), 0x31));
}

// The kernel's gains of four reads at both levels (the first level's in the low half) from their
// gain pairs (reads 0 and 1, then 2 and 3, as points_first_pairs_avx puts them) and blends q, as
// points_of_avx blends them for each level.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 points_first_gains_avx (__m256 p01, __m256 p23, const float* q0, const float* q1) noexcept
{
    const __m256 r = _mm256_set_m128 (_mm_load_ps (q1), _mm_load_ps (q0));
    return _mm256_add_ps (_mm256_mul_ps (_mm256_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0)), _mm256_sub_ps (_mm256_set1_ps (1.0f), r)),
                          _mm256_mul_ps (_mm256_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1)), r));
}

// One read of a points-first level: its weights from its read row (at `row`) as weights_at_avx
// makes them from the phase record, but from one broadcast of the blend held in a register (the
// compiler would load it again for the low half), and the products of its taps 0-7 (p8) and 8-11
// (p4, from the table at `taps`, its first tap at index `tap`) with them. Taps 8-11's
// differences are multiplied beside their values in a 256-bit register, whose low half is kept:
// the blend's register then serves both products as it stands (its low half alone would be
// copied out first). Taps 8-11's values come in the low half of one load of 256 bits (`tail`),
// whose high half begins with the read's gain pair (points_first_pairs_avx takes it from there):
// a load a read less than loading the pair on its own, which counts where the loads in flight
// bound the taps' pass. The loads that feed the
// products are written out with their operands as a base register plus an offset register: the
// compiler would add the two into a register of its own first (an instruction more a read, as
// each is loaded from more than once). The same instructions in the same order as the
// intrinsics give: each product and sum with the loaded value as its second operand.
[[gnu::target ("avx"), gnu::always_inline]] inline void points_first_read_avx (const char* rows, uint64_t row, const char* taps, uint64_t tap,
                                                                              const float& q, __m256& p8, __m128& p4, __m256& tail) noexcept
{
    using Row = Impl::ReaderKit::ReadRow;
    static_assert (offsetof (Row, dif8) == 0 && offsetof (Row, imp8) == 32 && offsetof (Row, dif4) == 64 && offsetof (Row, imp4) == 80);
    static_assert (offsetof (Row, pair) == 96 && sizeof (Row) >= 80 + 32);
    __m256 q8 = _mm256_broadcast_ss (&q);
    asm ("" : "+x"(q8));
    __m256 w8, d4, products8, tail8;
    __m128 products4;
    // The row and the taps as the loads read them, so that the compiler knows what they take.
    const auto& row_floats = *reinterpret_cast<const float (*)[32]> (rows + row);
    const auto& tap_floats = *reinterpret_cast<const float (*)[12]> (taps + 4 * tap);
    asm ("vmulps (%[rows],%[row]), %[q8], %[w8]\n\t"
         "vmulps 64(%[rows],%[row]), %[q8], %[d4]\n\t"
         "vmovups 80(%[rows],%[row]), %[tail]\n\t"
         "vaddps 32(%[rows],%[row]), %[w8], %[w8]\n\t"
         "vaddps %x[tail], %x[d4], %x[d4]\n\t"
         "vmulps (%[taps],%[tap],4), %[w8], %[p8]\n\t"
         "vmulps 32(%[taps],%[tap],4), %x[d4], %x[p4]"
         : [w8] "=&x"(w8), [d4] "=&x"(d4), [p8] "=&x"(products8), [p4] "=x"(products4), [tail] "=&x"(tail8)
         : [q8] "x"(q8), [rows] "r"(rows), [row] "r"(row), [taps] "r"(taps), [tap] "r"(tap), "m"(row_floats), "m"(tap_floats));
    p8 = products8;
    p4 = products4;
    tail = tail8;
}

// The taps of reads k0 .. k0 + 3 of a points-first piece from their points: each level's taps
// through the kernel, summed as two_levels_avx sums them (the first level's in the low half of
// `sums`), and the levels' gains beside them, each read's gain pair taken from the load of its
// row's second line. A tail of Reads reads (1..3), its points found with its last phase repeated in the lanes past
// it: those lanes' taps and gain pairs are the last read's, taken as they stand instead of read
// again.
template <int kPiece, int Reads = 4>
[[gnu::target ("avx"), gnu::always_inline]] inline void points_first_taps_avx (const Impl::ReaderKit& kit, const PointsBases& bases,
                                                                              const PiecePoints<kPiece>& at, int k0, __m256& sums,
                                                                              __m256& gains) noexcept
{
    static_assert (Reads >= 1 && Reads <= 4);
    __m256 both[4];
    // The reads' second lines' loads (points_first_read_avx) at each level, of the read before
    // and this one; the gain pairs of reads 0 and 1, and 2 and 3, taken from them as each second
    // read is done.
    __m256 tails[2][2];
    __m256 pairs[2];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
    {
        const int k = k0 + j;
        __m256 (&tail)[2] = tails[j % 2];
        if (j >= Reads)
        {
            both[j] = both[Reads - 1];
            for (int l = 0; l < 2; ++l)
                tail[l] = tails[(Reads - 1) % 2][l];
        }
        else
        {
            const ReadOffsets o = points_first_offsets (at.position[k], bases.shift);
            __m256 p8[2];
            __m128 p4[2];
#pragma GCC unroll 2
            for (int l = 0; l < 2; ++l)
                points_first_read_avx (bases.rows, o.row[l], bases.taps[l], o.tap[l], at.q[l][k], p8[l], p4[l], tail[l]);
            // Both levels' sums as taps_avx makes each, side by side: taps 0-3 plus taps 4-7,
            // then plus taps 8-11.
            const __m256 low = _mm256_permute2f128_ps (p8[0], p8[1], 0x20), high = _mm256_permute2f128_ps (p8[0], p8[1], 0x31);
            both[j] = _mm256_add_ps (_mm256_add_ps (low, high), _mm256_set_m128 (p4[1], p4[0]));
        }
        if (j % 2 == 1)
            pairs[j / 2] = points_first_pairs_avx (tails[0], tails[1]);
    }
    sums = kit.interp.sum_lanes_x2 (both);
    gains = points_first_gains_avx (pairs[0], pairs[1], at.q[0] + k0, at.q[1] + k0);
}

// points_first_blends_avx of eight reads k .. k + 7.
template <int kPiece>
[[gnu::target ("avx2"), gnu::always_inline]] inline void points_first_blends_avx2 (__m256i fi, PiecePoints<kPiece>& at, int k) noexcept
{
    const auto blends = [] (__m256i f) __attribute__ ((target ("avx2"), always_inline)) {
        const __m256i low = _mm256_and_si256 (f, _mm256_set1_epi32 (0x03FFFFFF));
        return _mm256_mul_ps (_mm256_cvtepi32_ps (low), _mm256_set1_ps (1.0f / 67108864.0f));
    };
    _mm256_store_ps (at.q[0] + k, blends (fi));
    _mm256_store_ps (at.q[1] + k, blends (_mm256_srli_epi32 (fi, 1)));
}

// A piece's phase as its points take it: its test for a phase outside 0..1 (or not a number)
// added to outside, and under Unit the phase clamped to 0..1 (max gives its second operand, 0,
// for a phase that is not a number).
template <bool Unit>
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d points_first_phase (__m256d x, __m256d zero, __m256d one,
                                                                              __m256d& outside) noexcept
{
    if constexpr (Unit)
    {
        const __m256d kept = _mm256_min_pd (_mm256_max_pd (x, zero), one);
        outside = _mm256_or_pd (outside, _mm256_cmp_pd (x, kept, _CMP_NEQ_UQ));
        return kept;
    }
    else
    {
        outside = _mm256_or_pd (outside, _mm256_or_pd (_mm256_cmp_pd (x, zero, _CMP_NGE_UQ), _mm256_cmp_pd (x, one, _CMP_NLE_UQ)));
        return x;
    }
}

// The points of a piece's first 8 x eights reads (phases p) for processors with AVX2: those the
// piece's own loop finds four at a time, the phases tested and (Unit) clamped as it tests and
// clamps them, with eight reads' fractions side by side in a 256-bit integer register.
// Returns the lanes' mask of phases outside 0..1 (or not a number).
template <int kPiece, bool Unit, bool Detrended>
[[gnu::target ("avx2")]] int points_first_eights_avx2 (const double* p, int eights, __m256d scale, PiecePoints<kPiece>& at) noexcept
{
    constexpr int toward_zero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0), magic = _mm256_set1_pd (0x1p52);
    __m256d outside = zero;
    for (int k = 0; k < 8 * eights; k += 8)
    {
        __m256 u[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m256d x = points_first_phase<Unit> (_mm256_loadu_pd (p + k + 4 * h), zero, one, outside);
            const __m256d sum = _mm256_add_pd (_mm256_round_pd (_mm256_mul_pd (x, scale), toward_zero), magic);
            points_first_positions_avx (sum, at, k + 4 * h);
            u[h] = _mm256_castpd_ps (sum);
            if constexpr (Detrended)
                _mm_store_ps (at.phase + k + 4 * h, _mm256_cvtpd_ps (x));
        }
        // The shuffle leaves reads 0 1 4 5 | 2 3 6 7: the middle pairs swapped back.
        constexpr int order = _MM_SHUFFLE (3, 1, 2, 0);
        const __m256i fi = _mm256_permute4x64_epi64 (_mm256_castps_si256 (_mm256_shuffle_ps (u[0], u[1], _MM_SHUFFLE (2, 0, 2, 0))), order);
        points_first_blends_avx2 (fi, at, k);
    }
    return _mm256_movemask_pd (outside);
}

// run_groups_avx of a plain pair of one wave at two levels, the second of half the first's length,
// in two passes over pieces of the run: every read's points first, then every read's taps. The
// points of a piece then lie ready before its taps are read (the taps' loads wait on no
// arithmetic), and the phases are tested once a piece: a piece whose phases all lie in 0..1 needs
// no wrap and no fallback for a phase (a value that is not finite still takes its own). A piece
// with a phase outside 0..1 (or not finite) is read by run_groups_avx; under Unit (the phases
// taken to lie in 0..1, each read's fallback its phase) the phases are clamped as they are loaded
// and such a piece ends the run with false, as run_groups_avx returns it. The same values to the
// bit. Detrended (its tables detrended ahead): each value gains the slope times its phase, then
// its phase, as pair_avx and run_groups_avx add them.
// The body of run_points_first_avx and of its AVX2 form (Eights: the points found eight at a
// time, and the offsets the taps' pass takes out of the positions shifted by registers, BMI2's
// shifts leaving their operand as it is).
template <bool Unit, bool Detrended, bool Eights>
[[gnu::target ("avx"), gnu::always_inline]] inline bool points_first_run (const Impl::ReaderKit& kit, const LevelPair& lp, const double* phases,
                                                                         int count, const float* fallbacks, float* out) noexcept
{
    // A piece holds a whole call of the render core (its 64 reads and the two the curve oscillator
    // adds for its wrap); under Unit also one at twice its rate (128 reads and a few), as a phase
    // outside 0..1 ends such a run whatever its pieces. (Elsewhere a piece with one is read
    // again four at a time, a longer piece more of it.)
    constexpr int kPiece = Unit ? 136 : 72;
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);
    const __m256d scale = _mm256_set1_pd (lp.length[0] * 4294967296.0);
    const __m128 no_sign = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 inf = _mm_set1_ps (std::numeric_limits<float>::infinity());
    const __m256 weights = _mm256_set_m128 (_mm_set1_ps (lp.next_weight), _mm_set1_ps (1.0f - lp.next_weight));
    const __m128 slope = _mm_set1_ps (lp.slope);
    PointsBases bases { { reinterpret_cast<const char*> (lp.tables[0].a), reinterpret_cast<const char*> (lp.tables[1].a) },
                        reinterpret_cast<const char*> (kit.read_rows),
                        { kPositionShifts[0], kPositionShifts[1], kPositionShifts[2], kPositionShifts[3] } };
    if constexpr (Eights)
        for (int i = 0; i < 3; ++i)
            asm ("" : "+r"(bases.shift[i]));
    for (int done = 0; done < count; done += kPiece)
    {
        const int size = std::min (kPiece, count - done);
        const double* p = phases + done;
        PiecePoints<kPiece> at;
        __m256d outside = zero;
        const auto points = [&] (__m256d x, int k0) __attribute__ ((target ("avx"), always_inline)) {
            x = points_first_phase<Unit> (x, zero, one, outside);
            // A piece with a phase outside 0..1 is read again below: its points here are not used.
            points_first_points_avx (x, scale, at, k0);
            if constexpr (Detrended)
                _mm_store_ps (at.phase + k0, _mm256_cvtpd_ps (x));
        };
        // Whole groups of four, then the tail, whose missing lanes repeat its last phase (they
        // are not stored).
        const int whole = size & ~3;
        // Eight at a time where the processor has AVX2, then four at a time.
        const int eights = Eights ? size / 8 : 0;
        const int outside_eights = eights > 0 ? points_first_eights_avx2<kPiece, Unit, Detrended> (p, eights, scale, at) : 0;
        for (int k0 = 8 * eights; k0 < whole; k0 += 4)
            points (_mm256_loadu_pd (p + k0), k0);
        if (whole < size)
        {
            alignas (32) double tail[4];
            for (int j = 0; j < 4; ++j)
                tail[j] = p[std::min (whole + j, size - 1)];
            points (_mm256_load_pd (tail), whole);
        }
        if ((outside_eights | _mm256_movemask_pd (outside)) != 0) [[unlikely]]
        {
            if constexpr (Unit)
                return false;
            else
            {
                run_groups_avx<Detrended, false, true, false, true> (kit, lp, p, size, fallbacks + done, out + done);
                continue;
            }
        }
        // Each group of four reads: its taps, both levels' sums and gains side by side in two
        // registers, then its division, blend and store. No group's reads wait on another's
        // division, and the sums and gains need no pass through memory.
        // A value that is not finite takes its fallback (under Unit its phase, which the piece
        // did not move), read before the value is stored (out may be the fallbacks).
        float* y = out + done;
        const float* fb = Unit ? nullptr : fallbacks + done;
        // reads: the group's reads (4, or the tail's 1..3). A group's sums and gains, then its
        // value from them: the whole groups' loops take each group's sums and gains a group ahead
        // of its division and value, so that the division finds its operands ready and the
        // taps' long chain of latencies ends in the next group's work instead of holding up the
        // values' stores (the same arithmetic).
        struct Sums
        {
            __m256 sums, gains;
        };
        const auto sums_of = [&] (int k0, auto reads) __attribute__ ((target ("avx"), always_inline)) {
            Sums s;
            points_first_taps_avx<kPiece, decltype (reads)::value> (kit, bases, at, k0, s.sums, s.gains);
            return s;
        };
        const auto value_of = [&] (Sums s, int k0) __attribute__ ((target ("avx"), always_inline)) {
            const __m256 vw = _mm256_mul_ps (_mm256_div_ps (s.sums, s.gains), weights);
            __m128 v = _mm_add_ps (_mm256_castps256_ps128 (vw), _mm256_extractf128_ps (vw, 1));
            if constexpr (Detrended)
            {
                // Loaded once for its two uses (the compiler would load it for each).
                __m128 x = _mm_load_ps (at.phase + k0);
                asm ("" : "+x"(x));
                v = _mm_add_ps (_mm_add_ps (v, _mm_mul_ps (x, slope)), x);
            }
            return v;
        };
        const auto value = [&] (int k0, auto reads) __attribute__ ((target ("avx"), always_inline)) {
            return value_of (sums_of (k0, reads), k0);
        };
        // Each whole group's value handed to `take` with its first read, its sums and gains found
        // a group ahead.
        const auto whole_groups = [&] (auto take) __attribute__ ((target ("avx"), always_inline)) {
            if (whole == 0)
                return;
            Sums ahead = sums_of (0, std::integral_constant<int, 4> {});
            for (int k0 = 4; k0 < whole; k0 += 4)
            {
                const Sums next = sums_of (k0, std::integral_constant<int, 4> {});
                take (value_of (ahead, k0 - 4), k0 - 4);
                ahead = next;
            }
            take (value_of (ahead, whole - 4), whole - 4);
        };
        const auto store_each = [&] (__m128 v, int k0, int stored) __attribute__ ((target ("avx"), always_inline)) {
            alignas (16) float rest[4];
            _mm_store_ps (rest, v);
            for (int j = 0; j < stored; ++j)
                y[k0 + j] = std::isfinite (rest[j]) ? rest[j] : (Unit ? float (p[k0 + j]) : fb[k0 + j]);
        };
        // Whole groups, then the tail.
        if constexpr (Unit)
        {
            // Every group stored as it is, a value that is not finite found once a piece (v - v
            // is 0 for a finite v, else not a number, and stays one through the bitwise or)
            // and its phase written over it then: no fallback is read from the output.
            __m128 stray = _mm_setzero_ps();
            whole_groups ([&] (__m128 v, int k0) __attribute__ ((target ("avx"), always_inline)) {
                stray = _mm_or_ps (stray, _mm_sub_ps (v, v));
                _mm_storeu_ps (y + k0, v);
            });
            if (_mm_movemask_ps (_mm_cmpunord_ps (stray, stray)) != 0) [[unlikely]]
                for (int k = 0; k < whole; ++k)
                    y[k] = std::isfinite (y[k]) ? y[k] : float (p[k]);
        }
        else
            whole_groups ([&] (__m128 v, int k0) __attribute__ ((target ("avx"), always_inline)) {
                if (_mm_movemask_ps (_mm_cmpnlt_ps (_mm_and_ps (v, no_sign), inf)) == 0) [[likely]]
                    _mm_storeu_ps (y + k0, v);
                else
                    store_each (v, k0, 4);
            });
        if (whole < size)
            switch (size - whole)
            {
                case 1: store_each (value (whole, std::integral_constant<int, 1> {}), whole, 1); break;
                case 2: store_each (value (whole, std::integral_constant<int, 2> {}), whole, 2); break;
                default: store_each (value (whole, std::integral_constant<int, 3> {}), whole, 3); break;
            }
    }
    return true;
}

// points_first_run for processors with AVX2 (and the BMI2 that comes with it: see
// ReaderKit::points_avx2_runs).
template <bool Unit, bool Detrended>
[[gnu::target ("avx2,bmi2")]] bool run_points_first_avx2 (const Impl::ReaderKit& kit, const LevelPair& lp, const double* phases, int count,
                                                          const float* fallbacks, float* out) noexcept
{
    return points_first_run<Unit, Detrended, true> (kit, lp, phases, count, fallbacks, out);
}

template <bool Unit, bool Detrended = false>
[[gnu::target ("avx")]] bool run_points_first_avx (const Impl::ReaderKit& kit, const LevelPair& lp, const double* phases, int count,
                                                   const float* fallbacks, float* out) noexcept
{
    if (kit.points_avx2)
        return run_points_first_avx2<Unit, Detrended> (kit, lp, phases, count, fallbacks, out);
    return points_first_run<Unit, Detrended, false> (kit, lp, phases, count, fallbacks, out);
}

// run_groups_avx with the second level's points found from the first's where its length is half.
template <bool Detrended, bool TwoWaves, bool TwoLevels, bool TapsDetrended, bool Unit = false>
[[gnu::target ("avx")]] inline bool run_levels_avx (const Impl::ReaderKit& kit, const LevelPair& lp, const double* phases, int count,
                                                    const float* fallbacks, float* out) noexcept
{
    if constexpr (TwoLevels && ! TwoWaves)
        if (lp.halved)
        {
            // A pair detrended in its taps measured no faster points-first; one whose tables were
            // detrended ahead reads them as plain tables.
            if constexpr (! TapsDetrended)
                return run_points_first_avx<Unit, Detrended> (kit, lp, phases, count, fallbacks, out);
            return run_groups_avx<Detrended, TwoWaves, TwoLevels, TapsDetrended, true, Unit> (kit, lp, phases, count, fallbacks, out);
        }
    return run_groups_avx<Detrended, TwoWaves, TwoLevels, TapsDetrended, false, Unit> (kit, lp, phases, count, fallbacks, out);
}

// The readable span of a level (its guards included) and the longest one detrended ahead, in
// whole 256-bit rows.
constexpr int span_of (int length) noexcept { return WavePyramid::kGuardBefore + length + WavePyramid::kGuardAfter; }
constexpr int kMostMade = (span_of (WavePyramid::level_length (2)) + 7) / 8 * 8;
static_assert (kMostMade == Impl::KeptSpans::kFloats);

// One wave's span at a level detrended as taps_avx makes each tap (the table's sample less the
// ramp's times the trend, rounded the same way), eight at a time.
[[gnu::target ("avx")]] inline void detrend_span (const float* src, const float* ramp, __m128 trend, int span, float* made) noexcept
{
    const __m256 d8 = _mm256_set_m128 (trend, trend);
    int k = 0;
#pragma GCC unroll 4
    for (; k + 8 <= span; k += 8)
        _mm256_store_ps (made + k, _mm256_sub_ps (_mm256_loadu_ps (src + k), _mm256_mul_ps (_mm256_loadu_ps (ramp + k), d8)));
    for (; k + 4 <= span; k += 4)
        _mm_store_ps (made + k, _mm_sub_ps (_mm_loadu_ps (src + k), _mm_mul_ps (_mm_loadu_ps (ramp + k), trend)));
    for (; k < span; ++k)
        _mm_store_ss (made + k, _mm_sub_ss (_mm_load_ss (src + k), _mm_mul_ss (_mm_load_ss (ramp + k), trend)));
}

// The spans a detrended run reads kept in the bank object's slots, made there where one is missing
// and the run is long enough for it: true, and lp's tables the slots, when every span is kept or
// made; false, and lp as it was, where one is too long, two of them would take one slot or a
// missing one is not worth making for the run.
template <bool TwoWaves, bool TwoLevels>
[[gnu::target ("avx")]] inline bool kept_spans_avx (LevelPair& lp, int count) noexcept
{
    constexpr int levels = TwoLevels ? 2 : 1;
    constexpr int waves = TwoWaves ? 2 : 1;
    constexpr std::size_t spans = std::size_t (levels * waves);
    Impl::KeptSpans& kept = *lp.kept;
    const Impl::Wave* const wave_of[2] = { lp.located->first, lp.located->second };
    int slot[spans], key[spans];
    bool held[spans];
#pragma GCC unroll 2
    for (int l = 0; l < levels; ++l)
    {
        const int span = span_of (WavePyramid::level_length (lp.level[l]));
        if (span > kMostMade)
            return false;
#pragma GCC unroll 2
        for (int w = 0; w < waves; ++w)
        {
            const auto s = std::size_t (l * waves + w);
            key[s] = lp.table * 16 + lp.level[l];
            slot[s] = Impl::KeptSpans::slot_of (wave_of[w], key[s]);
            const Impl::KeptSpans::Key& k = kept.keys[slot[s]];
            held[s] = k.wave == wave_of[w] && k.table_level == key[s] && k.generation == kept.generation;
            if (! held[s] && span > 8 * count)
                return false;
        }
    }
#pragma GCC unroll 4
    for (std::size_t s = 1; s < spans; ++s)
#pragma GCC unroll 4
        for (std::size_t r = 0; r < s; ++r)
            if (slot[s] == slot[r])
                return false;
#pragma GCC unroll 2
    for (int l = 0; l < levels; ++l)
#pragma GCC unroll 2
        for (int w = 0; w < waves; ++w)
        {
            const auto s = std::size_t (l * waves + w);
            LevelTables& t = lp.tables[l];
            const float*& source = w == 0 ? t.a : t.b;
            float* made = kept.spans[std::size_t (slot[s])].v;
            if (! held[s])
            {
                detrend_span (source, t.ramp, w == 0 ? t.da : t.db, span_of (WavePyramid::level_length (lp.level[l])), made);
                kept.keys[slot[s]] = { wave_of[w], key[s], kept.generation };
            }
            source = made;
        }
    return true;
}

// A run's reads four at a time, the pair's tests fixed for the instance: read_located_x4_avx's
// values to the bit. A detrended run long enough for its levels (each tap of a read would be
// made again), or whose spans the bank object holds already, reads them detrended ahead as plain
// tables. lp is the caller's, which the run may change.
template <bool Detrended, bool TwoWaves, bool TwoLevels, bool Unit = false>
[[gnu::target ("avx")]] bool run_avx (const Impl::ReaderKit& kit, LevelPair& lp, const double* phases, int count,
                                      const float* fallbacks, float* out) noexcept
{
    if constexpr (Detrended)
    {
        if (lp.kept != nullptr && kept_spans_avx<TwoWaves, TwoLevels> (lp, count))
            return run_levels_avx<true, TwoWaves, TwoLevels, false, Unit> (kit, lp, phases, count, fallbacks, out);
        constexpr int levels = TwoLevels ? 2 : 1;
        bool ahead = true;
        for (int l = 0; l < levels; ++l)
        {
            const int span = span_of (WavePyramid::level_length (lp.level[l]));
            ahead = ahead && span <= kMostMade && span <= 8 * count;
        }
        if (ahead)
        {
            alignas (32) float made[std::size_t (levels)][TwoWaves ? 2 : 1][std::size_t (kMostMade)];
            LevelPair plain = lp;
            for (int l = 0; l < levels; ++l)
            {
                const int span = span_of (WavePyramid::level_length (lp.level[l]));
                LevelTables& t = plain.tables[l];
                detrend_span (t.a, t.ramp, t.da, span, made[l][0]);
                t.a = made[l][0];
                if constexpr (TwoWaves)
                {
                    detrend_span (t.b, t.ramp, t.db, span, made[l][1]);
                    t.b = made[l][1];
                }
            }
            return run_levels_avx<true, TwoWaves, TwoLevels, false, Unit> (kit, plain, phases, count, fallbacks, out);
        }
    }
    return run_levels_avx<Detrended, TwoWaves, TwoLevels, Detrended, Unit> (kit, lp, phases, count, fallbacks, out);
}

}

void SORBEL_WarpOscBank::Impl::read_run_avx (const LocatedTable& located, const ReadContext& ctx, const double* phases, int count,
                                             const float* fallbacks, float* out) const noexcept
{
    if (located.first == nullptr)
    {
        std::copy (fallbacks, fallbacks + count, out);
        return;
    }
    using Run = bool (*) (const ReaderKit&, LevelPair&, const double*, int, const float*, float*) noexcept;
    static constexpr Run runs[8] = { run_avx<false, false, false>, run_avx<false, false, true>, run_avx<false, true, false>,
                                     run_avx<false, true, true>,   run_avx<true, false, false>, run_avx<true, false, true>,
                                     run_avx<true, true, false>,   run_avx<true, true, true> };
    LevelPair lp = level_pair (located, ctx, *ramp, &kept);
    runs[pair_form (lp)] (kit, lp, phases, count, fallbacks, out);
}

namespace
{
// One set-up of a detrended run of one wave at two levels: what the pair was made from, the
// slots of its two kept spans with the keys they hold for it, and the pair as the run took it
// (its tables the kept spans; the location and the spans' owner unset, as only the look-up of
// the kept spans reads them and the pair is past it).
struct KeptRun
{
    const Impl::Wave* wave = nullptr; // null: none held
    uint64_t generation = 0;
    int32_t table = 0, mip_level = 0, next_level = 0;
    uint32_t next_weight = 0, wave_weight = 0, slope = 0; // the floats' bits
    int slot[2] = { 0, 0 };
    int32_t table_level[2] = { -1, -1 };
    LevelPair lp;

    [[gnu::always_inline]] bool holds (const Impl::LocatedTable& located, const SORBEL_WarpOscBank::ReadContext& ctx, int t,
                const Impl::KeptSpans& kept) const noexcept
    {
        if (wave != located.first || generation != kept.generation || table != t || mip_level != ctx.mip_level
            || next_level != ctx.next_level || next_weight != std::bit_cast<uint32_t> (ctx.fraction)
            || wave_weight != std::bit_cast<uint32_t> (located.at.fraction) || slope != std::bit_cast<uint32_t> (located.slope))
            return false;
        // Another run may have taken a slot for a span of its own since.
        for (int l = 0; l < 2; ++l)
        {
            const Impl::KeptSpans::Key& k = kept.keys[slot[l]];
            if (k.wave != wave || k.table_level != table_level[l] || k.generation != generation)
                return false;
        }
        return true;
    }

    void keep (const LevelPair& made, const Impl::LocatedTable& located, const SORBEL_WarpOscBank::ReadContext& ctx,
               uint64_t kept_generation) noexcept
    {
        wave = located.first;
        generation = kept_generation;
        table = made.table;
        mip_level = ctx.mip_level;
        next_level = ctx.next_level;
        next_weight = std::bit_cast<uint32_t> (ctx.fraction);
        wave_weight = std::bit_cast<uint32_t> (located.at.fraction);
        slope = std::bit_cast<uint32_t> (located.slope);
        for (int l = 0; l < 2; ++l)
        {
            table_level[l] = made.table * 16 + made.level[l];
            slot[l] = Impl::KeptSpans::slot_of (wave, table_level[l]);
        }
        lp = made;
        lp.located = nullptr;
        lp.kept = nullptr;
    }
};
}

struct SORBEL_WarpOscBank::Impl::RunMemo
{
    static constexpr int kSlotBits = 8;
    KeptRun runs[1 << kSlotBits];

    // The slot of a run's inputs: a voice's fraction of the next level (its pitch) tells it from
    // the others at the same levels.
    KeptRun& slot_for (const LocatedTable& located, const ReadContext& ctx) noexcept
    {
        const uint64_t h = (uint64_t (reinterpret_cast<uintptr_t> (located.first)) ^ (uint64_t (std::bit_cast<uint32_t> (ctx.fraction)) << 20)
                            ^ (uint64_t (uint32_t (ctx.mip_level)) << 8) ^ uint64_t (std::bit_cast<uint32_t> (located.at.fraction)))
                           * uint64_t (0x9E3779B97F4A7C15u);
        return runs[h >> (64 - kSlotBits)];
    }
};

void SORBEL_WarpOscBank::Impl::RunMemoFree::operator() (RunMemo* memo) const noexcept { delete memo; }

std::unique_ptr<SORBEL_WarpOscBank::Impl::RunMemo, SORBEL_WarpOscBank::Impl::RunMemoFree> SORBEL_WarpOscBank::Impl::make_run_memo()
{
    return std::unique_ptr<RunMemo, RunMemoFree> (new RunMemo);
}

bool SORBEL_WarpOscBank::Impl::ReaderKit::points_avx2_runs() noexcept
{
    __builtin_cpu_init();
    return rsplold::avx_path_runs() && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("bmi2");
}

inline bool SORBEL_WarpOscBank::Impl::read_unit_run_avx (const LocatedTable& located, const ReadContext& ctx, const double* phases, int count,
                                                  float* out) const noexcept
{
    using Run = bool (*) (const ReaderKit&, LevelPair&, const double*, int, const float*, float*) noexcept;
    static constexpr Run runs[8] = { run_avx<false, false, false, true>, run_avx<false, false, true, true>,
                                     run_avx<false, true, false, true>,  run_avx<false, true, true, true>,
                                     run_avx<true, false, false, true>,  run_avx<true, false, true, true>,
                                     run_avx<true, true, false, true>,   run_avx<true, true, true, true> };
    const int table = ctx.flags & 3;
    if (table < 2 && located.second == nullptr && ctx.next_level != ctx.mip_level && ctx.fraction != 0.0f)
    {
        // The curve modulators' usual run: one wave's plain table at two levels. Where the second
        // is half the first's length its points-first read takes the tables' starts, the first
        // length and the blend alone (under Unit it leaves any other run to the caller): only
        // those are set, without the pair's other work.
        const int first = std::clamp (ctx.mip_level, 0, WavePyramid::kLevels - 1);
        const int next = std::clamp (ctx.next_level, 0, WavePyramid::kLevels - 1);
        if (WavePyramid::level_length (next) * 2 == WavePyramid::level_length (first))
        {
            const WavePyramid& waves = (table & 1) != 0 ? located.first->mirrored : located.first->plain;
            LevelPair lp;
            lp.two = lp.halved = true;
            lp.level[0] = first;
            lp.level[1] = next;
            lp.tables[0].a = waves.level (first) - kBefore;
            lp.tables[1].a = waves.level (next) - kBefore;
            lp.length[0] = double (WavePyramid::level_length (first));
            lp.length[1] = double (WavePyramid::level_length (next));
            lp.next_weight = ctx.fraction;
            return run_points_first_avx<true, false> (kit, lp, phases, count, nullptr, out);
        }
    }
    if (table >= 2 && located.second == nullptr && ctx.next_level != ctx.mip_level && ctx.fraction != 0.0f)
    {
        // A detrended table of one wave at two levels (the pair's form 5): the kept set-up where
        // it holds, else made, and kept where its spans are (what run_avx does, without the
        // look-ups this voice's next call would make again).
        KeptRun& memo = run_memo->slot_for (located, ctx);
        if (memo.holds (located, ctx, table, kept))
            return run_levels_avx<true, false, true, false, true> (kit, memo.lp, phases, count, nullptr, out);
        LevelPair lp = level_pair (located, ctx, *ramp, &kept);
        if (kept_spans_avx<false, true> (lp, count))
        {
            memo.keep (lp, located, ctx, kept.generation);
            return run_levels_avx<true, false, true, false, true> (kit, lp, phases, count, nullptr, out);
        }
        // Nothing made or changed: the run as run_avx takes it.
        return run_avx<true, false, true, true> (kit, lp, phases, count, nullptr, out);
    }
    LevelPair lp = level_pair (located, ctx, *ramp, &kept);
    return runs[pair_form (lp)] (kit, lp, phases, count, nullptr, out);
}

float SORBEL_WarpOscBank::Impl::read_bank (const Bank& bank, const Location& loc, const ReadContext& ctx, double phase) const noexcept
{
    LocatedTable located;
    locate_table (located, bank, loc, ctx.flags & 3);
    return read_located (located, ctx, phase);
}

const SORBEL_WarpOscBank::Impl::Location& SORBEL_WarpOscBank::Impl::location_at (const ReadContext& ctx, int index) const noexcept
{
    const bool ramped = ctx.morph && ramp_prepared;
    return list_entry (pick (ramped, ramp_current, plain_current), ramped ? ramp_uniform : plain_uniform,
                       std::clamp (index, 0, block_length - 1));
}

bool SORBEL_WarpOscBank::Impl::reads_one_location (const ReadContext& ctx, int first, int last) const noexcept
{
    if (first < 0 || last < first || fade_position + first + 1 < fade_length)
        return false;
    return ctx.morph && ramp_prepared ? ramp_uniform : plain_uniform;
}

float SORBEL_WarpOscBank::Impl::crossfade_weight (int sample_index) const noexcept
{
    return clamp01 ((float (fade_position) + float (sample_index) + 1.0f) / float (fade_length));
}

// ---- public reads

float SORBEL_WarpOscBank::read_curve (const ReadContext& ctx, float position, int sample_index, float fallback,
                                      CurveKind kind, bool mirror, float amount) const noexcept
{
    const Impl& m = *impl;
    if (! m.enabled || sample_index < 0 || m.current == nullptr || m.block_length == 0 || ! std::isfinite (position)
        || ! std::isfinite (amount))
        return fallback;
    const int j = std::min (sample_index, m.block_length - 1);
    const bool ramp = ctx.morph && m.ramp_prepared;
    amount = clamp01 (amount);

    auto curve_of = [&] (const Impl::Bank& bank, const Impl::Location& loc) {
        Impl::LocatedCurve located;
        m.locate_curve (located, bank, loc, kind, amount);
        return m.curve_value (located, position, kind, mirror, amount);
    };

    const bool uniform = ramp ? m.ramp_uniform : m.plain_uniform;
    float y = curve_of (*m.current, Impl::list_entry (pick (ramp, m.ramp_current, m.plain_current), uniform, j));
    const float w = m.crossfade_weight (sample_index);
    if (w < 1.0f)
    {
        const float z = m.previous != nullptr ? curve_of (*m.previous, Impl::list_entry (pick (ramp, m.ramp_previous, m.plain_previous), uniform, j))
                                              : fallback;
        y = y * w + z * (1.0f - w);
    }
    return std::isfinite (y) ? y : fallback;
}

float SORBEL_WarpOscBank::read_repeat (const ReadContext& ctx, int sample_index, float fallback) const noexcept
{
    const Impl& m = *impl;
    if (! m.enabled || sample_index < 0 || m.current == nullptr || m.block_length == 0)
        return fallback;
    const int j = std::min (sample_index, m.block_length - 1);
    const bool ramp = ctx.morph && m.ramp_prepared;
    const bool uniform = ramp ? m.ramp_uniform : m.plain_uniform;
    // The waves locate_curve picks, each read as read_curve_wave reads the repeat, blended as
    // curve_at blends them.
    auto repeat_of = [] (const Impl::Bank& bank, const Impl::Location& loc) {
        const int last = int (bank.waves.size()) - 1;
        auto one = [] (const Impl::Wave& w) { return w.segment_view().empty() ? kNaN : w.repeat; };
        float y = one (bank.waves[size_t (std::clamp (int (loc.first), 0, last))]);
        if (loc.second != loc.first && loc.fraction != 0.0f)
            y = y * (1.0f - loc.fraction) + one (bank.waves[size_t (std::clamp (int (loc.second), 0, last))]) * loc.fraction;
        return y;
    };
    float y = repeat_of (*m.current, Impl::list_entry (pick (ramp, m.ramp_current, m.plain_current), uniform, j));
    // Past the swap the weight is 1 exactly; the division is left for the fade.
    const float w = m.fade_position + sample_index + 1 >= m.fade_length ? 1.0f : m.crossfade_weight (sample_index);
    if (w < 1.0f)
    {
        const float z = m.previous != nullptr
                            ? repeat_of (*m.previous, Impl::list_entry (pick (ramp, m.ramp_previous, m.plain_previous), uniform, j))
                            : fallback;
        y = y * w + z * (1.0f - w);
    }
    return std::isfinite (y) ? y : fallback;
}

namespace
{
// The block curve reads past read_curves' checks. Built twice: for every processor, and for those
// with AVX, whose one-instruction floor serves the phase maps (the same values: a floor is exact).
[[gnu::always_inline]] inline void curve_block (const Impl& m, const SORBEL_WarpOscBank::ReadContext& ctx, const float* positions,
                                                int count, int first_index, int per_index, const float* fallbacks,
                                                float fallback, SORBEL_WarpOscBank::CurveKind kind, bool mirror, float amount,
                                                float* out) noexcept
{
    auto fallback_at = [&] (int k) { return fallbacks != nullptr ? fallbacks[k] : fallback; };
    walk_block<Impl::LocatedCurve> (
        m, ctx, count, first_index, per_index,
        [&] (Impl::LocatedCurve& into, const Impl::Bank& bank, const Impl::Location& loc) {
            m.locate_curve (into, bank, loc, kind, amount);
        },
        [&] (int k, int index, float w, const Impl::LocatedCurve& now, const Impl::LocatedCurve& before) {
            const float x = positions[k];
            if (index < 0 || ! std::isfinite (x))
            {
                out[k] = fallback_at (k);
                return;
            }
            float y = curve_at (m, now, x, kind, mirror, amount);
            if (w < 1.0f)
            {
                const float z = m.previous != nullptr ? curve_at (m, before, x, kind, mirror, amount) : fallback_at (k);
                y = y * w + z * (1.0f - w);
            }
            out[k] = std::isfinite (y) ? y : fallback_at (k);
        });
}

void curve_block_plain (const Impl& m, const SORBEL_WarpOscBank::ReadContext& ctx, const float* positions, int count,
                        int first_index, int per_index, const float* fallbacks, float fallback,
                        SORBEL_WarpOscBank::CurveKind kind, bool mirror, float amount, float* out) noexcept
{
    curve_block (m, ctx, positions, count, first_index, per_index, fallbacks, fallback, kind, mirror, amount, out);
}

[[gnu::target ("avx")]] void curve_block_avx (const Impl& m, const SORBEL_WarpOscBank::ReadContext& ctx, const float* positions,
                                              int count, int first_index, int per_index, const float* fallbacks,
                                              float fallback, SORBEL_WarpOscBank::CurveKind kind, bool mirror, float amount,
                                              float* out) noexcept
{
    curve_block (m, ctx, positions, count, first_index, per_index, fallbacks, fallback, kind, mirror, amount, out);
}
}

void SORBEL_WarpOscBank::read_curves (const ReadContext& ctx, const float* positions, int count, int first_index,
                                      int per_index, const float* fallbacks, float fallback, CurveKind kind, bool mirror,
                                      float amount, float* out) const noexcept
{
    const Impl& m = *impl;
    if (! m.enabled || m.current == nullptr || m.block_length == 0 || ! std::isfinite (amount) || per_index < 1)
    {
        for (int k = 0; k < count; ++k)
            out[k] = fallbacks != nullptr ? fallbacks[k] : fallback;
        return;
    }
    static const bool wide = rsplold::kernel_path() != rsplold::KernelPath::sse2;
    const bool runs = kind == CurveKind::PhaseMap || kind == CurveKind::Plain || kind == CurveKind::TransferCurve
                      || (kind == CurveKind::Segmented && ! mirror);
    if (runs && count > 0 && m.reads_one_location (ctx, first_index, first_index + (count - 1) / per_index))
    {
        // The usual run: past the swap, every read at one location.
        Impl::LocatedCurve at;
        m.locate_curve (at, *m.current, m.location_at (ctx, first_index), kind, clamp01 (amount));
        (wide ? located_curve_runs_avx : located_curve_runs_plain) (m, at, positions, count, fallbacks, fallback, kind, mirror, out);
        return;
    }
    (wide ? curve_block_avx : curve_block_plain) (m, ctx, positions, count, first_index, per_index, fallbacks, fallback, kind,
                                                  mirror, clamp01 (amount), out);
}

float SORBEL_WarpOscBank::read_bank (Which which, const ReadContext& ctx, int sample_index, double phase) const noexcept
{
    const Impl& m = *impl;
    const Impl::Bank* bank = which == Which::current ? m.current : m.previous;
    if (! m.enabled || bank == nullptr || m.block_length == 0)
        return kNaN;
    const int j = std::clamp (sample_index, 0, m.block_length - 1);
    const bool ramp = ctx.morph && m.ramp_prepared;
    const auto& list = which == Which::current ? pick (ramp, m.ramp_current, m.plain_current)
                                               : pick (ramp, m.ramp_previous, m.plain_previous);
    return m.read_bank (*bank, Impl::list_entry (list, ramp ? m.ramp_uniform : m.plain_uniform, j), ctx, phase);
}

void SORBEL_WarpOscBank::read_tables (const ReadContext& ctx, const double* phases, int count, int first_index, int per_index,
                                      const float* fallbacks, float* out) const noexcept
{
    read_tables_on (rsplold::kernel_path(), ctx, phases, count, first_index, per_index, fallbacks, out);
}

void SORBEL_WarpOscBank::read_tables_on (rsplold::KernelPath path, const ReadContext& ctx, const double* phases, int count,
                                         int first_index, int per_index, const float* fallbacks, float* out) const noexcept
{
    const Impl& m = *impl;
    const bool wide = path != rsplold::KernelPath::sse2;
    if (! m.enabled || m.current == nullptr || m.block_length == 0 || per_index < 1)
    {
        // Not serving (or no block): every read gives its fallback.
        if (out != fallbacks)
            std::copy (fallbacks, fallbacks + std::max (count, 0), out);
        return;
    }
    const bool detrended = (ctx.flags & 2) != 0;
    const int table = ctx.flags & 3;
    auto read_x4 = [&] (const Impl::LocatedTable& at, const double p[4], float y[4]) {
        if (wide)
            m.read_located_x4_avx (at, ctx, p, y);
        else
            m.read_located_x4 (at, ctx, p, y);
    };
    if (m.reads_one_location (ctx, first_index, first_index + (count - 1) / per_index))
    {
        // The usual run: past the swap, every sample at one location. The reads go four at a
        // time straight from the phases; a phase that is not finite gives its fallback, its lane
        // read at 0 in the meantime (the lanes do not mix).
        Impl::LocatedTable at;
        Impl::locate_table (at, *m.current, m.location_at (ctx, first_index), table);
        if (wide)
        {
            m.read_run_avx (at, ctx, phases, count, fallbacks, out);
            return;
        }
        for (int k0 = 0; k0 < count; k0 += 4)
        {
            const int size = std::min (4, count - k0);
            double p[4];
            bool finite[4];
            for (int q = 0; q < 4; ++q)
            {
                const double x = phases[k0 + std::min (q, size - 1)];
                finite[q] = std::isfinite (x);
                p[q] = finite[q] ? x : 0.0;
            }
            float y[4];
            read_x4 (at, p, y);
            for (int q = 0; q < size; ++q)
            {
                const int k = k0 + q;
                float v = y[q];
                if (detrended)
                    v += float (p[q]);
                out[k] = finite[q] && std::isfinite (v) ? v : fallbacks[k];
            }
        }
        return;
    }
    // The reads past the swap (the current bank alone) of one location are taken four at a time;
    // the batch is read before the location changes and at the last read.
    struct Batch
    {
        int k[4];
        double phase[4];
        int size = 0;
        const Impl::LocatedTable* at = nullptr;
    } batch;
    auto finish = [&] (int k, double phase, float y) {
        if (detrended)
            y += float (phase);
        out[k] = std::isfinite (y) ? y : fallbacks[k];
    };
    auto flush = [&] {
        if (batch.size == 0)
            return;
        for (int q = batch.size; q < 4; ++q)
            batch.phase[q] = batch.phase[0];
        float y[4];
        read_x4 (*batch.at, batch.phase, y);
        for (int q = 0; q < batch.size; ++q)
            finish (batch.k[q], batch.phase[q], y[q]);
        batch.size = 0;
    };
    walk_block<Impl::LocatedTable> (
        m, ctx, count, first_index, per_index,
        [&] (Impl::LocatedTable& into, const Impl::Bank& bank, const Impl::Location& loc) {
            flush();
            Impl::locate_table (into, bank, loc, table);
        },
        [&] (int k, int index, float w, const Impl::LocatedTable& now, const Impl::LocatedTable& before) {
            const double phase = phases[k];
            const float fallback = fallbacks[k];
            if (index < 0 || ! std::isfinite (phase))
                out[k] = fallback;
            else if (w < 1.0f)
            {
                float y = m.read_located (now, ctx, phase);
                const float z = m.previous != nullptr ? m.read_located (before, ctx, phase)
                                                      : (detrended ? fallback - float (phase) : fallback);
                finish (k, phase, y * w + z * (1.0f - w));
            }
            else
            {
                batch.at = &now;
                batch.k[batch.size] = k;
                batch.phase[batch.size] = phase;
                if (++batch.size == 4)
                    flush();
            }
            if (k == count - 1)
                flush();
        });
}

bool SORBEL_WarpOscBank::reads_alike_from (const ReadContext& ctx, int first_index) const noexcept
{
    const Impl& m = *impl;
    if (! m.enabled || m.current == nullptr || m.block_length == 0)
        return true;
    return m.reads_one_location (ctx, first_index, first_index);
}

namespace
{
// The phase reader's other runs: every read through read_tables_on with its phase as its
// fallback (a value that is not finite then reads as 0.5).
void general_phase_reads (const SORBEL_WarpOscBank& bank, rsplold::KernelPath path, const SORBEL_WarpOscBank::ReadContext& ctx,
                          const double* phases, int lead, int count, int first_index, int per_index, float* out) noexcept
{
    const int all = lead + count;
    bool finite = true;
    for (int k = 0; k < all; ++k)
    {
        out[k] = float (phases[k]);
        finite = finite && std::isfinite (out[k]);
    }
    if (lead > 0)
        bank.read_tables_on (path, ctx, phases, lead, first_index, lead, out, out);
    if (count > 0)
        bank.read_tables_on (path, ctx, phases + lead, count, first_index, per_index, out + lead, out + lead);
    if (! finite)
        for (int k = 0; k < all; ++k)
            out[k] = std::isfinite (out[k]) ? out[k] : 0.5f;
}

// read_tables_at_phases_on, inline in the phase reader's entries so that the usual run makes no
// call of its own before its reads; with Sourced, its source told in `source`.
template <bool Sourced>
[[gnu::always_inline]] inline void phase_reads (const SORBEL_WarpOscBank& bank, const Impl& m, rsplold::KernelPath path,
                                                const SORBEL_WarpOscBank::ReadContext& ctx, const double* phases, int lead, int count,
                                                int first_index, int per_index, float* out, SORBEL_WarpOscBank::PhaseSource* source) noexcept
{
    if constexpr (Sourced)
        *source = {};
    lead = std::max (lead, 0);
    count = std::max (count, 0);
    const int all = lead + count;
    if (per_index < 1 || all == 0)
        return;
    const int last = first_index + (count > 0 ? (count - 1) / per_index : 0);
    if (path != rsplold::KernelPath::sse2 && m.enabled && m.current != nullptr && m.block_length != 0
        && m.reads_one_location (ctx, first_index, last))
    {
        // The usual run, its phases stepped within the cycle: every fallback is its phase, finite,
        // and every read at one location whatever its sample. A phase outside the cycle (which
        // the run finds as it reads) leaves the reads to the general path.
        Impl::LocatedTable at;
        Impl::locate_table (at, *m.current, m.location_at (ctx, first_index), ctx.flags & 3);
        if (at.first != nullptr && m.read_unit_run_avx (at, ctx, phases, all, out))
        {
            if constexpr (Sourced)
                *source = { at.first, at.second, std::bit_cast<uint32_t> (at.at.fraction), m.kept.generation };
            return;
        }
    }
    general_phase_reads (bank, path, ctx, phases, lead, count, first_index, per_index, out);
}
}

void SORBEL_WarpOscBank::read_tables_at_phases (const ReadContext& ctx, const double* phases, int lead, int count,
                                                int first_index, int per_index, float* out) const noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    phase_reads<false> (*this, *impl, path, ctx, phases, lead, count, first_index, per_index, out, nullptr);
}

void SORBEL_WarpOscBank::read_tables_at_phases_on (rsplold::KernelPath path, const ReadContext& ctx, const double* phases, int lead,
                                                   int count, int first_index, int per_index, float* out) const noexcept
{
    phase_reads<false> (*this, *impl, path, ctx, phases, lead, count, first_index, per_index, out, nullptr);
}

void SORBEL_WarpOscBank::read_tables_at_phases_sourced (const ReadContext& ctx, const double* phases, int lead, int count,
                                                        int first_index, int per_index, float* out, PhaseSource& source) const noexcept
{
    static const rsplold::KernelPath path = rsplold::kernel_path();
    phase_reads<true> (*this, *impl, path, ctx, phases, lead, count, first_index, per_index, out, &source);
}

void SORBEL_WarpOscBank::read_tables_at_phases_sourced_on (rsplold::KernelPath path, const ReadContext& ctx, const double* phases,
                                                           int lead, int count, int first_index, int per_index, float* out,
                                                           PhaseSource& source) const noexcept
{
    phase_reads<true> (*this, *impl, path, ctx, phases, lead, count, first_index, per_index, out, &source);
}

float SORBEL_WarpOscBank::read_table (const ReadContext& ctx, int sample_index, double phase, float fallback) const noexcept
{
    const Impl& m = *impl;
    if (! m.enabled || m.current == nullptr || sample_index < 0 || ! std::isfinite (phase))
        return fallback;
    const bool detrended = (ctx.flags & 2) != 0;
    float y = read_bank (Which::current, ctx, sample_index, phase);
    const float w = m.crossfade_weight (sample_index);
    if (w < 1.0f)
    {
        const float z = m.previous != nullptr ? read_bank (Which::previous, ctx, sample_index, phase)
                                              : (detrended ? fallback - float (phase) : fallback);
        y = y * w + z * (1.0f - w);
    }
    if (detrended)
        y += float (phase);
    return std::isfinite (y) ? y : fallback;
}
