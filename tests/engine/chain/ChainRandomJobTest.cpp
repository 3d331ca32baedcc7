// The random-mode sequence with a job worker that is late: the silence after the 8192 samples
// lasts until the prepared randomize is in, then the 2048 samples follow; the patch is the one the
// randomize in place gives; a rebuild between the preparation and the swap makes it prepare again.
#include "engine/chain/RandomizeJob.h"
#include "messages/RecordPool.h"
#include "randomizer/RandomRules.h"
#include "support/ChainFixture.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace sorbel_test;

namespace
{
// A worker for `chain` whose preparations wait at a gate the test opens.
struct GatedWorker
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> prepared { 0 };
    sorbel::JobWorker worker;

    explicit GatedWorker (Engine_FX_Chain& chain)
        : worker ([this, &chain] (int, const void* request) -> std::unique_ptr<sorbel::JobResult> {
              std::unique_lock<std::mutex> lock (m);
              cv.wait (lock, [this] { return open; });
              ++prepared;
              return chain.prepare_randomize (*static_cast<const sorbel::RandomizeRequest*> (request), true);
          })
    {
    }
    void let_through()
    {
        {
            std::lock_guard<std::mutex> lock (m);
            open = true;
        }
        cv.notify_all();
        while (worker.busy (sorbel::job::randomize))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
};

std::vector<float> knobs (Engine_FX_Chain& c)
{
    std::vector<float> v;
    for (auto* p : *c.host_param_list())
    {
        const auto& m = *c.masterList()[(size_t) p->master_index]->rec;
        const SG* n = c.get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG);
        v.push_back (n != nullptr ? n->rec->SG_GUI_POS_CURRENT_IN : -1.0f);
    }
    return v;
}
}

TEST (ChainRandomJob, ALateWorkerLengthensTheSilenceAndGivesTheInPlacePatch)
{
    BuiltInChain a, b;
    for (auto* c : { &a.chain, &b.chain })
    {
        c->random_sequence.seed_category = 3;
        c->random_sequence.seeds[3] = 4242;
        c->disable_all_effect_for_CPU (false);
    }
    GatedWorker gated (a.chain);
    a.chain.jobs = &gated.worker;
    a.chain.request_randomize (false, true);

    SubBlock block;
    juce::MidiBuffer midi;
    auto& r = a.chain.random_sequence;
    int sub = 0;
    // Ramp and 8192 samples: the randomize is not in, so the sequence waits in silence.
    for (; sub < 400 && ! r.randomize_waiting; ++sub)
        block.run (a.chain, midi);
    ASSERT_TRUE (r.randomize_waiting);
    const int waitingFrom = sub;
    for (int k = 0; k < 100; ++k, ++sub)
    {
        std::fill (block.left.begin(), block.left.end(), 0.5f);
        std::fill (block.right.begin(), block.right.end(), 0.5f);
        block.run (a.chain, midi);
        ASSERT_EQ (block.left[10], 0.0f);
        ASSERT_EQ (r.random_silence_after, 0);
    }
    EXPECT_EQ (gated.prepared.load(), 0);

    gated.let_through();
    block.run (a.chain, midi);
    ++sub;
    EXPECT_FALSE (r.randomize_waiting);
    EXPECT_EQ (r.random_silence_after, 2048);
    EXPECT_GT (sub, waitingFrom + 100);

    b.chain.SORBEL_Randomize_V1 (false, true, -1, false);
    EXPECT_EQ (knobs (a.chain), knobs (b.chain));
    EXPECT_EQ (r.current_seed_code, b.chain.random_sequence.current_seed_code);
    a.chain.jobs = nullptr;
}

TEST (ChainRandomJob, ARebuildBetweenPreparationAndSwapPreparesAgain)
{
    BuiltInChain a;
    a.chain.random_sequence.seed_category = 5;
    sorbel::RandomizeRequest request;
    ASSERT_TRUE (a.chain.randomize_request (request, false, true, -1));
    auto result = a.chain.prepare_randomize (request);
    ASSERT_NE (result, nullptr);
    // The swap's work is bounded by the patch: a few writes per host parameter, one swap per
    // display node.
    EXPECT_LE (result->writes.size(), 4 * a.chain.host_param_list()->size() + 2);
    EXPECT_LE (result->swaps.size(), a.chain.modulationChain().size());
    const auto before = knobs (a.chain);
    a.chain.Rebuild_FX_and_send_to_GUI (false, false);
    EXPECT_FALSE (a.chain.apply_randomize (*result));
    EXPECT_EQ (knobs (a.chain), before);
}

TEST (ChainRandomJob, TheSwapAllocatesNothingInEveryCategory)
{
    // Posts are lent from a pool, as in the processor.
    sorbel::RecordPool pool;
    BuiltInChain a;
    a.chain.lend_records_from (&pool);
    for (int category = 0; category < sorbel::random::kCategories; ++category)
    {
        SCOPED_TRACE (category);
        a.chain.random_sequence.seed_category = category;
        a.chain.random_sequence.seeds[(size_t) category] = uint64_t { 0x51 } * (uint64_t) (category + 3);
        sorbel::RandomizeRequest request;
        ASSERT_TRUE (a.chain.randomize_request (request, false, false, -1));
        auto result = a.chain.prepare_randomize (request);
        ASSERT_NE (result, nullptr);
        long allocations = -1;
        {
            sorbel_test::AllocationCounter counter;
            EXPECT_TRUE (a.chain.apply_randomize (*result));
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);
        std::vector<COMMAND_POST*> posts;
        a.chain.COMMAND_get_ENGINE_POST_To_GUI (&posts);
        for (auto* r : posts)
            COMMAND_POST_delete (r);
    }
}
