// The curve surface's shape functions: smooth, double, normalize, mirror, flips, rolls, chop on
// grid, simplify, the step randomization of the decay and attack pencils and the four levels of
// Randomize with the surface's own seeded generators.
#include "gui/kit/Modifiers.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "shapes/SG.h"
#include "shapes/ShapeDrawData.h"

#include <cmath>
#include <numeric>

namespace
{
// Indexed by Function_Level, limited to 0..16: a higher level smooths on a coarser grid, from 256
// steps at level 0 down to 8 at level 16.
constexpr int kSmoothSteps[17] = { 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 12, 8 };
// The most steps a stamped sequence can hold.
constexpr int kMaxSteps = 64;

void repair (NIRD_SHAPE& s) { s.Repare_in_case_lot_of_point_mess (false); }

void flashAll (NIRD_SHAPE& s)
{
    for (auto& seg : s.segments)
        seg.start_glow = seg.end_glow = 1.0f;
}

// Chops the shape's store form on a grid and takes it back.
void throughStore (NIRD_SHAPE& s, int steps, bool keepVertical, fast_Bezier* tables)
{
    // The chop exists on the store form, so the shape makes a round trip; s itself changes only
    // when the store is written back.
    NIRD_SHAPE_Store store (&s);
    if (keepVertical)
        store.chop_on_grid_keep_vertical (steps, tables);
    else
        store.chop_on_grid (steps, tables);
    store.update_to_SHAPE (&s);
}

// The part lo..hi of a shape rescaled to 0..1, or null when the cut fails.
std::unique_ptr<NIRD_SHAPE> cut (const NIRD_SHAPE& s, float lo, float hi)
{
    bool ok = false;
    auto part = std::make_unique<NIRD_SHAPE> (&s, lo, hi, &ok);
    return ok ? std::move (part) : nullptr;
}

// Neighbouring flats at one level become one segment.
void mergeFlats (NIRD_SHAPE& s)
{
    // Removing a point changes the segment list and ends the use of a and b, so the scan starts
    // again after each merge. Three flats at 0.3 take two merges and one last pass that finds
    // nothing. Levels are compared exactly, so nearly equal flats stay apart.
    bool merged = true;
    while (merged && s.segments.size() >= 2)
    {
        merged = false;
        for (size_t i = 0; i + 1 < s.segments.size(); ++i)
        {
            const auto& a = s.segments[i];
            const auto& b = s.segments[i + 1];
            if (a.y1 == a.y2 && b.y1 == b.y2 && a.y2 == b.y1)
            {
                s.remove_point_X1 ((int) i + 1); // answers whether the point was selected
                merged = true;
                break;
            }
        }
    }
}
}

void NIRD_SG_EDITOR_CURVE_GL::seed_randomizers (const std::array<juce::int64, 4>& seeds)
{
    // The seeds are kept beside the generators because generate_sequence counts them up and
    // reseeds from them.
    Randomizer_Seeds = seeds;
    for (size_t k = 0; k < 4; ++k)
        Randomizers[k].setSeed (seeds[k]);
}

int NIRD_SG_EDITOR_CURVE_GL::synced_grid (float v, float r, int gridX) noexcept
{
    // The test is written as a negation so that NaN leaves the grid alone too, as do 0 and 1.
    if (! (v > 0.0f && v < 1.0f))
        return gridX;
    // Rounds v * 9 to the nearest of ten choices: 0.25 gives floor (2.75) = 2 and goes on, while
    // 0.5 gives 5 and keeps gridX.
    const int choice = juce::jlimit (0, 9, (int) std::floor ((v + 1.0f / 18.0f) * 9.0f));
    if (choice != 2 && choice != 3)
        return gridX;
    if (r >= 1.0f)
        return 2;
    if (r <= 0.0f)
        return 64;
    // Rounds r * 24 to the nearest entry: 0.5 gives floor (12.5) = 12, so the grid is 4. The ends
    // r <= 0 and r >= 1 were answered above.
    const int k = juce::jlimit (0, 24, (int) std::floor ((r + 1.0f / 48.0f) * 24.0f));
    static constexpr int kGrid[25] = { 64, 64, 48, 32, 24, 24, 24, 8, 8, 6, 8, 8, 4, 4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 };
    return kGrid[k];
}

