// The composer's take of finished curves, round after round on one node: the node's shapes, morph
// pairs and morph result after each take, and the copies the interface is sent with it, against
// digests recorded from the take as it was first made on the job worker.
#include "plugin/commands/CommandTestSupport.h"

#include "engine/chain/RandomizeJob.h"
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"

#include <chrono>
#include <thread>
#include <vector>

using sorbel_test::CommandFixture;

namespace
{
namespace cmd = sorbel::cmd;
constexpr int H = 1075;

// FNV-1a over what a reader of a store sees: its segments, header and pattern values.
struct Digest
{
    uint64_t h = 14695981039346656037ull;
    void mix (const void* data, size_t bytes)
    {
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    }
    void store (const NIRD_SHAPE_Store& s)
    {
        const int n = s.segment_count();
        mix (&n, sizeof (n));
        for (const auto& g : s.segments())
        {
            const float v[6] = { g.x1, g.y1, g.c1, g.c2, g.x2, g.y2 };
            mix (v, sizeof (v));
        }
        const float header[2] = { s.ST, s.SP };
        mix (header, sizeof (header));
        const int32_t modes[3] = { s.LI ? 1 : 0, s.SMM, s.SMP };
        mix (modes, sizeof (modes));
        mix (s.eS, sizeof (s.eS));
    }
    void list (const SG_SHAPE_LIST& l)
    {
        const size_t n = l.size();
        mix (&n, sizeof (n));
        for (const auto& s : l)
            store (*s);
    }
    void node (const SG& n)
    {
        list (n.shapes);
        list (n.morph_a);
        list (n.morph_b);
    }
};

// Shape k of a node: k + 1 curved segments, so neighbours differ in length and the pairs align.
std::unique_ptr<NIRD_SHAPE_Store> ramp_shape (int k)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    const int segments = k + 1;
    for (int i = 0; i < segments; ++i)
        s->push_segment ({ (float) i / (float) segments, 0.07f * (float) ((k + i) % 13), 0.3f, 0.6f,
                           (float) (i + 1) / (float) segments, 0.05f * (float) ((k + 2 * i + 1) % 19) });
    s->eS[0] = 3 * H; // numbers chosen: entering draws no random hive
    s->SMM = k;
    return s;
}

class PatternGridTake : public CommandFixture
{
protected:
    bool wait_for_idle_curve_thread()
    {
        for (int i = 0; i < 60000; ++i)
        {
            if (p.zeph_thread->idle())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    // The take of the newest curve, 100 ms after the last, applied; what it leaves added to `d`.
    void take (Digest& d)
    {
        ASSERT_TRUE (wait_for_idle_curve_thread());
        now += 100;
        p.ZEPH_take_curve_result (now);
        const auto r = exchange ({});
        d.node (*node);
        const auto* shown = r.find (cmd::shape_replace);
        const auto* copy = r.find (cmd::pattern_grid_node);
        ASSERT_NE (shown, nullptr);
        ASSERT_NE (copy, nullptr);
        d.store (*static_cast<const NIRD_SHAPE_Store*> (shown->payload));
        d.node (*static_cast<const SG*> (copy->payload));
    }

    juce::uint32 now = 10000;
};

struct TakeCase
{
    int shapes;
    bool aside; // entered with the shapes put aside (the grid holds the work shape alone)
    bool tidy;  // the shapes tidied on leaving
    uint64_t expected;
};

// Recorded from the take prepared on the worker and swapped in whole, and the tidy on leaving made
// in the block's command pass.
const TakeCase kTakeCases[] = {
    { 1, true, false, 0x286f04b7eb7a5f18ull },
    { 3, true, false, 0x51da8e00354d7d75ull },
    { 10, true, false, 0xeecaed7b71b6cf43ull },
    { 1, false, false, 0x9f9e25bbca549bfaull },
    { 3, false, false, 0x960de4fb22d3506cull },
    { 10, false, false, 0xc01860e44d5ac06ull },
    { 3, true, true, 0x932ad33eb3103335ull },
    { 10, true, true, 0x682b5b7b752abbf0ull },
    { 3, false, true, 0x4d4f7e8835a59ae8ull },
    { 10, false, true, 0x20fd7b681d0dcde6ull },
};

TEST_F (PatternGridTake, EveryTakeLeavesTheShapesPairsAndCopiesItLeftBefore)
{
    // Numbers of levels 0 and 1 (a level-2 curve draws its variation at random), the last two
    // with one halving after a rate cycle.
    struct Step
    {
        int a, b, level;
        bool cycle = false; // the rate cycle first
    };
    const Step steps[] = { { 5 * H, 0, 0 }, { 5 * H + 7, 6 * H + 2, 1 }, { 42 * H + 400, 43 * H + 390, 1, true }, { 7 * H + 3, 0, 0 } };
    for (const auto& c : kTakeCases)
    {
        SCOPED_TRACE (testing::Message() << c.shapes << " shapes, " << (c.aside ? "put aside" : "in place") << (c.tidy ? ", tidied on leaving" : ""));
        p.optimizeOnGridExit = c.tidy;
        node->shapes.clear();
        for (int k = 0; k < c.shapes; ++k)
            node->shapes.push_back (ramp_shape (k));
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
        node->Update_Morph();
        Digest d;
        // Entering asks for the curve of the shape's numbers; the work shape put in place of the
        // shapes aside draws random ones, so every take here follows numbers set after it.
        send (record (cmd::pattern_grid_mode, node, 1, c.aside ? 1 : 0, 0));
        for (const auto& step : steps)
        {
            // The grid shape is the current one again (a take makes the last one current).
            node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
            if (step.cycle)
                send (record (cmd::pattern_rate_cycle, node));
            auto* r = record (cmd::pattern_numbers, node, step.a, step.b, 0);
            r->h = step.level;
            send (r);
            take (d);
        }
        // Leaving: the shapes it leaves, and the replies in their order.
        const auto left = send (record (cmd::pattern_grid_mode, node, 0, c.aside ? 1 : 0, 0));
        d.node (*node);
        for (const int id : left.ids())
            d.mix (&id, sizeof (id));
        EXPECT_EQ (d.h, c.expected) << std::hex << d.h;
    }
}
} // namespace
