// An instance for tests that play two of them side by side and compare them block by block: played
// offline (a worker's result goes in at the same block every time), a chord held from the first
// block, and a clock the test moves (unevenly, as a host's blocks arrive).
#pragma once

#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandPost.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sorbel_test
{
// What a record posted to the interface says (its payloads are compared by their presence only).
struct Post
{
    int32_t id, a, b, c, d, e, f, g, h;
    float x, y, z, w;
    bool payload, payload2;
    std::string text;

    bool operator== (const Post& o) const
    {
        return id == o.id && a == o.a && b == o.b && c == o.c && d == o.d && e == o.e && f == o.f && g == o.g
               && h == o.h && std::memcmp (&x, &o.x, sizeof (float)) == 0 && std::memcmp (&y, &o.y, sizeof (float)) == 0
               && std::memcmp (&z, &o.z, sizeof (float)) == 0 && std::memcmp (&w, &o.w, sizeof (float)) == 0
               && payload == o.payload && payload2 == o.payload2 && text == o.text;
    }
};

struct OfflineChordHost
{
    static constexpr int kBlock = 64;

    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    int block = 0;

    // With `editor_open` the engine keeps the records it posts to the interface.
    explicit OfflineChordHost (bool editor_open = false)
    {
        p.setClock (clock);
        p.setNonRealtime (true);
        p.editor_open = editor_open;
        p.prepareToPlay (48000.0, kBlock);
    }

    // Plays the next block: `process (midi)` hands it to the processor, with whatever the test
    // switches around that call.
    template <typename Process>
    void play_one (Process&& process)
    {
        juce::MidiBuffer midi;
        if (block++ == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        buffer.clear();
        clock.advance (block % 3 == 0 ? 2 : 1);
        process (midi);
    }

    // Takes what the engine posted to the interface since the last call (into `into`, emptied first).
    void drain_posts (std::vector<Post>& into)
    {
        into.clear();
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            into.push_back ({ r->id, r->a, r->b, r->c, r->d, r->e, r->f, r->g, r->h, r->x, r->y, r->z, r->w,
                              r->payload != nullptr, r->payload2 != nullptr, r->text != nullptr ? r->text : "" });
            COMMAND_POST_delete (r);
        }
    }

    // Every node processor: the structure's, then the modulation chain's.
    std::vector<SG_Processor*> processors() const
    {
        std::vector<SG_Processor*> all (p.chain->nodeProcessors()->begin(), p.chain->nodeProcessors()->end());
        all.insert (all.end(), p.chain->modulationProcessors().begin(), p.chain->modulationProcessors().end());
        return all;
    }
};

// The first channel in which the two hosts' last blocks differ in any bit, or -1.
inline int first_differing_channel (const OfflineChordHost& a, const OfflineChordHost& b)
{
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.buffer.getReadPointer (ch), b.buffer.getReadPointer (ch), OfflineChordHost::kBlock * sizeof (float)) != 0)
            return ch;
    return -1;
}

// A factory preset's text loaded as the preset menu loads it, with the slots cleared after it.
inline void load_factory_preset (OfflineChordHost& h, const char* text)
{
    auto decoded = sorbel::preset::decode (juce::String (text), h.p.chain->preset_header());
    ASSERT_NE (decoded.root, nullptr);
    h.p.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), sorbel::preset::category_of_rank (decoded.rank));
    h.p.chain->Clear_Buffer_After_Load_Preset();
}

// A host moving every `stride`-th parameter by `step` (the block road hands the values to the knobs).
inline void host_automation (OfflineChordHost& h, int stride, float step)
{
    int i = 0;
    for (auto* param : h.p.getParameters())
        if (i++ % stride == 0)
            param->setValue (std::fmod (param->getValue() + step, 1.0f));
}
}
