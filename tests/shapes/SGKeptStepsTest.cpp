// A transfer node whose own steps (timing values, transfer, Proc stage) a try found changing
// nothing keeps what they read and leaves them out while all of it holds. Run both ways (two
// instances with an interface open, one keeping steps, the other running every step), the audio,
// every processor's fields and stream, every record byte (the interface's refresh flags among
// them) and every record posted to the interface stay equal to the bit, block by block: through
// notes played and released, host automation, writes into what a resting node's steps read, a
// preset load (every record swapped) and a seeded randomize.
#include "support/EngineCommands.h"
#include "support/OfflineChordHost.h"
#include "support/ProcessorDifference.h"
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandIds.h"
#include "plugin/FactoryPresetInstall.h"
#include "plugin/PluginProcessor.h"
#include "resources/FactoryPresets.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "shapes/ShapeStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kept_steps_test
{

struct Host : sorbel_test::OfflineChordHost
{
    bool keep;
    std::vector<sorbel_test::Post> posts; // of the last block
    uint64_t skips = 0;

    explicit Host (bool keep_steps) : OfflineChordHost (true), keep (keep_steps) {}

    void play_one (const std::function<void (juce::MidiBuffer&)>& events)
    {
        OfflineChordHost::play_one ([&] (juce::MidiBuffer& midi) {
            if (events)
                events (midi);
            SG_Processor::set_kept_steps (keep);
            const uint64_t before = SG_Processor::kept_step_skips();
            p.processBlock (buffer, midi);
            skips += SG_Processor::kept_step_skips() - before;
            SG_Processor::set_kept_steps (true);
        });
        drain_posts (posts);
    }
};

using sorbel_test::same_bytes;

// The first part in which two processors differ (their record, state and stream, with what the
// kept steps leave behind), or null.
const char* first_difference (const SG_Processor& a, const SG_Processor& b)
{
    if (a.settled_last != b.settled_last || a.active_count != b.active_count)
        return "flags and indexes";
    return sorbel_test::first_processor_difference (a, b);
}

struct Pair
{
    Host keeping { true }, running { false };

    // Plays `blocks` blocks in both (each handed `events`), asking after each for the same audio,
    // processors, records and posts.
    void play (int blocks, const std::string& what, const std::function<void (juce::MidiBuffer&)>& events = {})
    {
        for (int k = 0; k < blocks; ++k)
        {
            keeping.play_one (events);
            running.play_one (events);
            ASSERT_EQ (sorbel_test::first_differing_channel (keeping, running), -1) << what << ", block " << k;
            ASSERT_TRUE (keeping.posts == running.posts) << what << ", block " << k << ": the posts differ";
            ASSERT_EQ (sorbel_test::first_list_difference (keeping.processors(), running.processors(), first_difference), "")
                << what << ", block " << k;
        }
    }

    template <typename Act>
    void both (Act act)
    {
        act (keeping);
        act (running);
    }

    // The position of a processor evaluated in every sub-block whose steps the keeping instance
    // leaves out now and that `fits`, or -1.
    template <typename Fits>
    int kept_processor (Fits fits) const
    {
        // Those evaluated in its last block carry the highest evaluation mark.
        const auto a = keeping.processors();
        uint64_t last = 0;
        for (const SG_Processor* p : a)
            if (p != nullptr)
                last = std::max (last, p->evaluated_mark);
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != nullptr && a[i]->node != nullptr && a[i]->evaluated_mark == last && a[i]->kept_steps.valid
                && a[i]->kept_steps.rests != 0 && fits (*a[i]))
                return (int) i;
        return -1;
    }
};

using sorbel_test::host_automation;
using sorbel_test::load_factory_preset;

