// The dispatcher's walk over the engine inbox, its node lookup, the ownership of payloads by id
// and the node shape-list edits (1014, 1018 .. 1022, 1025 .. 1027).
#include "CommandTestSupport.h"
#include "plugin/commands/CommandDispatch.h"

#include <cmath>
#include <functional>
#include <limits>

using sorbel_test::CommandFixture;
using sorbel_test::line_shape;

namespace
{
using CommandDispatch = CommandFixture;

// Runs the dispatcher over `inbox`, then frees the records as the ring routine does.
void dispatch (NIRDAudioProcessor& p, std::vector<COMMAND_POST*> inbox, std::vector<bool>* validAfter = nullptr,
               std::vector<bool>* payloadKept = nullptr)
{
    p.COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (inbox);
    for (auto*& r : inbox)
    {
        if (validAfter != nullptr)
            validAfter->push_back (r != nullptr && r->valid);
        if (payloadKept != nullptr)
            payloadKept->push_back (r != nullptr && r->payload != nullptr);
        COMMAND_POST_delete (r);
    }
}

TEST_F (CommandDispatch, SkipsNullInvalidAndOutOfRangeRecordsAndLeavesUnhandledIdsValid)
{
    give_shapes (node, 3);
    auto* invalid = record (1019, node);
    invalid->valid = false;
    std::vector<bool> valid;
    dispatch (p, { nullptr, invalid, record (1019 - 18, node), record (1130, node), record (1107, node),
                   record (1117, node), record (1019, node) }, &valid);

    // Only the last record ran: shape 1 of three went.
    EXPECT_EQ (tags (node), (std::vector<int> { 2, 3 }));
    EXPECT_EQ (valid, (std::vector<bool> { false, false, true, true, true, true, false }));
}

TEST_F (CommandDispatch, NodeCommandsOutsideTheModulationLevelsFindNothing)
{
    give_shapes (node, 3);
    const int size = (int) p.chain->modulationChain().size();
    struct Case { int a, b, c, d; } cases[] = {
        { node->rec->ID_RK, 512, node->rec->ID_FX, node->rec->ID_SG },
        { node->rec->ID_RK, -1, node->rec->ID_FX, node->rec->ID_SG },
        { node->rec->ID_RK, node->rec->ID_LV, node->rec->ID_FX, size },
        { node->rec->ID_RK, node->rec->ID_LV, node->rec->ID_FX, -1 },
    };
    for (const auto& c : cases)
    {
        auto* r = record (1019, node);
        r->a = c.a; r->b = c.b; r->c = c.c; r->d = c.d;
        send (r);
        EXPECT_EQ (tags (node).size(), 3u) << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_EQ (p.COMMAND_find_node (c.a, c.b, c.c, c.d), nullptr);
    }
}

// Every command that carries a shape or a shape list ends with the payload field empty: the node
// took it or the handler freed it. (The delete routine would otherwise free a kept store twice or
// lose a refused one; the AddressSanitizer build checks both.)
TEST_F (CommandDispatch, ShapePayloadsAreTakenOrFreedNeverLeftBehind)
{
    auto nan_shape = [] { return line_shape (std::numeric_limits<float>::quiet_NaN(), 0.5f).release(); };
    auto list_of = [] (int n, bool withNull)
    {
        auto* list = new SG_SHAPE_LIST();
        for (int k = 0; k < n; ++k)
            list->push_back (withNull && k == 1 ? nullptr : line_shape (0.2f, 0.8f, 100 + k));
        return list;
    };

    struct Case
    {
        const char* what;
        int id;
        bool nodeExists;
        int shapesBefore;
        std::function<void*()> payload;
        std::vector<int> tagsAfter;
    };
    const std::vector<Case> cases = {
        { "insert", 1018, true, 2, [] { return line_shape (0, 1, 100).release(); }, { 1, 2, 100 } },
        { "insert, missing node", 1018, false, 2, [] { return line_shape (0, 1, 100).release(); }, { 1, 2 } },
        { "insert into a full node", 1018, true, 10, [] { return line_shape (0, 1, 100).release(); },
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { "insert a damaged shape", 1018, true, 2, nan_shape, { 1, 2 } },
        { "insert nothing", 1018, true, 2, [] { return nullptr; }, { 1, 2 } },
        { "start over", 1020, true, 3, [] { return line_shape (0, 1, 100).release(); }, { 100 } },
        { "start over, missing node", 1020, false, 3, [] { return line_shape (0, 1, 100).release(); }, { 1, 2, 3 } },
        { "start over with a damaged shape", 1020, true, 3, nan_shape, { 1, 2, 3 } },
        { "start over with nothing", 1020, true, 3, [] { return nullptr; }, {} },
        { "replace the list", 1014, true, 3, [&] { return list_of (2, false); }, { 100, 101 } },
        { "replace, list too long", 1014, true, 3, [&] { return list_of (11, false); }, { 1, 2, 3 } },
        { "replace, list with a hole", 1014, true, 3, [&] { return list_of (3, true); }, { 1, 2, 3 } },
        { "replace, missing node", 1014, false, 3, [&] { return list_of (2, false); }, { 1, 2, 3 } },
        { "replace with no list", 1014, true, 3, [] { return nullptr; }, { 1, 2, 3 } },
    };

    // Without the job worker, every command runs at once (none waits for room or a tidy that the
    // worker would make while its record waits), so each ends in this one dispatch.
    auto parked = std::move (p.jobs);
    for (const auto& c : cases)
    {
        give_shapes (node, c.shapesBefore);
        auto* r = record (c.id, c.nodeExists ? node : nullptr, 7, 0, 0, c.payload());
        if (c.id == 1014 && ! c.nodeExists)
            r->b = 600;
        if (c.id == 1014 && c.nodeExists)
            r->a = r->c = 0; // 1014 names its node by level and index only
        std::vector<bool> kept;
        dispatch (p, { r }, nullptr, &kept);
        EXPECT_FALSE (kept[0]) << c.what;
        EXPECT_EQ (tags (node), c.tagsAfter) << c.what;
    }
    p.jobs = std::move (parked);
}

TEST_F (CommandDispatch, InsertPlacesTheShapeAfterPositionEAndSelectsIt)
{
    struct Case { int before, e, place; float position; } cases[] = {
        { 3, 0, 1, 1.0f / 3.0f }, { 3, 7, 3, 1.0f }, { 3, -1, 1, 1.0f / 3.0f }, { 3, 1, 2, 2.0f / 3.0f },
        { 1, 0, 1, 1.0f }, { 0, -1, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        give_shapes (node, c.before);
        p.shapes_edited = false;
        send (record (1018, node, c.e, 0, 0, line_shape (0, 1, 100).release()));
        ASSERT_EQ ((int) node->shapes.size(), c.before + 1);
        EXPECT_EQ (node->shapes[(size_t) c.place]->SMM, 100) << c.before << " " << c.e;
        EXPECT_FLOAT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH], c.position);
        EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), c.place);
        EXPECT_TRUE (p.shapes_edited);
        // The rest keep their order around it.
        std::vector<int> rest;
        for (int t : tags (node))
            if (t != 100)
                rest.push_back (t);
        for (size_t i = 1; i < rest.size(); ++i)
            EXPECT_LT (rest[i - 1], rest[i]);
    }
}

