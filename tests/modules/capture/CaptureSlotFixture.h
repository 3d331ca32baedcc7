// A slot of one effect type with processors for all its nodes, whose parameter streams a test sets
// directly, run one sub-block at a time with a trigger record and a MIDI buffer.
#pragma once

#include "engine/slot/Engine_FX.h"
#include "shapes/SGProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace capture_test
{
struct SlotRig
{
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;
    std::array<int, 67> triggers {};
    juce::MidiBuffer midi;

    SlotRig (int type, double rate)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", type);
        fx = std::make_unique<Engine_FX> (&e, rate, 0, true, nullptr);
        fx->prepareToPlay (rate, 64, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, nullptr);
    }
    ~SlotRig()
    {
        for (auto* p : processors)
            delete p;
    }
    SlotRig (const SlotRig&) = delete;
    SlotRig& operator= (const SlotRig&) = delete;

    // One value for the whole sub-block.
    void set (int param, float v)
    {
        auto* p = fx->sg_processors[(size_t) param];
        p->stride = 0;
        p->out[0] = v;
    }
    // One value per frame.
    void set_ramp (int param, float from, float to, int n)
    {
        auto* p = fx->sg_processors[(size_t) param];
        p->stride = 1;
        for (int i = 0; i < n; ++i)
            p->out[i] = from + (to - from) * (float) i / (float) (n > 1 ? n - 1 : 1);
    }

    void run (float* left, float* right, int n, int midiOffset = 0)
    {
        fx->process_Stereo (left, right, nullptr, nullptr, nullptr, nullptr, triggers.data(), nullptr,
                            nullptr, nullptr, false, nullptr, midi, midiOffset, 0, n, false, false);
    }
};
}