// The built-in patch through what a session does to it: held notes, releases and new notes, the
// host moving parameters, a load that swaps every record and a randomize of each category.
TEST (KeptSteps, LeavingOutStepsThatWouldChangeNothingChangesNoBitThroughASession)
{
    Pair pair;
    pair.play (600, "the chord held");
    if (HasFatalFailure())
        return;
    EXPECT_GT (pair.keeping.skips, 0u) << "no steps were left out: the comparison shows nothing";
    EXPECT_EQ (pair.running.skips, 0u);

    struct Phase
    {
        const char* what;
        int blocks;
        std::vector<int> off, on; // notes released and played at the phase's first block
        bool automate;            // the host moves every third parameter every fourth block
        std::function<void (Host&)> before;
    };
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 1);
    const auto nothing = [] (Host&) {};
    const Phase phases[] = {
        { "the chord released", 150, { 48, 55, 60 }, {}, false, nothing },
        { "one note", 200, {}, { 62 }, false, nothing },
        { "another note on top", 150, {}, { 69 }, false, nothing },
        { "the notes released and one played in the same block", 150, { 62, 69 }, { 65 }, false, nothing },
        { "host automation", 120, {}, {}, true, nothing },
        { "a preset load", 250, {}, {}, false, [&] (Host& h) { load_factory_preset (h, table.texts[1]); } },
        { "a chord after the load", 150, { 62, 69 }, { 50, 57, 64 }, false, nothing },
        { "host automation after the load", 80, {}, {}, true, nothing },
        { "a randomize", 400, {}, {}, false,
          [] (Host& h)
          {
              h.p.chain->random_sequence.seeds.fill (0x6b3a11);
              sorbel_test::post_command (h.p, sorbel::cmd::random_category, 2);
          } },
    };
    for (const Phase& ph : phases)
    {
        pair.both (ph.before);
        for (int k = 0; k < ph.blocks; ++k)
        {
            std::function<void (juce::MidiBuffer&)> events;
            if (k == 0)
                events = [&ph] (juce::MidiBuffer& m)
                {
                    for (const int n : ph.off)
                        m.addEvent (juce::MidiMessage::noteOff (1, n), 5);
                    for (const int n : ph.on)
                        m.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) (40 + n)), 17);
                };
            if (ph.automate && k % 4 == 0)
                pair.both ([] (Host& h) { host_automation (h, 3, 0.173f); });
            pair.play (1, std::string (ph.what) + ", block " + std::to_string (k), events);
            if (HasFatalFailure())
                return;
        }
    }
}

// Writes between blocks into what a node's left-out steps read, made the way an interface command
// or a morph move makes them (straight into the record, no set-up pass): the next block must run
// the steps again, and every bit stays equal. Each case finds a node that leaves its steps out now
// and fits the write, writes the same into both instances, and plays on.
// A transfer node that reads its own shape (fast class 0), with a morph result made.
bool reads_shape (const SG_Processor& p)
{
    return p.node->rec->fast_code == 0 && p.node->morphed != nullptr;
}

// The shape turned upside down: every value v becomes 1 - v.
void flip_values (NIRD_SHAPE_Store& shape)
{
    for (auto& segment : shape.segments_for_edit())
    {
        segment.y1 = 1.0f - segment.y1;
        segment.y2 = 1.0f - segment.y2;
        segment.c2 = 1.0f - segment.c2;
    }
}

// A transfer node synced to the note triggers whose Proc stage hands on the velocity.
bool trigger_synced_velocity (const SG_Processor& p)
{
    return p.node->rec->SG_SYNC == 3 && p.node->rec->SG_MODE == SG_KIND_FLW && p.proc_index == SG_PROC_VELOCITY;
}

