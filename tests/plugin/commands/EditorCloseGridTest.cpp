// Closing the shape editor with the pattern grid open, the grid's tidy on leaving made on the job
// worker and the close's later steps made at its apply: beside a twin instance without a worker
// (which tidies and closes in the command pass), from the same start, the replies (ids, order and
// contents, the node copies' shapes among them), the node's shapes and morph pairs, its undo
// snapshot, the commands behind the close and the sound after are the same.
#include "gui/PluginEditor.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandTestSupport.h"
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "shapes/SG.h"
#include "support/WaitWhile.h"
#include "support/InPlaceJobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace editor_close_grid
{
namespace cmd = sorbel::cmd;
constexpr int kBlock = 64;
constexpr int H = 1075;

struct Digest
{
    uint64_t h = 14695981039346656037ull;
    void mix (const void* data, size_t bytes)
    {
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    }
    template <typename T>
    void value (const T& v) { mix (&v, sizeof (v)); }
    void store (const NIRD_SHAPE_Store* s)
    {
        if (s == nullptr)
        {
            value (-1);
            return;
        }
        value (s->segment_count());
        for (const auto& g : s->segments())
        {
            const float v[6] = { g.x1, g.y1, g.c1, g.c2, g.x2, g.y2 };
            mix (v, sizeof (v));
        }
        value (s->SMM);
        mix (s->eS, sizeof (s->eS));
    }
    void list (const SG_SHAPE_LIST* l)
    {
        if (l == nullptr)
        {
            value (-2);
            return;
        }
        value (l->size());
        for (const auto& s : *l)
            store (s.get());
    }
    void node (const SG& n)
    {
        for (const auto* l : { &n.shapes, &n.morph_a, &n.morph_b })
            list (l);
        mix (n.rec->SGC_GUI_CURRENT_IN, sizeof (n.rec->SGC_GUI_CURRENT_IN));
        value (n.rec->SG_PENCIL_MODE);
    }
};

// 40 curved segments of a wave of its own for shape k (the tidy simplifies and cuts them).
std::unique_ptr<NIRD_SHAPE_Store> wave (int k)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    const int n = 40 - 4 * k;
    const auto y = [k, n] (int i) {
        return i % 16 < 2 * k ? 0.5f : 0.5f + 0.4f * std::sin (6.2831853f * (float) (k + 1) * (float) i / (float) n);
    };
    for (int i = 0; i < n; ++i)
        s->push_segment ({ (float) i / (float) n, y (i), 0.4f, 0.6f, (float) (i + 1) / (float) n, y (i + 1) });
    s->SMM = k + 1;
    s->eS[0] = 3 * H; // numbers chosen: entering the grid draws no random hive
    return s;
}

// An instance played at 64-sample blocks with a chord held; its commands run in exchange passes
// between the blocks (as the editor's drive runs them), until what they placed with the worker is
// applied, and what it posts is described and freed as the interface frees it.
struct Twin
{
    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    SG* node = nullptr;
    std::vector<std::string> replies;
    std::vector<float> sound;

    explicit Twin (bool worker)
    {
        p.setClock (clock);
        p.editor_open = true;
        if (! worker)
            sorbel_test::do_jobs_in_place (p);
        p.prepareToPlay (48000.0, kBlock);
        p.optimizeOnGridExit = true;
        midi.ensureSize (1024);
        SG* other = nullptr;
        sorbel_test::find_command_nodes (p, node, other);
    }

    ~Twin() { take(); }

    static std::string describe (const COMMAND_POST& r)
    {
        Digest d;
        d.value (r.id);
        for (const int32_t v : { r.a, r.b, r.c, r.d, r.e, r.f, r.g, r.h })
            d.value (v);
        for (const float v : { r.x, r.y, r.z, r.w })
            d.value (v);
        if (r.text != nullptr)
            d.mix (r.text, std::strlen (r.text));
        if (r.payload != nullptr && (r.id == cmd::shape_editor_node || r.id == cmd::pattern_grid_node || r.id == cmd::shape_editor_node_refresh))
            d.node (*static_cast<const SG*> (r.payload));
        if (r.payload != nullptr && r.id == cmd::knob_display)
            d.store (static_cast<const NIRD_SHAPE_Store*> (r.payload));
        return std::to_string (r.id) + ":" + std::to_string (d.h);
    }

