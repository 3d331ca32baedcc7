// The periodic knob refresh over the built-in instrument: its cadence, the editor edge, what a
// node posts and when it stays quiet, and the shapes and trails it hands over.
#include "engine/chain/support/ChainFixture.h"
#include "messages/CommandPost.h"
#include "messages/RecordPool.h"
#include "plugin/KnobRefresh.h"
#include "plugin/PluginProcessor.h"
#include "shapes/ShapeStore.h"
#include "wrappers/support/AllocationCounter.h"

using sorbel::KnobRefresh;
using sorbel_test::BuiltInChain;

namespace
{
// Records taken from the chain's outbox; freed with their payloads.
struct Posts
{
    std::vector<COMMAND_POST*> records;
    ~Posts() { clear(); }
    void clear()
    {
        for (auto*& r : records)
            COMMAND_POST_delete (r);
        records.clear();
    }
    void take (Engine_FX_Chain& c)
    {
        clear();
        c.COMMAND_get_ENGINE_POST_To_GUI (&records);
    }
    int count (int id) const
    {
        return (int) std::count_if (records.begin(), records.end(), [id] (auto* r) { return r->id == id; });
    }
};

struct Refresh
{
    BuiltInChain b;
    POST_COMMAND outbox;
    KnobRefresh refresh { 0 };
    juce::uint32 now = 0;
    Posts posts;

    // One refresh a full period after the last; returns the 517s it posted.
    int step (bool editorOpen, bool shapeEditorOpen = false)
    {
        now += KnobRefresh::kPeriodMs;
        EXPECT_TRUE (refresh.run (&b.chain, outbox, now, false, nullptr, editorOpen, shapeEditorOpen));
        posts.take (b.chain);
        return posts.count (517);
    }

    // Quiet: the editor edge is over and no node has anything to tell.
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            step (true);
        ASSERT_EQ (step (true), 0);
    }

    // Lends the chain's records from `pool`, settles and returns the connected node.
    SG* pooled_node (sorbel::RecordPool& pool)
    {
        b.chain.lend_records_from (&pool);
        settle();
        return connected_node();
    }

    // The first node the refresh reaches that is shown through a master knob.
    SG* connected_node()
    {
        for (auto* n : b.chain.modulationChain())
            if (n->rec->SG_IS_CONNECTED_TO_MASTER && ! n->rec->SG_IS_MASTER)
                return n;
        return nullptr;
    }
};

NIRD_SHAPE_Store* wavy_shape (int segments)
{
    auto* s = new NIRD_SHAPE_Store();
    for (int i = 0; i < segments; ++i)
    {
        const float x1 = 0.1f + 0.8f * (float) i / (float) segments;
        const float x2 = 0.1f + 0.8f * (float) (i + 1) / (float) segments;
        s->push_segment (NIRD_SHAPE_SEGMENT_Store { x1, (float) (i % 7) / 7.0f, 0.3f, 0.6f, x2, (float) ((i + 1) % 7) / 7.0f });
    }
    return s;
}
}

TEST (KnobRefresh, RunsOncePerPeriodAndRelaysTheDisplayNotice)
{
    BuiltInChain b;
    POST_COMMAND outbox;
    struct Case { juce::uint32 last, now; bool fast, runs; };
    const Case cases[] = {
        { 1000, 1030, false, false }, { 1000, 1065, false, false }, { 1000, 1066, false, true },
        { 1000, 1005, true, false },  { 1000, 1006, true, true },
        { 0xFFFFFFF0u, 0x50u, false, true }, // the counter wrapped: 96 ms
    };
    for (const auto& k : cases)
    {
        KnobRefresh r (k.last);
        b.chain.editor_link.change_notice = true;
        EXPECT_EQ (r.run (&b.chain, outbox, k.now, k.fast, nullptr, false, false), k.runs) << k.now;
        EXPECT_EQ (r.last_refresh_ms, k.runs ? k.now : k.last);
        EXPECT_EQ (b.chain.editor_link.change_notice, ! k.runs);
    }
    std::vector<COMMAND_POST*> relayed;
    outbox.fill_all_posts (&relayed);
    ASSERT_EQ (relayed.size(), 3u);
    for (auto*& r : relayed)
    {
        EXPECT_EQ (r->id, 569);
        EXPECT_EQ (r->a, -1);
        EXPECT_EQ (r->d, -1);
        COMMAND_POST_delete (r);
    }
}

