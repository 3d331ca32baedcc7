// Room made ahead for node processors: one block of equal slots that a structure build's
// processors are placed in, so a build in the audio thread's command pass takes no heap block for
// each of its thousands of processors; and the few rooms a chain keeps for its builds.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Slots are handed out in order (a build's processors are made together and go together) and
// never reused one by one: a room is begun again only once no processor lives in it. Every slot,
// and every processor made on the heap instead, is headed by the room it came from (null: the
// heap), so a processor's delete, on whatever thread and after whatever owner let the room go,
// gives it back where it came from. A room lives while its holder keeps it or a processor lives
// in it; the last of them frees it.
class SG_ProcessorRoom
{
public:
    // The line before every processor that names where it came from.
    static constexpr size_t kHead = 64;

    // A room of `slots` processors, held by the caller; with `touch`, its pages are written
    // now, so the processors later made there meet no page fault. Allocates: off the audio thread.
    static SG_ProcessorRoom* make (size_t slots, bool touch);
    // The holder's hold given up (null: nothing): freed here where no processor lives in it, else
    // by the last one's delete. A room made to follow it (see follow_with) goes with it.
    static void let_go (SG_ProcessorRoom* room) noexcept;
    // A second hold, for one that gives a room back to its holder later (the job worker that
    // frees a replaced build's processors and grows their room); given up with let_go.
    void hold() noexcept { refs.fetch_add (1, std::memory_order_relaxed); }

    size_t slots() const noexcept { return count; }
    // Slots handed out since the room was made or begun again.
    size_t taken() const noexcept { return next; }
    // Processors made on the heap while this room was placing and full.
    size_t missed() const noexcept { return short_count; }
    // No processor lives in it and only one hold is left: what was freed on other threads before
    // is seen (their writes are done).
    bool empty() const noexcept { return refs.load (std::memory_order_acquire) == 1; }
    // An empty room handed out from its first slot again.
    void restart() noexcept;

    // A larger room made to replace this one (by the thread that emptied it, off the audio
    // thread) where it held fewer than `wanted` slots; the holder takes it with
    // take_follower once this one is empty.
    void follow_with (size_t wanted);
    SG_ProcessorRoom* take_follower() noexcept { return follower.exchange (nullptr, std::memory_order_acquire); }

    // While one is alive, `new SG_Processor` on this thread takes a slot of `room` (null: the
    // heap), and the heap where the room is full.
    class Placing
    {
    public:
        explicit Placing (SG_ProcessorRoom* room) noexcept : before (placing) { placing = room; }
        ~Placing() { placing = before; }
        Placing (const Placing&) = delete;
        Placing& operator= (const Placing&) = delete;

    private:
        SG_ProcessorRoom* before;
    };

    // While on, every processor this thread makes goes on the heap, placing or not (as before
    // there was room). For tests that run a build both ways.
    static void set_heap_only (bool on) noexcept { heap_only = on; }

    // SG_Processor's allocation and release (after its destructor ran): `bytes` with kHead
    // bytes before it, 64-byte aligned.
    static void* allocate (size_t bytes);
    static void release (void* object) noexcept;
    // The room a processor made by allocate lives in (null: the heap).
    static SG_ProcessorRoom* owner_of (const void* object) noexcept;

private:
    explicit SG_ProcessorRoom (size_t slots) noexcept : count (slots) {}
    ~SG_ProcessorRoom() = default;
    void* take() noexcept;
    void give_back() noexcept;
    std::byte* slot (size_t k) noexcept;
    static size_t stride() noexcept;

    // The holds and one for each processor living in the room.
    std::atomic<size_t> refs { 1 };
    std::atomic<SG_ProcessorRoom*> follower { nullptr };
    size_t count = 0, next = 0, short_count = 0;
    static inline thread_local SG_ProcessorRoom* placing = nullptr;
    static inline thread_local bool heap_only = false;
};

// The rooms one chain keeps: the present build's and the ones the builds before it were made
// in, which the job worker empties (and replaces by larger ones where they ran short) as it frees
// what a rebuild replaced. A rebuild in the command pass takes one found empty.
class SG_ProcessorRoomSet
{
public:
    static constexpr size_t kRooms = 3;

    SG_ProcessorRoomSet() = default;
    ~SG_ProcessorRoomSet();
    SG_ProcessorRoomSet (const SG_ProcessorRoomSet&) = delete;
    SG_ProcessorRoomSet& operator= (const SG_ProcessorRoomSet&) = delete;

    // The room the present build's processors were placed in (null: the heap).
    SG_ProcessorRoom* live() const noexcept { return present; }
    // A held room other than the live one that is empty (the larger room made to follow it taken
    // in its place), begun again and made the live one; null where none is (the build goes on
    // the heap). `let_go` receives a room replaced by its follower, to be let go where freeing
    // is allowed; called with it at most once.
    template <typename LetGo>
    SG_ProcessorRoom* take_empty (LetGo&& let_go) noexcept
    {
        for (auto& r : rooms)
        {
            if (r == nullptr || r == present || ! r->empty())
                continue;
            if (SG_ProcessorRoom* larger = r->take_follower())
            {
                let_go (r);
                r = larger;
            }
            r->restart();
            present = r;
            return r;
        }
        present = nullptr;
        return nullptr;
    }
    // The same off the audio thread for a build of at most `slots` processors: an empty held room
    // of that many, else one made (untouched: a build's processors write its pages as they are
    // made), in the place of an empty room or of none.
    SG_ProcessorRoom* take_for (size_t slots);
    // Off the audio thread: a held room other than the live one of at least `slots`, made where
    // none is, so the next rebuild in the command pass finds one. Its pages are left unwritten
    // (an instance's start pays for no spare): the first build made there writes them, as a build
    // on fresh heap would; the rooms the worker makes to follow others are written there.
    void keep_spare (size_t slots);
    // The number of rooms held, for tests.
    size_t held() const noexcept;

private:
    // A place for a new room: an empty one, or a free one; the room there is let go.
    SG_ProcessorRoom*& place_for_new() noexcept;
    std::array<SG_ProcessorRoom*, kRooms> rooms {};
    SG_ProcessorRoom* present = nullptr;
};
