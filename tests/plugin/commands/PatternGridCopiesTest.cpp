// What entering, recalling and leaving the pattern grid keep for undo and send the interface: the
// shapes of the undo copy and of every node copy posted, and the records around them, written
// down as the engine gave them before its node copies were lent (so a change in how the copies are
// made shows as a change of what they hold).
#include "CommandTestSupport.h"

#include <string>

using sorbel_test::CommandFixture;
using sorbel_test::line_shape;

namespace grid_copies_test
{
constexpr int H = 1075;

// One line per shape: tag, segment count, the first and last segment, the pattern values.
std::string describe (const SG_SHAPE_LIST& shapes)
{
    std::string out;
    for (const auto& s : shapes)
    {
        const auto& g = s->segments();
        out += std::to_string (s->SMM) + " n" + std::to_string (g.size());
        for (const auto* e : { &g.front(), &g.back() })
            for (float v : { e->x1, e->y1, e->c1, e->c2, e->x2, e->y2 })
                out += " " + std::to_string (v).substr (0, 5);
        out += " ST" + std::to_string (s->ST).substr (0, 4) + " eS";
        for (int v : s->eS)
            out += " " + std::to_string (v);
        out += "\n";
    }
    return out;
}

std::string describe (const SG& copy)
{
    return describe (copy.shapes) + "pairs " + std::to_string (copy.morph_a.size()) + " "
           + std::to_string (copy.morph_b.size()) + (copy.morph_a.empty() ? "" : " a0 n" + std::to_string (copy.morph_a[0]->segment_count())
                                                                               + " b0 n" + std::to_string (copy.morph_b[0]->segment_count()))
           + " result n" + std::to_string (copy.morphed->segment_count()) + "\n";
}

class PatternGridCopies : public CommandFixture
{
protected:
    // Two shapes: a flat line tagged 1 and a three-segment shape tagged 2 that holds pattern
    // numbers (so no random hive is drawn), the second current.
    void SetUp() override
    {
        CommandFixture::SetUp();
        node->shapes.clear();
        node->shapes.push_back (line_shape (0.1f, 0.1f, 1));
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        s->push_segment ({ 0.0f, 0.2f, 0.3f, 0.7f, 0.25f, 0.9f });
        s->push_segment ({ 0.25f, 0.9f, 0.5f, 0.5f, 0.6f, 0.3f });
        s->push_segment ({ 0.6f, 0.3f, 0.5f, 0.5f, 1.0f, 0.2f });
        s->SMM = 2;
        s->ST = 0.25f;
        s->eS[0] = 3 * H;
        s->eS[1] = 5 * H + 7;
        s->eS[21] = 1;
        node->shapes.push_back (std::move (s));
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f;
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_RATE] = 0.5f;
        node->rec->SG_SYNC = 0;
        p.COMMAND_morph_refresh (node);
    }

    COMMAND_POST* grid (int id, int e = 0, int f = 0, int g = 0, int h = 0, float x = 0.0f)
    {
        auto* r = record (id, node, e, f, g);
        r->h = h;
        r->x = x;
        return r;
    }

    // The replies' ids, and each node copy's description.
    static std::string replies (const sorbel_test::Replies& got)
    {
        std::string out;
        for (const auto* r : got.records)
        {
            out += std::to_string (r->id) + " e" + std::to_string (r->e) + "\n";
            if ((r->id == sorbel::cmd::pattern_grid_node || r->id == sorbel::cmd::shape_editor_node) && r->payload != nullptr)
                out += describe (*static_cast<const SG*> (r->payload));
        }
        return out;
    }
};
}

using grid_copies_test::PatternGridCopies;
using grid_copies_test::describe;


