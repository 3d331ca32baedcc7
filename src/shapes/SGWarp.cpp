// The producer side of the warp snapshot: a node's shapes and aligned pairs copied flat.
#include "shapes/SG.h"
#include "shapes/WarpSnapshot.h"

// On false the snapshot may be partly overwritten, as the count and shapes are stored before later
// checks can fail. The cast is unchecked: source must come from an SG pointer.
bool SG::SORBEL_copy_warp_snapshot (void const* source, SORBEL_WarpSnapshot& snapshot)
{
    const auto* node = static_cast<const SG*> (source);
    if (node == nullptr)
        return false;
    const int n = static_cast<int> (node->shapes.size());
    if (n < 1 || n > SORBEL_WarpSnapshot::kMaxShapes)
        return false;

    snapshot.shape_count = n;
    snapshot.segments_used = 0;
    for (int k = 0; k < n; ++k)
        if (! snapshot.copy_shape (node->shapes[static_cast<size_t> (k)].get(), snapshot.warp_shapes[k]))
            return false;
    // A lone shape has no pairs, so the warp_morph arrays are not filled here.
    if (n == 1)
        return true;

    // Three shapes need exactly two entries in each list, which also bounds the indexing below.
    if (node->morph_a.size() != static_cast<size_t> (n - 1) || node->morph_b.size() != static_cast<size_t> (n - 1))
        return false;
    for (int k = 0; k < n - 1; ++k)
    {
        auto& a = snapshot.warp_morph_a[k];
        auto& b = snapshot.warp_morph_b[k];
        // One pair with unequal segment counts rejects the whole snapshot.
        if (! snapshot.copy_shape (node->morph_a[static_cast<size_t> (k)].get(), a)
            || ! snapshot.copy_shape (node->morph_b[static_cast<size_t> (k)].get(), b)
            || a.segment_count != b.segment_count)
            return false;
    }
    return true;
}
