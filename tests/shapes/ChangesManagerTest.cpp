// Undo history: the cap, dropping redo steps on a new change, and handing back the same objects.
#include "shapes/ChangesManager.h"
#include "shapes/EditShape.h"

#include <gtest/gtest.h>

#include <utility>

TEST (ChangesManager, KeepsAtMost169Steps)
{
    ChangesManager<std::pair<int, float>> history;
    for (int i = 0; i < 200; ++i)
        history.AddPrevValue (new std::pair<int, float> (i, 0.0f));
    EXPECT_EQ (history.undo.size(), 169u);
    EXPECT_EQ (history.undo.front()->first, 31); // the oldest were dropped

    auto* current = new std::pair<int, float> (200, 0.0f);
    int steps = 0;
    while (history.Undo (current))
        ++steps;
    EXPECT_EQ (steps, 169);
    EXPECT_EQ (current->first, 31);
    EXPECT_FALSE (history.Undo (current));
    EXPECT_EQ (history.redo.size(), 169u); // also capped: the newest value dropped out
    delete current;
}

TEST (ChangesManager, NewChangeDropsRedoAndRedoGivesTheSameObject)
{
    ChangesManager<NIRD_SHAPE> history;
    auto* current = new NIRD_SHAPE();
    history.AddPrevValue (new NIRD_SHAPE());
    history.AddPrevValue (new NIRD_SHAPE());

    NIRD_SHAPE* const before_undo = current;
    ASSERT_TRUE (history.Undo (current));
    ASSERT_TRUE (history.Redo (current));
    EXPECT_EQ (current, before_undo); // not a copy

    ASSERT_TRUE (history.Undo (current));
    EXPECT_EQ (history.redo.size(), 1u);
    history.AddPrevValue (new NIRD_SHAPE());
    EXPECT_TRUE (history.redo.empty());
    EXPECT_FALSE (history.Redo (current));
    delete current;
}
