// The MIDI map as the sub-block applies it (controller, pitch-bend and pressure values, choice
// steps, the event window), MIDI learn, and the user's mapping file.
#include "engine/chain/RandomizeJob.h"
#include "engine/chain/support/ChainFixture.h"
#include "platform/UserFolders.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using sorbel_test::BuiltInChain;
using sorbel_test::SubBlock;

namespace
{
juce::File mapping_file()
{
    juce::String folder;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (folder);
    return juce::File (folder + "defaultusermidimapping.txt");
}

// The value a float parameter holds after being set to v (the parameter snaps to its 0.01 steps).
float as_stored (const NIRD_HOST_PARAM& p, float v)
{
    return p.parameter()->convertTo0to1 (p.parameter()->convertFrom0to1 (v));
}

int first_param (BuiltInChain& b, bool choice, int choices = 0, std::initializer_list<int> skip = {})
{
    for (int i = 0; i < b.chain.numHostParameters(); ++i)
    {
        const auto& p = b.param (i);
        if (p.is_choice == choice && (! choice || p.choice_count == choices)
            && std::find (skip.begin(), skip.end(), i) == skip.end())
            return i;
    }
    return -1;
}
}

TEST (ChainMidiMap, EventsSetTheirMappedParameters)
{
    BuiltInChain b;
    const int pressureTarget = first_param (b, false, 0, { 0, 38 });
    const int fiveChoices = first_param (b, true, 5);
    ASSERT_GE (pressureTarget, 0);
    ASSERT_GE (fiveChoices, 0);
    b.map (0, 1, 7);
    b.map (38, 1, 130);
    b.map (pressureTarget, 3, 131);
    b.map (fiveChoices, 1, 21);

    struct Case
    {
        juce::MidiMessage event;
        int param;
        float value; // normalised, before the float parameters' own snapping
    };
    const Case cases[] = {
        { juce::MidiMessage::controllerEvent (1, 7, 127), 0, 0.9921875f },
        { juce::MidiMessage::controllerEvent (1, 7, 64), 0, 0.5f },
        { juce::MidiMessage::controllerEvent (1, 7, 0), 0, 0.0f },
        { juce::MidiMessage::channelPressureChange (3, 127), pressureTarget, 1.0f },
        { juce::MidiMessage::channelPressureChange (3, 1), pressureTarget, 1.0f / 127.0f },
        { juce::MidiMessage::pitchWheel (1, 0x3FFF), 38, 0.99993896f },
        { juce::MidiMessage::pitchWheel (1, 0x2000), 38, 0.5f },
        { juce::MidiMessage::pitchWheel (1, 0), 38, 0.0f },
        // Five choices: the controller value picks the nearer step.
        { juce::MidiMessage::controllerEvent (1, 21, 0), fiveChoices, 0.0f },
        { juce::MidiMessage::controllerEvent (1, 21, 40), fiveChoices, 0.25f },
        { juce::MidiMessage::controllerEvent (1, 21, 64), fiveChoices, 0.5f },
        { juce::MidiMessage::controllerEvent (1, 21, 127), fiveChoices, 1.0f },
    };
    SubBlock block;
    for (const auto& k : cases)
    {
        auto& p = b.param (k.param);
        p.parameter()->setValueNotifyingHost (0.3f);
        juce::MidiBuffer midi;
        midi.addEvent (k.event, 10);
        block.run (b.chain, midi);
        EXPECT_FLOAT_EQ (p.parameter()->getValue(), as_stored (p, k.value))
            << k.event.getDescription() << " -> " << p.name;
    }
    // Pitch-bend top and a controller at 127 stay short of 1.
    EXPECT_LT (as_stored (b.param (38), 0.99993896f), 1.0f);

    // Another channel or controller moves nothing.
    auto& p0 = b.param (0);
    p0.parameter()->setValueNotifyingHost (0.3f);
    for (const auto& e : { juce::MidiMessage::controllerEvent (2, 7, 127), juce::MidiMessage::controllerEvent (1, 8, 127),
                           juce::MidiMessage::noteOn (1, 7, (juce::uint8) 127) })
    {
        juce::MidiBuffer midi;
        midi.addEvent (e, 0);
        block.run (b.chain, midi);
    }
    EXPECT_FLOAT_EQ (p0.parameter()->getValue(), as_stored (p0, 0.3f));

    // A mapping whose record lost its channel is skipped.
    p0.midi_channel = 0;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    block.run (b.chain, midi);
    EXPECT_FLOAT_EQ (p0.parameter()->getValue(), as_stored (p0, 0.3f));
}