void NIRD_SG_EDITOR_CURVE_GL::Global_Functions (NIRD_SHAPE* shape, int id)
{
    if (shape == nullptr)
        return;
    auto& s = *shape;
    // The history copy is taken before the first repair, so it holds the shape exactly as it was
    // before the call.
    History.AddPrevValue (new NIRD_SHAPE (&s));
    notify (5045);
    repair (s);
    // In these two modes the randomize functions rewrite the steps of the grid and ignore
    // selection and block, so none of the range work below applies.
    if (id >= 8 && id <= 11 && (Mode == 2 || Mode == 3))
    {
        step_randomize (id);
        return;
    }

    // Counts the selected points and finds their outer positions. A segment answers for its start
    // only, and the last one also for its end, so a shared point counts once. The first lo and hi
    // lie outside 0..1 so that any point replaces them; one point or none spans no range and gives
    // 0..1.
    const auto span = [&s] (int& count, float& lo, float& hi)
    {
        count = 0;
        lo = 10.0f;
        hi = -10.0f;
        for (const auto& seg : s.segments)
            if (seg.start_selected)
            {
                ++count;
                lo = juce::jmin (lo, seg.x1);
                hi = juce::jmax (hi, seg.x1);
            }
        if (! s.segments.empty() && s.segments.back().end_selected)
        {
            ++count;
            lo = juce::jmin (lo, s.segments.back().x2);
            hi = juce::jmax (hi, s.segments.back().x2);
        }
        if (count <= 1)
        {
            lo = 0.0f;
            hi = 1.0f;
        }
    };
    int count = 0;
    float lo = 0.0f, hi = 1.0f;
    span (count, lo, hi);
    bool whole = false;
    if (! Block_Mode)
        whole = count == 0 || count == (int) s.segments.size();
    else
    {
        lo = Block_Start;
        hi = Block_End;
        // A block without width means 0..1, but whole stays false here, so the block path still
        // works through a range.
        if (lo == hi)
        {
            lo = 0.0f;
            hi = 1.0f;
        }
    }
    if (count == 0 && hi > lo)
    {
        // With nothing selected, the range first gets a point at each edge, and then the points
        // inside it are selected. The box reaches 0.0001 past the range so that points exactly on
        // its edges are caught: 0.25..0.5 is searched from 0.2499 to 0.5001.
        s.Chop_Segment (lo, Bezier);
        s.Chop_Segment (hi, Bezier);
        const juce::Rectangle<float> box (lo - 0.0001f, -0.0001f, hi - lo + 0.0002f, 1.0002f);
        NIRD_SHAPE::Selection_Point_Select (&s.segments, &box, ! Block_Mode, Block_Mode);
        float l2 = 0.0f, h2 = 1.0f;
        span (count, l2, h2);
        // The range is narrowed to the points really found; with fewer than two, the earlier lo
        // and hi stand.
        if (count >= 2)
        {
            lo = l2;
            hi = h2;
            whole = whole || count == (int) s.segments.size();
        }
    }

    const bool shift = sorbel::gui::currentModifiers().isShiftDown();
    // Shift turns a roll into a move by one grid step: with Grid_X at 16, function 12 moves by
    // -0.0625 and 13 by +0.0625. Without a grid the plain roll runs.
    if ((id == 12 || id == 13) && shift && Grid_X > 0)
    {
        Global_Functions_Shift (&s, (id == 12 ? -1.0f : 1.0f) / (float) Grid_X);
        repair (s);
        s.SIMPLIFY (0.0f, 1.0f, Function_Level, true);
    }
    else if (whole)
        Global_Functions_ONLY_01 (&s, id);
    else if (hi > lo && count >= 1)
        function_on_range (s, id, lo, hi);

    Reselect();
    Selection_Dirty = true;
    repair (s);
    for (int k = 4; k <= 8; ++k)
        Layer_Dirty[(size_t) k] = true;
    notify (5004);
    // The glow is set last because Global_Functions_ONLY_01 lights every segment of the shape it
    // gets; here only points within lo..hi stay lit.
    for (auto& seg : s.segments)
    {
        seg.start_glow = lo <= seg.x1 && seg.x1 <= hi ? 1.0f : 0.0f;
        seg.end_glow = lo <= seg.x2 && seg.x2 <= hi ? 1.0f : 0.0f;
    }
    Points_Dirty = true;
    Generate_Move_All_Select_Grid (false);
}

