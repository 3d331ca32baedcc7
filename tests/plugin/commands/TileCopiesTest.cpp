// The shape tiles a command refreshes reach the interface as copies lent by the record pool (the
// interface copies what it keeps), a shape longer than the pool's stores as a copy of its own.
#include "plugin/commands/CommandTestSupport.h"

#include <cstring>

using sorbel_test::CommandFixture;

namespace tile_copies
{
class TileCopies : public CommandFixture
{
};
}
using tile_copies::TileCopies;

TEST_F (TileCopies, EveryTileAndEditorShapeIsACopyLentByThePoolOrItsOwnWhenLonger)
{
    namespace cmd = sorbel::cmd;
    struct Case
    {
        const char* name;
        int segments; // of the second shape
        bool lent;
    };
    const Case cases[] = { { "shapes the pool's stores hold", 40, true },
                           { "a shape longer than the pool's stores", sorbel::RecordPool::kShapeSegments + 1, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        give_shapes (node, 3);
        auto& longer = *node->shapes[1];
        longer.clear_segments();
        for (int i = 0; i < c.segments; ++i)
            longer.push_segment ({ (float) i / (float) c.segments, 0.3f, 0.5f, 0.5f, (float) (i + 1) / (float) c.segments, 0.6f });

        auto replies = send (record (cmd::refresh_all_shape_tiles, node));
        int tiles = 0, editorShapes = 0;
        for (const auto* r : replies.records)
        {
            if (r->id != cmd::shape_tile && r->id != cmd::shape_editor_shape)
                continue;
            (r->id == cmd::shape_tile ? tiles : editorShapes)++;
            ASSERT_GE (r->e, 0);
            ASSERT_LT (r->e, 3);
            const auto* copy = static_cast<const NIRD_SHAPE_Store*> (r->payload);
            ASSERT_NE (copy, nullptr);
            const auto& shape = *node->shapes[(size_t) r->e];
            EXPECT_NE (copy, &shape);
            EXPECT_EQ (p.record_pool.lends_shape (copy), r->e != 1 || c.lent) << r->e;
            ASSERT_EQ (copy->segment_count(), shape.segment_count());
            EXPECT_EQ (0, std::memcmp (copy->segments().data(), shape.segments().data(), shape.segments().size() * sizeof (NIRD_SHAPE_SEGMENT_Store)));
            EXPECT_EQ (copy->SMM, shape.SMM);
        }
        EXPECT_EQ (tiles, 3);
        EXPECT_EQ (editorShapes, 3);
    }
    EXPECT_EQ (p.record_pool.in_use().shapes, 0); // every lent copy came back with its record
}