    void take()
    {
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            replies.push_back (describe (*r));
            NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
        }
    }

    std::vector<int> reply_ids() const
    {
        std::vector<int> out;
        for (const auto& s : replies)
            out.push_back (std::stoi (s.substr (0, s.find (':'))));
        return out;
    }

    void block()
    {
        if (b % 200 == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        ++b;
        clock.advance (1);
        buffer.clear();
        p.processBlock (buffer, midi);
        midi.clear();
        for (int c = 0; c < 2; ++c)
            sound.insert (sound.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + kBlock);
        take();
    }

    // The node given `count` shapes of its own and the shape editor opened on it.
    void open_on_shapes (int count)
    {
        node->shapes.clear();
        for (int k = 0; k < count; ++k)
            node->shapes.push_back (wave (k));
        p.COMMAND_morph_refresh (node);
        play (20);
        run ({ record (cmd::open_shape_editor) });
        play (4);
    }

    void play (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            block();
    }

    COMMAND_POST* record (int id, int e = 0, int f = 0, int g = 0) const
    {
        auto* r = sorbel_test::CommandFixture::record (id, node, e, f, g);
        if (id == cmd::open_shape_editor)
            r->y = 1.0f;
        return r;
    }

    // One exchange pass outside the blocks.
    void pass()
    {
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
        take();
    }

    // The records sent in one pass, then passes (the worker awaited before each) until nothing
    // they placed is left to apply.
    void run (std::initializer_list<COMMAND_POST*> records)
    {
        for (auto* r : records)
            EXPECT_TRUE (p.rings.toEngine.push (r));
        pass();
        settle();
    }

    void settle()
    {
        for (int k = 0; k < 100 && p.jobs_hold_chain(); ++k)
        {
            if (p.jobs != nullptr)
                sorbel_test::waitWhile ([this] { return p.command_jobs_busy(); }, [] {});
            pass();
        }
        EXPECT_FALSE (p.jobs_hold_chain());
    }

    uint64_t state() const
    {
        Digest d;
        d.node (*node);
        d.list (node->extra_shapes.get());
        d.list (p.zeph_undo_spare.get());
        d.value (p.shape_editor_open);
        d.value (p.chain->editor_link.pattern_grid_active);
        return d.h;
    }
};

struct Case
{
    const char* name;
    int shapes, row; // the node's shapes and the current one, where the grid is entered
    std::vector<std::vector<int>> grid; // pattern-grid commands (id, e, f, g) after the editor opens
    std::vector<int> behind; // commands sent behind the close, in its pass
    bool placed;     // the close's tidy goes to the worker
    // The editor closed again once the close and those behind it are done. (In the same pass,
    // its own tidy would hold its posts for a pass of their own, after the chain's posts of the
    // commands before it, which the exchange gathers after the processor's at the end of a pass.)
    bool close_again = false;
};