TEST (ChainMidiMap, AnEventActsInTheSubBlockThatHoldsIt)
{
    BuiltInChain b;
    b.map (0, 1, 7);
    auto& p = b.param (0);
    SubBlock block;

    struct Case { int position; bool inFirst; };
    for (const Case k : { Case { 63, true }, Case { 64, false } })
    {
        p.parameter()->setValueNotifyingHost (0.0f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), k.position);
        block.run (b.chain, midi, 0, 64);
        EXPECT_EQ (p.parameter()->getValue() > 0.0f, k.inFirst) << k.position;
        p.parameter()->setValueNotifyingHost (0.0f);
        block.run (b.chain, midi, 64, 64);
        EXPECT_EQ (p.parameter()->getValue() > 0.0f, ! k.inFirst) << k.position;
    }

    // Any note or controller of the block tells the knob refresh, once, at its first sub-block.
    b.chain.midi_learn.note_or_cc_seen = false;
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 100);
    block.run (b.chain, notes, 64, 64);
    EXPECT_FALSE (b.chain.midi_learn.note_or_cc_seen);
    block.run (b.chain, notes, 0, 64);
    EXPECT_TRUE (b.chain.midi_learn.note_or_cc_seen);
}

TEST (ChainMidiMap, LearnWaitsForAControllerAndAppliesItAtOnce)
{
    BuiltInChain b;
    auto& c = b.chain;
    SG* node = b.node_of (0);
    ASSERT_NE (node, nullptr);
    c.arm_midi_learn (0, node->rec->ID_LV, node->rec->ID_SG);
    SubBlock block;

    // Notes only: the learn stays armed.
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (4, 60, (juce::uint8) 90), 2);
    block.run (c, notes);
    EXPECT_EQ (c.midi_learn.learn_param, 0);
    EXPECT_TRUE (c.midi_map()->empty());

    // The first controller completes it: node, record and map take it, and its value is applied.
    c.midi_learn.learn_report_gate = 5;
    b.param (0).parameter()->setValueNotifyingHost (0.0f);
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::noteOn (4, 61, (juce::uint8) 90), 0);
    cc.addEvent (juce::MidiMessage::controllerEvent (4, 74, 64), 8);
    cc.addEvent (juce::MidiMessage::pitchWheel (4, 100), 9);
    block.run (c, cc);
    EXPECT_EQ (c.midi_learn.learn_param, -1);
    EXPECT_EQ (c.midi_learn.learn_level, -1);
    EXPECT_EQ (c.midi_learn.learn_node, -1);
    EXPECT_TRUE (c.midi_learn.learn_done);
    EXPECT_EQ (c.midi_learn.learn_report_gate, -1);
    EXPECT_TRUE (c.midi_learn.midimap_changed);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CH, 4);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CC, 74);
    EXPECT_EQ (b.param (0).midi_channel, 4);
    EXPECT_EQ (b.param (0).midi_controller, 74);
    ASSERT_EQ (c.midi_map()->size(), 1u);
    EXPECT_EQ (c.midi_map()->front().parameter, 0);
    EXPECT_FLOAT_EQ (b.param (0).parameter()->getValue(), as_stored (b.param (0), 0.5f));

    // Pitch bend and pressure learn as 130 and 131; controller 0 learns as no mapping.
    struct Case { juce::MidiMessage event; int controller; bool mapped; };
    const Case cases[] = {
        { juce::MidiMessage::pitchWheel (2, 5000), 130, true },
        { juce::MidiMessage::channelPressureChange (16, 3), 131, true },
        { juce::MidiMessage::controllerEvent (1, 0, 3), 0, false },
    };
    for (const auto& k : cases)
    {
        c.arm_midi_learn (0, node->rec->ID_LV, node->rec->ID_SG);
        juce::MidiBuffer midi;
        midi.addEvent (k.event, 0);
        block.run (c, midi);
        EXPECT_EQ (b.param (0).midi_controller, k.controller) << k.event.getDescription();
        EXPECT_EQ (c.midi_map()->size(), k.mapped ? 1u : 0u) << k.event.getDescription();
    }

    // A target that no longer exists is dropped by the next controller, and nothing is mapped.
    for (const auto& target : { std::array<int, 3> { 999, node->rec->ID_LV, node->rec->ID_SG },
                                std::array<int, 3> { 0, 600, 0 }, std::array<int, 3> { 0, node->rec->ID_LV, 15 } })
    {
        c.arm_midi_learn (target[0], target[1], target[2]);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 3), 0);
        block.run (c, midi);
        EXPECT_EQ (c.midi_learn.learn_param, -1);
        EXPECT_TRUE (c.midi_map()->empty());
    }
}

