// Wrapper of the diode clipper.
#include "wrappers/KQ_DiodeClipper.h"

#include "dsp/processors/dclip/DiodeClipper.h"

#include <algorithm>
#include <cmath>

KQ_DiodeClipper::KQ_DiodeClipper (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::dclip::DiodeClipper>)
{
    conditions_input = true;
    shapes_wet = true;
}

float KQ_DiodeClipper::quantise (float x) noexcept
{
    const float c = std::clamp (x, -1.0f, 1.0f);
    // Without this, silence would become a constant offset: 0 gives k = 128 and so about +0.0039,
    // as no level lies exactly at 0.
    if (std::abs (c) < 0.007843138f) // 2/255: the two steps around 0 collapse to silence
        return 0.0f;
    // Adding 0.5 before the cut to int rounds to the nearest level, 0 to 255: 0.5 gives 191.75, so
    // k = 191 and a result of about 0.498.
    const int k = (int) (127.5f * (c + 1.0f) + 0.5f);
    return -1.0f + (float) k / 127.5f;
}

void KQ_DiodeClipper::filter_DiodeClipper (float* left, float* right, const KQ_Stream* streams, KQ_Stream mix,
                                           bool enable, long n)
{
    // shape_wet receives only the audio, so its three streams are kept in members and must be set
    // before filter_block runs.
    shape_stream = streams[Shape];
    cutoff_stream = streams[Cutoff];
    level_stream = streams[Level];
    // The clipping shape is held at 0 ("Sym-H"): sent on the first processed block, never again.
    static constexpr float kFirstShape = 0.0f;
    // "Shape" and "Level" are left out here because shape_wet applies them.
    const KQ_Stream params[kParamCount] = { streams[Gain], streams[Cutoff], { &kFirstShape, 0 }, streams[PreClip] };
    filter_block (left, right, params, mix, enable, n);
}

void KQ_DiodeClipper::condition_input (float* left, float* right, long n) noexcept
{
    for (long i = 0; i < n; ++i)
    {
        left[i] = std::clamp (left[i], -1.0f, 1.0f);
        right[i] = std::clamp (right[i], -1.0f, 1.0f);
    }
}

void KQ_DiodeClipper::shape_wet (float* left, float* right, long n) noexcept
{
    // The quantiser only while "Shape" and "Cutoff" hold still for the block.
    const float s = shape_stream.data != nullptr ? shape_stream.first() : 0.0f;
    const bool steady = shape_stream.data != nullptr && ! shape_stream.per_sample()
                        && (cutoff_stream.data == nullptr || ! cutoff_stream.per_sample());
    if (s > 0.0f && steady)
    {
        // A straight blend: at 0.25 the result is 75 % processed signal and 25 % its quantised
        // copy.
        const float keep = 1.0f - s;
        for (long i = 0; i < n; ++i)
        {
            left[i] = left[i] * keep + quantise (left[i]) * s;
            right[i] = right[i] * keep + quantise (right[i]) * s;
        }
    }

    // Without a "Level" stream the wet signal keeps its level.
    if (level_stream.data == nullptr)
        return;
    if (level_stream.per_sample())
    {
        for (long i = 0; i < n; ++i)
        {
            left[i] *= level_stream.data[i];
            right[i] *= level_stream.data[i];
        }
        return;
    }
    const float v = level_stream.first();
    if (v == 0.0f)
    {
        // Writing zeros also clears infinities and NaN, which would remain NaN when multiplied by
        // 0.
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
    }
    else if (v < 1.0f)
    {
        for (long i = 0; i < n; ++i)
        {
            left[i] *= v;
            right[i] *= v;
        }
    }
}
