// Morphing between a node's neighbouring shapes: aligned pairs with equal segment counts, the
// shape at the current morph position, and the point-by-point blend.
#include "shapes/SG.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

inline float limit (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

inline float smooth_step (float v) noexcept
{
    return clamp01 ((std::sin (kPi * v - kHalfPi) + 1.0f) / 2.0f);
}
}

void SG::Update_Morph() { make_morph_pairs (nullptr); }

void SG::Update_Morph_from (const SG& source)
{
    // The source's pairs stand for these shapes when it holds one pair per neighbour, each side as
    // long as its rebuild here would be: the longer shape's count (its own or the other's points
    // aligned onto it).
    const size_t n = shapes.size();
    bool current = source.shapes.size() == n && source.morph_a.size() + 1 == n && source.morph_b.size() + 1 == n;
    for (size_t k = 0; current && k + 1 < n; ++k)
    {
        const auto* a = source.morph_a[k].get();
        const auto* b = source.morph_b[k].get();
        const int longer = std::max (shapes[k]->segment_count(), shapes[k + 1]->segment_count());
        current = a != nullptr && b != nullptr && a->segment_count() == longer && b->segment_count() == longer;
    }
    make_morph_pairs (current ? &source : nullptr);
}

void SG::make_morph_pairs (const SG* aligned_from)
{
    const size_t n = shapes.size();
    const size_t pairs = n >= 2 ? n - 1 : 0;

    // The pairs are made again in the stores the node holds: those beyond the pairs wanted wait
    // among the spares, which always have room for every pair store the node owns.
    const size_t owned = morph_a.size() + morph_b.size() + morph_pair_spares.size();
    if (morph_pair_spares.capacity() < owned)
        morph_pair_spares.reserve (owned);
    for (auto* list : { &morph_a, &morph_b })
        while (list->size() > pairs)
        {
            if (list->back() != nullptr)
                morph_pair_spares.push_back (std::move (list->back()));
            list->pop_back();
        }
    if (pairs > 0)
    {
        morph_a.reserve (pairs);
        morph_b.reserve (pairs);
        // No pair is longer than the longest shape: every pair store has room for the longest
        // shape the node has held, so which store a pair lands in never matters.
        size_t most = 0;
        for (const auto& shape : shapes)
            most = std::max (most, shape->segments().size());
        if (most > morph_pair_room)
        {
            morph_pair_room = most;
            morph_point_map.reserve (most + 1);
            for (const auto* list : { &morph_a, &morph_b, &morph_pair_spares })
                for (const auto& store : *list)
                    if (store != nullptr)
                        store->reserve_segments (most);
        }
    }
    // Pair k's store in `list`, as a fresh store: the one there, a spare, or a new one.
    const auto store_at = [this] (SG_SHAPE_LIST& list, size_t k) -> NIRD_SHAPE_Store& {
        if (k == list.size() || list[k] == nullptr)
        {
            std::unique_ptr<NIRD_SHAPE_Store> store;
            if (morph_pair_spares.empty())
            {
                store = std::make_unique<NIRD_SHAPE_Store>();
                store->reserve_segments (morph_pair_room);
            }
            else
            {
                store = std::move (morph_pair_spares.back());
                morph_pair_spares.pop_back();
            }
            if (k == list.size())
                list.push_back (std::move (store));
            else
                list[k] = std::move (store);
        }
        return *list[k];
    };
    const auto copy_into = [] (NIRD_SHAPE_Store& out, const NIRD_SHAPE_Store* shape) {
        out.reset_in_place();
        out.copy_from_store (shape);
    };
    // The shorter shape's points aligned onto the longer one: made here, or copied from the
    // source's pair as the alignment leaves it (a fresh store with the shorter shape's start and
    // stop and the aligned segments).
    const auto aligned = [&] (NIRD_SHAPE_Store& out, const NIRD_SHAPE_Store* shorter, const NIRD_SHAPE_Store* longer,
                              const NIRD_SHAPE_Store* made) {
        if (made == nullptr)
            return Create_Morph_Extra_Point_into (out, shorter, longer, morph_point_map);
        out.reset_in_place();
        out.ST = shorter->ST;
        out.SP = shorter->SP;
        out.segments_for_edit() = made->segments();
    };
    for (size_t k = 0; k < pairs; ++k)
    {
        const NIRD_SHAPE_Store* A = shapes[k].get();
        const NIRD_SHAPE_Store* B = shapes[k + 1].get();
        auto& a_pair = store_at (morph_a, k);
        auto& b_pair = store_at (morph_b, k);
        const int a = A->segment_count();
        const int b = B->segment_count();
        if (a < b)
        {
            aligned (a_pair, A, B, aligned_from != nullptr ? aligned_from->morph_a[k].get() : nullptr);
            copy_into (b_pair, B);
        }
        else if (a > b)
        {
            copy_into (a_pair, A);
            aligned (b_pair, B, A, aligned_from != nullptr ? aligned_from->morph_b[k].get() : nullptr);
        }
        else
        {
            copy_into (a_pair, A);
            copy_into (b_pair, B);
        }
    }
    // The pair stores made above are the node's from now on: the spares keep room for them too,
    // so the next rebuild, which may send any of them there, needs none.
    if (const size_t now = morph_a.size() + morph_b.size() + morph_pair_spares.size(); morph_pair_spares.capacity() < now)
        morph_pair_spares.reserve (now);
    reserve_morph_stores();
    morph_dirty = true;
    // The fast-path class was worked out from the shapes the pairs were made for: it is worked
    // out again, from these, when next asked.
    rec->fast_code = -1;
    ++warp_revision;
    if (warp_revision == 0)
        warp_revision = 1;
}