// Applies a function to lo..hi by cutting that part out, changing it as a shape of its own and
// inserting it again over the same range. The rest of the shape keeps its form.
void NIRD_SG_EDITOR_CURVE_GL::function_on_range (NIRD_SHAPE& s, int id, float lo, float hi)
{
    const auto paste = [&s, lo, hi] (const NIRD_SHAPE& part) { s.insert_shape_STEP_no_repare (&part, lo, hi, true); };
    // SIMPLIFY takes a range itself, so nothing is cut.
    if (id == 15)
    {
        s.SIMPLIFY (lo, hi, 0, false);
        return;
    }
    // These functions run on a copy of the whole shape, and the range is cut from the result. The
    // chop grid therefore stays that of the full width: with Grid_X at 8, the range 0.25..0.5 is
    // divided at 0.375 and not into eight pieces.
    if ((id >= 8 && id <= 11) || id == 14)
    {
        NIRD_SHAPE copy (&s);
        copy.Chop_Segment (lo, Bezier);
        copy.Chop_Segment (hi, Bezier);
        if (id == 14)
            throughStore (copy, Grid_X, true, Bezier);
        else
            Randomize (&copy, id - 8);
        auto part = cut (copy, lo, hi);
        s.Chop_Segment (lo, Bezier);
        s.Chop_Segment (hi, Bezier);
        // A failed cut leaves s with the chops at lo and hi but no other change.
        if (part == nullptr)
            return;
        paste (*part);
        repair (s);
        Points_Dirty = true;
        return;
    }
    s.Chop_Segment (lo, Bezier);
    s.Chop_Segment (hi, Bezier);
    // The levels at the edges must be read before the part is changed. The right one is taken just
    // short of hi, so that a vertical jump at hi yields the level to its left.
    const float vlo = s.get_value_at_X_Position (lo, Bezier);
    const float vhi = s.get_value_at_X_Position (hi - 0.00001f, Bezier);
    auto part = cut (s, lo, hi);
    if (part == nullptr)
        return;
    Global_Functions_ONLY_01 (part.get(), id);
    if (id == 1 && ! part->segments.empty())
    {
        // The smoothed part is bent so that its ends meet the levels around it.
        const float a = vlo - part->segments.front().y1, b = vhi - part->segments.back().y2;
        // Each point is moved by a mix of the two end errors, weighted by its place in the part.
        // With a = 0.2 and b = -0.1, a point at 0.25 moves by 0.15 - 0.025 = 0.125, while the ends
        // move by exactly a and b. The limit keeps levels within 0..1.
        for (auto& seg : part->segments)
        {
            seg.y1 = juce::jlimit (0.0f, 1.0f, seg.y1 + b * seg.x1 + (1.0f - seg.x1) * a);
            seg.y2 = juce::jlimit (0.0f, 1.0f, seg.y2 + b * seg.x2 + (1.0f - seg.x2) * a);
            // The ends are ordered before the width is taken, so the width is never negative.
            // Steepness is 0 for a segment less than 0.005 high, otherwise a hundred times the
            // width: 0.2 gives 20.
            if (seg.x1 > seg.x2)
                std::swap (seg.x1, seg.x2);
            seg.width = seg.x2 - seg.x1;
            seg.height = seg.y2 - seg.y1;
            seg.steepness = std::abs (seg.height) < 0.005f ? 0.0f : std::abs (seg.width) * 0.5f / 0.005f;
        }
    }
    paste (*part);
    repair (s);
    repair (s);
    Points_Dirty = true;
}

