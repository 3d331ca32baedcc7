// Step drawing into the editing form: splitting at x, pasting a shape into a range, flat and
// straight strokes, and the step stamp.
#include "shapes/EditShape.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeDrawData.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>

namespace
{
// Draws strokes and stamped steps into a shape by cutting it at both edges of a range, replacing
// what lies between, and running the repair pass. The cuts must come first, because pasting keeps
// or drops whole segments and does not trim them. SHAPE_DRAW_Data keeps a three-segment stamp of
// rise, fall and flat rest, built from its attack and decay settings. Insert_Step works on a copy
// of that stamp, bends and scales it, and pastes it once, several times, or wrapped around the
// start of the shape.
inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

NIRD_SHAPE one_segment_shape (float ya, float yb)
{
    NIRD_SHAPE shape;
    // Controls at 0.5 make the segment a straight line from ya to yb over the unit range, which
    // the paste then scales into place.
    shape.segments.emplace_back (0.0f, ya, 0.5f, 0.5f, 1.0f, yb);
    return shape;
}
}

// ---------------------------------------------------------------------------------------------
// Splitting and pasting

void NIRD_SHAPE::Chop_Segment (float x, fast_Bezier* tables)
{
    Repare_in_case_lot_of_point_mess (false);
    bool nothing_split = true;
    Chop_Segment_with_index_returned (x, tables, nothing_split);
}

void NIRD_SHAPE::Chop_Segment_with_index_returned (float x, fast_Bezier* tables, bool& nothing_split)
{
    nothing_split = true;
    // The edges 0 and 1 need no cut, and a NaN x fails this test as well.
    if (! (x > 0.0f && x < 1.0f))
        return;
    for (const auto& s : segments)
        if (s.x1 == x)
            return;

    for (size_t i = 0; i < segments.size(); ++i)
    {
        const auto& s = segments[i];
        if (s.x1 <= x && x <= s.x2)
        {
            NIRD_SHAPE_SEGMENT copy (&s, false, false);
            // The table result is a fraction of the height. With y1 = 0.2, height 0.6 and a result
            // of 0.5, the new point sits at 0.5. tables must not be null once a segment is to be
            // cut.
            const float y = copy.y1 + copy.height * tables->get_Y_01_from_X_01 (&copy, x);
            insert_point_in_segment (static_cast<int> (i), x, y);
            nothing_split = false;
            // The insertion replaced the list, so s and the loop must not be used any further.
            return;
        }
    }
}

void NIRD_SHAPE::insert_shape_STEP_no_repare (const NIRD_SHAPE* source, float a, float b, bool highlight)
{
    if (source == nullptr || a == b || ! std::isfinite (a) || ! std::isfinite (b))
        return;
    std::unique_ptr<NIRD_SHAPE> reversed;
    if (a > b)
    {
        // A range given from right to left pastes the source reversed in time with its values
        // kept. The pointer owns that copy until the function ends.
        reversed = std::make_unique<NIRD_SHAPE> (source, false);
        source = reversed.get();
        std::swap (a, b);
    }

    NIRD_SEGMENT_LIST out;
    bool have_end = false;
    float h = 0.0f, l = 0.0f; // last end point written

    const auto connect = [&] (float x, float y)
    {
        if (! have_end)
            return;
        // Bridges from the last written end to the next start with a straight segment. Where the
        // two share an x this is a vertical or empty segment, and callers run the repair pass
        // after pasting.
        NIRD_SHAPE_SEGMENT c (h, l, 0.5f, 0.5f, x, y);
        c.start_glow = c.end_glow = 1.0f;
        out.push_back (c);
    };

    if (a > 0.0f)
    {
        for (const auto& s : segments)
        {
            // Keeps what ends at or before a. A segment crossing a is dropped whole, and so is a
            // zero-width one exactly at a.
            if (a > s.x1 && a >= s.x2)
            {
                out.push_back (s);
                h = s.x2;
                l = s.y2;
                have_end = true;
            }
        }
    }

    bool first = true;
    for (const auto& src : source->segments)
    {
        // Maps the source's 0..1 onto a..b: with a = 0.25 and b = 0.5, x = 0.5 lands on 0.375.
        NIRD_SHAPE_SEGMENT m (src.x1 * (b - a) + a, src.y1, src.c1, src.c2, src.x2 * (b - a) + a, src.y2);
        if (highlight)
            m.start_glow = m.end_glow = 1.0f;
        if (first)
            connect (m.x1, m.y1);
        first = false;
        out.push_back (m);
        h = m.x2;
        l = m.y2;
        have_end = true;
    }

    if (b < 1.0f)
    {
        bool first_after = true;
        for (const auto& s : segments)
        {
            // Mirrors the test on the left side: what starts at or after b stays, except a
            // zero-width segment exactly at b. The first one kept is joined to the pasted end.
            if (b <= s.x1 && b < s.x2)
            {
                if (first_after)
                    connect (s.x1, s.y1);
                first_after = false;
                out.push_back (s);
            }
        }
    }
    segments.swap (out);
}