void SG::Create_Morph_Extra_Point_into (NIRD_SHAPE_Store& out, const NIRD_SHAPE_Store* S, const NIRD_SHAPE_Store* L,
                                        std::vector<int>& m)
{
    auto* result = &out;
    result->reset_in_place();
    if (S == nullptr || L == nullptr)
        return;
    result->ST = S->ST;
    result->SP = S->SP;

    // Point j of a store: the start of its segment j, the end of the last for j = count.
    const auto point = [] (const NIRD_SHAPE_Store* store, int j) noexcept {
        const auto& g = store->segments();
        const size_t count = g.size();
        if (static_cast<size_t> (j) < count)
            return std::pair<float, float> (g[static_cast<size_t> (j)].x1, g[static_cast<size_t> (j)].y1);
        return std::pair<float, float> (g[count - 1].x2, g[count - 1].y2);
    };
    const int s = S->segment_count();
    const int l = L->segment_count();
    if (l < 1)
        return;
    if (s < 1)
    {
        // A store without segments reads 0.5 everywhere; the same flat line cut at L's points
        // keeps that curve and gives the pair equal segment counts.
        for (int q = 0; q < l; ++q)
            result->push_segment ({ point (L, q).first, 0.5f, 0.5f, 0.5f, point (L, q + 1).first, 0.5f });
        return;
    }

    // 1-3. Points of L that also lie on S keep their index in S; the ends are forced.
    m.assign (static_cast<size_t> (l) + 1, -1);
    for (int i = 0; i <= l; ++i)
    {
        const auto q = point (L, i);
        for (int j = 0; j <= s; ++j)
        {
            if (point (S, j) == q)
            {
                m[static_cast<size_t> (i)] = j;
                break;
            }
        }
    }

    m[0] = 0;
    m[static_cast<size_t> (l)] = s;

    // 4. Fill the gaps by spreading the indices between their known neighbours.
    if (l >= 2)
    {
        bool missing = true;
        while (missing)
        {
            missing = false;
            for (int i = 1; i < l; ++i)
            {
                if (m[static_cast<size_t> (i)] != -1)
                    continue;
                missing = true;
                int j = i + 1;
                while (m[static_cast<size_t> (j)] == -1)
                    ++j;
                const int K = m[static_cast<size_t> (i) - 1];
                const float step = std::max (0.0f, static_cast<float> (m[static_cast<size_t> (j)] - K - 1) / static_cast<float> (j - i));
                for (int q = 1; q <= j - i; ++q)
                    m[static_cast<size_t> (i - 1 + q)] = static_cast<int> (std::floor (static_cast<float> (K) + static_cast<float> (q) * step + 0.55f));
            }
        }
    }

    // 5. No step of two or more: a run that climbs too fast is re-laid one index per point.
    bool aligned = false;
    const int max_rounds = 4 * (l + 1) * (l + 1); // the rewrites always converge; this only bounds a bug
    for (int round = 0; round < max_rounds; ++round)
    {
        int i = 0;
        while (i < l && m[static_cast<size_t> (i) + 1] - m[static_cast<size_t> (i)] < 2)
            ++i;
        if (i >= l)
        {
            aligned = true;
            break;
        }
        int lo = i, hi = i + 1;
        while (static_cast<float> (m[static_cast<size_t> (hi)] - m[static_cast<size_t> (lo)]) / static_cast<float> (hi - lo) > 1.0f)
        {
            if (lo == 0 && hi == l)
                break;
            lo = std::max (lo - 1, 0);
            hi = std::min (hi + 1, l);
        }
        for (int q = lo; q <= hi; ++q)
            m[static_cast<size_t> (q)] = m[static_cast<size_t> (lo)] + (q - lo);
    }
    if (! aligned)
        return;

    // 6-7. Segments of S in order, padded with point segments where L has more points.
    std::sort (m.begin(), m.end());
    for (int q = 0; q < l; ++q)
    {
        const int u = std::clamp (m[static_cast<size_t> (q)], 0, s);
        const int v = std::clamp (m[static_cast<size_t> (q) + 1], 0, s);
        const auto a = point (S, u);
        const auto b = point (S, v);
        float c1 = 0.5f, c2 = 0.5f;
        if (u != v)
        {
            const auto& own = S->segments()[static_cast<size_t> (std::min (u, s - 1))];
            c1 = own.c1;
            c2 = own.c2;
        }
        result->push_segment ({ a.first, a.second, c1, c2, b.first, b.second });
    }
}

