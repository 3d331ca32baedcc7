// A transfer node on a flat line that already follows its value fills its stream with that value,
// and an LFO on a flat straight shape makes one, and each tells its Proc stage so, which then
// closes the stream without scanning it (and a two-input operator with one "Other" value makes
// its value once). Two chains run side by side, one with the telling turned off: block by block
// every stream, stride and published value must be the same, through every operator, with an
// "Other" source of one value and one per sample, with the continuity ramp lifting the filled
// stream, and for the LFO on each of its roads to its positions.
#include "support/EngineCommands.h"
#include "support/ForkedChordRun.h"
#include "support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace held_stream_test
{
using node_test::NodeChainHarness;

struct Chain
{
    NodeChainHarness h;
    SG* node = nullptr;
    SG_Processor* p = nullptr;
};

// The node under test reads a moving LFO as its In source, so its stream is per sample; its shape
// is flat at 0.6 with tangents just apart (no fast class), so it follows 0.6 once it reaches it.
// Other: a one-value node, or a second LFO (per sample); sources sit on the reader's level.
void build (Chain& c, int op, bool other_per_sample)
{
    NodeChainHarness& h = c.h;
    SG* in = h.add_node (1, 0, SG_KIND_LFO);
    node_test::set_shape (in, { { 0.0f, 0.1f, 0.3f, 0.6f, 1.0f, 0.9f } });
    node_test::set_role (in, SG_ROLE_RATE, 0.4f);
    SG* other = nullptr;
    if (other_per_sample)
    {
        other = h.add_node (1, 1, SG_KIND_LFO);
        node_test::set_shape (other, { { 0.0f, 0.9f, 0.5f, 0.5f, 1.0f, 0.2f } });
        node_test::set_role (other, SG_ROLE_RATE, 0.7f);
    }
    else
        other = node_test::add_constant (h, 1, 1, 0.3f);
    SG* n = h.add_node (1, 2, SG_KIND_FLW);
    node_test::set_shape (n, { { 0.0f, 0.6f, 0.5f, 0.505f, 1.0f, 0.6f } });
    NodeChainHarness::link (n, SG_ROLE_IN, in);
    NodeChainHarness::link (n, SG_ROLE_OTHER, other);
    node_test::set_role (n, SG_ROLE_PROC, node_test::proc_value (op));
    n->rec->force_processing = true;
    c.node = n;
    c.p = h.root (n);
    h.wire();
    h.note_on();
}

// One block of each chain: `told` as the node pass runs, `scanned` with the held streams off,
// so every stream is closed from its scan.
void block_both (Chain& told, Chain& scanned, int n)
{
    told.h.block (n);
    SG_Processor::set_held_streams (false);
    scanned.h.block (n);
    SG_Processor::set_held_streams (true);
}

bool same_bits (float a, float b)
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b);
}
}

