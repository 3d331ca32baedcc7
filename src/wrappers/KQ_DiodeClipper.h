// Wrapper of the diode clipper (effect type 63). Around the processor it limits the input to
// -1..1, holds the clipping shape at its first kind, blends the processed signal with a 256-step
// quantised copy of itself ("Shape") and applies an output level ("Level") on the wet path.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_DiodeClipper final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 4;

    // The slot's streams, in order (two of them are the wrapper's own, not the processor's).
    enum Stream { Gain, Cutoff, Shape, PreClip, Level, StreamCount };

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_DiodeClipper (double sampleRate, long maxBlock);

    // streams: StreamCount streams in the order above; mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_DiodeClipper (float* left, float* right, const KQ_Stream* streams, KQ_Stream mix, bool enable, long n);

    // The quantiser's step for one sample: 0 near silence, else the nearest of 256 levels
    // spanning -1..1 (the sample limited to -1..1 first).
    static float quantise (float x) noexcept;

private:
    void condition_input (float* left, float* right, long n) noexcept override;
    void shape_wet (float* left, float* right, long n) noexcept override;

    KQ_Stream shape_stream, cutoff_stream, level_stream;
};
