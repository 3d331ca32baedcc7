// What the user draws and imports outside the host parameters — the LFE, LFO and groove-timing
// shapes, the retime rate and switch, the groove amount — survives a preset save and load and a
// state round trip into a fresh instance.
#include "plugin/PluginProcessor.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

namespace
{
struct Id
{
    int level, node;
};
// The masters without a host parameter; the first three show shapes.
const Id kShapeMasters[] = { { 0, 0 }, { 0, 3 }, { 4, 0 } };
const Id kValueMasters[] = { { 0, 4 }, { 120, 0 }, { 120, 1 } };

SG* node_at (NIRDAudioProcessor& p, Id id) { return p.chain->get_SG (0, id.level, 0, id.node); }

juce::String shapes_text (SG& n)
{
    juce::XmlElement all ("all");
    for (size_t k = 0; k < n.shapes.size(); ++k)
        n.fill_XML_LFO_SHAPE (&all, (int) k, "SH" + juce::String ((int) k));
    return all.toString();
}

juce::File scratch_groove()
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-state-shapes");
    dir.createDirectory();
    const auto file = dir.getChildFile ("groove.mid");
    juce::MidiMessageSequence notes;
    const double ticksPerSecond = 2.0 * 960.0; // 120 BPM
    for (double s : { 0.31, 0.62, 1.17 })
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), s * ticksPerSecond);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 1.5 * ticksPerSecond);
    notes.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    notes.sort();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (notes);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

// Draws into every shape master, imports a groove and moves the retime rate: the patch to keep.
void make_drawn_patch (NIRDAudioProcessor& p)
{
    ASSERT_EQ (p.chain->IMPORT_GROOVE_AND_LOCK (scratch_groove().getFullPathName().toRawUTF8(), 4), "");
    for (const auto id : { kShapeMasters[0], kShapeMasters[2] })
    {
        SG* n = node_at (p, id);
        ASSERT_NE (n, nullptr);
        ASSERT_FALSE (n->shapes.empty());
        auto& segments = n->shapes[0]->segments_for_edit();
        ASSERT_FALSE (segments.empty());
        segments[0].y1 = 0.123f;
        segments.back().y2 = 0.877f;
        n->Update_Morph();
    }
    SG* rate = node_at (p, kValueMasters[0]);
    rate->rec->SG_GUI_POS_CURRENT_OUT = rate->rec->SG_GUI_POS_FOLLOW_OUT = 0.125f;
    SG_set_position (*rate->rec, 0.125f);
}

void expect_same_patch (NIRDAudioProcessor& want, NIRDAudioProcessor& got, NIRDAudioProcessor& plain)
{
    for (const auto id : kShapeMasters)
    {
        SG* w = node_at (want, id);
        SG* g = node_at (got, id);
        ASSERT_TRUE (w != nullptr && g != nullptr);
        EXPECT_EQ (shapes_text (*g), shapes_text (*w)) << id.level << "." << id.node;
        // The patch differs from the defaults there, so the comparison means something.
        EXPECT_NE (shapes_text (*node_at (plain, id)), shapes_text (*w)) << id.level << "." << id.node;
    }
    for (const auto id : kValueMasters)
    {
        const float w = node_at (want, id)->rec->SG_GUI_POS_CURRENT_IN;
        EXPECT_FLOAT_EQ (node_at (got, id)->rec->SG_GUI_POS_CURRENT_IN, w) << id.level << "." << id.node;
        EXPECT_NE (node_at (plain, id)->rec->SG_GUI_POS_CURRENT_IN, w) << id.level << "." << id.node;
    }
}
}

TEST (StateShapes, DrawnShapesAndAGrooveSurviveTheStateChunk)
{
    NIRDAudioProcessor original;
    make_drawn_patch (original);
    juce::MemoryBlock chunk;
    original.getStateInformation (chunk);

    NIRDAudioProcessor restored, plain;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    expect_same_patch (original, restored, plain);
}

TEST (StateShapes, DrawnShapesAndAGrooveSurviveAPresetFile)
{
    NIRDAudioProcessor original;
    make_drawn_patch (original);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("sorbel-state-shapes").getChildFile ("Drawn.txt");
    ASSERT_TRUE (original.chain->Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));

    NIRDAudioProcessor loaded, plain;
    loaded.chain->Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3);
    expect_same_patch (original, loaded, plain);
}
