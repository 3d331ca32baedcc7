// A transfer node on a flat line that already follows its value fills its stream with that value
// and tells its Proc stage so, which then closes the stream without scanning it (and a two-input
// operator with one "Other" value makes its value once). Two chains run side by side, one with
// the telling turned off: block by block every stream, stride and published value must be the
// same, through every operator, with an "Other" source of one value and one per sample, and
// with the continuity ramp lifting the filled stream.
#include "support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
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
                told.h.block (n);
                SG_Processor::set_held_streams (false);
                scanned.h.block (n);
                SG_Processor::set_held_streams (true);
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
