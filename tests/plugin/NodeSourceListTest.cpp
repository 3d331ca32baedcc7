// At a restart, a re-sync pulse or a knob set, a node processor keeps the list of the sources its
// evaluation walks unless what the list is made from moved: the kept lists are the ones made
// afresh, over the factory presets, randomized patches of every category and damaged structures.
#include "support/EngineCommands.h"
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandIds.h"
#include "platform/EngineClock.h"
#include "plugin/FactoryPresetInstall.h"
#include "plugin/PluginProcessor.h"
#include "resources/FactoryPresets.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace node_source_list_test
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

// An instance played offline with a chord held, with a clock the test moves.
struct Host
{
    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    int block = 0;

    Host()
    {
        p.setClock (clock);
        p.setNonRealtime (true);
        p.prepareToPlay (kRate, kBlock);
    }

    void play (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
        {
            juce::MidiBuffer midi;
            if (block++ == 0)
                for (int n : { 48, 55, 60 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
            buffer.clear();
            clock.advance (1);
            p.processBlock (buffer, midi);
            COMMAND_POST* r = nullptr;
            while (p.rings.toInterface.pop (r))
                COMMAND_POST_delete (r);
        }
    }

    std::vector<SG_Processor*> processors() const
    {
        std::vector<SG_Processor*> all (p.chain->nodeProcessors()->begin(), p.chain->nodeProcessors()->end());
        all.insert (all.end(), p.chain->modulationProcessors().begin(), p.chain->modulationProcessors().end());
        return all;
    }
};

struct Listed
{
    std::vector<SG_Processor*> inputs;
    std::vector<int8_t> roles;
    bool operator== (const Listed&) const = default;
};

Listed listed (const SG_Processor& p)
{
    Listed l;
    l.inputs.assign (p.active_inputs.begin(), p.active_inputs.begin() + p.active_count);
    l.roles.assign (p.active_roles, p.active_roles + p.active_count);
    return l;
}

enum class Reason { restart, pulse, knob_set };

struct Seen
{
    size_t with_sources = 0, with_other = 0;
};

// Sets every processor up as the chain does for `reason`, keeps the lists the pass left, then has
// each list made afresh by the same kind of pass (the processors' state is what the first left):
// the two must agree, processor by processor.
void expect_kept_lists_are_rebuilt_ones (Host& h, const std::string& what, Seen& seen)
{
    const std::vector<SG_Processor*> all = h.processors();
    std::vector<SG_Processor*> run;
    run.reserve (all.size() + 64);
    std::vector<bool> effects;
    for (Reason reason : { Reason::restart, Reason::pulse, Reason::knob_set })
    {
        SCOPED_TRACE (what + (reason == Reason::restart ? ", restart" : reason == Reason::pulse ? ", pulse" : ", knob set"));
        const auto set_up = [&]
        {
            run.clear();
            SG_Processor::set_up_each (*h.p.chain->nodeProcessors(), run, kRate, reason == Reason::restart, true,
                                       2.0, false, reason == Reason::pulse, effects, false, reason == Reason::knob_set);
        };
        set_up();
        std::vector<Listed> kept;
        for (const SG_Processor* p : all)
            kept.push_back (p != nullptr ? listed (*p) : Listed {});
        for (SG_Processor* p : all)
            if (p != nullptr)
                p->active_built = false;
        set_up();
        for (size_t k = 0; k < all.size(); ++k)
        {
            if (all[k] == nullptr)
                continue;
            EXPECT_TRUE (kept[k] == listed (*all[k])) << "processor " << k;
            EXPECT_TRUE (all[k]->active_list_is_current()) << "processor " << k;
            if (reason == Reason::restart && all[k]->active_count > 0)
            {
                ++seen.with_sources;
                if (all[k]->other_wired)
                    ++seen.with_other;
            }
        }
    }
}

TEST (NodeSourceList, KeptListsAreTheRebuiltOnesOverTheFactoryPresets)
{
    Host h;
    h.play (40);
    Seen seen;
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 1);
    for (int i = 0; i < table.count; ++i)
    {
        const std::string name = sorbel::factoryPresetName (table.texts[i]).name.toStdString();
        auto decoded = sorbel::preset::decode (juce::String (table.texts[i]), h.p.chain->preset_header());
        ASSERT_NE (decoded.root, nullptr) << name;
        h.p.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), sorbel::preset::category_of_rank (decoded.rank));
        h.p.chain->Clear_Buffer_After_Load_Preset();
        h.play (8); // the load's restart and its re-sync pulses, which keep the lists
        expect_kept_lists_are_rebuilt_ones (h, name, seen);
    }
    EXPECT_GT (seen.with_sources, 0u);
}