// Treats the shape it gets as a full 0..1 shape, which is why function_on_range can hand it a cut
// part. Randomize calls back into it with function 1 only, so the two cannot recurse without end.
void NIRD_SG_EDITOR_CURVE_GL::Global_Functions_ONLY_01 (NIRD_SHAPE* shape, int id)
{
    if (shape == nullptr)
        return;
    auto& s = *shape;
    repair (s);
    switch (id)
    {
        case 1:
        {
            // A level of -1, the state before the first press, is limited to 0 and gives 256
            // steps.
            const int steps = kSmoothSteps[juce::jlimit (0, 16, Function_Level)];
            float lo = 0.0f, hi = 1.0f;
            if (! s.segments.empty())
            {
                // The span of the segment ends is measured before smoothing, so that
                // function_Normalize can be given the same span afterwards. The start values are
                // reversed so that the first segment replaces both; an empty shape keeps 0..1.
                lo = 1.0f;
                hi = 0.0f;
                for (const auto& seg : s.segments)
                {
                    lo = juce::jmin (lo, seg.y1, seg.y2);
                    hi = juce::jmax (hi, seg.y1, seg.y2);
                }
                if (lo <= 0.0f && hi >= 1.0f)
                {
                    lo = 0.0f;
                    hi = 1.0f;
                }
            }
            throughStore (s, steps, false, Bezier);
            repair (s);
            repair (s);
            s.function_SMOOTH();
            throughStore (s, steps, false, Bezier);
            repair (s);
            s.function_REMOVE_TANGEANTE (0.02f);
            s.function_Normalize (lo, hi);
            repair (s);
            break;
        }
        case 2: case 3: s.function_DIV (Bezier); break;
        case 4: s.function_Normalize (0.0f, 1.0f); break;
        case 5: s.function_Mirror (Bezier); break;
        case 6: s.function_FLIP_H(); break;
        case 7: s.function_FLIP_V(); break;
        case 8: case 9: case 10: case 11: Randomize (&s, id - 8); break;
        case 12: case 13: s.do_Shift (id == 13); break;
        case 14: throughStore (s, Grid_X, true, Bezier); break;
        // Leaves at once, so simplifying neither lights the segments nor sets Points_Dirty here.
        case 15: s.SIMPLIFY (0.0f, 1.0f, Function_Level, true); return;
        default: return;
    }
    flashAll (s);
    Points_Dirty = true;
}

// Rolls the shape by splitting it once and swapping the two pieces; a full turn or more is
// refused.
void NIRD_SG_EDITOR_CURVE_GL::Global_Functions_Shift (NIRD_SHAPE* shape, float amount)
{
    if (shape == nullptr || amount >= 1.0f || amount <= -1.0f)
        return;
    auto& s = *shape;
    // The split lies where the new start comes from. For -0.25 it is 0.25: the head 0..0.25 goes
    // to 0.75..1 and the tail to 0..0.75. For +0.25 it is 0.75: the head goes to 0.25..1 and the
    // tail to 0..0.25.
    const float at = amount < 0.0f ? -amount : 1.0f - amount;
    bool nothingSplit = false;
    s.Chop_Segment_with_index_returned (at, Bezier, nothingSplit);
    // Both pieces are copied out before anything is inserted, because the target can be s itself
    // and the first insert would overwrite what the second needs.
    auto head = cut (s, 0.0f, at), tail = cut (s, at, 1.0f);
    if (head == nullptr || tail == nullptr)
        return;
    auto* target = Edit_Shape != nullptr ? Edit_Shape.get() : &s;
    if (amount < 0.0f)
    {
        target->insert_shape_STEP_no_repare (head.get(), 1.0f - at, 1.0f, false);
        repair (*target);
        target->insert_shape_STEP_no_repare (tail.get(), 0.0f, 1.0f - at, false);
    }
    else
    {
        target->insert_shape_STEP_no_repare (head.get(), amount, 1.0f, false);
        repair (*target);
        target->insert_shape_STEP_no_repare (tail.get(), 0.0f, amount, false);
    }
    repair (*target);
    repair (s);
    s.SIMPLIFY (0.0f, 1.0f, Function_Level, true);
}

