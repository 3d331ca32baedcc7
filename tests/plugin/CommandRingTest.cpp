// Command records, outboxes and the engine end of the rings.
#include "plugin/CommandExchange.h"

#include <gtest/gtest.h>

// Records pushed with ids 1002, 1003 and 1004 must pop in that order, after which the ring reports
// itself empty.
TEST (CommandRing, PushAndPopKeepOrder)
{
    sorbel::CommandRing ring;
    for (int i = 0; i < 3; ++i)
    {
        auto* r = new COMMAND_POST();
        r->id = 1002 + i;
        ASSERT_TRUE (ring.push (r));
    }
    for (int i = 0; i < 3; ++i)
    {
        COMMAND_POST* r = nullptr;
        ASSERT_TRUE (ring.pop (r));
        EXPECT_EQ (r->id, 1002 + i);
        // The ring hands back the raw pointer, so the popper frees it.
        COMMAND_POST_delete (r);
    }
    COMMAND_POST* r = nullptr;
    EXPECT_FALSE (ring.pop (r));
}
