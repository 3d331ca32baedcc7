// The processors' room: a build placed in it takes a slot for each processor while there is one
// and the heap after (never failing), each delete gives its processor back to where it came from
// on whatever thread, a room lives until its holder and its last processor let it go, and a
// chain's set of rooms hands out only empty ones, taking in the larger room made to follow one.
#include "shapes/SGProcessor.h"
#include "shapes/SGProcessorRoom.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
void make_into (SG_ProcessorRoom* room, int count, std::vector<SG_Processor*>& made)
{
    const SG_ProcessorRoom::Placing placing (room);
    for (int i = 0; i < count; ++i)
        made.push_back (new SG_Processor (nullptr, nullptr));
}

std::vector<SG_Processor*> make_processors (SG_ProcessorRoom* room, int count)
{
    std::vector<SG_Processor*> made;
    make_into (room, count, made);
    return made;
}

// Whether the runner's allocation counter sees this thread (memcheck replaces operator new).
bool allocations_counted()
{
    static int* volatile held = nullptr;
    const sorbel_test::AllocationCounter counter;
    held = new int (1);
    delete held;
    return counter.count() > 0 && counter.frees() > 0;
}
}

TEST (SGProcessorRoom, ABuildTakesSlotsWhileThereAreAndTheHeapAfter)
{
    struct Case
    {
        const char* name;
        size_t slots;
        int made;
    };
    const Case cases[] = {
        { "fewer than the slots", 8, 5 },
        { "as many as the slots", 6, 6 },
        { "more than the slots", 3, 7 },
        { "a room without slots", 0, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SG_ProcessorRoom* room = SG_ProcessorRoom::make (c.slots, c.slots % 2 == 0);
        long allocations = 0;
        std::vector<SG_Processor*> made;
        made.reserve ((size_t) c.made);
        {
            const sorbel_test::AllocationCounter counter;
            make_into (room, c.made, made);
            allocations = counter.count();
        }
        const size_t in_room = std::min (c.slots, (size_t) c.made);
        EXPECT_EQ (room->taken(), in_room);
        EXPECT_EQ (room->missed(), (size_t) c.made - in_room);
        for (size_t i = 0; i < made.size(); ++i)
        {
            EXPECT_EQ (SG_ProcessorRoom::owner_of (made[i]), i < in_room ? room : nullptr) << i;
            EXPECT_EQ (reinterpret_cast<uintptr_t> (made[i]) % 64, 0u) << i;
        }
        // The processors placed in the room are the ones that took no heap block.
        if (allocations_counted())
        {
            EXPECT_EQ (allocations, (long) (made.size() - in_room));
        }
        EXPECT_EQ (room->empty(), in_room == 0);
        // Freed in the reverse order of a chain's lists: the room is empty once the last one goes.
        for (size_t i = made.size(); i-- > 0;)
        {
            EXPECT_EQ (room->empty(), in_room == 0) << i; // the first ones, in the room, go last
            delete made[i];
        }
        EXPECT_TRUE (room->empty());
        room->restart();
        EXPECT_EQ (room->taken(), 0u);
        EXPECT_EQ (room->missed(), 0u);
        SG_ProcessorRoom::let_go (room);
    }
}

TEST (SGProcessorRoom, OutsideAPlacingAndOnOtherThreadsProcessorsGoOnTheHeap)
{
    SG_ProcessorRoom* room = SG_ProcessorRoom::make (4, false);
    auto outside = std::make_unique<SG_Processor> (nullptr, nullptr);
    EXPECT_EQ (SG_ProcessorRoom::owner_of (outside.get()), nullptr);
    {
        const SG_ProcessorRoom::Placing placing (room);
        SG_Processor* other = nullptr;
        std::thread ([&] { other = new SG_Processor (nullptr, nullptr); }).join();
        EXPECT_EQ (SG_ProcessorRoom::owner_of (other), nullptr);
        delete other;
        {
            // A placing inside another: the inner one's room, then the outer's again.
            const SG_ProcessorRoom::Placing heap (nullptr);
            auto inner = std::make_unique<SG_Processor> (nullptr, nullptr);
            EXPECT_EQ (SG_ProcessorRoom::owner_of (inner.get()), nullptr);
        }
        auto inside = std::make_unique<SG_Processor> (nullptr, nullptr);
        EXPECT_EQ (SG_ProcessorRoom::owner_of (inside.get()), room);
        // A test's switch to the heap.
        SG_ProcessorRoom::set_heap_only (true);
        auto heap_only = std::make_unique<SG_Processor> (nullptr, nullptr);
        SG_ProcessorRoom::set_heap_only (false);
        EXPECT_EQ (SG_ProcessorRoom::owner_of (heap_only.get()), nullptr);
        EXPECT_EQ (room->taken(), 1u);
    }
    EXPECT_TRUE (room->empty());
    SG_ProcessorRoom::let_go (room);
}

// The holder lets the room go while processors live in it (a replaced build on its way to the
// job worker): the room stays until the last of them is deleted there, and that delete frees it.
TEST (SGProcessorRoom, ARoomLetGoLivesUntilItsLastProcessorIsDeletedOnAnotherThread)
{
    SG_ProcessorRoom* room = SG_ProcessorRoom::make (16, true);
    auto made = make_processors (room, 10);
    room->hold(); // the worker's hold, given up after its deletes
    SG_ProcessorRoom::let_go (room); // the chain's
    for (auto* p : made)
        p->current_in = 0.25f; // written after the chain let go: the slots are still there
    long frees = -1;
    std::thread ([&] {
        for (auto* p : made)
            delete p;
        EXPECT_TRUE (room->empty());
        room->follow_with (40);
        const sorbel_test::AllocationCounter counter;
        SG_ProcessorRoom::let_go (room); // the last hold: the room and its follower freed here
        frees = counter.frees();
    }).join();
    if (allocations_counted())
    {
        EXPECT_EQ (frees, 2);
    }
}

TEST (SGProcessorRoomSet, HandsOutOnlyEmptyRoomsAndTakesInTheLargerOneMadeToFollow)
{
    SG_ProcessorRoomSet set;
    // A load's build: a room made for its bound, and a spare.
    SG_ProcessorRoom* first = set.take_for (12);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (set.live(), first);
    auto build1 = make_processors (first, 12);
    set.keep_spare (8);
    EXPECT_EQ (set.held(), 2u);

    std::vector<SG_ProcessorRoom*> given_up;
    const auto keep = [&] (SG_ProcessorRoom* r) { given_up.push_back (r); };

    // A command's rebuild: the spare, not the live room.
    SG_ProcessorRoom* second = set.take_empty (keep);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    EXPECT_EQ (second->slots(), 8u);
    auto build2 = make_processors (second, 10); // two on the heap
    EXPECT_EQ (second->missed(), 2u);

    // The next one before the worker freed the first build: no empty room, the heap.
    EXPECT_EQ (set.take_empty (keep), nullptr);
    EXPECT_EQ (set.live(), nullptr);
    auto build3 = make_processors (set.live(), 3);

    // The worker frees the first build and makes its room a larger follower: the next rebuild
    // takes the follower in its place, and gives the emptied one up.
    first->hold();
    std::thread ([&] {
        for (auto* p : build1)
            delete p;
        first->follow_with (30);
        SG_ProcessorRoom::let_go (first);
    }).join();
    SG_ProcessorRoom* third = set.take_empty (keep);
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (third->slots(), 30u);
    EXPECT_EQ (third->taken(), 0u);
    ASSERT_EQ (given_up.size(), 1u);
    EXPECT_EQ (given_up[0], first);
    SG_ProcessorRoom::let_go (given_up[0]);
    EXPECT_EQ (set.held(), 2u);

    // The second build's room is not handed out while its processors live.
    EXPECT_EQ (set.take_empty (keep), nullptr);
    for (auto* p : build2)
        delete p;
    for (auto* p : build3)
        delete p;
    SG_ProcessorRoom* fourth = set.take_empty (keep);
    EXPECT_TRUE (fourth == second || fourth == third);
    EXPECT_EQ (fourth->taken(), 0u);
    EXPECT_EQ (fourth->missed(), 0u);
    EXPECT_EQ (given_up.size(), 1u);
}