const Case kCases[] = {
    { "entered in place, not edited", 3, 0, { { cmd::pattern_grid_mode, 1, 0, 0 } }, {}, true },
    { "entered in place, ten shapes, not edited", 10, 0, { { cmd::pattern_grid_mode, 1, 0, 0 } }, {}, true },
    { "entered in place, a level chosen", 3, 0, { { cmd::pattern_grid_mode, 1, 0, 0 }, { cmd::pattern_level_deeper, 1, 6 * H + 3 } }, {}, true },
    { "entered in place, a pattern kept as a new shape (erased with the close)", 4, 0,
      { { cmd::pattern_grid_mode, 1, 0, 0 }, { cmd::pattern_level_deeper, 0, 6 * H + 3 } }, {}, true },
    { "a keep pending (two patterns kept, left through the keep flag)", 3, 0,
      { { cmd::pattern_grid_mode, 1, 1, 1 }, { cmd::pattern_level_deeper, 0, 5 * H + 3 }, { cmd::pattern_level_deeper, 0, 7 * H + 3 } },
      {}, true },
    { "the shapes put aside (one work shape: nothing to tidy)", 3, 0, { { cmd::pattern_grid_mode, 1, 1, 0 } }, {}, false },
    { "a second close right behind", 3, 0, { { cmd::pattern_grid_mode, 1, 0, 0 }, { cmd::pattern_level_deeper, 0, 6 * H + 3 } },
      { cmd::close_shape_editor }, true },
    { "opened again and the node asked for right behind", 3, 0, { { cmd::pattern_grid_mode, 1, 0, 0 } },
      { cmd::open_shape_editor, cmd::send_node_copy }, true },
    { "opened again and the grid entered right behind, closed again after", 4, 0,
      { { cmd::pattern_grid_mode, 1, 0, 0 }, { cmd::pattern_level_deeper, 0, 6 * H + 3 } },
      { cmd::open_shape_editor, cmd::pattern_grid_mode }, true, true },
};

// Both twins play 150 blocks on from cleared records: the same posts, the same sound, the same state.
void expect_same_blocks_after (Twin& made, Twin& inPlace)
{
    for (auto* t : { &made, &inPlace })
    {
        t->replies.clear();
        t->sound.clear();
        t->play (150);
    }
    EXPECT_EQ (made.replies, inPlace.replies);
    EXPECT_TRUE (made.sound == inPlace.sound);
    EXPECT_EQ (made.state(), inPlace.state());
}
}

TEST (EditorCloseGrid, TheCloseWithTheGridOpenEqualsTheCloseMadeInTheCommandPass)
{
    using namespace editor_close_grid;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        Twin made (true), inPlace (false);
        ASSERT_NE (made.node, nullptr);
        ASSERT_NE (inPlace.node, nullptr);
        for (auto* t : { &made, &inPlace })
        {
            t->open_on_shapes (c.shapes);
            // The grid entered on `row` (the blocks move the morph with its knob; none runs from
            // here to the close).
            t->node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = (float) c.row / (float) (c.shapes - 1);
            for (const auto& g : c.grid)
            {
                t->run ({ t->record (g[0], g[1], g[2], g.size() > 3 ? g[3] : 0) });
                // A work shape started with the shapes put aside draws its hives at random: the
                // twins' are given the same numbers before any curve is taken.
                if (g[0] == cmd::pattern_grid_mode && g[2] == 1)
                    for (int k = 0; k < 3; ++k)
                        t->node->shapes.back()->eS[k] = (13 + 7 * k) * H + 2 * k;
            }
            ASSERT_TRUE (t->p.chain->editor_link.pattern_grid_active);
            t->replies.clear();
        }
        ASSERT_EQ (made.state(), inPlace.state()) << "before the close";

        for (auto* t : { &made, &inPlace })
        {
            EXPECT_TRUE (t->p.rings.toEngine.push (t->record (cmd::close_shape_editor)));
            for (const int id : c.behind)
                EXPECT_TRUE (t->p.rings.toEngine.push (t->record (id, id == cmd::pattern_grid_mode ? 1 : 0)));
            t->pass();
        }
        // The close's pass: the tidy placed, the close's steps and the commands behind it waiting
        // (the editor still has its target, nothing closed yet).
        EXPECT_EQ (made.p.jobs->pending (sorbel::job::pattern_tidy), c.placed);
        if (c.placed)
        {
            EXPECT_TRUE (made.p.shape_editor_open);
            const auto ids = made.reply_ids();
            EXPECT_EQ (std::count (ids.begin(), ids.end(), (int) cmd::shape_editor_closed), 0);
            EXPECT_EQ (std::count (ids.begin(), ids.end(), (int) cmd::shape_editor_node_refresh), 0);
        }
        made.settle();
        inPlace.settle();
        EXPECT_EQ (made.replies, inPlace.replies);
        EXPECT_EQ (made.reply_ids(), inPlace.reply_ids());
        EXPECT_EQ (made.state(), inPlace.state());
        EXPECT_EQ (made.p.shape_editor_open, inPlace.p.shape_editor_open);
        const auto ids = inPlace.reply_ids();
        EXPECT_NE (std::find (ids.begin(), ids.end(), (int) cmd::shape_editor_closed), ids.end());
        if (c.close_again)
        {
            EXPECT_TRUE (made.p.chain->editor_link.pattern_grid_active);
            for (auto* t : { &made, &inPlace })
            {
                t->replies.clear();
                t->run ({ t->record (cmd::close_shape_editor) });
            }
            EXPECT_EQ (made.replies, inPlace.replies);
            EXPECT_EQ (made.state(), inPlace.state());
            EXPECT_FALSE (made.p.shape_editor_open);
        }

        // The blocks after: the same posts and the same sound.
        expect_same_blocks_after (made, inPlace);
    }
}