TEST (SGHeldStream, AFilledStreamClosedWithoutItsScanIsTheScannedOnesToTheBitThroughEveryOperator)
{
    using namespace held_stream_test;
    const uint64_t closes_before = SG_Processor::held_stream_closes();
    int compared = 0;
    int chains = 0;
    for (int op = 0; op < 48; ++op)
        for (const bool other_per_sample : { false, true })
        {
            // "NOISE" draws from each processor's own generator, so two chains differ whatever the
            // telling does (which that operator, writing the stream, takes back in any case).
            if (op == SG_PROC_NOISE)
                continue;
            ++chains;
            Chain told, scanned;
            build (told, op, other_per_sample);
            build (scanned, op, other_per_sample);
            const std::string where = "operator " + std::to_string (op) + (other_per_sample ? ", Other per sample" : "");
            for (int block = 0; block < 24; ++block)
            {
                const int n = block % 3 == 0 ? 64 : 1 + (block * 37) % 64;
                // Now and then the node's last followed value is set above its stream, so that
                // the continuity ramp lifts the filled stream (the same write in both chains).
                if (block % 7 == 6)
                    for (Chain* c : { &told, &scanned })
                        c->p->last_follow_out = c->p->follow_out + 0.01f;
                block_both (told, scanned, n);
                const SG_Processor& a = *told.p;
                const SG_Processor& b = *scanned.p;
                ASSERT_EQ (a.stride, b.stride) << where << ", block " << block;
                ASSERT_EQ (std::memcmp (a.out, b.out, sizeof (a.out)), 0) << where << ", block " << block;
                ASSERT_TRUE (same_bits (a.current_in, b.current_in) && same_bits (a.current_out, b.current_out)
                             && same_bits (a.follow_out, b.follow_out) && same_bits (a.last_follow_out, b.last_follow_out))
                    << where << ", block " << block;
                ASSERT_TRUE (same_bits (told.node->rec->SG_GUI_POS_FOLLOW_OUT, scanned.node->rec->SG_GUI_POS_FOLLOW_OUT))
                    << where << ", block " << block;
                ASSERT_EQ (told.node->rec->values_changed, scanned.node->rec->values_changed) << where << ", block " << block;
                ++compared;
            }
        }
    EXPECT_EQ (compared, chains * 24);
    // The telling was taken (and not only in one operator's chains).
    EXPECT_GT (SG_Processor::held_stream_closes() - closes_before, 48u * 10u);
}

// The LFO on a flat straight shape, on each road to its positions: free (stepped phases), bar
// synced, note synced with a note held and without one (silent samples), retimed by a slower and
// a faster node (the warp read through the other node's shape or from its stream) and with a
// retime offset, a read-ahead that is not finite; through the operators that keep the telling
// and one that drops it; and a sloped straight line beside the flat one.
TEST (SGHeldStream, AnLfoOnAFlatLineClosedWithoutItsScanIsTheScannedOneToTheBitOnEveryRoad)
{
    using namespace held_stream_test;
    struct Road
    {
        const char* name;
        float sync;       // the Sync role value
        bool note;        // a note held (otherwise none after the first blocks)
        float other_rate; // retimed by an LFO at this rate (-1: not retimed)
        bool offset;      // a mixer source moving the retimed positions
        float ahead;      // read-ahead of the node (0: none)
    };
    const Road roads[] = {
        { "free", 0.0f, true, -1.0f, false, 0.0f },
        { "bar synced", 2.0f / 9.0f, true, -1.0f, false, 0.0f },
        { "note synced", 3.0f / 9.0f, true, -1.0f, false, 0.0f },
        { "note synced, no note", 3.0f / 9.0f, false, -1.0f, false, 0.0f },
        { "retimed by a slower node", 3.0f / 9.0f, true, 0.1f, false, 0.0f },
        { "retimed by a faster node", 2.0f / 9.0f, true, 0.95f, false, 0.0f },
        { "retimed with an offset", 3.0f / 9.0f, true, 0.1f, true, 0.0f },
        { "read-ahead not finite", 2.0f / 9.0f, true, -1.0f, false, std::numeric_limits<float>::infinity() },
    };
    const int ops[] = { SG_PROC_THRU, SG_PROC_RETIME, SG_PROC_ADD05, SG_PROC_MULT, SG_PROC_CROSSFADE };
    const uint64_t closes_before = SG_Processor::held_stream_closes();
    for (const auto& road : roads)
        for (const int op : ops)
            for (const bool sloped : { false, true }) // a straight line that moves is never told
        {
            const auto make = [&] (Chain& c)
            {
                NodeChainHarness& h = c.h;
                SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
                node_test::set_shape (lfo, { { 0.0f, 0.7f, 0.4f, 0.4f, 1.0f, sloped ? 0.3f : 0.7f } });
                node_test::set_role (lfo, SG_ROLE_SYNC, road.sync);
                node_test::set_role (lfo, SG_ROLE_RATE, 0.6f);
                const int proc = road.other_rate >= 0.0f ? SG_PROC_RETIME : op;
                node_test::set_role (lfo, SG_ROLE_PROC, node_test::proc_value (proc));
                SG* other = h.add_node (1, 1, SG_KIND_LFO);
                node_test::set_shape (other, { { 0.0f, 0.1f, 0.2f, 0.8f, 1.0f, 0.9f } });
                node_test::set_role (other, SG_ROLE_SYNC, 2.0f / 9.0f);
                node_test::set_role (other, SG_ROLE_RATE, road.other_rate >= 0.0f ? road.other_rate : 0.3f);
                NodeChainHarness::link (lfo, SG_ROLE_OTHER, other);
                if (road.offset)
                {
                    SG* morph = node_test::add_constant (h, 1, 2, 0.8f);
                    SG* mixer = h.add_node (1, 3, SG_KIND_LFO);
                    node_test::set_shape (mixer, { { 0.0f, 0.2f, 0.5f, 0.5f, 1.0f, 0.6f } });
                    NodeChainHarness::link (other, SG_ROLE_MORPH, morph);
                    NodeChainHarness::link (lfo, SG_ROLE_MIXER, mixer);
                }
                lfo->rec->force_processing = true;
                c.node = lfo;
                c.p = h.root (lfo);
                h.wire();
                h.note_on();
                c.p->readahead = road.ahead;
                h.readahead = road.ahead != 0.0f;
            };
            Chain told, scanned;
            make (told);
            make (scanned);
            const std::string where = std::string (road.name) + ", operator " + std::to_string (op) + (sloped ? ", sloped" : "");
            for (int block = 0; block < 16; ++block)
            {
                if (block == 4 && ! road.note)
                    for (Chain* c : { &told, &scanned })
                        c->h.note_off();
                const int n = block % 3 == 0 ? 64 : 4 + (block * 29) % 61;
                block_both (told, scanned, n);
                const SG_Processor& a = *told.p;
                const SG_Processor& b = *scanned.p;
                ASSERT_EQ (a.stride, b.stride) << where << ", block " << block;
                ASSERT_EQ (std::memcmp (a.out, b.out, sizeof (a.out)), 0) << where << ", block " << block;
                ASSERT_TRUE (same_bits (a.current_in, b.current_in) && same_bits (a.follow_out, b.follow_out))
                    << where << ", block " << block;
                ASSERT_TRUE (same_bits (told.node->rec->SG_GUI_POS_FOLLOW_OUT, scanned.node->rec->SG_GUI_POS_FOLLOW_OUT))
                    << where << ", block " << block;
            }
        }
    EXPECT_GT (SG_Processor::held_stream_closes() - closes_before, 100u);
}

