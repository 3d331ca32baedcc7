// A flat copy of a node's shapes and aligned morph pairs for the warp wave-bank builder: plain
// arrays filled on the audio thread without allocating.
#pragma once

#include "dsp/foundation/fstb/ZeroPages.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct SORBEL_WarpSegment
{
    float x1 = 0.0f, y1 = 0.0f, c1 = 0.5f, c2 = 0.5f, x2 = 1.0f, y2 = 1.0f;
};

struct SORBEL_WarpShape
{
    int32_t first_segment = 0; // index into the snapshot's segment pool
    int32_t segment_count = 0;
    float ST = 0.0f;
    float SP = 1.0f;
    int32_t SMM = 0;
    int32_t SMP = 2048;
};

// An allocator of zero pages whose value-less construct leaves the memory as it is: a pool sized
// ahead for the largest request stays uncommitted (and so not resident) until a copy writes into
// it. Only entries below `segments_used` are ever read, and every one of them is written first.
template <typename T>
struct SORBEL_UntouchedAllocator
{
    using value_type = T;
    T* allocate (std::size_t n) { return static_cast<T*> (fstb::zero_pages_allocate (n * sizeof (T))); }
    void deallocate (T* p, std::size_t n) noexcept { fstb::zero_pages_free (p, n * sizeof (T)); }
    friend bool operator== (const SORBEL_UntouchedAllocator&, const SORBEL_UntouchedAllocator&) noexcept { return true; }
    template <typename U>
    struct rebind
    {
        using other = SORBEL_UntouchedAllocator<U>;
    };
    SORBEL_UntouchedAllocator() noexcept = default;
    template <typename U>
    SORBEL_UntouchedAllocator (const SORBEL_UntouchedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct (U*) noexcept
    {
    }
    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...);
    }
};

struct SORBEL_WarpSnapshot
{
    static constexpr int kMaxShapes = 64;

    // Sized by the engine before a request; a producer writes into it and never grows it.
    std::vector<SORBEL_WarpSegment, SORBEL_UntouchedAllocator<SORBEL_WarpSegment>> segment_pool;
    SORBEL_WarpShape warp_shapes[kMaxShapes];
    SORBEL_WarpShape warp_morph_a[kMaxShapes];
    SORBEL_WarpShape warp_morph_b[kMaxShapes];
    int32_t shape_count = 0;
    int32_t segments_used = 0;
    // The node's change key at the request (set by the engine).
    uint64_t warp_source_id = 0;
    uint64_t warp_revision = 0;

    // Copies one store into `entry` and the pool. False (the snapshot then unusable) for a missing
    // or empty store, a pool too small, a non-finite header, or a segment outside 0..1 or reversed.
    template <typename Store>
    bool copy_shape (Store const* store, SORBEL_WarpShape& entry)
    {
        if (store == nullptr)
            return false;
        const auto& segs = store->segments();
        const int64_t count = static_cast<int64_t> (segs.size());
        if (count == 0)
            return false;
        if (segments_used < 0 || count > static_cast<int64_t> (segment_pool.size()) - segments_used)
            return false;
        if (! std::isfinite (store->ST) || ! std::isfinite (store->SP))
            return false;

        entry.first_segment = segments_used;
        entry.segment_count = static_cast<int32_t> (count);
        entry.ST = store->ST;
        entry.SP = store->SP;
        entry.SMM = store->SMM;
        entry.SMP = store->SMP;
        for (const auto& s : segs)
        {
            if (! std::isfinite (s.x1) || ! std::isfinite (s.y1) || ! std::isfinite (s.c1)
                || ! std::isfinite (s.c2) || ! std::isfinite (s.x2) || ! std::isfinite (s.y2))
                return false;
            if (s.x2 > 1.0f || s.x1 < 0.0f || s.x1 > s.x2)
                return false;
            auto& out = segment_pool[static_cast<size_t> (segments_used)];
            out.x1 = s.x1; out.y1 = s.y1; out.c1 = s.c1; out.c2 = s.c2; out.x2 = s.x2; out.y2 = s.y2;
            ++segments_used;
        }
        return true;
    }
};
