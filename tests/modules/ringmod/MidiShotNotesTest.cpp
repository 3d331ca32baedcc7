// The note hand-over: held keys, most-recent-first order with equal strike times, the change and
// fresh-note flags, and notes outside the keyboard.
#include "modules/ringmod/MidiShotNotes.h"

#include <gtest/gtest.h>

using sorbel::ShotNote;
using sorbel::ringmod::MidiShotNotes;

TEST (MidiShotNotes, OrdersMostRecentFirstAndMarksHeldKeys)
{
    MidiShotNotes m;
    const std::vector<ShotNote> list { { 60, 100 }, { 64, 300 }, { 67, 200 }, { 72, 300 }, { 60, 999 }, { 200, 5 }, { -1, 7 } };
    m.take (list.data(), (int) list.size());
    ASSERT_EQ (m.count(), 4);
    // 72 and 64 share a time: the later entry counts as more recent. A repeat of 60 is ignored.
    const int expected[4] = { 72, 64, 67, 60 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (m.note_at (i), expected[i]) << i;
    EXPECT_TRUE (m.is_held (67));
    EXPECT_FALSE (m.is_held (61));
    EXPECT_FALSE (m.is_held (200));
}

TEST (MidiShotNotes, ChangeAndFreshFlags)
{
    MidiShotNotes m;
    const std::vector<ShotNote> one { { 60, 1 } }, two { { 60, 1 }, { 62, 2 } }, none;
    m.take (one.data(), 1);
    EXPECT_TRUE (m.note_change);
    EXPECT_TRUE (m.fresh_note);
    m.note_change = false;
    m.fresh_note = false; // taken by the sub path
    m.take (one.data(), 1);
    EXPECT_FALSE (m.note_change); // same keys
    m.take (two.data(), 2);
    EXPECT_TRUE (m.note_change);
    EXPECT_FALSE (m.fresh_note); // notes were held already
    m.take (none.data(), 0);
    EXPECT_EQ (m.count(), 0);
    EXPECT_FALSE (m.fresh_note);
    m.take (one.data(), 1);
    EXPECT_TRUE (m.fresh_note);
}
