// The pattern grid's tidy commands, whose tidy is prepared on the job worker: the shapes and morph
// pairs they leave (digests recorded from the tidy made in the block's command pass), the replies
// and their order with a command behind them, the newest of two tidies placed winning, and an
// instance going while a tidy is prepared.
#include "CommandTestSupport.h"

#include "engine/chain/RandomizeJob.h"

#include <cmath>
#include <cstring>
#include <string>

using sorbel_test::CommandFixture;

namespace
{
namespace cmd = sorbel::cmd;

// A shape of two curved segments peaking at x.
std::unique_ptr<NIRD_SHAPE_Store> peak (float x)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    s->push_segment ({ 0.0f, 0.0f, 0.3f, 0.7f, x, 1.0f });
    s->push_segment ({ x, 1.0f, 0.6f, 0.4f, 1.0f, 0.1f });
    return s;
}

// 256 curved segments of a wave with a ripple, different for each k (the simplify merges some).
std::unique_ptr<NIRD_SHAPE_Store> long_wave (int k)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    constexpr int n = 256;
    const auto y = [k] (int i) {
        if (i % 64 < 8 * (k % 4))
            return 0.5f; // flat stretches the simplify joins
        return 0.5f + 0.4f * std::sin (6.2831853f * (float) (k + 1) * (float) i / (float) n) + (float) ((i * 37 + k) % 11) / 220.0f;
    };
    for (int i = 0; i < n; ++i)
        s->push_segment ({ (float) i / n, y (i), 0.5f, 0.5f, (float) (i + 1) / n, y (i + 1) });
    return s;
}

// Steps of width 1/cells, one value per cell.
std::unique_ptr<NIRD_SHAPE_Store> steps (int cells, int k)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    const float w = 1.0f / (float) cells;
    for (int i = 0; i < cells; ++i)
    {
        const float v = (float) ((i * 7 + k) % 5) / 4.0f;
        s->push_segment ({ (float) i * w, v, 0.5f, 0.5f, (float) (i + 1) * w, v });
        if (i + 1 < cells)
            s->push_segment ({ (float) (i + 1) * w, v, 0.5f, 0.5f, (float) (i + 1) * w, (float) (((i + 1) * 7 + k) % 5) / 4.0f });
    }
    return s;
}

enum class Form { peaks, long_waves, steps };
enum class How { tidy, tidy_together, simplify, leave };

void fill (SG& node, Form form, int count)
{
    node.shapes.clear();
    for (int k = 0; k < count; ++k)
        node.shapes.push_back (form == Form::peaks ? peak (0.15f + 0.7f * (float) k / (float) std::max (count, 2))
                               : form == Form::long_waves ? long_wave (k)
                                                          : steps (k % 2 == 0 ? 4 : 8, k));
    node.rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
    node.Update_Morph();
}

// FNV-1a over the bits of every segment of a list, with the segment counts.
uint64_t digest (uint64_t h, const SG_SHAPE_LIST& list)
{
    const auto mix = [&h] (const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    };
    for (const auto& s : list)
    {
        const int n = s->segment_count();
        mix (&n, sizeof (n));
        for (const auto& g : s->segments())
        {
            const float v[6] = { g.x1, g.y1, g.c1, g.c2, g.x2, g.y2 };
            mix (v, sizeof (v));
        }
    }
    return h;
}

uint64_t digest (const SG& node)
{
    return digest (digest (digest (14695981039346656037ull, node.shapes), node.morph_a), node.morph_b);
}

class PatternTidyJob : public CommandFixture
{
protected:
    void TearDown() override { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }

    sorbel_test::Replies run (How how)
    {
        juce::ModifierKeys::currentModifiers = how == How::tidy_together ? juce::ModifierKeys (juce::ModifierKeys::altModifier)
                                                                          : juce::ModifierKeys();
        if (how == How::leave)
        {
            // Left with the tidy on leaving: every shape an ordinary one again, then tidied.
            p.optimizeOnGridExit = true;
            p.chain->editor_link.pattern_grid_active = true;
            node->shapes[0]->eS[20] = 1; // the current shape is a grid shape
            return send (record (cmd::pattern_grid_mode, node, 0, 0, 0));
        }
        return send (record (how == How::simplify ? cmd::pattern_optimize_b : cmd::pattern_optimize_a, node));
    }
};

struct Case
{
    Form form;
    int count;
    How how;
    uint64_t expected; // recorded from the tidy made in the block's command pass
};

