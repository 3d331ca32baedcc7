// Wrapper of the plate reverb (effect type 88). A switch-on from fully off starts from an empty
// tank; the slot's buffer clear empties it too.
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
    // targets; the wrapper's state stays. Allocates nothing. Switched fully off, the reverb plays
    // again only through a switch-on, which resets it: it is reset here instead (where a load
    // clears the slots, on the job worker), and the switch-on then finds it as its reset left it.
    void clear_buffers();

private:
    void on_switch_on() override { reset_processor_to_switch_on(); }
};