// The follower of a flat line hands its Proc stage a stream of which only the first value is
// written; each operator's road writes it out (the two-input ones with their own fill, a product
// by a one-value "Other", or their block, and the rest before they read it). Every road of the
// operators that end such a stream early is taken here: an "Other" of one value at 0, at 1 and
// between, one stored on the node without a source, and one per sample; against the chain that
// fills the stream itself, the whole stream compared, also where the ramp lifts it.
TEST (SGHeldStream, AStreamHandedOnByItsFirstValueIsWrittenOutOnEveryRoadOfItsOperator)
{
    using namespace held_stream_test;
    struct Other
    {
        const char* name;
        float value;     // of the one-value source, or stored on the node
        bool source;     // a node as the source (else the stored value, no source)
        bool per_sample; // an LFO as the source
    };
    const Other others[] = {
        { "a source at 0", 0.0f, true, false },     { "a source at 1", 1.0f, true, false },
        { "a source at 0.3", 0.3f, true, false },   { "stored at 0", 0.0f, false, false },
        { "stored at 0.3", 0.3f, false, false },    { "a source per sample", 0.0f, true, true },
    };
    const int ops[] = { SG_PROC_THRU,  SG_PROC_MULT, SG_PROC_MULTBI, SG_PROC_MULTTOP, SG_PROC_ADD05,
                        SG_PROC_DIV16, SG_PROC_RETIME, SG_PROC_CROSSFADE, SG_PROC_DERIVE };
    const auto make = [] (Chain& c, int op, const Other& o)
    {
        NodeChainHarness& h = c.h;
        SG* in = h.add_node (1, 0, SG_KIND_LFO);
        node_test::set_shape (in, { { 0.0f, 0.1f, 0.3f, 0.6f, 1.0f, 0.9f } });
        node_test::set_role (in, SG_ROLE_RATE, 0.4f);
        SG* n = h.add_node (1, 2, SG_KIND_FLW);
        node_test::set_shape (n, { { 0.0f, 0.6f, 0.5f, 0.505f, 1.0f, 0.6f } });
        NodeChainHarness::link (n, SG_ROLE_IN, in);
        if (o.per_sample)
        {
            SG* other = h.add_node (1, 1, SG_KIND_LFO);
            node_test::set_shape (other, { { 0.0f, 0.9f, 0.5f, 0.5f, 1.0f, 0.2f } });
            node_test::set_role (other, SG_ROLE_RATE, 0.7f);
            NodeChainHarness::link (n, SG_ROLE_OTHER, other);
        }
        else if (o.source)
            NodeChainHarness::link (n, SG_ROLE_OTHER, node_test::add_constant (h, 1, 1, o.value));
        else
            node_test::set_role (n, SG_ROLE_OTHER, o.value);
        node_test::set_role (n, SG_ROLE_PROC, node_test::proc_value (op));
        n->rec->force_processing = true;
        c.node = n;
        c.p = h.root (n);
        h.wire();
        h.note_on();
    };
    const uint64_t closes_before = SG_Processor::held_stream_closes();
    for (const int op : ops)
        for (const Other& o : others)
        {
            Chain told, scanned;
            make (told, op, o);
            make (scanned, op, o);
            const std::string where = "operator " + std::to_string (op) + ", Other " + o.name;
            for (int block = 0; block < 12; ++block)
            {
                const int n = block % 4 == 0 ? 64 : 2 + (block * 23) % 62;
                if (block % 5 == 4)
                    for (Chain* c : { &told, &scanned })
                        c->p->last_follow_out = c->p->follow_out + 0.02f;
                block_both (told, scanned, n);
                const SG_Processor& a = *told.p;
                const SG_Processor& b = *scanned.p;
                ASSERT_FALSE (a.stream_first_only) << where << ", block " << block;
                ASSERT_EQ (a.stride, b.stride) << where << ", block " << block;
                ASSERT_EQ (std::memcmp (a.out, b.out, sizeof (a.out)), 0) << where << ", block " << block;
                ASSERT_TRUE (same_bits (a.current_in, b.current_in) && same_bits (a.current_out, b.current_out)
                             && same_bits (a.follow_out, b.follow_out))
                    << where << ", block " << block;
                ASSERT_TRUE (same_bits (told.node->rec->SG_GUI_POS_FOLLOW_OUT, scanned.node->rec->SG_GUI_POS_FOLLOW_OUT))
                    << where << ", block " << block;
            }
        }
    // The follower reached its flat value and handed its first value on in most blocks.
    EXPECT_GT (SG_Processor::held_stream_closes() - closes_before, 9u * 3u * 6u);
}