const Case kCases[] = {
    { Form::peaks, 1, How::tidy, 0x917704a553e06e78ull },
    { Form::peaks, 1, How::tidy_together, 0x917704a553e06e78ull },
    { Form::peaks, 1, How::simplify, 0x917704a553e06e78ull },
    { Form::peaks, 1, How::leave, 0x917704a553e06e78ull },
    { Form::peaks, 3, How::tidy, 0x4f84eb07f3c2c804ull },
    { Form::peaks, 3, How::tidy_together, 0x197b43683ae115a0ull },
    { Form::peaks, 3, How::simplify, 0x1dc569ed69949424ull },
    { Form::peaks, 3, How::leave, 0x4f84eb07f3c2c804ull },
    { Form::peaks, 10, How::tidy, 0xee97d5b88ff761e1ull },
    { Form::peaks, 10, How::tidy_together, 0xee8274f73fa250c7ull },
    { Form::peaks, 10, How::simplify, 0xc1ca53172d0d8dbdull },
    { Form::peaks, 10, How::leave, 0xee97d5b88ff761e1ull },
    { Form::long_waves, 1, How::tidy, 0x808797e4e4fd3ad0ull },
    { Form::long_waves, 1, How::tidy_together, 0x808797e4e4fd3ad0ull },
    { Form::long_waves, 1, How::simplify, 0x808797e4e4fd3ad0ull },
    { Form::long_waves, 1, How::leave, 0x808797e4e4fd3ad0ull },
    { Form::long_waves, 3, How::tidy, 0x9085f0ba537cfd81ull },
    { Form::long_waves, 3, How::tidy_together, 0xbca354d21cb55b9cull },
    { Form::long_waves, 3, How::simplify, 0xff829d2e52eff596ull },
    { Form::long_waves, 3, How::leave, 0x9085f0ba537cfd81ull },
    { Form::long_waves, 10, How::tidy, 0x704f5bd77e5e2624ull },
    { Form::long_waves, 10, How::tidy_together, 0x3642451d04500a9eull },
    { Form::long_waves, 10, How::simplify, 0x7b5cb389d407704full },
    { Form::long_waves, 10, How::leave, 0x704f5bd77e5e2624ull },
    { Form::steps, 1, How::tidy, 0x5b843f2272477b15ull },
    { Form::steps, 1, How::tidy_together, 0x5b843f2272477b15ull },
    { Form::steps, 1, How::simplify, 0x5b843f2272477b15ull },
    { Form::steps, 1, How::leave, 0x5b843f2272477b15ull },
    { Form::steps, 3, How::tidy, 0x7f8bbec06840879dull },
    { Form::steps, 3, How::tidy_together, 0x7f8bbec06840879dull },
    { Form::steps, 3, How::simplify, 0x7f8bbec06840879dull },
    { Form::steps, 3, How::leave, 0x7f8bbec06840879dull },
    { Form::steps, 10, How::tidy, 0x430b452476b16bc7ull },
    { Form::steps, 10, How::tidy_together, 0x430b452476b16bc7ull },
    { Form::steps, 10, How::simplify, 0x430b452476b16bc7ull },
    { Form::steps, 10, How::leave, 0x430b452476b16bc7ull },
};

TEST_F (PatternTidyJob, TheShapesAndMorphPairsEqualTheTidyMadeInTheBlock)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (testing::Message() << "form " << (int) c.form << ", " << c.count << " shapes, how " << (int) c.how);
        fill (*node, c.form, c.count);
        const auto before = digest (*node);
        run (c.how);
        EXPECT_FALSE (p.jobs_hold_chain());
        EXPECT_EQ (node->shapes.size(), (size_t) c.count);
        EXPECT_EQ (digest (*node), c.expected);
        if (c.count >= 2 && ! (c.form == Form::peaks && c.how == How::simplify))
        {
            EXPECT_NE (digest (*node), before); // the tidy changes something (two-segment peaks have nothing to simplify)
        }
    }
}

// Two tidies in one pass, the second behind the first: it waits until the first is in, so it
// keeps an undo step of the tidied shapes and tidies them again; the replies come in the order
// the tidy made in the block gave them.
TEST_F (PatternTidyJob, ACommandBehindATidyWaitsForItAndTheRepliesKeepTheirOrder)
{
    fill (*node, Form::long_waves, 3);
    p.shape_editor_open = true;
    p.shape_editor_rack = node->rec->ID_RK;
    p.shape_editor_level = node->rec->ID_LV;
    p.shape_editor_node = node->rec->ID_SG;
    const auto r = exchange ({ record (cmd::pattern_optimize_a, node), record (cmd::pattern_optimize_b, node) });
    EXPECT_EQ (r.ids(), (std::vector<int> { 562, 550, 562, 550 }));
    EXPECT_EQ (digest (*node), 0x95743d79de9e02b0ull);
}

// A tidy placed while another is prepared: the newest wins, as the worker's rule is; the older
// one's result is never swapped in, and the node ends as the newest tidy alone leaves it.
TEST_F (PatternTidyJob, OfTwoTidiesPlacedTheNewestWins)
{
    fill (*node, Form::peaks, 3);
    p.command_job_delay_us = 20000; // the first still being prepared as the second is placed
    ASSERT_TRUE (p.ZEPH_place_tidy (node, false, false));
    ASSERT_TRUE (p.ZEPH_place_tidy (node, true, false));
    p.command_job_delay_us = 0;
    exchange ({});
    EXPECT_EQ (digest (*node), 0x197b43683ae115a0ull); // the tidy on one cut list for all shapes
    // Nothing is left to be taken later.
    EXPECT_FALSE (p.jobs->pending (sorbel::job::pattern_tidy));
}

// Without two shapes there is nothing to tidy: nothing is placed and nothing waits.
TEST_F (PatternTidyJob, ANodeOfOneShapeIsNotPlaced)
{
    fill (*node, Form::long_waves, 1);
    EXPECT_FALSE (p.ZEPH_place_tidy (node, false, false));
    EXPECT_FALSE (p.jobs->pending (sorbel::job::pattern_tidy));
    EXPECT_FALSE (p.jobs_hold_chain());
}

TEST (PatternTidyJobShutdown, TheInstanceGoesWhileATidyIsPrepared)
{
    auto p = std::make_unique<NIRDAudioProcessor>();
    SG* node = p->COMMAND_find_node (0, 0, 0, 0);
    ASSERT_NE (node, nullptr);
    fill (*node, Form::long_waves, 10);
    p->command_job_delay_us = 5000;
    ASSERT_TRUE (p->ZEPH_place_tidy (node, false, false));
    EXPECT_TRUE (p->jobs_hold_chain());
    p.reset(); // joins the worker first: the preparation still reads the node, then its result goes
    SUCCEED();
}
} // namespace