// Through the host's blocks: the close's block places the tidy, the block after applies it with
// the close's steps, and the command behind the close is replied after the editor's close.
TEST (EditorCloseGrid, ACommandBehindTheCloseIsRepliedAfterIt)
{
    using namespace editor_close_grid;
    Twin t (true);
    ASSERT_NE (t.node, nullptr);
    t.node->shapes.clear();
    for (int k = 0; k < 3; ++k)
        t.node->shapes.push_back (wave (k));
    t.p.COMMAND_morph_refresh (t.node);
    t.play (8);
    t.run ({ t.record (cmd::open_shape_editor) });
    // Entered in place on the first shape, a pattern kept as a new last one (current then, where
    // a block's take of finished curves leaves the morph).
    t.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
    t.run ({ t.record (cmd::pattern_grid_mode, 1, 0, 0) });
    t.run ({ t.record (cmd::pattern_level_deeper, 0, 6 * H + 3) });
    t.replies.clear();
    t.p.command_job_delay_us = 20000; // the tidy still being prepared as its block ends
    EXPECT_TRUE (t.p.rings.toEngine.push (t.record (cmd::close_shape_editor)));
    EXPECT_TRUE (t.p.rings.toEngine.push (t.record (cmd::send_node_copy)));
    bool placed = false;
    for (int k = 0; k < 50 && ! placed; ++k)
    {
        t.play (1);
        placed = t.p.jobs->pending (sorbel::job::pattern_tidy);
    }
    ASSERT_TRUE (placed);
    EXPECT_TRUE (t.p.shape_editor_open);
    sorbel_test::waitWhile ([&] { return t.p.command_jobs_busy(); }, [] {});
    t.p.command_job_delay_us = 0;
    t.play (3);
    EXPECT_FALSE (t.p.shape_editor_open);
    EXPECT_FALSE (t.p.chain->editor_link.pattern_grid_active);
    const auto ids = t.reply_ids();
    const auto closed = std::find (ids.begin(), ids.end(), (int) cmd::shape_editor_closed);
    const auto undo = std::find (ids.begin(), ids.end(), (int) cmd::multi_shape_undo);
    const auto copy = std::find (ids.begin(), ids.end(), (int) cmd::shape_editor_node_refresh);
    ASSERT_NE (closed, ids.end());
    ASSERT_NE (undo, ids.end());
    ASSERT_NE (copy, ids.end());
    EXPECT_LT (closed, undo);
    EXPECT_LT (undo, copy);
}

