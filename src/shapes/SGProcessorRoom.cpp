// The processors' room: slots headed by their owner, the holds, the heap's fallback, the rooms of
// a chain.
#include "shapes/SGProcessorRoom.h"

#include "shapes/SGProcessor.h"

#include <cstring>
#include <new>

namespace
{
constexpr std::align_val_t kLine { 64 };

// Rounds up to a multiple of 64: 100 becomes 128, and 64 stays 64.
constexpr size_t round_to_line (size_t bytes) noexcept { return (bytes + 63) & ~size_t { 63 }; }

// The room's own fields take the first lines of its block; the slots follow.
constexpr size_t kRoomHead = round_to_line (sizeof (void*) * 8);
}

size_t SG_ProcessorRoom::stride() noexcept
{
    return SG_ProcessorRoom::kHead + round_to_line (sizeof (SG_Processor));
}

// Slots lie in the same block, right behind the room's own fields. The index is not checked here,
// so k must stay below the slot count.
std::byte* SG_ProcessorRoom::slot (size_t k) noexcept
{
    return reinterpret_cast<std::byte*> (this) + round_to_line (sizeof (SG_ProcessorRoom)) + k * stride();
}

SG_ProcessorRoom* SG_ProcessorRoom::make (size_t slots, bool touch)
{
    static_assert (sizeof (SG_ProcessorRoom) <= kRoomHead, "the room's fields fit before its slots");
    const size_t bytes = round_to_line (sizeof (SG_ProcessorRoom)) + slots * stride();
    void* block = ::operator new (bytes, kLine);
    // Writing the whole block now makes the system provide its pages here and not at first use. It
    // must come before the constructor, whose fields it would otherwise wipe.
    if (touch)
        std::memset (block, 0, bytes);
    return new (block) SG_ProcessorRoom (slots);
}

void SG_ProcessorRoom::give_back() noexcept
{
    // Only the caller that drops the last hold goes on; acq_rel lets it see what the other holders
    // wrote before they let go. A follower nobody took is let go too, or it would leak.
    if (refs.fetch_sub (1, std::memory_order_acq_rel) != 1)
        return;
    let_go (follower.exchange (nullptr, std::memory_order_acquire));
    this->~SG_ProcessorRoom();
    ::operator delete (static_cast<void*> (this), kLine);
}

void SG_ProcessorRoom::let_go (SG_ProcessorRoom* room) noexcept
{
    if (room != nullptr)
        room->give_back();
}

void SG_ProcessorRoom::restart() noexcept
{
    // Slots are handed out again from the first, without any check, so the room must hold no
    // processors; take_for tests this before calling.
    next = 0;
    short_count = 0;
}

void SG_ProcessorRoom::follow_with (size_t wanted)
{
    // Does nothing if this room is large enough or a follower already waits. The test and the
    // store are separate steps, so two threads must not call this at once.
    if (wanted <= count || follower.load (std::memory_order_relaxed) != nullptr)
        return;
    follower.store (make (wanted, true), std::memory_order_release);
}

void* SG_ProcessorRoom::take() noexcept
{
    if (next == count)
    {
        ++short_count;
        return nullptr;
    }
    // Slots are handed out in order and a single one is never reused before restart. Each taken
    // slot holds the room until its object is released.
    std::byte* s = slot (next++);
    refs.fetch_add (1, std::memory_order_relaxed);
    return s;
}

void* SG_ProcessorRoom::allocate (size_t bytes)
{
    SG_ProcessorRoom* owner = nullptr;
    std::byte* base = nullptr;
    if (placing != nullptr && ! heap_only && kHead + bytes <= stride())
    {
        base = static_cast<std::byte*> (placing->take());
        if (base != nullptr)
            owner = placing;
    }
    // The heap block has the same head as a slot, with a null owner, so release can tell the two
    // apart from the object's address alone.
    if (base == nullptr)
        base = static_cast<std::byte*> (::operator new (kHead + bytes, kLine));
    std::memcpy (base, &owner, sizeof owner);
    return base + kHead;
}