NIRD_SHAPE_Store* SG::get_Current_Morph_Mix() const
{
    auto* result = new NIRD_SHAPE_Store();
    Current_Morph_Mix_into (*result);
    return result;
}

NIRD_SHAPE_Store* SG::get_Morph_Mix (int i, int j, float t, int mode) const
{
    auto* result = new NIRD_SHAPE_Store();
    Morph_Mix_into (*result, i, j, t, mode);
    return result;
}

size_t SG::morph_result_capacity() const noexcept
{
    // A morph result is a copy of one shape, a blend of one pair, or the one-segment default.
    size_t most = 1;
    for (const auto* list : { &shapes, &morph_a, &morph_b })
        for (const auto& shape : *list)
            if (shape != nullptr)
                most = std::max (most, shape->segments().size());
    return most;
}

void SG::reserve_morph_stores()
{
    // A node without a result yet keeps none (readers take that for "not built"); it gets one at
    // its first build, which hands the spare over, and the next rebuild makes a spare again.
    const size_t room = morph_result_capacity();
    if (morph_spare == nullptr)
        morph_spare = std::make_unique<NIRD_SHAPE_Store>();
    morph_spare->reserve_segments (room);
    if (morphed != nullptr)
        morphed->reserve_segments (room);
}

SG::Room SG::room() const noexcept
{
    Room r;
    r.shape_list = shapes.capacity();
    for (const auto& s : shapes)
        if (s != nullptr)
            r.shape_store = std::max (r.shape_store, s->segment_capacity());
    r.pair_list = std::min (morph_a.capacity(), morph_b.capacity());
    for (const auto* list : { &morph_a, &morph_b, &morph_pair_spares })
        for (const auto& s : *list)
            r.pair_stores += s != nullptr ? 1u : 0u;
    r.pair_spare_list = morph_pair_spares.capacity();
    r.pair_store = morph_pair_room;
    r.point_map = morph_point_map.capacity();
    r.result_store = std::min (morph_spare != nullptr ? morph_spare->segment_capacity() : 0,
                               morphed != nullptr ? morphed->segment_capacity() : 0);
    return r;
}

