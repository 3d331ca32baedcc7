// Node copies the engine lends the interface (the pattern grid's and the shape editor's copy of the
// node it shows), made once per instance so that a copy posted from a block allocates nothing.
#pragma once

#include "messages/FreeSlots.h"
#include "messages/NodeCopyLender.h"
#include "shapes/SG.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace sorbel
{
// A fixed set of nodes, each with spare shape stores, behind a lock-free free list: the audio
// thread makes a copy of a node in a free one (SG::copy_in_place), the record carries it and this
// holder as its lender (payload2), and the interface gives it back when it takes the next copy or
// closes. The give-back makes the node ready again on the giving thread (what the interface added
// is freed or kept as room there), so the next loan finds the room it needs.
//
// Shapes longer than the stores' room: the job worker makes a few nodes with room for them (make_room,
// when it prepares room for a node's list that long) and the audio thread swaps them for free ones
// (widen); a loan of a long node takes a free node with room for it where there is one. Nodes
// made ready later keep the widest room asked for.
//
// A record freed with its copy still in it (dropped by a full outbox, trimmed, left unread) hands
// the copy back through the record's free path (take_back), on whatever thread frees it: the copy
// is as the loan made it, so it is free again at once, with nothing freed. One that was changed
// after all waits, out of the free list, for the next give-back to make it ready.
class NodeCopyLoans final : public NodeCopyLender
{
public:
    static constexpr uint32_t kNodes = 16;
    // Shapes a node may hold (the pattern grid's ten places, the most the editor's commands let a
    // node grow to); each node keeps stores for that many. A node with more is copied all the
    // same, in stores made for the rest.
    static constexpr int kShapes = 10;
    // Segments each kept store, and each node's morph stores, have room for from the start: the
    // length of the record pool's shapes. Longer shapes find nodes with room for them once a
    // widening made some (widen); until then, or with those all out, they are copied all the same,
    // their stores growing.
    static constexpr int kSegments = 512;
    // Nodes a widening makes: the interface holds two copies at most (the grid's and the editor's)
    // with one on its way to each.
    static constexpr uint32_t kWideNodes = 4;

    // Nodes with room for longer shapes, made off the audio thread; what widen swaps out is left
    // in it, to be freed where it was made.
    struct Room
    {
        size_t segments = 0;
        std::array<SG*, kWideNodes> nodes {}; // owned
        std::array<SG_SHAPE_LIST, kWideNodes> spares;
        std::array<size_t, kWideNodes> node_segments {};
        Room() = default;
        Room (const Room&) = delete;
        Room& operator= (const Room&) = delete;
        ~Room();
    };
    // Any thread but the audio thread: kWideNodes nodes ready for loans of shapes of `segments`.
    static std::unique_ptr<Room> make_room (size_t segments);

    NodeCopyLoans();
    ~NodeCopyLoans();
    NodeCopyLoans (const NodeCopyLoans&) = delete;
    NodeCopyLoans& operator= (const NodeCopyLoans&) = delete;

    // Audio thread: a copy of `source` in a free node (one with room for its longest shape where
    // one is free), or null when every node is out.
    SG* lend_copy (const SG& source) noexcept;
    // Segments the widest room asked for holds (kSegments at first).
    size_t room() const noexcept { return room_segments.load (std::memory_order_acquire); }
    // Audio thread, allocates and frees nothing: `made`'s nodes take the places of free nodes with
    // less room (the nodes they replace left in `made`); from now on nodes made ready have its room.
    void widen (Room& made) noexcept;
    // Whether `copy` is one of this holder's nodes out on loan.
    bool lends (const SG* copy) const noexcept;
    // Not the audio thread: `copy` comes back (made ready for its next loan; allocates), and so do
    // the nodes take_back found changed. A node this holder did not lend is deleted.
    void give_back (SG* copy) override;
    // Any thread, allocates and frees nothing: `copy`, as the loan made it, comes back (false when
    // this holder did not lend it).
    bool take_back (SG* copy) noexcept override;

    // Nodes out on loan now, and loans made since construction (tests).
    int64_t out() const noexcept { return lent_count.load() - given_count.load(); }
    int64_t loans() const noexcept { return lent_count.load(); }

private:
    struct Node
    {
        SG* node = nullptr;          // owned while free; the borrower's while lent
        SG_SHAPE_LIST spares;        // stores beyond the shapes the node holds now
        size_t segments = 0;         // room of every store it owns, at least
        std::atomic<bool> lent { false };
    };
    static void make_ready (Node& n, size_t segments);
    // Whether a node back from its loan may be lent again as it is: nothing its next copy would
    // free or grow (SG::copy_in_place drops these, and its stores go back among the spares).
    static bool reusable (const Node& n) noexcept;

    std::array<Node, kNodes> nodes;
    FreeSlots free_nodes { kNodes };
    // Nodes take_back found changed: back, not free, until a give-back makes them ready. Starts
    // with every slot taken (none waiting).
    FreeSlots unready_nodes { kNodes };
    std::atomic<int64_t> lent_count { 0 }, given_count { 0 };
    std::atomic<size_t> room_segments { (size_t) kSegments };
};
}