// What a kind's step tells its Proc stage holds for that one evaluation: the walk hands every
// node with a level whose step left a stream per sample to its Proc stage, which takes the telling
// back, also without an operator (where a stream of one value is closed without it). A walk that
// closed such a stream another way would leave the telling set for a later evaluation, whose
// stream it no longer describes: after every block no flag may be left set, and where the
// operator keeps a flat stream held, the closes without a scan show the teller told.
TEST (SGHeldStream, TheTellingOfAKindsStepIsTakenBackInTheSameEvaluationWithAndWithoutAnOperator)
{
    using namespace held_stream_test;
    struct Teller
    {
        const char* name;
        bool lfo; // an LFO on a straight shape (else a follower of a flat line)
        float y2; // the LFO line's end (it starts at 0.7)
    };
    const Teller tellers[] = { { "an LFO on a flat line", true, 0.7f },
                               { "an LFO on a sloped line", true, 0.3f },
                               { "a follower of a flat line", false, 0.0f } };
    struct Op
    {
        int op;
        bool keeps_held; // closes the told stream without its scan (a product by one "Other" value among them)
    };
    const Op ops[] = { { SG_PROC_THRU, true }, { SG_PROC_RETIME, true }, { SG_PROC_MULT, true }, { SG_PROC_DERIVE, false } };
    for (const Teller& t : tellers)
        for (const auto [op, keeps_held] : ops)
        {
            Chain c;
            NodeChainHarness& h = c.h;
            SG* in = h.add_node (1, 0, SG_KIND_LFO);
            node_test::set_shape (in, { { 0.0f, 0.1f, 0.3f, 0.6f, 1.0f, 0.9f } });
            node_test::set_role (in, SG_ROLE_RATE, 0.4f);
            SG* n = h.add_node (1, 2, t.lfo ? SG_KIND_LFO : SG_KIND_FLW);
            if (t.lfo)
                node_test::set_shape (n, { { 0.0f, 0.7f, 0.4f, 0.4f, 1.0f, t.y2 } });
            else
            {
                node_test::set_shape (n, { { 0.0f, 0.6f, 0.5f, 0.505f, 1.0f, 0.6f } });
                NodeChainHarness::link (n, SG_ROLE_IN, in);
            }
            NodeChainHarness::link (n, SG_ROLE_OTHER, node_test::add_constant (h, 1, 1, 0.3f));
            node_test::set_role (n, SG_ROLE_PROC, node_test::proc_value (op));
            n->rec->force_processing = true;
            c.node = n;
            c.p = h.root (n);
            h.wire();
            h.note_on();
            const std::string where = std::string (t.name) + ", operator " + std::to_string (op);
            const uint64_t closes_before = SG_Processor::held_stream_closes();
            for (int block = 0; block < 12; ++block)
            {
                h.block (block % 3 == 0 ? 64 : 4 + (block * 29) % 61);
                ASSERT_FALSE (c.p->stream_held) << where << ", block " << block;
                ASSERT_FALSE (c.p->stream_first_only) << where << ", block " << block;
            }
            if (keeps_held && t.y2 == 0.7f)
            {
                EXPECT_GT (SG_Processor::held_stream_closes() - closes_before, 4u) << where;
            }
        }
}