TEST_F (PatternGridCopies, EnteringInPlaceKeepsTheUndoAndSendsTheCopiesItSentBefore)
{
    const auto entered = exchange ({ grid (sorbel::cmd::pattern_grid_mode, 1, 0, 0) });
    // The undo kept, the copy asked with the curve (the grid shape flagged, tempo 120 and rate 13
    // written, its transition shown), and the copy after that shape was taken out of the list.
    EXPECT_EQ (replies (entered),
        "562 e1\n"
        "552 e0\n"
        "1 n1 0.000 0.100 0.500 0.500 1.000 0.100 0.000 0.100 0.500 0.500 1.000 0.100 ST0.00 eS 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "2 n3 0.000 0.200 0.300 0.700 0.250 0.900 0.600 0.300 0.500 0.500 1.000 0.200 ST0.25 eS 3225 5382 0 0 0 0 0 0 0 0 0 0 0 0 120 13 0 1 0 0 1 1\n"
        "pairs 1 1 a0 n3 b0 n3 result n1\n"
        "552 e0\n"
        "1 n1 0.000 0.100 0.500 0.500 1.000 0.100 0.000 0.100 0.500 0.500 1.000 0.100 ST0.00 eS 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "pairs 0 0 result n1\n");

    // The undo brings back both shapes as they were before the grid touched the second.
    const auto undone = exchange ({ record (sorbel::cmd::restore_shape_snapshot, node) });
    EXPECT_EQ (describe (node->shapes),
        "1 n1 0.000 0.100 0.500 0.500 1.000 0.100 0.000 0.100 0.500 0.500 1.000 0.100 ST0.00 eS 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "2 n3 0.000 0.200 0.300 0.700 0.250 0.900 0.600 0.300 0.500 0.500 1.000 0.200 ST0.25 eS 3225 5382 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n");
}

TEST_F (PatternGridCopies, ARecallAndALeaveWithTheShapesAsideSendTheCopiesTheySentBefore)
{
    const auto recalled = exchange ({ grid (sorbel::cmd::pattern_recall, 7 * grid_copies_test::H + 4, 11 * grid_copies_test::H, 2 * grid_copies_test::H + 9, 3, 1.0f) });
    // The recall record, then the copy: one flat work shape with the recalled numbers and level.
    EXPECT_EQ (replies (recalled),
        "563 e3225\n"
        "552 e0\n"
        "0 n1 0.000 0.000 0.500 0.500 1.000 0.000 0.000 0.000 0.500 0.500 1.000 0.000 ST0.00 eS 7529 11825 2159 0 0 0 0 0 0 0 0 0 0 0 120 13 0 0 0 0 1 3\n"
        "pairs 0 0 result n1\n");
    const auto left = exchange ({ grid (sorbel::cmd::pattern_grid_mode, 0, 1, 1) });
    // The shape editor's copy and the grid's: the shapes aside back, the grid's shape after them.
    EXPECT_EQ (replies (left),
        "550 e0\n"
        "1 n1 0.000 0.100 0.500 0.500 1.000 0.100 0.000 0.100 0.500 0.500 1.000 0.100 ST0.00 eS 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "2 n3 0.000 0.200 0.300 0.700 0.250 0.900 0.600 0.300 0.500 0.500 1.000 0.200 ST0.25 eS 3225 5382 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
        "0 n1 0.000 0.000 0.500 0.500 1.000 0.000 0.000 0.000 0.500 0.500 1.000 0.000 ST0.00 eS 7529 11825 2159 0 0 0 0 0 0 0 0 0 0 0 120 13 0 0 0 0 0 3\n"
        "pairs 2 2 a0 n3 b0 n3 result n1\n"
        "552 e0\n"
        "1 n1 0.000 0.100 0.500 0.500 1.000 0.100 0.000 0.100 0.500 0.500 1.000 0.100 ST0.00 eS 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "2 n3 0.000 0.200 0.300 0.700 0.250 0.900 0.600 0.300 0.500 0.500 1.000 0.200 ST0.25 eS 3225 5382 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
        "0 n1 0.000 0.000 0.500 0.500 1.000 0.000 0.000 0.000 0.500 0.500 1.000 0.000 ST0.00 eS 7529 11825 2159 0 0 0 0 0 0 0 0 0 0 0 120 13 0 0 0 0 0 3\n"
        "pairs 2 2 a0 n3 b0 n3 result n1\n");
    EXPECT_EQ (describe (*node),
        "1 n1 0.000 0.100 0.500 0.500 1.000 0.100 0.000 0.100 0.500 0.500 1.000 0.100 ST0.00 eS 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "2 n3 0.000 0.200 0.300 0.700 0.250 0.900 0.600 0.300 0.500 0.500 1.000 0.200 ST0.25 eS 3225 5382 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
        "0 n1 0.000 0.000 0.500 0.500 1.000 0.000 0.000 0.000 0.500 0.500 1.000 0.000 ST0.00 eS 7529 11825 2159 0 0 0 0 0 0 0 0 0 0 0 120 13 0 0 0 0 0 3\n"
        "pairs 2 2 a0 n3 b0 n3 result n1\n");
}
