// What the render core's modes 6 to 15 share: the curve reads at positions and phases (the wave
// bank's morphed curves or the voice shaper's reading of the shape) and the blend of a mode's
// signal with the plain tone.
#include "modules/ringmod/core/CoreFrame.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>

namespace sorbel::ringmod::core
{
double Frame::reader_phase() const noexcept
{
    return wrap01 ((double) reader.get_playback_pos() / ((double) Vorlo_FX_RingMod::kWaveLength * 4294967296.0));
}

double Frame::tone_phase() const noexcept
{
    constexpr double kToneLatency = 1.16; // output samples, measured across the pitch range
    return wrap01 (reader_phase() - kToneLatency * inc);
}

namespace
{
constexpr int kMostCurveSamples = 12;

// The evenly spaced positions k / (count - 1) of every count 2..12, made once; and the bank's
// fallbacks once it is ready (all 0).
struct CurvePositions
{
    float x[kMostCurveSamples + 1][kMostCurveSamples] {};
    float zeros[kMostCurveSamples] {};

    CurvePositions() noexcept
    {
        for (int count = 2; count <= kMostCurveSamples; ++count)
            for (int k = 0; k < count; ++k)
                x[count][k] = (float) k / (float) (count - 1);
    }
};

const CurvePositions& curve_positions() noexcept
{
    static const CurvePositions positions;
    return positions;
}
}

void Frame::curve_samples (int count, float* out) noexcept
{
    constexpr int kMost = kMostCurveSamples;
    count = std::clamp (count, 2, kMost);
    const CurvePositions& positions = curve_positions();
    const float* x = positions.x[count];
    if (! curve_source())
    {
        for (int k = 0; k < count; ++k)
            out[k] = std::clamp (x[k], 0.0f, 1.0f);
        return;
    }
    if (voice_morph && bank != nullptr)
    {
        // Every position belongs to the block's first sample.
        float fallback[kMost];
        if (! bank_ready)
            for (int k = 0; k < count; ++k)
                fallback[k] = std::clamp (shaper->get_display_curve_01 (x[k], false, c.shape), 0.0f, 1.0f);
        bank->read_curves (sample_ctx, x, count, c.bank_offset, count, bank_ready ? positions.zeros : fallback, 0.0f,
                           SORBEL_WarpOscBank::CurveKind::Segmented, c.bipolar, 1.0f, out);
    }
    else
        for (int k = 0; k < count; ++k)
            out[k] = shaper->get_display_curve_01 (x[k], false, c.shape);
    for (int k = 0; k < count; ++k)
        out[k] = std::isfinite (out[k]) ? std::clamp (out[k], 0.0f, 1.0f) : 0.0f;
}

float Frame::phase_read (double p, int i) noexcept
{
    if (! curve_source())
        return 0.5f;
    float value;
    if (voice_morph && bank != nullptr)
    {
        const float fallback = bank_ready ? 0.5f : shaper_phase (p);
        value = bank->read_curve (sample_ctx, (float) p, c.bank_offset + i, fallback, SORBEL_WarpOscBank::CurveKind::PhaseMap,
                              c.bipolar, 1.0f);
    }
    else
        value = shaper_phase (p);
    return std::isfinite (value) ? value : 0.5f;
}

void Frame::phase_reads (const double* p, int count, float* out) noexcept
{
    if (! curve_source())
    {
        std::fill (out, out + count, 0.5f);
        return;
    }
    if (count > kChunk)
    {
        for (int done = 0; done < count; done += kChunk)
            phase_reads (p + done, std::min (kChunk, count - done), out + done);
        return;
    }
    if (voice_morph && bank != nullptr)
    {
        // The bank locates its waves once for the run instead of once per read; once it is ready
        // every read's fallback is 0.5, and its reads are finite.
        alignas (16) float position[kChunk], fallback[kChunk];
        static const rsplold::KernelPath path = rsplold::kernel_path();
        doubles_to_floats (path, p, count, position);
        if (bank_ready)
        {
            bank->read_curves (sample_ctx, position, count, c.bank_offset, 1, nullptr, 0.5f,
                               SORBEL_WarpOscBank::CurveKind::PhaseMap, c.bipolar, 1.0f, out);
            return;
        }
        for (int k = 0; k < count; ++k)
            fallback[k] = shaper_phase (p[k]);
        bank->read_curves (sample_ctx, position, count, c.bank_offset, 1, fallback, 0.5f,
                           SORBEL_WarpOscBank::CurveKind::PhaseMap, c.bipolar, 1.0f, out);
    }
    else
        for (int k = 0; k < count; ++k)
            out[k] = shaper_phase (p[k]);
    for (int k = 0; k < count; ++k)
        if (! std::isfinite (out[k]))
            out[k] = 0.5f;
}

void blend_with_tone (Frame& f, float* out, const float* tone, const float* y, int first, int n, double& d) noexcept
{
    const double A = f.A;
    const double k = f.coef;
    const auto& c = f.c;
    if (d == A && level_is_constant (c.level.data, c.level.stride, c.wet.data, c.wet.stride, f.cv))
    {
        // The amount has arrived (its steps leave it as it is) and the level law holds one value:
        // the same arithmetic per sample, without the per-sample bookkeeping.
        const float a = f.level_at (first);
        const float ds = dry_side (a), ws = wet_side (a), w = f.wet_at (first);
        static const rsplold::KernelPath path = rsplold::kernel_path();
        steady_tone_blend (path, out, tone, y, n, 1.0 - d, d, ds, ws, w);
        return;
    }
    for (int j = 0; j < n; ++j)
    {
        d += (A - d) * k;
        if (std::abs (d - A) < 1e-10)
            d = A;
        const int i = first + j;
        const float a = f.level_at (i);
        const float t = tone[j];
        const float mixed = (float) ((1.0 - d) * t + d * y[j]);
        out[j] = t * dry_side (a) + mixed * wet_side (a) * f.wet_at (i);
    }
}
}
