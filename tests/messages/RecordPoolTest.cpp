// The record pool: outboxes that lend from it, exhaustion, the free path that tells lent from heap,
// a value-text request completed into its own block, and one producer and one returner at once.
#include "engine/texts/KnobValueText.h"
#include "engine/texts/UnitLabel.h"
#include "messages/CommandRing.h"
#include "messages/EditorStateRecord.h"
#include "messages/RecordPool.h"
#include "shapes/ShapeStore.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
void free_all (std::vector<COMMAND_POST*>& records)
{
    for (auto*& r : records)
        COMMAND_POST_delete (r);
    records.clear();
}

NIRD_SHAPE_Store line (int segments)
{
    NIRD_SHAPE_Store s;
    for (int i = 0; i < segments; ++i)
        s.push_segment ({ (float) i / (float) segments, 0.5f, 0.5f, 0.5f, (float) (i + 1) / (float) segments, 0.5f });
    s.SMM = 7;
    return s;
}
}

TEST (RecordPool, ALendingOutboxDropsAndCountsWhatFindsNoSlotWithoutAllocating)
{
    sorbel::RecordPool pool (2, 2, 1);
    POST_COMMAND outbox;
    outbox.lend_from (&pool);
    std::vector<COMMAND_POST*> out;
    out.reserve (4);
    {
        sorbel_test::AllocationCounter counter;
        outbox.___POST_TEXT (false, 545, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, "Pad 3_=_=_Pad");
        void* levels = outbox.take_plain_buffer (128);
        ASSERT_NE (levels, nullptr);
        outbox.___POST (true, 586, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, levels, nullptr);

        // Records and blocks are all out: a post, a text post and a payload are refused.
        outbox.___POST (false, 512, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        outbox.___POST_TEXT (false, 513, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, "INIT");
        EXPECT_EQ (outbox.take_plain_buffer (128), nullptr);
        NIRD_SHAPE_Store* shape = outbox.take_shape();
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (outbox.take_shape(), nullptr);
        outbox.release_unposted (517, shape, nullptr); // not posted after all: back, not a drop
        EXPECT_EQ (pool.dropped(), 4u);

        // The interface frees one; a post that then finds a block but no record gives it back.
        outbox.fill_all_posts (&out);
        ASSERT_EQ (out.size(), 2u);
        COMMAND_POST_delete (out[1]);
        out.pop_back();
        outbox.___POST (false, 511, false, 0, 0, 0, 0, 0.5f, 0.25f, 0.0f, 0, 0, 0, nullptr, nullptr);
        levels = outbox.take_plain_buffer (128);
        ASSERT_NE (levels, nullptr);
        outbox.___POST (true, 586, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, levels, nullptr);
        EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_EQ (pool.dropped(), 5u);
    EXPECT_EQ (pool.in_use().records, 2);
    EXPECT_EQ (pool.in_use().blocks, 1);
    EXPECT_EQ (pool.in_use().shapes, 0);
    EXPECT_STREQ (out[0]->text, "Pad 3_=_=_Pad");
    EXPECT_TRUE (pool.lends_block (out[0]->text));
    EXPECT_EQ (out[0]->pool, &pool);
    ASSERT_EQ (outbox.pending->size(), 1u);
    EXPECT_EQ (outbox.pending->front()->id, 511);
    outbox.release_pending();
    free_all (out);
    EXPECT_EQ (pool.in_use().records, 0);
    EXPECT_EQ (pool.in_use().blocks, 0);
}

TEST (RecordPool, TheFreePathGivesBackWhatWasLentAndDeletesTheRest)
{
    sorbel::RecordPool pool (8, 8, 2);
    POST_COMMAND outbox;
    outbox.lend_from (&pool);

    // A knob display: a pooled morph copy and trail; another with a heap shape (a module's own).
    const auto source = line (40);
    NIRD_SHAPE_Store* copy = outbox.copy_shape (source);
    ASSERT_NE (copy, nullptr);
    EXPECT_TRUE (pool.lends_shape (copy));
    EXPECT_EQ (copy->segment_count(), 40);
    EXPECT_EQ (copy->SMM, 7);
    outbox.___POST_4VALUE (false, 517, false, 0, 1, 0, 2, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 1, copy, nullptr,
                           outbox.take_plain_buffer (40));
    outbox.___POST_4VALUE (false, 517, false, 0, 1, 0, 3, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 1, new NIRD_SHAPE_Store(),
                           nullptr, nullptr);
    // The shape editor's state, built in a block; a shape too long for a pooled store: on the heap.
    auto* state = outbox.make_payload<SG_EDITOR_SGC_GUI_RECORD>();
    ASSERT_NE (state, nullptr);
    state->steps.resize (3);
    outbox.___POST (true, 580, false, 0, 1, 0, 2, 0.0f, 0.0f, 0.0f, 0, 0, 0, state, nullptr);
    NIRD_SHAPE_Store* longCopy = outbox.copy_shape (line (sorbel::RecordPool::kShapeSegments + 1));
    EXPECT_FALSE (pool.lends_shape (longCopy));
    outbox.___POST (false, 558, false, 0, 1, 0, 2, 0.0f, 0.0f, 0.0f, 0, 0, 0, longCopy, nullptr);
    // A record outside the queueable ids is freed alone, but what the pool lent still goes back.
    outbox.___POST_TEXT (false, 42, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, "foreign");

    EXPECT_EQ (pool.in_use().records, 5);
    EXPECT_EQ (pool.in_use().blocks, 3);
    EXPECT_EQ (pool.in_use().shapes, 1);
    std::vector<COMMAND_POST*> out;
    outbox.fill_all_posts (&out); // 42 is freed here
    ASSERT_EQ (out.size(), 4u);
    free_all (out);
    EXPECT_EQ (pool.in_use().records, 0);
    EXPECT_EQ (pool.in_use().blocks, 0);
    EXPECT_EQ (pool.in_use().shapes, 0);
    EXPECT_EQ (pool.dropped(), 0u);
}

TEST (RecordPool, AValueTextRequestBecomesTheRecordsTextInItsOwnBlock)
{
    sorbel::RecordPool pool (4, 4, 0);
    POST_COMMAND outbox;
    outbox.lend_from (&pool);
    auto* request = static_cast<sorbel::KnobValueTextRequest*> (outbox.take_plain_buffer (sizeof (sorbel::KnobValueTextRequest)));
    ASSERT_NE (request, nullptr);
    *request = { 3, 0.37f };
    outbox.___POST_4VALUE (false, 524, false, 0, 5, 0, 2, 0.0f, 0.0f, 0.0f, 0.0f, 9, 1, 0, 0, nullptr, nullptr, request);
    std::vector<COMMAND_POST*> out;
    outbox.fill_all_posts (&out);
    ASSERT_EQ (out.size(), 1u);
    COMMAND_POST& r = *out[0];
    EXPECT_EQ (r.text, nullptr);

    ASSERT_TRUE (sorbel::completeKnobValueText (r));
    EXPECT_FALSE (sorbel::completeKnobValueText (r)); // done once
    EXPECT_EQ (r.payload2, nullptr);
    EXPECT_EQ (static_cast<void*> (r.text), static_cast<void*> (request));
    juce::String expected;
    UNIT_get_LABEL (false, expected, 3, 0.37f);
    EXPECT_EQ (juce::String::fromUTF8 (r.text), expected);
    EXPECT_EQ (pool.in_use().blocks, 1);
    free_all (out);
    EXPECT_EQ (pool.in_use().blocks, 0);
}

// One thread posts as the engine does (and frees what the ring will not take); the other takes
// from the ring and frees, as the interface does. Every record must arrive whole and in order, and
// every slot must come back, however the two threads interleave.
TEST (RecordPool, OneThreadTakesWhileAnotherGivesBack)
{
    constexpr int kRecords = 200000;
    sorbel::RecordPool pool (64, 64, 0);
    sorbel::CommandRing ring;
    std::atomic<bool> producing { true };
    int received = 0, outOfOrder = 0, corrupt = 0;

    std::thread interface ([&] {
        int last = -1;
        for (;;)
        {
            COMMAND_POST* r = nullptr;
            if (! ring.pop (r))
            {
                if (! producing.load())
                {
                    if (! ring.pop (r))
                        break;
                }
                else
                {
                    std::this_thread::yield();
                    continue;
                }
            }
            if (r->a <= last)
                ++outOfOrder;
            last = r->a;
            char expected[32];
            std::snprintf (expected, sizeof (expected), "%d", r->a);
            if (r->e != r->a * 3 || r->text == nullptr || std::strcmp (r->text, expected) != 0)
                ++corrupt;
            ++received;
            COMMAND_POST_delete (r);
        }
    });

    POST_COMMAND outbox;
    outbox.lend_from (&pool);
    std::vector<COMMAND_POST*> gathered;
    gathered.reserve (POST_COMMAND::kPooledOutboxRecords);
    int posted = 0;
    for (int i = 0; i < kRecords; ++i)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%d", i);
        outbox.___POST_TEXT (false, 524, i, 0, 0, 0, 0.0f, 0.0f, 0.0f, i * 3, 0, 0, text);
        if (i % 8 == 7)
        {
            outbox.fill_all_posts (&gathered);
            for (auto* r : gathered)
                if (r->a % 97 == 0 || ! ring.push (r)) // some freed by the engine itself
                    COMMAND_POST_delete (r);
                else
                    ++posted;
            gathered.clear();
        }
    }
    outbox.release_pending();
    producing = false;
    interface.join();

    EXPECT_EQ (received, posted);
    EXPECT_GT (received, 0);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_EQ (corrupt, 0);
    EXPECT_EQ (pool.in_use().records, 0);
    EXPECT_EQ (pool.in_use().blocks, 0);
    EXPECT_EQ (pool.lent().records, kRecords - (int64_t) pool.dropped());
}