// A host's state restore or prepare that comes while the close's tidy is with the worker (still
// being made, or made and not yet taken) drops the tidy: the close still happens, as it would
// have in the command pass. Beside a twin that closed in place and then met the same restore or
// prepare, the editor's target, the node, the replies and what follows are the same; a tidy that
// had already landed before the restore is not closed a second time.
TEST (EditorCloseGrid, ARestoreOrPrepareBeforeTheTidyLandsStillCloses)
{
    using namespace editor_close_grid;
    enum class At { preparing, ready, landed };
    struct Drop
    {
        const char* name;
        At at;
        bool restore; // a state restore (else a prepare)
    };
    const Drop kDrops[] = {
        { "restore while the tidy is made", At::preparing, true },
        { "restore with the tidy made, not taken", At::ready, true },
        { "restore after the tidy landed", At::landed, true },
        { "prepare while the tidy is made", At::preparing, false },
        { "prepare with the tidy made, not taken", At::ready, false },
        { "prepare after the tidy landed", At::landed, false },
    };
    juce::MemoryBlock chunk;
    {
        Twin source (false);
        source.p.getStateInformation (chunk);
    }
    for (const auto& c : kDrops)
    {
        SCOPED_TRACE (c.name);
        Twin made (true), inPlace (false);
        ASSERT_NE (made.node, nullptr);
        ASSERT_NE (inPlace.node, nullptr);
        for (auto* t : { &made, &inPlace })
        {
            t->open_on_shapes (4);
            t->node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
            // Entered in place, a pattern kept as a new shape (erased with the close).
            t->run ({ t->record (cmd::pattern_grid_mode, 1, 0, 0) });
            t->run ({ t->record (cmd::pattern_level_deeper, 0, 6 * H + 3) });
            ASSERT_TRUE (t->p.chain->editor_link.pattern_grid_active);
            t->replies.clear();
        }
        ASSERT_EQ (made.state(), inPlace.state()) << "before the close";

        made.p.command_job_delay_us = c.at == At::preparing ? 20000 : 0;
        for (auto* t : { &made, &inPlace })
        {
            EXPECT_TRUE (t->p.rings.toEngine.push (t->record (cmd::close_shape_editor)));
            t->pass();
        }
        ASSERT_TRUE (made.p.jobs->pending (sorbel::job::pattern_tidy));
        EXPECT_TRUE (made.p.shape_editor_open);
        if (c.at == At::ready)
            sorbel_test::waitWhile ([&] { return made.p.command_jobs_busy(); }, [] {});
        if (c.at == At::landed)
            made.settle();
        EXPECT_EQ (made.p.jobs->pending (sorbel::job::pattern_tidy), c.at != At::landed);
        EXPECT_FALSE (inPlace.p.shape_editor_open);

        for (auto* t : { &made, &inPlace })
        {
            if (c.restore)
                t->p.setStateInformation (chunk.getData(), (int) chunk.getSize());
            else
                t->p.prepareToPlay (48000.0, kBlock);
            t->pass();
            t->settle();
        }
        made.p.command_job_delay_us = 0;
        EXPECT_FALSE (made.p.shape_editor_open);
        EXPECT_EQ (made.p.shape_editor_rack, -1);
        EXPECT_EQ (made.p.shape_editor_node, -1);
        EXPECT_FALSE (made.p.chain->editor_link.pattern_grid_active);
        EXPECT_EQ (made.replies, inPlace.replies);
        const auto ids = made.reply_ids();
        EXPECT_EQ (std::count (ids.begin(), ids.end(), (int) cmd::shape_editor_closed), 1);

        // The node as restored (or kept), and the blocks after: the same posts and sound.
        for (auto* t : { &made, &inPlace })
        {
            SG* other = nullptr;
            sorbel_test::find_command_nodes (t->p, t->node, other);
            ASSERT_NE (t->node, nullptr);
        }
        EXPECT_EQ (made.state(), inPlace.state());
        expect_same_blocks_after (made, inPlace);
    }
}