SG::PairStorage SG::fit_to_room (const Room& room, SG_SHAPE_LIST& shapes, SG_SHAPE_LIST& a, SG_SHAPE_LIST& b)
{
    // No pair is longer than the longest shape (as in Update_Morph), and a shape store may be
    // handed a copy of any shape of the node.
    size_t longest = 0;
    for (const auto& s : shapes)
        longest = std::max (longest, s->segments().size());
    shapes.reserve (std::max (room.shape_list, shapes.size()));
    const size_t shapeRoom = std::max (room.shape_store, longest);
    for (auto& s : shapes)
        s->reserve_segments (shapeRoom);

    PairStorage storage;
    storage.room = std::max (room.pair_store, longest);
    for (auto* list : { &a, &b })
    {
        list->reserve (std::max (room.pair_list, list->size()));
        for (auto& s : *list)
            s->reserve_segments (storage.room);
    }
    // As many stores as the node holds, in a list with room for them all (Update_Morph's rule).
    const size_t stores = std::max (room.pair_stores, a.size() + b.size());
    auto& spares = storage.spares;
    spares.reserve (std::max (room.pair_spare_list, stores));
    while (a.size() + b.size() + spares.size() < stores)
    {
        spares.push_back (std::make_unique<NIRD_SHAPE_Store>());
        spares.back()->reserve_segments (storage.room);
    }
    storage.point_map.reserve (std::max (room.point_map, storage.room + 1));
    return storage;
}

void SG::take_pair_storage (PairStorage& storage) noexcept
{
    morph_pair_spares.swap (storage.spares);
    morph_point_map.swap (storage.point_map);
    std::swap (morph_pair_room, storage.room);
}

void SG::Current_Morph_Mix_into (NIRD_SHAPE_Store& out) const
{
    // The shape a store stands for: copied into `out` as a fresh copy would be.
    const auto copy_of = [&out] (const NIRD_SHAPE_Store* shape) {
        out.reset_in_place();
        out.copy_from_store (shape);
    };
    const int n = static_cast<int> (shapes.size());
    if (n <= 0)
    {
        out.reset_in_place();
        out.push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
        return;
    }
    if (n == 1)
        return copy_of (shapes.front().get());

    const int d = n - 1;
    const float w = 1.0f / static_cast<float> (d);
    const auto nearest = [d, w] (float x)
    {
        if (x >= 1.0f)
            return d;
        if (! (x > 0.0f)) // also NaN
            return 0;
        return std::clamp (static_cast<int> (std::floor ((w * 0.5f + x) * static_cast<float> (d))), 0, d);
    };

    float p = morph_position();
    if (! (p >= 0.0f))
        p = 0.0f;
    if (p > 1.0f)
        p = 1.0f;
    const int k = nearest (p);
    const float q = k == d ? 1.0f : (k == 0 ? 0.0f : static_cast<float> (k) * w);
    const int mode = rec->SG_SHAPE_MORPH_MODE;
    const float x = mode != 0 ? p : q;

    int i = 0;
    if (x == q)
        return copy_of (shapes[static_cast<size_t> (nearest (x))].get());
    if (x > q)
        i = nearest (x);
    else
        i = nearest (x) - 1;

    // The pairs are rebuilt by Update_Morph after every change of the shapes; without a matching
    // pair the nearest shape stands in.
    if (i < 0 || i >= d || static_cast<size_t> (i) >= morph_a.size() || static_cast<size_t> (i) >= morph_b.size())
        return copy_of (shapes[static_cast<size_t> (k)].get());

    const float t = (x - static_cast<float> (i) * w) / w;
    Morph_Mix_into (out, i, i + 1, t, mode);
}