TEST (NodeSourceList, KeptListsAreTheRebuiltOnesAfterARandomizeOfEveryCategory)
{
    Host h;
    h.play (40);
    Seen seen;
    for (int category = 0; category < 9; ++category)
    {
        h.p.chain->random_sequence.seeds.fill (0x5eed0 + (uint64_t) category);
        sorbel_test::post_command (h.p, sorbel::cmd::random_category, category);
        // Its ramp down, silence and ramp up: the new patch's restart, pulses and the blocks after.
        h.play (400);
        expect_kept_lists_are_rebuilt_ones (h, "category " + std::to_string (category), seen);
    }
    EXPECT_GT (seen.with_sources, 0u);
    EXPECT_GT (seen.with_other, 0u); // the one source whose admission the lists follow
}

// A structure a damaged document can hold: sources that name a node missing from the level, a
// source that closes a cycle through "Other", and a parent filed under another effect. The
// rebuild wires them as it can; the lists follow that wiring.
TEST (NodeSourceList, KeptListsAreTheRebuiltOnesInADamagedStructure)
{
    Host h;
    h.play (40);
    Seen seen;
    expect_kept_lists_are_rebuilt_ones (h, "built-in patch", seen);

    std::vector<SG_RECORD*> wired; // nodes of the chain that read a source
    for (const SG_Processor* p : h.p.chain->modulationProcessors())
        if (p != nullptr && p->node != nullptr && p->active_count > 0 && p->node->rec->ID_LV >= 0)
            wired.push_back (p->node->rec.get());
    ASSERT_GE (wired.size(), 3u);
    for (size_t k = 0; k < wired.size(); k += 3)
    {
        SG_RECORD& r = *wired[k];
        for (int role = 0; role < SG_ROLE_COUNT; ++role)
            if (r.SGC_P[role] != -1)
            {
                r.SGC_P[role] = 9999; // no such node
                break;
            }
        if (k + 1 < wired.size())
            wired[k + 1]->SGC_P[SG_ROLE_OTHER] = wired[k + 1]->ID_SG; // reads itself
        if (k + 2 < wired.size() && wired[k + 2]->ID_LV == r.ID_LV)
            wired[k + 2]->SGC_P[SG_ROLE_OTHER] = r.ID_SG;
    }
    for (const SG_Processor* p : *h.p.chain->nodeProcessors())
        if (p != nullptr && p->parent_link != nullptr && p->parent_link->node != nullptr)
        {
            p->parent_link->node->rec->ID_FX = 1;
            break;
        }
    h.p.chain->Rebuild_FX_and_send_to_GUI (false, false);
    h.play (60);
    expect_kept_lists_are_rebuilt_ones (h, "damaged", seen);
    EXPECT_GT (seen.with_sources, 0u);
}

// An evaluation walks its sources through the processor's walk record (each listed source beside
// its record): block by block, through a held chord, sources given new records, a preset load and
// randomizes of three categories, every processor's walk record holds its list, and wherever the
// walk took its records under the record stamp now, those are the sources' own.
TEST (NodeSourceList, TheWalkRecordHoldsTheListAndTheSourcesRecordsBlockByBlock)
{
    Host h;
    size_t walked = 0; // processors found with sources and their records taken under the stamp now
    const auto play_checking = [&] (const std::string& what, int blocks)
    {
        for (int k = 0; k < blocks; ++k)
        {
            h.play (1);
            const uint64_t stamp = SG_record_generation.load();
            for (const SG_Processor* p : h.processors())
            {
                if (p == nullptr)
                    continue;
                ASSERT_TRUE (p->active_list_is_current()) << what << ", block " << k;
                if (p->active_count > 0 && ! p->walk_records_stale && p->record_generation == stamp)
                    ++walked;
            }
        }
    };
    play_checking ("the chord", 60);
    ASSERT_GT (walked, 0u) << "no walk record was taken: its records went unchecked";

    // Sources given a new record of the same content (the stamp moves): the walks take theirs
    // again.
    int replaced = 0;
    for (const SG_Processor* p : h.processors())
    {
        if (p == nullptr || p->active_count == 0 || replaced == 3)
            continue;
        SG* source = p->active_inputs[0]->node;
        if (source == nullptr)
            continue;
        const SG_RECORD kept = *source->rec;
        source->init_SG();
        *source->rec = kept;
        ++replaced;
    }
    ASSERT_EQ (replaced, 3);
    walked = 0;
    play_checking ("sources given new records", 30);
    EXPECT_GT (walked, 0u);

    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 1);
    auto decoded = sorbel::preset::decode (juce::String (table.texts[1]), h.p.chain->preset_header());
    ASSERT_NE (decoded.root, nullptr);
    h.p.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), sorbel::preset::category_of_rank (decoded.rank));
    h.p.chain->Clear_Buffer_After_Load_Preset();
    play_checking ("a load", 120);

    for (const int category : { 0, 4, 8 })
    {
        h.p.chain->random_sequence.seeds.fill (0x3a1c0 + (uint64_t) category);
        sorbel_test::post_command (h.p, sorbel::cmd::random_category, category);
        play_checking ("a randomize of category " + std::to_string (category), 400);
        if (HasFatalFailure())
            return;
    }
}
}