TEST (KeptSteps, WritesIntoWhatLeftOutStepsReadBringThemBackAndChangeNoBit)
{
    struct Case
    {
        const char* what;
        bool (*fits) (const SG_Processor&);
        void (*write) (SG_Processor&);
        // Made first where no node fits as the session plays (and then played on until one does).
        void (*prepare) (SG_Processor&) = nullptr;
        // What the block after the write is handed.
        void (*events) (juce::MidiBuffer&) = nullptr;
    };
    const auto any = [] (const SG_Processor&) { return true; };
    const Case cases[] = {
        { "its Up role's value", any, [] (SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_UP] = 0.0625f; } },
        { "its Down role's value", any, [] (SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_DOWN] = 0.03f; } },
        { "a timing role's value", any, [] (SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_RATE] = 0.4f; } },
        { "its morph position", any, [] (SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.77f; } },
        { "its sync type", any, [] (SG_Processor& p) { p.node->rec->SG_SYNC = 4; } },
        { "its fast class", any, [] (SG_Processor& p) { p.node->rec->fast_code = 2; } },
        // A node of the identity class made a line that is the identity, which changes none of
        // its values: its steps are kept again with the line's coefficients among what they read.
        { "its line's coefficients", [] (const SG_Processor& p) { return p.node->rec->fast_code >= 7; },
          [] (SG_Processor& p) { p.node->rec->fast_b += 0.125f; },
          [] (SG_Processor& p)
          {
              p.node->rec->fast_code = 7;
              p.node->rec->fast_a = 1.0f;
              p.node->rec->fast_b = 0.0f;
          } },
        { "the value it shows", any, [] (SG_Processor& p) { p.node->rec->SG_GUI_POS_FOLLOW_OUT = 0.3f; } },
        { "the In role's shown values", any,
          [] (SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_OUT[SG_ROLE_IN] = 0.9f; p.node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_IN] = 0.1f; } },
        { "its processing forced", any, [] (SG_Processor& p) { p.node->rec->force_processing = true; } },
        // A node that reads its own shape keeps the morph result its try read: a move of the
        // position stored for it, a shape edit, a result made again in the very store it had
        // (same address, new content, new stamp) and another reader's search of it.
        // (Those of the patch have a morph source, whose value the kept steps keep: a node of the
        // identity class made to read its shape, the rising diagonal, which changes none of its
        // values, has none.)
        { "its shape's stored morph position",
          [] (const SG_Processor& p) { return reads_shape (p) && p.inputs[SG_ROLE_MORPH] == nullptr; },
          [] (SG_Processor& p) { p.node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.61f; },
          [] (SG_Processor& p) { p.node->rec->fast_code = 0; } },
        { "its shape edited", reads_shape,
          [] (SG_Processor& p)
          {
              for (auto& shape : p.node->shapes)
                  flip_values (*shape);
              p.node->Update_Morph();
              p.node->morph_dirty = true;
          } },
        { "its morph result made again in its store", reads_shape,
          [] (SG_Processor& p)
          {
              // Traded out and back in: the store it had holds the result again, under a new stamp.
              SG& node = *p.node;
              auto other = std::make_unique<NIRD_SHAPE_Store> (node.morphed.get());
              node.install_morphed (other, node.morphed_position);
              flip_values (*other);
              node.install_morphed (other, node.morphed_position);
          } },
        { "its morph result searched by another reader", reads_shape,
          [] (SG_Processor& p) { p.node->morphed->cached_segment = p.node->morphed->cached_segment + 1; } },
        // A trigger-synced velocity stage, kept while its note is held: the level the note's start
        // left, a start counted down, the phase step stored and the tempo's share as made (for
        // another rate, tempo, time signature or sample rate, or not made).
        { "its velocity level", trigger_synced_velocity, [] (SG_Processor& p) { p.node->rec->trigger_level_now = 0.37f; } },
        { "a note's start to count down", trigger_synced_velocity,
          [] (SG_Processor& p) { p.node->rec->sync_trigger_index = 3; } },
        { "its stored phase step", trigger_synced_velocity, [] (SG_Processor& p) { p.node->rec->phase_step *= 2.0; } },
        { "its tempo share made for another rate", trigger_synced_velocity,
          [] (SG_Processor& p) { p.node->sync_timing.rate_bits ^= 1u; } },
        { "its tempo share made for another tempo", trigger_synced_velocity,
          [] (SG_Processor& p) { p.node->sync_timing.bpm_bits ^= 1u; } },
        { "its tempo share made for another bar", trigger_synced_velocity,
          [] (SG_Processor& p) { p.node->sync_timing.denominator = 8; } },
        { "its tempo share made for another sample rate", trigger_synced_velocity,
          [] (SG_Processor& p) { p.node->sync_timing.sample_rate_bits ^= 1u; } },
        { "its tempo share not made", trigger_synced_velocity, [] (SG_Processor& p) { p.node->sync_timing.valid = false; } },
        // Its sync phases moved while they are not read (the note held), then the chord released:
        // the sub-block without a note sets them back.
        { "its sync phases, and the notes released", trigger_synced_velocity,
          [] (SG_Processor& p) { p.node->rec->sync_phase = p.node->rec->host_phase = 0.25; }, nullptr,
          [] (juce::MidiBuffer& m)
          {
              for (const int n : { 48, 55, 60 })
                  m.addEvent (juce::MidiMessage::noteOff (1, n), 0);
          } },
    };
    for (const Case& c : cases)
    {
        Pair pair;
        pair.play (560, std::string (c.what) + ", before the write");
        if (HasFatalFailure())
            return;
        int target = pair.kept_processor (c.fits);
        if (target < 0 && c.prepare != nullptr)
        {
            target = pair.kept_processor ([] (const SG_Processor& p) { return p.node->rec->fast_code == 1; });
            ASSERT_GE (target, 0) << c.what << ": no node of the identity class leaves its steps out";
            c.prepare (*pair.keeping.processors()[(size_t) target]);
            c.prepare (*pair.running.processors()[(size_t) target]);
            pair.play (20, std::string (c.what) + ", made a line");
            if (HasFatalFailure())
                return;
            ASSERT_EQ (pair.kept_processor (c.fits), target) << c.what;
        }
        if (target < 0)
        {
            ADD_FAILURE() << c.what << ": no node of the kind leaves its steps out";
            continue;
        }
        SG_Processor& kept = *pair.keeping.processors()[(size_t) target];
        c.write (kept);
        c.write (*pair.running.processors()[(size_t) target]);
        std::function<void (juce::MidiBuffer&)> events;
        if (c.events != nullptr)
            events = c.events;
        pair.play (1, std::string (c.what) + ", the block after the write", events);
        if (HasFatalFailure())
            return;
        // Its steps ran in that block (as a try, or as they run where none is due).
        EXPECT_FALSE (kept.kept_steps.valid && kept.kept_steps.rests != 0) << c.what << ": the steps were left out";
        pair.play (60, std::string (c.what) + ", after the write");
        if (HasFatalFailure())
            return;
    }
}
}