TEST (ChainMidiMap, ALearnWhileAJobReadsTheChainIsWrittenWhenTheJobEnds)
{
    BuiltInChain b;
    auto& c = b.chain;
    SG* node = b.node_of (0);
    ASSERT_NE (node, nullptr);
    // A job held at a gate stands for a preset load planning the map from the nodes' assignments.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    sorbel::JobWorker jobs ([&] (int, const void*) -> std::unique_ptr<sorbel::JobResult> {
        std::unique_lock<std::mutex> lock (m);
        cv.wait (lock, [&] { return open; });
        return nullptr;
    });
    c.jobs = &jobs;
    const int request = 0;
    jobs.submit (sorbel::job::preset_switch, &request, sizeof request);
    c.arm_midi_learn (0, node->rec->ID_LV, node->rec->ID_SG);
    const int channel = node->rec->SG_MIDIMAP_CH, controller = node->rec->SG_MIDIMAP_CC;
    SubBlock block;
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (3, 21, 64), 8);
    block.run (c, cc);
    // Kept, not written: the assignments stay as the job reads them and the learn stays armed.
    EXPECT_EQ (node->rec->SG_MIDIMAP_CH, channel);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CC, controller);
    EXPECT_EQ (c.midi_learn.learn_param, 0);
    {
        std::lock_guard<std::mutex> lock (m);
        open = true;
    }
    cv.notify_all();
    for (int i = 0; i < 5000 && jobs.busy (sorbel::job::preset_switch); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The next sub-block writes the kept controller, with no event of its own.
    block.run (c);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CH, 3);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CC, 21);
    EXPECT_EQ (c.midi_learn.learn_param, -1);
    EXPECT_TRUE (c.midi_learn.learn_done);
    c.jobs = nullptr;
}

TEST (ChainMidiMap, ResetListsEveryMappedParameterInHostOrder)
{
    BuiltInChain b;
    b.map (7, 2, 20);
    b.map (3, 1, 21);
    b.map (120, 16, 131);
    // A node mapping without a controller maps nothing.
    b.map (50, 1, 0);
    const auto* map = b.chain.midi_map();
    ASSERT_NE (map, nullptr);
    const std::vector<std::array<int, 3>> expected { { 1, 21, 3 }, { 2, 20, 7 }, { 16, 131, 120 } };
    ASSERT_EQ (map->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ ((*map)[i].channel, expected[i][0]);
        EXPECT_EQ ((*map)[i].controller, expected[i][1]);
        EXPECT_EQ ((*map)[i].parameter, expected[i][2]);
    }
    EXPECT_EQ (Engine_FX_Chain::midi_mapping_text (*map),
               "# MIDI Mapping\r\n# channel control param_h\r\n1 21 3\r\n2 20 7\r\n16 131 120\r\n");
}

TEST (ChainMidiMap, MappingFileDefaultAndItsLines)
{
    const auto file = mapping_file();
    file.deleteFile();
    {
        BuiltInChain b;
        b.chain.MIDIMAP_CURRENT_VECTOR_RESET();
        b.chain.load_MIDIAUTO_ON();
        // Written with its exact default bytes, then applied: pressure and pitch bend of channel 1.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString(), "# MIDI Mapping\r\n# channel control param_h\r\n1 131 0\r\n1 130 38\r\n");
        EXPECT_STREQ (b.param (0).name, "Lfe Morph");
        EXPECT_STREQ (b.param (38).name, "Pitch Bend");
        EXPECT_EQ (b.param (0).midi_controller, 131);
        EXPECT_EQ (b.param (38).midi_controller, 130);
        EXPECT_EQ (b.param (38).midi_channel, 1);
        EXPECT_EQ (b.node_of (38)->rec->SG_MIDIMAP_CC, 130);
    }

    // Lines: trimmed comments, blank and tab runs, extra words, too few numbers, number prefixes.
    struct Case { const char* text; std::vector<std::array<int, 3>> entries; };
    const Case cases[] = {
        { "   # 1 7 5\r\n1\t 7   5 extra\n2 3\r\n\n-1 +2 9x\r", { { 1, 7, 5 }, { -1, 2, 9 } } },
        { "# only\n#comments\n", {} },
        { "a b c\n1 2 3", { { 0, 0, 0 }, { 1, 2, 3 } } },
    };
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-map-lines.txt");
    for (const auto& k : cases)
    {
        ASSERT_TRUE (temp.replaceWithText (k.text, false, false, nullptr));
        std::unique_ptr<Engine_FX_Chain::MidiMapList> list (Engine_FX_Chain::loadMIDIMappingFromTXTFile (temp));
        ASSERT_NE (list, nullptr);
        ASSERT_EQ (list->size(), k.entries.size()) << k.text;
        for (size_t i = 0; i < list->size(); ++i)
        {
            EXPECT_EQ ((*list)[i].channel, k.entries[i][0]);
            EXPECT_EQ ((*list)[i].controller, k.entries[i][1]);
            EXPECT_EQ ((*list)[i].parameter, k.entries[i][2]);
        }
    }
    temp.deleteFile();
    EXPECT_EQ (Engine_FX_Chain::loadMIDIMappingFromTXTFile (temp), nullptr);
    EXPECT_EQ (Engine_FX_Chain::loadMIDIMappingFromTXTFile (temp.getParentDirectory()), nullptr);

    // A map that already holds an entry is kept; the file is not read.
    {
        BuiltInChain b;
        b.map (5, 2, 2);
        b.chain.load_MIDIAUTO_ON();
        EXPECT_EQ (b.param (0).midi_controller, 0);
        EXPECT_EQ (b.chain.midi_map()->size(), 1u);
    }
}
