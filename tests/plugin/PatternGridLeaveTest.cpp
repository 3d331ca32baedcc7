// Leaving the pattern grid with the tidy on leaving: the tidy is made on the job worker, the
// command pass waits for it (the command behind the leave runs after it), and the shapes, morph
// pairs and replies, in their order, are those the leave made with its tidy in the block's command
// pass (digests and reply lists recorded from it).
#include "plugin/commands/CommandTestSupport.h"

#include "engine/chain/RandomizeJob.h"

#include <algorithm>
#include <cmath>
#include <vector>

using sorbel_test::CommandFixture;

namespace
{
namespace cmd = sorbel::cmd;

// 96 curved segments of a wave of its own, with a flat stretch the simplify joins.
std::unique_ptr<NIRD_SHAPE_Store> leave_wave (int k)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    const int n = 96 - 8 * k;
    const auto y = [k, n] (int i) {
        return i % 32 < 4 * k ? 0.5f : 0.5f + 0.4f * std::sin (6.2831853f * (float) (k + 1) * (float) i / (float) n);
    };
    for (int i = 0; i < n; ++i)
        s->push_segment ({ (float) i / (float) n, y (i), 0.4f, 0.6f, (float) (i + 1) / (float) n, y (i + 1) });
    s->SMM = k + 1;
    return s;
}

// FNV-1a over the segments of the node's shapes and pairs, with their counts.
uint64_t leave_digest (const SG& node)
{
    uint64_t h = 14695981039346656037ull;
    const auto mix = [&h] (const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    };
    for (const auto* list : { &node.shapes, &node.morph_a, &node.morph_b })
        for (const auto& s : *list)
        {
            const int n = s->segment_count();
            mix (&n, sizeof (n));
            for (const auto& g : s->segments())
            {
                const float v[6] = { g.x1, g.y1, g.c1, g.c2, g.x2, g.y2 };
                mix (v, sizeof (v));
            }
            mix (&s->SMM, sizeof (s->SMM));
        }
    return h;
}

class PatternGridLeave : public CommandFixture
{
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        p.optimizeOnGridExit = true;
        p.shape_editor_open = true;
        p.shape_editor_rack = node->rec->ID_RK;
        p.shape_editor_level = node->rec->ID_LV;
        p.shape_editor_node = node->rec->ID_SG;
    }
};

struct LeaveCase
{
    const char* name;
    int shapes, row;        // the node's shapes and the grid shape's row (the current one)
    bool keep;              // entered with the shapes put aside and the keep flag, left through it
    std::vector<int> replies; // the leave's and the tidy command's behind it, in their order
    uint64_t expected;        // recorded from the leave's tidy made in the block's command pass
};

TEST_F (PatternGridLeave, TheTidyOnLeavingIsMadeOnTheWorkerAndTheCommandBehindItWaits)
{
    const LeaveCase cases[] = {
        { "in place, at the first shape", 3, 0, false, { 521, 550, 561, 552, 562, 550 }, 0xa843a0431c01adc7ull },
        { "in place, at the last shape (erased after the tidy)", 3, 2, false, { 521, 550, 561, 552, 562, 551, 550 },
          0xbe74aebc0d52a06aull },
        { "through the keep flag", 3, 0, true, { 521, 503, 503, 551, 550, 561, 552, 562, 550 }, 0xa1902bc9121d3a6cull },
        { "in place, ten shapes, at the fifth (erased)", 10, 4, false, { 521, 550, 561, 552, 562, 551, 550 }, 0xc795237472677704ull },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        node->shapes.clear();
        for (int k = 0; k < c.shapes; ++k)
            node->shapes.push_back (leave_wave (k % 8));
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = (float) c.row / (float) (c.shapes - 1);
        node->Update_Morph();
        if (c.keep)
        {
            node->shapes[(size_t) c.row]->eS[0] = 3 * 1075; // no random hive
            send (record (cmd::pattern_grid_mode, node, 1, 1, 1));
            for (int k = 0; k < 2; ++k)
                send (record (cmd::pattern_level_deeper, node, 0, (5 + k) * 1075 + 3)); // two grid shapes kept
        }
        else
        {
            node->shapes[(size_t) c.row]->eS[20] = 1;
            p.chain->editor_link.pattern_grid_active = true;
        }
        const auto before = leave_digest (*node);

        // The leave's pass: the tidy placed and the command behind it waiting; what the pass
        // replied comes before the tidy's first (the node shown in the shape editor, its undo
        // cleared first after an edit), and a leave in place has not changed the shapes yet.
        EXPECT_TRUE (p.rings.toEngine.push (record (cmd::pattern_grid_mode, node, 0, 0, 0)));
        EXPECT_TRUE (p.rings.toEngine.push (record (cmd::pattern_optimize_b, node)));
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
        EXPECT_TRUE (p.jobs->pending (sorbel::job::pattern_tidy));
        EXPECT_TRUE (p.jobs_hold_chain());
        if (! c.keep)
        {
            EXPECT_EQ (leave_digest (*node), before);
        }
        std::vector<int> ids;
        COMMAND_POST* first = nullptr;
        while (p.rings.toInterface.pop (first))
        {
            ids.push_back (first->id);
            COMMAND_POST_delete (first);
        }
        const auto shown = std::find_if (c.replies.begin(), c.replies.end(), [] (int id) {
            return id == cmd::shape_editor_undo_clear || id == cmd::shape_editor_node;
        });
        EXPECT_EQ (ids, std::vector<int> (c.replies.begin(), shown));
        const auto r = exchange ({});
        for (const int id : r.ids())
            ids.push_back (id);
        EXPECT_FALSE (p.chain->editor_link.pattern_grid_active);
        EXPECT_EQ (ids, c.replies);
        EXPECT_EQ (leave_digest (*node), c.expected) << std::hex << leave_digest (*node);
    }
}
} // namespace
