// Wrapper of the stereo delay (effect type 62). A switch-on from fully off starts from an empty
// processor whose input then rises from silence over 200 samples, so no old echoes return and
// the restart does not click; the slot's buffer clear does the same.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_Delay final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 10;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_Delay (double sampleRate, long maxBlock);

    // params: kParamCount streams in processor order; mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_Delay (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }

    // Empties the processor at the kept rate and restarts the input fade; allocates nothing.
    void Clear_Buffers();

    // Gain on the processor's input, 0..1 (1 once the fade after a reset is over).
    float get_input_fade() const noexcept { return input_fade; }

private:
    void on_switch_on() override;
    void shape_processor_input (float* left, float* right, long n) noexcept override;

    float input_fade = 0.0f;
};