// Rewrites every step of the grid in Edit_Shape with a random level, using the stamp of the
// current pencil.
void NIRD_SG_EDITOR_CURVE_GL::step_randomize (int id)
{
    if (Draw_Data == nullptr || Edit_Shape == nullptr || Grid_X < 1)
        return;
    // The levels come from the system generator and not from the seeded ones, so Randomizer_Seeds
    // has no influence on them.
    auto& chance = juce::Random::getSystemRandom();
    const float c1 = Stamp_C1, c2 = Stamp_C2;
    const bool shift = sorbel::gui::currentModifiers().isShiftDown();
    auto& d = *Draw_Data;
    for (int i = 0; i < Grid_X; ++i)
    {
        const float level = chance.nextFloat();
        // Decides whether this step gets curves of its own: never for 8, one time in three for 9,
        // every second time on average for 10 and always for 11. Otherwise the pencil's curves are
        // used.
        const bool fresh = id == 11 || (id == 9 && chance.nextInt() % 3 == 0) || (id == 10 && chance.nextInt() % 2 == 0);
        if (fresh)
        {
            Stamp_C1 = chance.nextFloat();
            Stamp_C2 = chance.nextFloat();
        }
        else
        {
            Stamp_C1 = c1;
            Stamp_C2 = c2;
        }
        // Shift lets chance choose the direction of each step; without it, mode 3 rises and mode 2
        // falls.
        const bool rising = shift ? (chance.nextInt() % 2 != 0) : Mode == 3;
        d.attack = rising ? 1.0f : 0.0f;
        d.decay = rising ? 0.0f : 1.0f;
        // Must follow the change of attack and decay and precede Insert_Step, so that the step is
        // stamped with the direction just chosen.
        d.update_from_current_tools();
        // A rising step takes its curves in the first pair, mirrored, so 0.3 is passed as 0.7; a
        // falling step takes them unchanged in the second. The unused pair is -1.
        if (rising)
            d.Insert_Step (i, level, 1.0f - Stamp_C1, 1.0f - Stamp_C2, -1.0f, -1.0f, Bezier, 1.0f, 0.0f, Edit_Shape.get(), Grid_X);
        else
            d.Insert_Step (i, level, -1.0f, -1.0f, Stamp_C1, Stamp_C2, Bezier, 1.0f, 0.0f, Edit_Shape.get(), Grid_X);
    }
    // The loop used the stamp curves as working values; the pencil gets its own back.
    Stamp_C1 = c1;
    Stamp_C2 = c2;
    repair (*Edit_Shape);
    for (int k = 4; k <= 8; ++k)
        Layer_Dirty[(size_t) k] = true;
    notify (5004);
}