void SG::Morph_Mix_into (NIRD_SHAPE_Store& out, int i, int j, float t, int mode) const
{
    out.reset_in_place();
    if (i < 0 || j < 1 || static_cast<size_t> (i) >= morph_a.size() || static_cast<size_t> (j - 1) >= morph_b.size())
    {
        out.push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
        return;
    }
    const NIRD_SHAPE_Store& A = *morph_a[static_cast<size_t> (i)];
    const NIRD_SHAPE_Store& B = *morph_b[static_cast<size_t> (j - 1)];

    float tt = t;
    if (mode == 1)
    {
        const float s1 = smooth_step (t);
        const float s2 = smooth_step (s1);
        tt = 0.55f * s1 + 0.45f * s2;
    }
    const float u = 1.0f - tt;

    const auto& sa = A.segments();
    const auto& sb = B.segments();
    const size_t count = std::min (sa.size(), sb.size());
    auto& segments = out.segments_for_edit();
    segments.reserve (count);
    for (size_t k = 0; k < count; ++k)
    {
        const auto& a = sa[k];
        const auto& b = sb[k];
        NIRD_SHAPE_SEGMENT_Store r;
        r.x1 = a.x1 * u + b.x1 * tt;
        r.y1 = a.y1 * u + b.y1 * tt;
        r.x2 = a.x2 * u + b.x2 * tt;
        r.y2 = a.y2 * u + b.y2 * tt;

        // Blend the control points as points, then express the result in the new box.
        const float cx = (a.x1 + a.c1 * (a.x2 - a.x1)) * u + (b.x1 + b.c1 * (b.x2 - b.x1)) * tt;
        const float cy = (a.y1 + a.c2 * (a.y2 - a.y1)) * u + (b.y1 + b.c2 * (b.y2 - b.y1)) * tt;
        const float lx = limit (cx, r.x1, r.x2);
        r.c1 = clamp01 (r.x2 > r.x1 ? (lx - r.x1) / (r.x2 - r.x1) : lx);
        float c2 = cy;
        if (r.y2 > r.y1)
            c2 = (std::min (r.y2, std::max (r.y1, cy)) - r.y1) / (r.y2 - r.y1);
        else if (r.y2 < r.y1)
            c2 = 1.0f - (std::min (r.y1, std::max (r.y2, cy)) - r.y2) / (r.y1 - r.y2);
        r.c2 = clamp01 (c2);
        segments.push_back (r);
    }
    out.ST = A.ST * u + B.ST * tt;
    out.SP = A.SP * u + B.SP * tt;
}

NIRD_SHAPE_Transforms SG::morph_transforms (float position) const noexcept
{
    NIRD_SHAPE_Transforms t;
    bool any = false;
    for (const auto& s : shapes)
        any = any || s->SMM != 0;
    if (! any)
        return t;
    const int d = static_cast<int> (shapes.size()) - 1;
    const float p = position >= 0.0f ? std::min (position, 1.0f) : 0.0f;
    const float f = p * static_cast<float> (d);
    if (d == 0 || rec == nullptr || rec->SG_SHAPE_MORPH_MODE == 0)
    {
        t.a = shapes[static_cast<size_t> (std::clamp (static_cast<int> (std::lround (f)), 0, d))]->SMM;
        return t;
    }
    const int i = std::clamp (static_cast<int> (std::floor (f)), 0, d - 1);
    t.a = shapes[static_cast<size_t> (i)]->SMM;
    t.b = shapes[static_cast<size_t> (i) + 1]->SMM;
    t.mix = std::clamp (f - static_cast<float> (i), 0.0f, 1.0f);
    return t;
}