SG_ProcessorRoom* SG_ProcessorRoom::owner_of (const void* object) noexcept
{
    SG_ProcessorRoom* owner = nullptr;
    // Valid only for addresses that came from allocate, since it reads the head just in front of
    // the object.
    std::memcpy (&owner, static_cast<const std::byte*> (object) - kHead, sizeof owner);
    return owner;
}

void SG_ProcessorRoom::release (void* object) noexcept
{
    if (object == nullptr)
        return;
    if (SG_ProcessorRoom* owner = owner_of (object))
    {
        // A slot is not freed by itself: this drops its hold, and the whole block goes with the
        // last one.
        owner->give_back();
        return;
    }
    ::operator delete (static_cast<std::byte*> (object) - kHead, kLine);
}

//==============================================================================================
// A chain's rooms

SG_ProcessorRoomSet::~SG_ProcessorRoomSet()
{
    for (auto*& r : rooms)
    {
        // Drops only the set's own hold, so a room that still has processors lives on until the
        // last of them is deleted.
        SG_ProcessorRoom::let_go (r);
        r = nullptr;
    }
}

SG_ProcessorRoom*& SG_ProcessorRoomSet::place_for_new() noexcept
{
    for (auto& r : rooms)
        if (r == nullptr)
            return r;
    // An empty room is given up before one in use. The entry is returned as null, ready for the
    // caller to overwrite.
    for (auto& r : rooms)
        if (r != present && r->empty())
        {
            SG_ProcessorRoom::let_go (r);
            r = nullptr;
            return r;
        }
    // Every room still holds processors: the oldest but the live one goes (its last processor's
    // delete frees it).
    for (auto& r : rooms)
        if (r != present)
        {
            SG_ProcessorRoom::let_go (r);
            r = nullptr;
            return r;
        }
    return rooms[0];
}

SG_ProcessorRoom* SG_ProcessorRoomSet::take_for (size_t slots)
{
    for (auto& r : rooms)
    {
        if (r == nullptr || ! r->empty())
            continue;
        // An empty room with a larger follower is replaced by it before its size is tested, so the
        // growth takes effect here.
        if (SG_ProcessorRoom* larger = r->take_follower())
        {
            SG_ProcessorRoom::let_go (r);
            r = larger;
        }
        if (r->slots() >= slots)
        {
            r->restart();
            present = r;
            return r;
        }
    }
    // Cleared first, so that place_for_new may also give up the room that was live until now, and
    // so that present does not point to a released room if make throws.
    present = nullptr;
    SG_ProcessorRoom*& place = place_for_new();
    place = SG_ProcessorRoom::make (slots, false);
    present = place;
    return place;
}

void SG_ProcessorRoomSet::keep_spare (size_t slots)
{
    // The live room does not count as a spare, however large it is.
    for (auto* r : rooms)
        if (r != nullptr && r != present && r->slots() >= slots)
            return;
    SG_ProcessorRoom*& place = place_for_new();
    place = SG_ProcessorRoom::make (slots, false);
}

size_t SG_ProcessorRoomSet::held() const noexcept
{
    size_t n = 0;
    for (const auto* r : rooms)
        n += r != nullptr ? 1 : 0;
    return n;
}

//==============================================================================================
// The processor's allocation

void* SG_Processor::operator new (std::size_t bytes)
{
    return SG_ProcessorRoom::allocate (bytes);
}

void SG_Processor::operator delete (SG_Processor* p, std::destroying_delete_t) noexcept
{
    // A destroying delete receives a living object, so the destructor has to be called by hand.
    // The owner's pointer lies in front of the object and is still readable afterwards.
    p->~SG_Processor();
    SG_ProcessorRoom::release (p);
}

// Runs no destructor: it takes back raw memory, such as that left when a constructor throws inside
// new.
void SG_Processor::operator delete (void* p) noexcept
{
    SG_ProcessorRoom::release (p);
}