// Replaces s by a random step sequence. Draw_Data must not be null, and style 0..3 also picks the
// generator and its seed. Grid_X may be left halved; Randomize, which calls this, puts it back.
void NIRD_SG_EDITOR_CURVE_GL::generate_sequence (NIRD_SHAPE& s, int style)
{
    auto& d = *Draw_Data;
    s.segments.clear();
    s.push_segment (NIRD_SHAPE_SEGMENT (0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f));
    // The tool settings are borrowed for the stamping and restored after the loop.
    const bool wrap = d.shift_to_peak;
    const float rise = d.attack, fall = d.decay;
    d.shift_to_peak = true;
    auto& g = Randomizers[(size_t) style];
    // Counting the seed up before use gives each run a new sequence, while the same starting seeds
    // repeat the same series of sequences.
    g.setSeed (++Randomizer_Seeds[(size_t) style]);
    // The later styles use half the steps but at least 2: 16 becomes 8, 7 becomes 3 and 3 becomes
    // 2.
    if (style >= 2)
        Grid_X = Grid_X < 4 ? 2 : Grid_X / 2;
    if (style == 1 || style == 2)
    {
        // This draw is discarded but still counts: adding or removing a draw anywhere here changes
        // all that follows from the same seed.
        g.nextFloat();
        const float a = g.nextFloat();
        d.decay = 1.0f;
        // The fourth power keeps the attack mostly short: a draw of 0.5 gives 0.0625.
        d.attack = juce::jmin (1.0f, a * a * a * a);
        d.update_from_current_tools();
    }
    float prev = -1.0f;
    for (int i = 0; i < Grid_X; ++i)
    {
        float t = g.nextFloat();
        // Snaps the level to the nearest grid line: with Grid_Y at 4, 0.6 becomes floor (2.9) / 4
        // = 0.5.
        if (Grid_Snap && Grid_Y > 0)
            t = juce::jlimit (0.0f, (float) Grid_Y, std::floor (t * (float) Grid_Y + 0.5f)) / (float) Grid_Y;
        const float w = g.nextFloat();
        // Drops the level to 0 for about half the steps in styles 0 and 1, and for about 18 in 100
        // in the others.
        if (w > (style >= 2 ? 0.82f : 0.5f))
            t = 0.0f;
        float c[4] = { -1.0f, -1.0f, -1.0f, -1.0f };
        if (style >= 1)
            for (auto& v : c)
                v = g.nextFloat();
        // A step begins where the previous one ended if that one left a level; -1 means it left
        // none, and the drawn level counts.
        const float D = prev >= 0.0f ? juce::jmin (prev, 1.0f) : t;
        float F = 0.0f, E = -1.0f;
        int G = 1;
        if (style >= 2)
        {
            // J lies between 1 and 5.1, and squaring j favours low values. With j = 0.7, k = 0.8
            // and D = 0.4, J is about 3.01, G is 3 and F about 0.1, so E is about 0.7 and the next
            // step starts there. With G at 1 nothing is carried over.
            const float j = g.nextFloat(), J = j * j * 4.1f + 1.0f, k = g.nextFloat();
            F = (k - 0.5f) / J;
            G = (int) std::floor (J);
            E = G > 1 ? juce::jlimit (0.0f, 1.0f, F * (float) G + D) : -1.0f;
        }
        d.Insert_Step (i, D, c[0], c[1], c[2], c[3], Bezier, (float) G, F, &s, Grid_X);
        prev = E;
    }
    d.shift_to_peak = wrap;
    d.attack = rise;
    d.decay = fall;
    d.update_from_current_tools();
    // Neighbouring steps can land on the same level, as two dropped to 0 do, and are joined here.
    mergeFlats (s);
}