TEST_F (CommandDispatch, RemoveKeepsAtLeastOneShape)
{
    struct Case { int before, e; std::vector<int> after; } cases[] = {
        { 1, 0, { 1 } }, { 3, 99, { 1, 2 } }, { 3, -5, { 2, 3 } }, { 3, 1, { 1, 3 } },
    };
    for (const auto& c : cases)
    {
        give_shapes (node, c.before);
        send (record (1019, node, c.e));
        EXPECT_EQ (tags (node), c.after) << c.before << " " << c.e;
    }
}

TEST_F (CommandDispatch, ReverseAndSwap)
{
    give_shapes (node, 4);
    send (record (1021, node));
    EXPECT_EQ (tags (node), (std::vector<int> { 4, 3, 2, 1 }));
    // The current shape (the first) travels to the end with its morph position.
    EXPECT_FLOAT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH], 1.0f);

    give_shapes (other, 2);
    send (record (1027, node, other->rec->ID_LV, other->rec->ID_SG));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (tags (other), (std::vector<int> { 4, 3, 2, 1 }));

    // A second node that does not exist changes nothing.
    send (record (1027, node, 600, 0));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (node->morph_a.size(), 1u); // the morph pairs were rebuilt for the new list
}

TEST_F (CommandDispatch, ScaleMovesValuesTowardsALevel)
{
    struct Case { float x, y; float from, to; } cases[] = {
        { 1.0f, 0.3f, 0.2f, 0.2f },  // unchanged
        { 0.0f, 0.3f, 0.9f, 0.3f },  // everything at the level
        { 2.0f, 0.5f, 0.6f, 0.7f },  // twice the distance from 0.5
        { 2.0f, 0.5f, 0.9f, 1.0f },  // ... limited to 0 .. 1
        { 2.0f, 0.5f, 0.1f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.1f, 0.1f }, // not a number: unchanged
    };
    for (const auto& c : cases)
    {
        node->shapes.clear();
        node->shapes.push_back (line_shape (c.from, c.from));
        auto* r = record (1022, node);
        r->x = c.x;
        r->y = c.y;
        send (r);
        const auto& s = node->shapes[0]->segments()[0];
        EXPECT_NEAR (s.y1, c.to, 1e-6f) << c.x << " " << c.y << " " << c.from;
        EXPECT_NEAR (s.y2, c.to, 1e-6f);
        EXPECT_EQ (s.x2, 1.0f);
    }
}

TEST_F (CommandDispatch, HalfCopiesMirrorOneHalfOntoTheOther)
{
    for (bool secondOntoFirst : { true, false })
    {
        node->shapes.clear();
        node->shapes.push_back (line_shape (0.0f, 1.0f)); // a rising ramp
        send (record (secondOntoFirst ? 1025 : 1026, node));
        auto& shape = *node->shapes[0];
        for (float x : { 0.1f, 0.2f, 0.3f, 0.4f })
        {
            const float first = shape.get_value_at_X_Position (x, p.bezier.get());
            const float second = shape.get_value_at_X_Position (x + 0.5f, p.bezier.get());
            EXPECT_NEAR (first, second, 2e-3f) << x;
            EXPECT_NEAR (secondOntoFirst ? first : second, secondOntoFirst ? x + 0.5f : x, 2e-3f);
        }
    }
}
} // namespace
