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

bool near (float a, float b, float tolerance) noexcept { return std::abs (a - b) <= tolerance; }
}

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

SORBEL_WarpOscBank::Impl::ReaderKit::ReaderKit()
{
    double sum = 0.0;
    for (double v : rsplold::ResamplerFlt::_fir_mip_map_coef_arr)
        sum += v;
    for (int i = 0; i < 81; ++i)
        mip_impulse[i] = rsplold::ResamplerFlt::_fir_mip_map_coef_arr[i] / sum;

    const double* fir = rsplold::InterpPackPhaseWarp::_fir_2x_coef_arr;
    interp.set_impulse (fir);
    // The kernel's DC gain at the start of every phase and at the end of the last one, laid out
    // as set_impulse lays out the taps.
    constexpr int taps = rsplold::InterpFlt<1>::nbr_taps;
    constexpr int phases = rsplold::InterpFlt<1>::nbr_phases;
    constexpr int len = rsplold::InterpFlt<1>::imp_len;
    for (int p = 0; p <= phases; ++p)
    {
        double g = 0.0;
        for (int t = 0; t < taps; ++t)
        {
            const int k = (taps - 1 - t) * phases + p;
            g += k < len ? fir[k] : 0.0;
        }
        gain[p] = float (g);
    }
}

float SORBEL_WarpOscBank::Impl::mapped (const Sampler& sampler, const SORBEL_WarpSegment* segments, int count,
                                        float x, float bend, bool mirrored)
{
    const float w = 2.0f * x - 1.0f;
    float q = mirrored ? std::abs (w) : x;
    const float k = clamp01f ((bend + 1.0f) / 2.0f);
    if (k != 0.5f)
        q = bend_phase (sampler, q, k);
    q = clamp01f (q);

    float y;
    if (q <= 0.0f)
        y = segments[0].y1;
    else if (q >= 1.0f)
        y = segments[count - 1].y2;
    else
    {
        const int idx = find_segment (segments, count, q);
        if (idx >= count || segments[idx].x1 > q)
            fail ("WARP segments non contigus");
        y = sampler.sample (sampler.user, q, segments[idx]);
    }
    if (mirrored)
        y = (w < 0.0f ? -y : y) * 0.5f + 0.5f;
    if (! std::isfinite (y))
        fail ("WARP valeur non finie");
    return clamp01f (y);
}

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
        if (! all_finite (s) || ! near (s.x1, end, 1e-6f) || ! (s.x2 >= end - 1e-6f) || ! (s.x2 <= 1.000001f))
            fail ("MATH segments non contigus");
        s.x1 = end;
        s.x2 = clamp_to (s.x2, end, 1.0f);
        if (s.x1 == s.x2)
            s.c1 = 0.5f;
        if (s.y1 == s.y2)
            s.c2 = 0.5f;
        end = s.x2;
    }
    if (! near (segments.back().x2, 1.0f, 1e-6f))
        fail ("MATH forme incomplete");
    segments.back().x2 = 1.0f;

    const int count = int (segments.size());
    std::vector<float> curve (2049);
    const bool repeated = repeat != 1.0f && repeat_flag;
    const double f = std::clamp (double (repeat), 1.0, 1000.0);
    for (int i = 0; i <= 2048; ++i)
    {
        double x = double (i) / 2048.0;
        if (repeated)
        {
            x *= f;
            x -= std::floor (x);
        }
        curve[size_t (i)] = mapped (sampler, segments.data(), count, float (x), bend, false);
    }
    return curve;
}

SORBEL_WarpOscBank::Impl::Wave SORBEL_WarpOscBank::Impl::make_wave (const Maker& maker, const SORBEL_WarpSegment* segments,
                                                                    int count, float bend, float repeat)
{
    if (count < 1 || segments[0].x1 != 0.0f || segments[count - 1].x2 != 1.0f)
        fail ("WARP forme incomplete");
    for (int i = 1; i < count; ++i)
        if (! near (segments[i].x1, segments[i - 1].x2, 1e-6f))
            fail ("WARP segments non contigus");

    Wave wave;
    wave.segments.assign (segments, segments + count);
    wave.bend = bend;
    wave.repeat = repeat;

    // The plain and mirrored readings; the detrended tables reuse them minus their ramp. Kept per
    // thread: a bank makes thousands of waves.
    thread_local std::vector<float> reading[2];
    thread_local std::vector<float> s;
    s.resize (kWaveLength);
    for (int t = 0; t < 4; ++t)
    {
        if (maker.stop != nullptr && maker.stop->load (std::memory_order_acquire))
            fail ("WARP arrete");
        const bool mirrored = (t & 1) != 0;
        auto& r = reading[t & 1];
        if (t < 2)
        {
            r.resize (kWaveLength);
            for (int j = 0; j < kWaveLength; ++j)
                r[size_t (j)] = mapped (*maker.sampler, wave.segments.data(), count, float (j) / 2048.0f, bend, mirrored);
            s = r;
            if (t == 0)
                wave.curve = r;
        }
        else
        {
            // The ramp from the cycle's start to its end removed, so the cycle closes and
            // band-limiting adds no jump; the reads add it back.
            const float y0 = mapped (*maker.sampler, wave.segments.data(), count, 0.0f, bend, mirrored);
            const float y1 = mapped (*maker.sampler, wave.segments.data(), count, 1.0f, bend, mirrored);
            const float d = y1 - y0;
            wave.slope_offset[t - 2] = d - 1.0f;
            for (int j = 0; j < kWaveLength; ++j)
                s[size_t (j)] = r[size_t (j)] - (float (j) / 2048.0f) * d;
        }

        auto table = std::make_unique<rsplold::MipMapFlt>();
        table->_loop_flag = true; // one cycle of a periodic wave: guards and levels wrap around
        table->init_sample (kWaveLength, 80, 80, kLevels, maker.mip_impulse, 81);
        table->fill_sample (s.data(), kWaveLength);
        if (table->get_nbr_levels() < 1 || ! table->is_ready() || table->get_sample_len() != kWaveLength)
            fail ("WARP MIP incomplet");
        wave.tables[size_t (t)] = std::move (table);
    }
    return wave;
}

bool SORBEL_WarpOscBank::Impl::math_shape_passes (const SORBEL_WarpSnapshot& snapshot, const SORBEL_WarpShape& shape)
{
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
    if (a.segment_count != b.segment_count || a.segment_count < 1 || ! math_shape_passes (snapshot, a)
        || ! math_shape_passes (snapshot, b))
        return false;
    std::vector<SORBEL_WarpSegment> blended (size_t (a.segment_count));
    for (int i = 0; i < a.segment_count; ++i)
    {
        auto s = blend_segments (snapshot.segment_pool[size_t (a.first_segment + i)],
                                 snapshot.segment_pool[size_t (b.first_segment + i)], t);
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