// The whole engine both ways: a chord on the built-in patch and on randomized ones, played from one
// warmed-up state here with the tellings on and in a forked child with them off (every stream
// closed from its scan). The output and every node record must be the same, block by block.
TEST (SGHeldStream, AChordSoundsAndRecordsAsWithEveryStreamScannedToTheBit)
{
    struct Patch
    {
        const char* name;
        int category; // -1: the built-in patch
        uint64_t seed;
    };
    const Patch patches[] = { { "the built-in patch", -1, 0 }, { "a randomized patch, category 3", 3, 0x5a17e },
                              { "a randomized patch, category 6", 6, 0x3c0ffee } };
    constexpr int kBlocks = 120;
    for (const Patch& patch : patches)
    {
        SCOPED_TRACE (patch.name);
        sorbel_test::ChordHost h;
        h.play (8);
        if (patch.category >= 0)
        {
            h.p.chain->random_sequence.seeds.fill (patch.seed);
            sorbel_test::post_command (h.p, sorbel::cmd::random_category, patch.category);
            h.play (8);
        }
        const auto play = [&h]
        {
            sorbel_test::BlockTrace t;
            for (int k = 0; k < kBlocks; ++k)
            {
                h.play();
                t.add_block (h);
            }
            return t;
        };
        sorbel_test::BlockTrace like;
        like.out.resize ((size_t) kBlocks * 2 * sorbel_test::ChordHost::kBlock);
        like.records.resize (h.records().size() * kBlocks);
        const sorbel_test::BlockTrace scanned = sorbel_test::in_forked_child ([&]
        {
            SG_Processor::set_held_streams (false);
            return play();
        }, like);
        const sorbel_test::BlockTrace told = play();
        sorbel_test::expect_same (told, scanned, h);
    }
}
