// Command records that carry shapes or node copies free them with the record (leaks show under ASan).
#include "messages/CommandPayloads.h"
#include "messages/CommandPost.h"
#include "shapes/SG.h"
#include "shapes/ShapeStore.h"

#include <gtest/gtest.h>

// Walks payload ids by kind, hangs a matching heap object on a hand-built record and frees both
// through COMMAND_POST_delete.
TEST (ShapePayload, RecordsFreeTheirShapeStores)
{
    for (int id : { 506, 517, 556, 558, 578, 1018, 1019, 1020, 1057, 1059, 1066, 1067 })
    {
        // ASSERT ends the test on a wrong kind, before a shape store is attached to that id.
        ASSERT_EQ (sorbel::payloadKindForId (id), sorbel::PayloadKind::shapeStore) << id;
        auto* record = new COMMAND_POST();
        record->id = id;
        record->payload = NIRD_SHAPE_Store::make_default();
        COMMAND_POST_delete (record);
        // Holds only because COMMAND_POST_delete takes the pointer by reference and nulls it.
        EXPECT_EQ (record, nullptr);
    }
}

TEST (ShapePayload, RecordsFreeTheirNodeCopies)
{
    SG node;
    for (int id : { 550, 553, 1063 })
    {
        ASSERT_EQ (sorbel::payloadKindForId (id), sorbel::PayloadKind::nodeCopy) << id;
        auto* record = new COMMAND_POST();
        record->id = id;
        // Each record needs its own heap copy to give up; node stays on the stack as the source.
        record->payload = new SG (&node);
        COMMAND_POST_delete (record);
        EXPECT_EQ (record, nullptr);
    }
}
