// Command records, outboxes, the rings and the exchange between them.
#include "messages/CommandExchange.h"
#include "messages/CommandPayloads.h"
#include "messages/CommandRecordSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST (CommandOutbox, FillSkipsNullsDropsForeignIdsAndEmpties)
{
    POST_COMMAND outbox;
    outbox.pending->push_back (nullptr);
    outbox.___POST (false, 1101, false, 1, 2, 3, 4, 0.5f, 0.0f, 0.0f, 7, 0, 0, nullptr, nullptr);
    outbox.___POST (false, 42, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    outbox.___POST (false, 503, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);

    std::vector<COMMAND_POST*> out;
    outbox.fill_all_posts (&out);
    EXPECT_TRUE (outbox.pending->empty());
    ASSERT_EQ (out.size(), 2u); // the engine hands 1101 on like any id in 502..1129
    EXPECT_EQ (out[0]->id, 1101);
    EXPECT_EQ (out[0]->d, 4);
    EXPECT_FLOAT_EQ (out[0]->x, 0.5f);
    EXPECT_EQ (out[1]->id, 503);
    sorbel::CommandExchange::deleteAll (out);
}

TEST (CommandOutbox, MergeUpdatesTheMatchingRecordInPlace)
{
    POST_COMMAND outbox;
    outbox.___POST_4VALUE (false, 524, false, 0, 1, 2, 3, 1.0f, 0, 0, 0, 1, 0, 0, 0, nullptr,
                           sorbel::makeCommandText ("old"), nullptr);
    outbox.___POST_4VALUE (false, 524, true, 0, 1, 2, 3, 9.0f, 0, 0, 0, 5, 0, 0, 0, nullptr,
                           sorbel::makeCommandText ("new"), nullptr);
    ASSERT_EQ (outbox.pending->size(), 1u);
    EXPECT_FLOAT_EQ ((*outbox.pending)[0]->x, 9.0f);
    EXPECT_EQ ((*outbox.pending)[0]->e, 5);
    EXPECT_STREQ ((*outbox.pending)[0]->text, "new");

    // Another identity appends.
    outbox.___POST_4VALUE (false, 524, true, 0, 1, 2, 4, 1.0f, 0, 0, 0, 1, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ (outbox.pending->size(), 2u);
}

TEST (CommandText, CopiesWithinTheBufferAndKeepsUtf8Whole)
{
    std::string longText (600, 'a');
    longText[510] = '\xC3'; // a two-byte character straddling the limit
    longText[511] = '\xA9';
    char* text = sorbel::makeCommandText (longText.c_str());
    EXPECT_EQ (std::strlen (text), 510u);
    delete[] text;
}

TEST (CommandPayloads, OwnershipByIdAndPlainBuffersFreed)
{
    EXPECT_EQ (sorbel::payloadKindForId (1018), sorbel::PayloadKind::shapeStore);
    EXPECT_EQ (sorbel::payloadKindForId (550), sorbel::PayloadKind::nodeCopy);
    EXPECT_EQ (sorbel::payloadKindForId (515), sorbel::PayloadKind::displayList);
    EXPECT_EQ (sorbel::payloadKindForId (1111), sorbel::PayloadKind::plainBuffer);
    EXPECT_EQ (sorbel::payloadKindForId (540), sorbel::PayloadKind::kickCapture);
    EXPECT_EQ (sorbel::payloadKindForId (541), sorbel::PayloadKind::notOwned);
    // Every id the engine posts with a payload names who frees it (a node copy after a pattern
    // step, the oscillator engine's note levels, ...).
    for (int id : { 506, 515, 517, 540, 550, 552, 553, 556, 558, 568, 580, 585, 586 })
        EXPECT_NE (sorbel::payloadKindForId (id), sorbel::PayloadKind::notOwned) << id;

    auto* r = makeRecord (1111);
    r->payload = std::malloc (64);
    r->text = sorbel::makeCommandText ("x");
    COMMAND_POST_delete (r); // LeakSanitizer / valgrind would flag a leak here
    EXPECT_EQ (r, nullptr);
}

TEST (CommandExchange, OverflowExecutesOnlyTheNewestRecords)
{
    sorbel::CommandExchange ex;
    // Push more than a ring's worth in two halves, as an editor would across passes.
    for (int i = 1; i <= 4100; ++i)
    {
        if (i == 4001)
        {
            ASSERT_TRUE (ex.toEngine.push (nullptr)); // a null slot is taken and ignored
        }
        ASSERT_TRUE (ex.toEngine.push (makeRecord (1002, i)));
    }
    ex.drainIntoInbox();
    EXPECT_EQ (ex.inbox.size(), 4100u);
    ex.trimOverflow();
    ASSERT_EQ (ex.inbox.size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (ex.inbox[(size_t) k]->e, 4096 + k);
    EXPECT_TRUE (ex.overflow.empty());
}

TEST (CommandExchange, PushStopsAtAFullRingAndDeletesTheRest)
{
    // Only the first (free space) gathered records are considered; an invalid one among them is
    // deleted, not pushed.
    struct Case { int invalidIndex; uint64_t expectedSize; };
    for (const auto c : { Case { -1, 8192 }, Case { 0, 8191 } })
    {
        sorbel::CommandExchange ex;
        for (int i = 0; i < 8190; ++i)
            ASSERT_TRUE (ex.toInterface.push (makeRecord (503)));
        for (int i = 0; i < 5; ++i)
            ex.outgoing.push_back (makeRecord (503, 100 + i));
        if (c.invalidIndex >= 0)
            ex.outgoing[(size_t) c.invalidIndex]->valid = false;

        ex.pushOutgoing();
        EXPECT_TRUE (ex.outgoing.empty());
        EXPECT_EQ (ex.toInterface.size(), c.expectedSize);
    }
}
