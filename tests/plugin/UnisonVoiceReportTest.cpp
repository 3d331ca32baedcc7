// The oscillator engine's voices reach the unison display: the engine reports them on the display's
// node, and the knob refresh posts the node's curve with that report in a pooled shape copy,
// allocating nothing.
#include "messages/CommandIds.h"
#include "messages/RecordPool.h"
#include "support/UnisonVoiceRig.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

using sorbel_test::UnisonVoiceRig;

TEST (UnisonVoiceReport, SevenVoicesOfANoteTravelOnTheirCurveInAPooledCopy)
{
    UnisonVoiceRig rig (7, 0.2f, 0.9f);
    ASSERT_NE (rig.display, nullptr);
    EXPECT_EQ (rig.display->rec->SG_GUI_SHOWS_AS, 5); // shown as a curve display
    rig.set ("Unison-x Unison", 0.5f); // half a semitone of detune either way
    rig.hold (12);
    ASSERT_NE (rig.display->edit_shape, nullptr);
    const auto* engine = rig.display->edit_shape->display();
    ASSERT_NE (engine, nullptr);
    EXPECT_TRUE (rig.display->rec->display_changed);

    // The first refreshes after an editor opens send every curve: the pool's shapes run short and
    // the display waits its turn, flags kept, as the interface gives the others back.
    std::vector<COMMAND_POST*> posts;
    long allocations = -1;
    auto* post = rig.refresh_until_posted<sorbel_test::AllocationCounter> (posts, allocations);
    EXPECT_EQ (allocations, 0);
    ASSERT_NE (post, nullptr);
    EXPECT_TRUE (rig.p.record_pool.lends_shape (post->payload));
    const auto& shape = *static_cast<const NIRD_SHAPE_Store*> (post->payload);
    // The node's own curve, with the engine's report beside it.
    ASSERT_EQ (shape.segment_count(), 1);
    EXPECT_EQ (shape.segments()[0].y1, 0.2f);
    EXPECT_EQ (shape.segments()[0].y2, 0.9f);
    const auto* d = shape.display();
    ASSERT_NE (d, nullptr);
    ASSERT_EQ (d->voice_point_count, 7);
    EXPECT_EQ (d->voice_counts, 7 | (1 << 16)); // seven voices, one note
    for (int v = 0; v < 7; ++v)
    {
        const auto& p = d->voice_points[(size_t) v];
        const auto& e = engine->voice_points[(size_t) v];
        const float x = (float) v / 6.0f;
        EXPECT_FLOAT_EQ (p.x, x) << v;
        EXPECT_NEAR (p.y, 1.0f - (0.2f + 0.7f * x), 1e-5f) << v; // on the curve, y downwards
        EXPECT_EQ (p.voice, v);
        EXPECT_GT (p.level, 0.9f) << v; // the note is held past its attack
        EXPECT_GT (p.extra[1], 0.0f) << v; // the note's frequency
        EXPECT_TRUE (p.x == e.x && p.y == e.y && p.level == e.level && p.extra[0] == e.extra[0]) << v;
    }
    // The detune spreads the voices around the note: the outer ones lie either side of it.
    EXPECT_LT (d->voice_points[0].extra[0], d->voice_points[6].extra[0]);

    UnisonVoiceRig::release (posts);
}

// Once the key is up the note's voices leave the report (its latched tail lights no key either);
// the voice count stays.
TEST (UnisonVoiceReport, AReleasedNotesVoicesLeaveTheReport)
{
    UnisonVoiceRig rig (4, 0.0f, 1.0f);
    ASSERT_NE (rig.display, nullptr);
    rig.hold (6);
    ASSERT_NE (rig.display->edit_shape, nullptr);
    EXPECT_EQ (rig.display->edit_shape->display()->voice_point_count, 4);

    juce::AudioBuffer<float> buffer (2, UnisonVoiceRig::kBlock);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
    for (int b = 0; b < 6; ++b)
    {
        buffer.clear();
        rig.p.processBlock (buffer, midi);
        midi.clear();
    }
    const auto* d = rig.display->edit_shape->display();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->voice_point_count, 0);
    EXPECT_EQ (d->voice_counts, 4); // four voices a note, no note
}
