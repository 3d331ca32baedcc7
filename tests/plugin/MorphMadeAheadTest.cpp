// New shapes from a randomize, a groove import and a preset load come with the morph result the
// worker made for where each node's morph stands (as the audio thread last published it): the
// swap installs it under a new stamp and the node keeps it, so the blocks after the swap build
// none of their own. A node whose morph moves (the apply's own knob writes may move it) builds its
// own, as any move of its morph knob makes it do.
#include "support/GrooveFile.h"
#include "engine/chain/ImportJob.h"
#include "engine/chain/PresetJob.h"
#include "engine/chain/RandomizeJob.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

// Named, not anonymous: the folder's tests are compiled in batches, and others have a Host too.
namespace morph_ahead
{
constexpr int kBlock = 64;

struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;

    Host()
    {
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
        play (4);
    }

    // The worker is on time: no block comes while it clears the slots a randomize left to it.
    void play (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            while (p.jobs->busy (sorbel::job::slot_clear))
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            COMMAND_POST* r = nullptr;
            while (p.rings.toInterface.pop (r))
                COMMAND_POST_delete (r);
        }
    }
};

// A groove file: note-ons every quarter second.
juce::File groove_file()
{
    return sorbel_test::groove_file ("sorbel-morph-ahead.mid", 7, 500.0, 80.0, 1000);
}

struct Made
{
    SG* node;
    const NIRD_SHAPE_Store* morphed;
    float position; // where the node's morph stood for the worker
    uint64_t stamp = 0;
};

// The morph results a prepared result carries; every swap must carry one.
std::vector<Made> made_ahead (const std::vector<const sorbel::ShapeSwap*>& swaps)
{
    std::vector<Made> made;
    for (const auto* s : swaps)
    {
        EXPECT_NE (s->morphed, nullptr) << SG_label_text (*s->node);
        if (s->morphed != nullptr)
            made.push_back ({ s->node, s->morphed.get(), s->at.position });
    }
    return made;
}
}

TEST (MorphMadeAhead, RandomizeGrooveAndPresetSwapsKeepTheWorkersMorphResult)
{
    morph_ahead::Host h;
    auto& c = *h.p.chain;
    const auto preset = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-morph-ahead.txt");
    ASSERT_TRUE (c.Save_TOVEK_Preset (preset.getFullPathName(), true, nullptr, false));
    const auto groove = morph_ahead::groove_file();

    struct Case
    {
        const char* what;
        // Prepares (as the worker does) and hands back the swaps and the apply, which holds them.
        std::function<std::pair<std::vector<const sorbel::ShapeSwap*>, std::function<void()>>()> prepare;
    };
    const Case cases[] = {
        { "randomize", [&] {
              // The built-in patch has no display the randomizer shapes: a node whose morph
              // nothing drives (a randomized patch moves the others' morphs all the time) is
              // labelled as the unison display, and a seed is taken whose draw gives it shapes.
              SG* display = nullptr;
              for (SG* n : c.modulationChain())
                  if (display == nullptr && n != nullptr && ! n->shapes.empty() && n->rec->SGC_P[SG_ROLE_MORPH] < 0
                      && ! SG_label_text (*n).containsIgnoreCase ("GROOVE") && ! SG_label_text (*n).containsIgnoreCase ("TIME"))
                      display = n;
              EXPECT_NE (display, nullptr);
              std::strcpy (display->rec->SG_FINAL_LABEL, "*UNISON:SLAVE3:ISUNISON:MORPHMENUDST4::Unison curve");
              std::shared_ptr<sorbel::RandomizeResult> result;
              for (uint64_t seed = 1; seed < 64 && (result == nullptr || result->swaps.empty()); ++seed)
              {
                  c.random_sequence.seed_category = 7;
                  c.random_sequence.seeds[7] = seed * 0x9e3779b97f4a7c15ull;
                  sorbel::RandomizeRequest request;
                  EXPECT_TRUE (c.randomize_request (request, false, true, -1));
                  result = c.prepare_randomize (request);
              }
              std::vector<const sorbel::ShapeSwap*> swaps;
              for (const auto& s : result->swaps)
                  swaps.push_back (&s);
              return std::make_pair (swaps, std::function<void()> ([&c, result] { EXPECT_TRUE (c.apply_randomize (*result)); }));
          } },
        { "groove", [&] {
              sorbel::ImportRequest request;
              request.structure_revision = c.structure_revision;
              request.mode = 4;
              request.rate = c.groove_rate();
              EXPECT_TRUE (request.set_path (groove.getFullPathName().toRawUTF8()));
              std::shared_ptr<sorbel::ImportResult> result = c.prepare_groove (request);
              std::vector<const sorbel::ShapeSwap*> swaps;
              for (const auto& s : result->swaps)
                  swaps.push_back (&s);
              return std::make_pair (swaps, std::function<void()> ([&c, result] { EXPECT_TRUE (c.apply_import (*result)); }));
          } },
        { "preset", [&] {
              sorbel::PresetRequest request;
              c.preset_request (request, 3);
              EXPECT_TRUE (request.set_path (preset.getFullPathName().toRawUTF8()));
              std::shared_ptr<sorbel::PresetResult> result = c.prepare_preset_load (request);
              std::vector<const sorbel::ShapeSwap*> swaps;
              for (const auto& n : result->plan.nodes)
                  if (n.shapes_loaded)
                      swaps.push_back (&n.swap);
              return std::make_pair (swaps, std::function<void()> ([&c, result] { EXPECT_GE (c.apply_preset_load (*result), 3); }));
          } },
    };
    // Twice each: the first apply's knob writes may move a node's morph (which then builds its
    // own result, as any move of a morph knob does); the second leaves the knobs where they are.
    for (const auto& k : cases)
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (k.what);
            SCOPED_TRACE (round);
            h.play (400); // the first round's knob moves settle
            // A block publishes the readings only when something may read them: the one that
            // places such a job does (its command pass), as this does for the prepare here.
            c.publish_morph_readings();
            auto [swaps, apply] = k.prepare();
            ASSERT_FALSE (swaps.empty());
            auto made = morph_ahead::made_ahead (swaps);
            apply();
            // A node whose morph stands where the worker read it holds the worker's result.
            for (auto& m : made)
                if (m.node->morph_position() == m.position)
                {
                    EXPECT_EQ (m.node->morphed.get(), m.morphed) << SG_label_text (*m.node);
                    EXPECT_FALSE (m.node->morph_dirty) << SG_label_text (*m.node);
                    m.stamp = m.node->morphed_stamp;
                }
            h.play (3);
            // And keeps it while its morph stays there: no block builds another.
            int kept = 0;
            for (const auto& m : made)
                if (m.stamp != 0 && m.node->morph_position() == m.position)
                {
                    EXPECT_EQ (m.node->morphed_stamp, m.stamp) << SG_label_text (*m.node);
                    ++kept;
                }
            if (round == 1)
            {
                EXPECT_GT (kept, 0);
            }
        }
    preset.deleteFile();
    groove.deleteFile();
}