void NIRD_SHAPE::draw_step_H (float a, float b, float y, fast_Bezier* tables)
{
    if (segments.empty())
        return;
    // Both edges must be points before the paste, or the segments crossing them would vanish
    // entirely.
    Chop_Segment (a, tables);
    Chop_Segment (b, tables);
    const NIRD_SHAPE flat = one_segment_shape (clamp01 (y), clamp01 (y));
    insert_shape_STEP_no_repare (&flat, a, b, true);
    Repare_in_case_lot_of_point_mess (false);
}

void NIRD_SHAPE::draw_step_Lin (float a, float b, float previous_mouse_x, float y, fast_Bezier* tables)
{
    y = clamp01 (y);
    Chop_Segment (a, tables);
    Chop_Segment (b, tables);

    // These point into segments, so they are looked up after the cuts and read before the paste
    // replaces the list.
    const NIRD_SHAPE_SEGMENT* starts_at_a = nullptr;
    const NIRD_SHAPE_SEGMENT* ends_at_b = nullptr;
    for (const auto& s : segments)
    {
        if (starts_at_a == nullptr && s.x1 == a)
            starts_at_a = &s;
        if (ends_at_b == nullptr && s.x2 == b)
            ends_at_b = &s;
    }

    float ya = y, yb = y;
    if (starts_at_a != nullptr && ends_at_b != nullptr)
    {
        // With a = 0.25 and b = 0.5, a previous position of 0.1 lies left of the middle 0.375, so
        // the line runs from y to the level just past b. Otherwise it runs from the level just
        // before a to y.
        if (previous_mouse_x < 0.5f * (a + b)) // the stroke moves to the right
            yb = clamp01 (get_value_at_X_Position (b + 0.000001f, tables));
        else
            ya = clamp01 (get_value_at_X_Position (a - 0.000001f, tables));
    }
    else if (starts_at_a != nullptr)
    {
        // With one edge found, that edge keeps its present value and the other takes y.
        ya = starts_at_a->y1;
    }
    else if (ends_at_b != nullptr)
    {
        yb = ends_at_b->y2;
    }

    const NIRD_SHAPE stroke = one_segment_shape (ya, yb);
    insert_shape_STEP_no_repare (&stroke, a, b, true);
    Repare_in_case_lot_of_point_mess (false);
}

// ---------------------------------------------------------------------------------------------
// The step stamp

SHAPE_DRAW_Data::SHAPE_DRAW_Data()
    : stamp (std::make_unique<NIRD_SHAPE>())
{
    // The stamp has to exist before this call, which hands it on to be filled.
    update_from_current_tools();
}

SHAPE_DRAW_Data::~SHAPE_DRAW_Data() = default;

void SHAPE_DRAW_Data::fill_store (NIRD_SHAPE_Store& out) const
{
    float A = attack;
    float D = attack + decay;
    const float sum = attack + decay;
    if (sum >= 1.0f)
    {
        // Scales both times to fit the unit range: attack 0.9 and decay 0.6 sum to 1.5, giving A =
        // 0.6 and D = 1. The rest segment then has no width but is still pushed.
        A /= sum;
        D /= sum;
    }
    D = clamp01 (D);
    // Keeps the peak from lying after the end of the fall.
    A = std::min (clamp01 (A), D);

    out.clear_segments();
    out.push_segment ({ 0.0f, 0.0f, clamp01 (attack_c1), clamp01 (attack_c2), A, 1.0f });
    out.push_segment ({ A, 1.0f, clamp01 (decay_c1), clamp01 (decay_c2), D, 0.0f });
    out.push_segment ({ D, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f });
}

void SHAPE_DRAW_Data::update_from_current_tools()
{
    NIRD_SHAPE_Store store;
    fill_store (store);
    store.update_to_SHAPE (stamp.get());
}

NIRD_SHAPE_Store* SHAPE_DRAW_Data::get_store_shape_from_tool (NIRD_SHAPE_Store* store) const
{
    // Takes over the store passed in: it is either refilled and returned, or deleted and replaced.
    // The caller must go on with the returned pointer alone and own it; null is accepted.
    if (store != nullptr && store->segment_count() == 3)
    {
        store->update_from_SHAPE (stamp.get());
        return store;
    }
    delete store;
    return new NIRD_SHAPE_Store (stamp.get());
}