TEST (KnobRefresh, AnOpeningEditorGetsEveryKnobForElevenRefreshes)
{
    Refresh t;
    t.step (false);
    t.step (true); // sees the editor open: marks every node
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (t.step (true), 147) << i; // every node shown through a master knob
    EXPECT_EQ (t.step (true), 0);

    // Closed and opened again: the same once more.
    t.step (false);
    t.step (true);
    EXPECT_EQ (t.step (true), 147);
}

TEST (KnobRefresh, ANodePostsOnlyWhatChanged)
{
    Refresh t;
    t.settle();
    SG* node = t.connected_node();
    ASSERT_NE (node, nullptr);
    auto& r = *node->rec;

    // Flags set, nothing changed: cleared without a post.
    r.values_changed = r.display_changed = true;
    EXPECT_EQ (t.step (true), 0);
    EXPECT_FALSE (r.values_changed);
    EXPECT_FALSE (r.display_changed);

    // A new position goes out with the master's identity and index, and the master takes it.
    SG_set_position (r, r.SG_GUI_POS_CURRENT_IN > 0.5f ? 0.125f : 0.875f);
    r.values_changed = true;
    ASSERT_EQ (t.step (true), 1);
    const auto* post = t.posts.records.front();
    const int v = t.b.chain.master_index_of (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
    const auto& master = *t.b.chain.masterList()[(size_t) v]->rec;
    EXPECT_EQ (post->e, v);
    EXPECT_EQ (post->b, master.ID_LV);
    EXPECT_EQ (post->d, master.ID_SG);
    EXPECT_EQ (post->x, r.SG_GUI_POS_CURRENT_IN);
    EXPECT_EQ (master.SG_GUI_POS_CURRENT_IN, r.SG_GUI_POS_CURRENT_IN);
    EXPECT_EQ (post->payload, nullptr);
    EXPECT_EQ (post->payload2, nullptr);

    // With the shape editor over the surface no node is refreshed; the flags wait.
    SG_set_position (r, 0.5f);
    r.values_changed = true;
    EXPECT_EQ (t.step (true, true), 0);
    EXPECT_TRUE (r.values_changed);
    EXPECT_EQ (t.step (true), 1);

    // Forced: the trail goes with the first node that posts, once.
    r.trail_value[0] = 0.25f;
    r.trail_slot = 1;
    r.work_trail_flag = true;
    t.b.chain.editor_link.knob_force = true;
    ASSERT_EQ (t.step (true), 1);
    const auto* trail = static_cast<const sorbel::KnobTrailReport*> (t.posts.records.front()->payload2);
    ASSERT_NE (trail, nullptr);
    EXPECT_EQ (trail->values[0], 0.25f);
    EXPECT_EQ (trail->slot, 1);
    EXPECT_TRUE (trail->flag);
    EXPECT_EQ (t.posts.records.front()->z, 0.25f); // the knob shows the trail's newest value
    EXPECT_FALSE (t.b.chain.editor_link.knob_force);
}

TEST (KnobRefresh, MorphShapesAndTheEditShapeTravelAsCopiesCutTo512Segments)
{
    Refresh t;
    t.settle();
    SG* node = t.connected_node();
    ASSERT_NE (node, nullptr);
    auto& r = *node->rec;

    // A long morph shape arrives as 512 straight segments over the same x range.
    node->morphed.reset (wavy_shape (600));
    r.morph_changed = true;
    ASSERT_EQ (t.step (true), 1);
    const auto* shape = static_cast<const NIRD_SHAPE_Store*> (t.posts.records.front()->payload);
    ASSERT_NE (shape, nullptr);
    ASSERT_EQ (shape->segment_count(), 512);
    const auto& segs = shape->segments();
    EXPECT_EQ (segs.front().x1, 0.1f);
    EXPECT_EQ (segs.back().x2, node->morphed->segments().back().x2);
    EXPECT_EQ (segs.front().y1, node->morphed->segments().front().y1);
    EXPECT_EQ (segs.back().y2, node->morphed->segments().back().y2);
    for (size_t i = 0; i < segs.size(); ++i)
    {
        EXPECT_EQ (segs[i].c1, 0.5f);
        EXPECT_LT (segs[i].x1, segs[i].x2);
        if (i > 0)
        {
            ASSERT_EQ (segs[i].x1, segs[i - 1].x2);
        }
    }
    EXPECT_EQ (node->morphed->segment_count(), 600); // the node keeps its own

    // The same shape resampled twice gives the same points.
    std::unique_ptr<NIRD_SHAPE_Store> again (wavy_shape (600));
    KnobRefresh::resample_to_512 (*again);
    for (size_t i = 0; i < segs.size(); ++i)
        ASSERT_EQ (again->segments()[i].x2, segs[i].x2);

    // With FFX_PARAM63 on, the node's edit shape (a module's display) goes out once, as a copy
    // cut to 512 segments as well: the node keeps its store for the module to make the next one in.
    std::unique_ptr<NIRD_SHAPE_Store> edit (wavy_shape (700));
    NIRD_SHAPE_Store* const editStore = edit.get();
    node->hand_edit_shape (edit);
    r.FFX_PARAM[63] = 1.0f;
    r.morph_changed = true;
    ASSERT_EQ (t.step (true), 1);
    const auto* posted = static_cast<const NIRD_SHAPE_Store*> (t.posts.records.front()->payload);
    ASSERT_NE (posted, nullptr);
    EXPECT_NE (posted, editStore);
    EXPECT_EQ (node->edit_shape.get(), editStore);
    EXPECT_EQ (editStore->segment_count(), 700);
    std::unique_ptr<NIRD_SHAPE_Store> cut (wavy_shape (700));
    KnobRefresh::resample_to_512 (*cut);
    ASSERT_EQ (posted->segment_count(), 512);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_TRUE (posted->segments()[i].x1 == cut->segments()[i].x1 && posted->segments()[i].y2 == cut->segments()[i].y2) << i;
    // A later morph change without a new display has nothing to tell (the knob stands); a new
    // display goes out again.
    r.morph_changed = true;
    EXPECT_EQ (t.step (true), 0);
    std::unique_ptr<NIRD_SHAPE_Store> next (wavy_shape (3));
    node->hand_edit_shape (next);
    EXPECT_EQ (next.get(), editStore); // the replaced one goes back to its maker
    r.morph_changed = true;
    ASSERT_EQ (t.step (true), 1);
    ASSERT_NE (t.posts.records.front()->payload, nullptr);
    EXPECT_EQ (static_cast<const NIRD_SHAPE_Store*> (t.posts.records.front()->payload)->segment_count(), 3);
}

// A chain that lends from a pool posts its morph copies and trails from it, resampled straight into
// the pooled store; with no store free the refresh waits, flags kept, for the next one.
TEST (KnobRefresh, MorphCopiesAndTrailsComeFromThePoolAndWaitForIt)
{
    Refresh t;
    sorbel::RecordPool pool (4096, 64, 1);
    SG* node = t.pooled_node (pool);
    ASSERT_NE (node, nullptr);
    auto& r = *node->rec;
    node->morphed.reset (wavy_shape (600));
    std::unique_ptr<NIRD_SHAPE_Store> heapPath (wavy_shape (600));
    KnobRefresh::resample_to_512 (*heapPath);

    const auto droppedBefore = pool.dropped();
    NIRD_SHAPE_Store* held = pool.take_shape(); // the pool's one store is out
    r.morph_changed = r.display_changed = true;
    r.trail_value[0] = 0.25f;
    EXPECT_EQ (t.step (true), 0);
    EXPECT_TRUE (r.morph_changed);
    EXPECT_TRUE (r.display_changed);
    EXPECT_EQ (pool.dropped(), droppedBefore + 1);

    pool.give_shape (held);
    ASSERT_EQ (t.step (true), 1);
    const auto* post = t.posts.records.front();
    EXPECT_TRUE (pool.lends_record (post));
    EXPECT_TRUE (pool.lends_shape (post->payload));
    EXPECT_TRUE (pool.lends_block (post->payload2));
    const auto& segs = static_cast<const NIRD_SHAPE_Store*> (post->payload)->segments();
    ASSERT_EQ (segs.size(), 512u);
    for (size_t i = 0; i < segs.size(); ++i)
        ASSERT_TRUE (segs[i].x1 == heapPath->segments()[i].x1 && segs[i].y2 == heapPath->segments()[i].y2) << i;
    EXPECT_FALSE (r.morph_changed);
    t.posts.clear();
    EXPECT_EQ (pool.in_use().records + pool.in_use().blocks + pool.in_use().shapes, 0);
}

TEST (KnobRefresh, TheBlockRoadRefreshesOncePerPeriod)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto before = juce::Time::getMillisecondCounter() - 1000;
    p.knob_refresh.last_refresh_ms = before;
    p.chain->editor_link.change_notice = true;
    p.processBlock (buffer, midi);
    EXPECT_NE (p.knob_refresh.last_refresh_ms, before);
    EXPECT_FALSE (p.chain->editor_link.change_notice);
}

