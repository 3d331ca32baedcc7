// The built-in instrument holding one note on its oscillator engine, with the voice count and the
// detune curve of the unison display a test chooses and an editor counted as open (none is made):
// the engine then reports its voices on the unison display's node, and the knob refresh posts them.
#pragma once

#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NIRD_HOST_PARAM.h"
#include "engine/chain/ShapeSwap.h"
#include "messages/CommandPost.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/ShapeStore.h"

#include <cstring>
#include <vector>

namespace sorbel_test
{
struct UnisonVoiceRig
{
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 256;

    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    SG* display = nullptr; // the unison display's node in the modulation chain

    // voices: 2..55; the detune curve rises straight from `low` at the first voice to `high` at
    // the last.
    UnisonVoiceRig (int voices, float low, float high)
    {
        p.setClock (clock);
        p.prepareToPlay (kRate, kBlock);
        p.editor_open = true;
        for (auto* h : *p.chain->host_param_list())
            if (std::strcmp (h->name, "Unison-x Voice Number") == 0 && h->choice_param != nullptr)
                *h->choice_param = voices - 2;
        for (auto* n : p.chain->modulationChain())
            if (n != nullptr && juce::String (n->rec->SG_FINAL_LABEL).contains (":ISUNISON"))
                display = n;
        if (display == nullptr)
            return;
        SG_SHAPE_LIST curve;
        curve.push_back (std::make_unique<NIRD_SHAPE_Store>());
        curve.back()->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, low, 0.5f, 0.5f, 1.0f, high });
        auto swap = sorbel::ShapeSwap::make (display, std::move (curve));
        swap.swap_into_node();
        bool rebuilt = false;
        display->Update_SG_LFO_SHAPE_MORPHED (&rebuilt, true);
    }

    // A float host parameter by name (0..1).
    void set (const char* name, float value)
    {
        for (auto* h : *p.chain->host_param_list())
            if (std::strcmp (h->name, name) == 0 && h->float_param != nullptr)
                h->float_param->setValueNotifyingHost (value);
    }

    // `blocks` blocks with the note struck at the first; the knob refresh's period never passes.
    void hold (int blocks, int note = 57)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            buffer.clear();
            p.knob_refresh.last_refresh_ms = clock.ms;
            p.processBlock (buffer, midi);
        }
    }

    // One knob refresh as the block road runs it, a period after the last.
    void refresh()
    {
        clock.advance (1000);
        p.knob_refresh.run (p.chain.get(), p, clock.ms, false, nullptr, true, false);
    }

    // Knob refreshes until the unison display's record is among the chain's posts, at most `tries`;
    // the posts of a refresh without it are freed, as the interface would, so that the pooled shapes
    // of every other curve come back. Returns that record (the caller frees `posts`) or null.
    // `allocations` counts what the refreshes alone allocated on this thread.
    template <typename Counter>
    COMMAND_POST* refresh_until_posted (std::vector<COMMAND_POST*>& posts, long& allocations, int tries = 12)
    {
        allocations = 0;
        for (int k = 0; k < tries; ++k)
        {
            {
                Counter counter;
                refresh();
                allocations += counter.count();
            }
            release (posts);
            p.chain->COMMAND_get_ENGINE_POST_To_GUI (&posts);
            for (auto* r : posts)
                if (r != nullptr && r->id == 517 && display != nullptr && r->b == display->rec->ID_LV
                    && r->d == display->rec->ID_SG && r->payload != nullptr)
                    return r;
        }
        return nullptr;
    }

    static void release (std::vector<COMMAND_POST*>& posts)
    {
        for (auto*& r : posts)
            COMMAND_POST_delete (r);
        posts.clear();
    }
};
}
