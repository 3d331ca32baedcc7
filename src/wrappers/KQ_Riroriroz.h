// Wrapper of the plate reverb (effect type 88). A switch-on from fully off starts from an empty
// tank; the slot's buffer clear empties it too (fully off, with the reset that switch-on makes).
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_Riroriroz final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 20;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_Riroriroz (double sampleRate, long maxBlock);

    // params: kParamCount streams in processor order; mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_Riroriroz (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }

    // The processor's own clear: tank, early reflections and input delay emptied, gains at their
    // targets; the wrapper's state stays. Fully off, where nothing hears the processor before a
    // switch-on resets it, the clear is that reset, so the switch-on finds it made. Allocates
    // nothing.
    void clear_buffers();

private:
    void on_switch_on() override { reset_for_switch_on(); }
};