// A node whose shapes carry math transforms posts, beside its curve, the two its morph stands
// between and the place between them, in the pooled copy's own display block (nothing allocated);
// a node without any posts none.
TEST (KnobRefresh, ACurvePostsTheTransformsItsMorphStandsBetween)
{
    Refresh t;
    sorbel::RecordPool pool (4096, 64, 4);
    SG* node = t.pooled_node (pool);
    ASSERT_NE (node, nullptr);
    auto& r = *node->rec;
    node->shapes.clear();
    for (int id : { 270, 271 })
    {
        node->shapes.emplace_back (wavy_shape (4));
        node->shapes.back()->SMM = id;
    }
    r.SG_SHAPE_MORPH_MODE = 2;
    r.SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.25f;
    node->morphed.reset (wavy_shape (4));

    r.morph_changed = true;
    long allocations = -1;
    t.now += KnobRefresh::kPeriodMs;
    {
        sorbel_test::AllocationCounter counter;
        t.refresh.run (&t.b.chain, t.outbox, t.now, false, nullptr, true, false);
        allocations = counter.count();
    }
    t.posts.take (t.b.chain);
    EXPECT_EQ (allocations, 0);
    ASSERT_EQ (t.posts.count (517), 1);
    const auto* shape = static_cast<const NIRD_SHAPE_Store*> (t.posts.records.front()->payload);
    ASSERT_TRUE (pool.lends_shape (shape));
    ASSERT_NE (shape->display(), nullptr);
    EXPECT_EQ (shape->display()->transform_a, 270);
    EXPECT_EQ (shape->display()->transform_b, 271);
    EXPECT_FLOAT_EQ (shape->display()->transform_mix, 0.25f);
    t.posts.clear();

    for (auto& s : node->shapes)
        s->SMM = 0;
    r.morph_changed = true;
    ASSERT_EQ (t.step (true), 1);
    const auto* plain = static_cast<const NIRD_SHAPE_Store*> (t.posts.records.front()->payload);
    EXPECT_TRUE (plain->display() == nullptr || (plain->display()->transform_a == 0 && plain->display()->transform_b == 0));
    t.posts.clear(); // the pooled records go back before the pool ends
}
