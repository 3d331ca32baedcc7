// The engine end of the rings inside the processor: execution order, replies and dropping.
#include "messages/CommandRecordSupport.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
std::vector<COMMAND_POST*> drainInterfaceRing (NIRDAudioProcessor& p)
{
    std::vector<COMMAND_POST*> out;
    COMMAND_POST* r = nullptr;
    while (p.rings.toInterface.pop (r))
        out.push_back (r);
    return out;
}
}

TEST (EngineExchange, ExecutesInOrderAndRepliesReachTheInterfaceInTheSamePass)
{
    NIRDAudioProcessor p;
    drainInterfaceRing (p);
    // What the start-up posted (the initial preset's load) is not part of this pass.
    std::vector<COMMAND_POST*> startup;
    p.COMMAND_get_ENGINE_POST_To_GUI (&startup, false);
    sorbel::CommandExchange::deleteAll (startup);

    // A record the engine had collected before the pass goes out ahead of the replies. The two
    // commands reply in their own pass (the curve flashes; a preference's write, which replies once
    // the worker has written it, has its own tests).
    p.___POST (false, 503, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    for (int id : { 1073, 1074 })
        ASSERT_TRUE (p.rings.toEngine.push (makeRecord (id, 0)));
    p.COMMAND_RING_Main_POST_Routine_ENGINE (false);

    auto out = drainInterfaceRing (p);
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0]->id, 503);
    EXPECT_EQ (out[1]->id, 522);
    EXPECT_EQ (out[2]->id, 523);
    EXPECT_TRUE (p.rings.inbox.empty());
    sorbel::CommandExchange::deleteAll (out);
}

TEST (EngineExchange, WithoutAnEditorGatheredRecordsAreDropped)
{
    NIRDAudioProcessor p;
    drainInterfaceRing (p);
    p.___POST (false, 503, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    p.COMMAND_RING_Main_POST_Routine_ENGINE (true);
    EXPECT_EQ (p.rings.toInterface.size(), 0u);
    EXPECT_TRUE (p.pending->empty());

    // An empty interface ring still gathers and pushes when records may be kept.
    p.___POST (false, 503, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
    EXPECT_EQ (p.rings.toInterface.size(), 1u);
}