void NIRD_SG_EDITOR_CURVE_GL::Randomize (NIRD_SHAPE* shape, int level)
{
    if (shape == nullptr || level < 0 || level > 3)
        return;
    auto& s = *shape;
    // The grid is changed for the duration of the call by synced_grid, by the doubling and by
    // generate_sequence. Every return after this point has to restore it.
    const int keptGrid = Grid_X;
    // Level 3 reseeds the generators by chance and then acts as level 0, 1 or 2. A sequence made
    // afterwards still follows Randomizer_Seeds, since generate_sequence sets its generator anew.
    if (level == 3)
    {
        for (auto& g : Randomizers)
            g.setSeedRandomly();
        level = Randomizers[0].nextInt (3);
    }
    if (SG_Current != nullptr)
        Grid_X = synced_grid (SG_Current->rec->SGC_GUI_CURRENT_IN[SG_ROLE_SYNC], SG_Current->rec->SGC_GUI_CURRENT_IN[SG_ROLE_RATE], Grid_X);

    // Level 0 keeps the segments and shuffles their order with 20 random swaps per segment. An
    // empty shape makes no swaps, so nextInt is never asked for a number below 0.
    if (level == 0)
    {
        const NIRD_SHAPE copy (&s);
        const int n = (int) copy.segments.size();
        std::vector<int> order ((size_t) n);
        std::iota (order.begin(), order.end(), 0);
        for (int k = 0; k < 20 * n; ++k)
        {
            const int a = Randomizers[0].nextInt (n), b = Randomizers[0].nextInt (n);
            std::swap (order[(size_t) a], order[(size_t) b]);
        }
        s.segments.clear();
        // The segments are laid end to end with their old widths: widths 0.2 and 0.8 in reverse
        // order become 0..0.8 and 0.8..1. The last one is drawn out to exactly 1 so that rounding
        // leaves no gap.
        float x = 0.0f;
        for (int k = 0; k < n; ++k)
        {
            auto seg = copy.segments[(size_t) order[(size_t) k]];
            const float w = seg.x2 - seg.x1;
            seg.x1 = juce::jlimit (0.0f, 1.0f, x);
            seg.x2 = k == n - 1 ? 1.0f : juce::jlimit (0.0f, 1.0f, x + w);
            seg.update_derived();
            x += seg.x2 - seg.x1;
            s.segments.push_back (seg);
        }
        repair (s);
        Grid_X = keptGrid;
        return;
    }

    // A doubled grid stays within what one sequence can hold.
    if (Randomizers[0].nextInt (10) >= 8)
        Grid_X = juce::jmin (Grid_X * 2, kMaxSteps);
    // Level 1 always uses style 2. Level 2 takes style 3 for half the draws and splits the rest
    // about evenly: 0 up to 0.67, 1 up to 0.83 and 2 above.
    int style = 2;
    if (level == 2)
    {
        const float f = Randomizers[2].nextFloat();
        style = f <= 0.5f ? 3 : f > 0.83f ? 2 : f > 0.67f ? 1 : 0;
    }
    if (Draw_Data != nullptr)
        generate_sequence (s, style);

    // Level 1 smooths the sequence 7 to 24 times, raising Function_Level each time because
    // function 1 reads its grid from there. From level 16 on the grid stays at 8 steps.
    if (level == 1)
    {
        Function_Level = -1;
        const int n = Randomizers[1].nextInt (18) + 6;
        for (int k = 0; k <= n; ++k)
        {
            Function_Level = k;
            Global_Functions_ONLY_01 (&s, 1);
        }
        const int m = (int) s.segments.size();
        // Rolls the result by a random amount either way. With 8 segments c is -4..3: -4 gives 6
        // rolls, 3 gives 5 the other way and 0 gives none.
        const int c = m > 0 ? Randomizers[1].nextInt (m) - m / 2 : 0;
        const int rolls = c < 0 ? -c + 2 : c > 0 ? c + 2 : 0;
        for (int k = 0; k < rolls; ++k)
        {
            repair (s);
            s.do_Shift (c > 0);
            flashAll (s);
            Points_Dirty = true;
        }
        // Back to the resting value, so the next press of SMOOTH starts again at level 0.
        Function_Level = -1;
    }

    // Two calls in ten are normalized in any case, the others only if all segment ends lie below
    // 0.15. An empty shape does not count as low.
    const bool always = Randomizers[0].nextInt (10) >= 8;
    bool low = ! s.segments.empty();
    for (const auto& seg : s.segments)
        low = low && seg.y1 < 0.15f && seg.y2 < 0.15f;
    if (always || low)
    {
        repair (s);
        s.function_Normalize (0.0f, 1.0f);
        flashAll (s);
        Points_Dirty = true;
    }
    Grid_X = keptGrid;
}

void NIRD_SG_EDITOR_COMMON::run_function (int id)
{
    // Pairs of command message and function number as Global_Functions takes it; an id not listed
    // runs no function.
    static constexpr std::pair<int, int> kFunctions[] = { { 5031, 1 }, { 5032, 2 }, { 5033, 3 }, { 5034, 4 }, { 5035, 5 },
                                                          { 5036, 6 }, { 5037, 7 }, { 5051, 8 }, { 5052, 9 }, { 5053, 10 },
                                                          { 5054, 11 }, { 5055, 12 }, { 5056, 13 }, { 5040, 14 }, { 5041, 15 } };
    auto& c = curve;
    if (c.Active)
    {
        // SMOOTH and SIMPLIFY grow stronger while pressed in a row.
        if (id == 5031 || id == 5041)
        {
            // Counting starts from -1, so the first press works at level 0; any other function
            // sets it back.
            ++c.Function_Level;
            c.Function_Flash = 1.0f;
        }
        else
            c.Function_Level = -1;
        rebuild_snap_grids_for_node();
        // Outside block mode an old band, block or selection is dropped first, so that it cannot
        // narrow the function's range.
        if (! c.Block_Mode)
        {
            c.Band_X1 = c.Band_X2 = 0.0f;
            c.Block_Start = c.Block_End = 0.0f;
            c.Layer_Dirty[2] = true;
            c.clear_selection();
        }
        for (const auto& [message, function] : kFunctions)
            if (message == id)
                c.Global_Functions (c.Edit_Shape.get(), function);
    }
    // Runs for an inactive curve too, where everything above is skipped.
    show_tile_rates (c.Mode != 5);
}