void SHAPE_DRAW_Data::Insert_Step (int step, float height, float dc1, float dc2, float ec1, float ec2,
                                   fast_Bezier* tables, float repeats, float height_increment,
                                   NIRD_SHAPE* target, int steps)
{
    if (target == nullptr || target->segments.empty() || stamp == nullptr || stamp->segments.size() < 2)
        return;

    steps = std::clamp (steps, 1, 64);
    step = std::clamp (step, 0, steps - 1);
    // Fewer than three steps are laid out as two, so a single step covers 0..0.5. With 8 steps,
    // step 3 covers 0.375..0.5.
    const float t = steps < 3 ? 2.0f : static_cast<float> (steps);
    float v = static_cast<float> (step) / t;
    float u = static_cast<float> (step + 1) / t;
    float w = clamp01 (height);

    if (attack + decay <= 0.0f)
    {
        target->draw_step_H (v, u, w, tables);
        return;
    }

    NIRD_SHAPE shape (stamp.get());
    // References into shape.segments, so that list must not change its size from here on.
    auto& rise = shape.segments[0];
    auto& fall = shape.segments[1];
    if (dc1 >= 0.0f && dc2 >= 0.0f)
    {
        // 0.5 is neutral: an offset of 0.7 moves a control from 0.5 to 0.7. If either value of a
        // pair is negative, the stamp's own controls stay.
        rise.c1 = clamp01 (dc1 - 0.5f + rise.c1);
        rise.c2 = clamp01 (dc2 - 0.5f + rise.c2);
    }
    if (ec1 >= 0.0f && ec2 >= 0.0f)
    {
        fall.c1 = clamp01 (ec1 - 0.5f + fall.c1);
        fall.c2 = clamp01 (ec2 - 0.5f + fall.c2);
    }
    const auto set_peak = [&shape] (float peak)
    {
        // Rise and fall share the peak, so both sides are set together and their heights
        // recomputed.
        shape.segments[0].y2 = peak;
        shape.segments[0].normalise();
        shape.segments[1].y1 = peak;
        shape.segments[1].normalise();
    };
    set_peak (w);

    if (shift_to_peak)
    {
        const float A = rise.x2;
        // Moves the step left so that its peak falls on the step's start. With 8 steps, step 3 and
        // A = 0.5, the range becomes 0.3125..0.4375 and the peak sits at 0.375.
        v -= A / t;
        u -= A / t;
        if (v < 0.0f && u < 0.0f)
            return;
        if (u > 1.0f)
        {
            u -= 1.0f;
            v -= 1.0f;
        }
        if (v < 0.0f)
        {
            // The stamp wraps around the start: the rise ends the shape, the rest begins it.
            NIRD_SHAPE rise_part;
            if (A > 0.0f)
            {
                NIRD_SHAPE_SEGMENT r = shape.segments[0];
                // The paste scales from 0..1, so the rise is first stretched over that range.
                r.x1 = 0.0f;
                r.x2 = 1.0f;
                r.normalise();
                rise_part.segments.push_back (r);
            }
            target->Chop_Segment (v + 1.0f, tables);
            target->insert_shape_STEP_no_repare (&rise_part, v + 1.0f, 1.0f, true);
            target->Repare_in_case_lot_of_point_mess (false);

            const float rest = 1.0f - A;
            if (rest <= 0.0f)
                return;
            NIRD_SHAPE rest_part;
            for (size_t k = 1; k < shape.segments.size(); ++k)
            {
                NIRD_SHAPE_SEGMENT s = shape.segments[k];
                // Stretches fall and rest over 0..1 once the rise is gone; the test on rest above
                // prevents a division by 0.
                s.x1 = (s.x1 - A) / rest;
                s.x2 = (s.x2 - A) / rest;
                s.clamp_and_normalise();
                rest_part.segments.push_back (s);
            }
            const float F = (rest + 0.00001f) / t;
            target->Chop_Segment (F, tables);
            target->insert_shape_STEP_no_repare (&rest_part, 0.0f, F, true);
            target->Repare_in_case_lot_of_point_mess (false);
            // A wrapped stamp is placed once, without regard to repeats.
            return;
        }
    }

    if (repeats < 2.0f)
    {
        target->Chop_Segment (v, tables);
        target->Chop_Segment (u, tables);
        target->insert_shape_STEP_no_repare (&shape, v, u, true);
        target->Repare_in_case_lot_of_point_mess (false);
        return;
    }

    // More repeats than this are narrower than the curve surface can show; the cap also keeps an
    // absurd count from stalling the caller.
    const int parts = static_cast<int> (std::min (std::floor (repeats), 1024.0f));
    const float part = (u - v) / static_cast<float> (parts);
    for (int p = 0; p < parts; ++p)
    {
        // Computed from p each time, so rounding does not add up over many parts.
        const float pa = v + static_cast<float> (p) * part;
        const float pb = pa + part;
        target->Chop_Segment (pa, tables);
        target->Chop_Segment (pb, tables);
        set_peak (w);
        target->insert_shape_STEP_no_repare (&shape, pa, pb, true);
        target->Repare_in_case_lot_of_point_mess (false);
        // Raised after the paste, so the first part has the given height. From 0.5 with an
        // increment of -0.2, the peaks are 0.5, 0.3, 0.1 and then 0.
        w = clamp01 (w + height_increment);
    }
}
