// SG_Processor, kind "LFO": a phase run through the node's shape once per sample, synced to the
// host or free, restarted by note triggers, warped by "RETIME", emitting clock bits, and the
// display trail of nodes shown on the control surface.
#include "shapes/SGProcessor.h"

#include "shapes/FastBezier.h"
#include "shapes/PhaseRun.h"
#include "shapes/StreamFill.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

bool same_bits (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }
bool same_bits (double a, double b) noexcept { return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b); }

double frac (double v) noexcept
{
    return v - std::floor (v);
}

// After the first cycle only the second half of the shape repeats.
double fold_phase (double p) noexcept
{
    const double f = std::floor (p);
    if (f >= 2.0)
        p -= f - 1.0;
    return frac ((p - 1.0) * 2.0) * 0.5 + 1.5;
}

bool is_straight (const NIRD_SHAPE_SEGMENT_Store& s) noexcept
{
    return std::fabs (s.c1 - s.c2) < 0.01f;
}

// The phases after a loop: the look-ahead sample does not advance them, each is kept in range,
// and `rest` (a stopped host, for a node not synced to notes) puts both back to the start.
[[gnu::always_inline]] inline void close_phases (double& sync, double& host, double increment, double step, bool rest) noexcept
{
    sync -= increment;
    host -= step;
    for (double* ph : { &sync, &host })
    {
        if (*ph < 0.0)
            *ph += 1.0;
        else if (*ph > 1000.0)
            *ph -= 1000.0;
        if (! std::isfinite (*ph))
            *ph = 0.0;
    }
    if (rest)
        sync = host = 0.0;
}
}

// The trail of positions and values the control surface draws, and its fading. Every node the
// surface shows runs it each sub-block, so it stays in the steps' body.
[[gnu::always_inline]] inline void SG_Processor::lfo_display_trail (const Eval& e, float in_before, int trigger_mode_before,
                                                                    bool playing)
{
    auto& r = own_record();
    r.trail_counter += e.n;
    if (r.trail_period > 0 && r.trail_counter >= r.trail_period)
    {
        r.trail_counter -= r.trail_period;
        const int slot = 1 - std::clamp (r.trail_slot, 0, 1);
        r.trail_slot = slot;
        float position = current_in;
        float value = follow_out;
        if (r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG != -1)
        {
            position = in_before;
            const SG* child = nullptr;
            if (e.nodes != nullptr)
            {
                auto& list = *e.nodes;
                const auto matches = [&] (const SG* c)
                {
                    return c != nullptr && c->rec->ID_RK == 0 && c->rec->ID_LV == r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV
                           && c->rec->ID_FX == 0 && c->rec->ID_SG == r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG;
                };
                const int cached = r.follow_child_index;
                if (cached >= 0 && static_cast<size_t> (cached) < list.size() && matches (list[static_cast<size_t> (cached)]))
                    child = list[static_cast<size_t> (cached)];
                else
                {
                    for (size_t k = 0; k < list.size(); ++k)
                    {
                        if (matches (list[k]))
                        {
                            child = list[k];
                            r.follow_child_index = static_cast<int32_t> (k);
                            break;
                        }
                    }
                }
            }
            if (child != nullptr)
                value = child->rec->SG_GUI_POS_FOLLOW_OUT;
        }
        r.trail_position[slot] = position;
        r.trail_value[slot] = value;
        float b = std::min (2.0f, 1.0f + 1.8f * std::fabs (value - r.trail_value[1 - slot]));
        if (! playing && ((trigger_mode_before == 1 && position >= 0.95f) || (trigger_mode_before != 1 && value == 0.0f)))
            b = 0.0f;
        r.trail_brightness[slot] = b;
    }
    for (float& b : r.trail_brightness)
    {
        b = (0.97f * b) * (0.97f * b);
        if (b < 0.01f)
            b = 0.0f;
    }
    r.display_changed = true;
}

[[gnu::always_inline]] inline void SG_Processor::lfo_report (const Eval& e, float in_before, int trigger_mode_before,
                                                             bool playing)
{
    auto& r = own_record();
    // 3. Trigger mode report.
    if (e.gui != nullptr)
    {
        if (r.is_lfe == 1)
            e.gui->trigger_mode = 0;
        else if (r.SG_SYNC == 3)
        {
            const int mode = e.one_shot ? 1 : 2;
            e.gui->trigger_mode = mode;
            if (mode != trigger_mode_before)
            {
                r.display_changed = true;
                r.values_changed = true;
            }
        }
    }

    // 4. Display trail.
    if (r.SG_IS_CONNECTED_TO_MASTER)
        lfo_display_trail (e, in_before, trigger_mode_before, playing);
}

// The short roads, each the general steps' loop (below) for one set-up, with what that set-up
// leaves out of it left out here. Each sets what the loop sets: the stream, the phases, the
// carried values, stream_held and the published values; none of them is a set-up the loop keeps
// (see LfoRun), so each forgets the kept run, as the loop does.
[[gnu::always_inline]] inline bool
SG_Processor::lfo_short_road (const Eval& e, NIRD_SHAPE_Store* shape, float st, float sp, bool retime,
                              const SG_Processor* other, const NIRD_SHAPE_Store* warp, double ratio, float offset_m,
                              double ahead, bool playing)
{
    auto& r = own_record();
    // Each road reads its shape as values at positions, without clock bits.
    if (shape == nullptr || r.SG_GENERATES_NIRD_TRIGS || r.ID_LV < 0)
        return false;
    const auto& segments = shape->segments();
    const bool straight = segments.size() == 1 && is_straight (segments[0]);
    int road = lfo_road_count;
    if (r.SG_SYNC == 3)
    {
        // A held note's positions on a line, in the loop's one pass (a note that is not held
        // through the sub-block is for the general steps).
        if (straight && ! retime && e.n >= 4 && e.triggers != nullptr && ! e.one_shot && r.is_lfe != 1 && sp <= 1.0f
            && lfo_held_note_line (e, segments[0], st, sp, ahead))
            road = lfo_held_note_road;
    }
    else if (retime)
    {
        // A flat line at a finite value other than zero, read at positions of a slower "Other"
        // stream that moves: its values read none of them.
        const NIRD_SHAPE_SEGMENT_Store& line = segments[0];
        if (straight && warp != nullptr && ratio < 1.0 && other->stride != 0 && offset_m == 0.0f
            && line.y2 - line.y1 == 0.0f && line.y1 != 0.0f && std::isfinite (line.y1))
        {
            lfo_retimed_flat_line (e, *other, ratio, sp, line.y1, playing);
            road = lfo_retimed_flat_road;
        }
    }
    // A kept run may hold for this set-up: the general steps take it.
    else if (! straight && e.n >= 4 && ! lfo_run.valid && lfo_stepped_curve (e, *shape, st, sp, ahead, playing))
        road = lfo_stepped_curve_road;
    if (road == lfo_road_count)
        return false;
    ++lfo_road_taken[road];
    return true;
}

// A note held through the sub-block on a straight shape: the note's positions and the line's
// values in one pass. False where a count is not a held note's (the stream it wrote is then
// written again by the general steps, which write all of it).
bool SG_Processor::lfo_held_note_line (const Eval& e, const NIRD_SHAPE_SEGMENT_Store& line, float st, float sp,
                                       double ahead)
{
    auto& r = own_record();
    const int n = e.n;
    const double increment = r.phase_step * sp;
    const float line_dy = line.y2 - line.y1;
    float xf[kStreamSize];
    if (! sorbel::shapes::note_positions_avx<true> (e.triggers, xf, out, n, r.sync_phase, increment, st, ahead, line.y1,
                                                   line_dy))
        return false;
    lfo_run.valid = false;
    // The loop sets each phase to the note's position in steps, then steps it once.
    const double at_last = static_cast<double> (e.triggers[n - 1]) * increment;
    r.host_phase = at_last + r.phase_step + r.phase_step;
    r.sync_phase = (at_last + increment) + increment;
    current_in = xf[n - 1];
    current_out = follow_out = out[n - 1];
    last_current_in = xf[n];
    last_current_out = last_follow_out = out[n];
    // No sample is silent and no offset moves a position (see the general steps).
    stream_held = line_dy == 0.0f && line.y1 != 0.0f && std::isfinite (line.y1) && held_streams_on;
    close_phases (r.sync_phase, r.host_phase, increment, r.phase_step, false);
    stride = 1;
    publish_values (e.gui, e.gui, true);
    return true;
}

// A flat line at y (finite, not zero) retimed by a slower "Other" whose stream moves: every value
// is y, and only the two carried positions are made from that stream.
void SG_Processor::lfo_retimed_flat_line (const Eval& e, const SG_Processor& other, double ratio, float sp, float y,
                                          bool playing)
{
    auto& r = own_record();
    const int n = e.n;
    lfo_run.valid = false;
    const double increment = r.phase_step * sp;
    double sync = sorbel::shapes::stepped_sum (r.sync_phase, n + 1, increment);
    // Two positions that start as one and take one step (a repeat of one) end as one.
    double host = same_bits (r.host_phase, r.sync_phase) && same_bits (r.phase_step, increment)
                      ? sync
                      : sorbel::shapes::stepped_sum (r.host_phase, n + 1, r.phase_step);
    const double repeat = sp > 1.0f ? sp : 1.0f;
    double x = 0.0;
    float before_last = 0.0f, last = 0.0f;
    sorbel::shapes::stream_position (other.out[n - 1], x, before_last, ratio, repeat);
    sorbel::shapes::stream_position (other.out[n], x, last, ratio, repeat);
    close_phases (sync, host, increment, r.phase_step, ! playing);
    r.sync_phase = sync;
    r.host_phase = host;
    // The fill last: its 256-bit stores end in a clearing of the registers' upper halves, across
    // which every value still to be used would be saved and read back.
    current_in = before_last;
    current_out = follow_out = y;
    last_current_in = last;
    last_current_out = last_follow_out = y;
    stream_held = held_streams_on;
    sorbel::shapes::fill_run_avx (out, n + 1, y);
    stride = 1;
    publish_values (e.gui, e.gui, true);
}

// A shape of curves whose phases step as whole steps (binade_step) and move: its positions in
// one pass, then its values. False, having changed nothing, where the phases do not step so, or
// end where they began (a run the general steps keep).
bool SG_Processor::lfo_stepped_curve (const Eval& e, NIRD_SHAPE_Store& shape, float st, float sp, double ahead,
                                      bool playing)
{
    auto& r = own_record();
    const int n = e.n;
    const double increment = r.phase_step * sp;
    const double sync_before = r.sync_phase, host_before = r.host_phase;
    double dd = 0.0;
    if (! sorbel::shapes::binade_step (sync_before, increment, n + 1, dd))
        return false;
    double sync = sync_before + static_cast<double> (n + 1) * dd;
    // Two positions that start as one and take one step (a repeat of one) end as one: the host's
    // sum asks the same question its step was just found by.
    double host = same_bits (host_before, sync_before) && same_bits (r.phase_step, increment)
                      ? sync
                      : sorbel::shapes::stepped_sum (host_before, n + 1, r.phase_step);
    close_phases (sync, host, increment, r.phase_step, ! playing);
    if (same_bits (sync, sync_before) && same_bits (host, host_before))
        return false;
    float xf[kStreamSize];
    sorbel::shapes::stepped_positions_avx<false> (xf, nullptr, n + 1, sync_before, dd, st, ahead, 0.0f, 0.0f);
    shape.get_values_at_X_Positions (xf, out, n + 1, bezier);
    lfo_run.valid = false;
    r.sync_phase = sync;
    r.host_phase = host;
    current_in = xf[n - 1];
    current_out = follow_out = out[n - 1];
    last_current_in = xf[n];
    last_current_out = last_follow_out = out[n];
    stream_held = false;
    stride = 1;
    publish_values (e.gui, e.gui, true);
    return true;
}

// The general steps, every set-up the short roads leave: out of the steps' own frame, so that the
// roads most LFOs take (and the trail after them) carry none of the arrays of positions this loop
// keeps, nor the saves of its many values.
template <bool kAvx>
[[gnu::always_inline]] inline void SG_Processor::lfo_general (const Eval& e, const LfoSetUp& s)
{
    auto& r = own_record();
    const int n = e.n;
    NIRD_SHAPE_Store* const shape = s.shape;
    SG_Processor* const other = s.other;
    NIRD_SHAPE_Store* const warp = s.warp;
    const double ratio = s.ratio, ahead = s.ahead;
    const float st = s.st, sp = s.sp, offset_m = s.offset_m;
    const bool retime = s.retime, playing = s.playing;

    // 10.
    const double increment = r.phase_step * sp;
    const bool lfe = r.is_lfe == 1;
    const int grid_x = std::max (1, r.SG_GRID_X);

    // A loop that reads nothing but this key gives what it gave the last time the key held.
    // Not kept: clock bits (they go to this sub-block's readers), an "Other" stream read per
    // sample, and notes held for a trigger-synced node.
    const bool clocks = r.SG_GENERATES_NIRD_TRIGS && shape != nullptr;
    const bool reads_other = retime && warp != nullptr && ratio < 1.0;
    bool notes = false;
    if (r.SG_SYNC == 3 && e.triggers != nullptr)
        for (int i = 0; i < n && ! notes; ++i)
            notes = e.triggers[i] != -1;
    const bool keyed = ! clocks && ! reads_other && ! notes;
    const NIRD_SHAPE_Store* warp_read = retime ? warp : nullptr;
    const auto key_holds = [&]
    {
        const LfoRun& m = lfo_run;
        return m.valid && m.shape == shape && m.shape_stamp == node->morphed_stamp && m.warp == warp_read
               && (warp_read == nullptr
                   || (m.warp_stamp == other->node->morphed_stamp && m.warp_cached_segment == warp->cached_segment))
               && same_bits (m.ratio, ratio) && same_bits (m.offset_m, offset_m)
               && (shape == nullptr || m.cached_segment == shape->cached_segment)
               && same_bits (m.sync_phase, r.sync_phase) && same_bits (m.host_phase, r.host_phase)
               && same_bits (m.phase_step, r.phase_step) && same_bits (m.ahead, ahead) && same_bits (m.st, st)
               && same_bits (m.sp, sp) && m.n == n && m.sync == r.SG_SYNC && m.is_lfe == r.is_lfe
               && m.level == r.ID_LV && m.retime == retime && m.one_shot == e.one_shot && m.playing == playing;
    };
    if (keyed && key_holds())
    {
        const LfoRun& m = lfo_run;
        std::copy (m.out, m.out + n + 1, out);
        r.sync_phase = m.sync_phase_after;
        r.host_phase = m.host_phase_after;
        if (shape != nullptr)
            shape->cached_segment = m.cached_segment_after;
        if (warp_read != nullptr)
            warp->cached_segment = m.warp_cached_segment_after;
        current_in = m.current_in;
        current_out = follow_out = m.current_out;
        last_current_in = m.last_current_in;
        last_current_out = last_follow_out = m.last_current_out;
        stride = 1;
        publish_values (e.gui, e.gui, true);
    }
    else
    {
        LfoRun& m = lfo_run;
        m.valid = false;
        // What the loop moves, as it starts: the key is written after the loop, and only where
        // it is kept (a moving host's phases never end where they started).
        const double sync_phase_before = r.sync_phase, host_phase_before = r.host_phase;
        const int cached_segment_before = shape != nullptr ? shape->cached_segment : 0;
        const int warp_cached_segment_before = warp_read != nullptr ? warp->cached_segment : 0;

        // A shape of one straight segment is a line for the whole sub-block.
        const bool straight = shape != nullptr && shape->segments().size() == 1 && is_straight (shape->segments()[0]);
        const NIRD_SHAPE_SEGMENT_Store line = straight ? shape->segments()[0] : NIRD_SHAPE_SEGMENT_Store {};

        // The loop runs in passes over the sub-block: the phases (which never read a value),
        // the retime warp of the positions, the values read from the shape as a run, and
        // the output. Each pass keeps the order of the operations of one sample, so the
        // stream is the one a sample-by-sample loop gives.
        // The values are made in the stream itself (nothing before them reads it).
        double xs[kStreamSize];
        float xf[kStreamSize];
        float* const ys = out;
        bool silent[kStreamSize]; // trigger-synced, no note: the output is 0
        bool any_silent = false;
        // The positions first hold the phases; their fractional parts are taken afterwards.
        double sync = r.sync_phase, host = r.host_phase;
        const double step_per_sample = r.phase_step;
        // An unwarped LFO whose phases step as whole steps, or follow a held note, goes from
        // its phases to its positions as floats in one pass, and on a straight shape to its
        // values as well, its phases never written out: nothing after it reads them. A warp
        // that reads the "Other" stream replaces every phase, so only the sums' ends are
        // taken there.
        const bool one_pass = kAvx && ! retime && ! clocks && n >= 4;
        const bool line_values = one_pass && straight && r.ID_LV >= 0;
        const float line_dy = line.y2 - line.y1;
        // Set where the values are those of a flat line read at positions that are not made.
        bool flat_values = false;
        bool made_positions = false;
        if (r.SG_SYNC != 3)
        {
            // Two running sums, one add each a sample, made as whole steps where they give
            // the same values (their chains of adds would hold the loop for a sum each).
            double dd = 0.0;
            if (one_pass && sorbel::shapes::binade_step (sync, increment, n + 1, dd))
            {
                if (line_values)
                    sorbel::shapes::stepped_positions_avx<true> (xf, ys, n + 1, sync, dd, st, ahead, line.y1, line_dy);
                else
                    sorbel::shapes::stepped_positions_avx<false> (xf, nullptr, n + 1, sync, dd, st, ahead, 0.0f, 0.0f);
                sync += static_cast<double> (n + 1) * dd;
                made_positions = true;
            }
            else if (reads_other)
                sync = sorbel::shapes::stepped_sum (sync, n + 1, increment);
            else
                sync = sorbel::shapes::stepped_run (xs, n + 1, sync, increment);
            host = sorbel::shapes::stepped_sum (host, n + 1, step_per_sample);
        }
        else if (e.triggers != nullptr && ! e.one_shot && ! lfe && sp <= 1.0f
                 && (! one_pass ? sorbel::shapes::note_phase_run (e.triggers, xs + 1, n, increment)
                     : line_values
                         ? sorbel::shapes::note_positions_avx<true> (e.triggers, xf, ys, n, sync, increment, st, ahead,
                                                                     line.y1, line_dy)
                         : sorbel::shapes::note_positions_avx<false> (e.triggers, xf, nullptr, n, sync, increment, st,
                                                                      ahead, 0.0f, 0.0f)))
        {
            // A note held through the sub-block: the loop below sets each phase to the
            // note's position in steps, then steps it once, and no sample is silent.
            xs[0] = sync;
            host = static_cast<double> (e.triggers[n - 1]) * increment + step_per_sample + step_per_sample;
            const double last = one_pass ? static_cast<double> (e.triggers[n - 1]) * increment + increment : xs[n];
            sync = last + increment;
            made_positions = one_pass;
        }
        else
        {
            for (int i = 0; i <= n; ++i)
            {
                xs[i] = sync;
                // Trigger-synced nodes follow the note positions.
                const int ti = (i == n) ? n - 1 : i;
                const long long t = e.triggers != nullptr ? e.triggers[ti] : -1;
                silent[i] = false;
                if (i == n)
                    silent[i] = t == -1;
                else if (e.one_shot)
                {
                    if (t != -1)
                    {
                        host = static_cast<double> (t) * increment;
                        if (host == 0.0)
                            sync = 0.0;
                        if (sync >= 1.0 - increment)
                            sync = 1.0 - increment - 0.0001;
                    }
                }
                else if (t == -1)
                {
                    sync = host = 0.0;
                    silent[i] = true;
                }
                else
                {
                    double v = static_cast<double> (t) * increment;
                    if (sp > 1.0f)
                    {
                        host = v;
                        if (lfe && sync >= 1.0)
                            sync = fold_phase (sync);
                    }
                    else
                    {
                        if (lfe && v >= 0.5)
                            v = std::min (fold_phase (v), 1.9999999 - increment);
                        sync = host = v;
                    }
                }
                any_silent |= silent[i];
                sync += increment;
                host += step_per_sample;
            }
        }
        r.sync_phase = sync;
        r.host_phase = host;

        // The positions through the retime warp, then the offset. A warp that reads the
        // "Other" stream replaces every shifted position, so it takes none.
        const bool warped = retime && warp != nullptr;
        if (! warped && ! made_positions)
            sorbel::shapes::shifted_positions (xs, xf, n + 1, st, ahead);
        else if (warped && ! reads_other)
            sorbel::shapes::shifted_frac_run (xs, xs, n + 1, st, ahead);
        if (warped)
        {
            if (ratio >= 1.0)
                lfo_faster_warp (*warp, xs, xf, n, ratio);
            else
            {
                const double repeat = sp > 1.0f ? sp : 1.0f;
                const float* other_out = other->out;
                // A flat straight shape at a finite value other than zero gives that value at
                // every finite position (x * 0 is a zero, and the value plus a zero is the
                // value), and these positions are finite and moved by no offset: its values
                // read none of them, and only the two carried are made (each from its own
                // value of the stream alone).
                if (other->stride != 0 && straight && line_dy == 0.0f && line.y1 != 0.0f && std::isfinite (line.y1)
                    && r.ID_LV >= 0 && ! clocks && offset_m == 0.0f)
                {
                    sorbel::shapes::stream_position (other_out[n - 1], xs[n - 1], xf[n - 1], ratio, repeat);
                    sorbel::shapes::stream_position (other_out[n], xs[n], xf[n], ratio, repeat);
                    flat_values = true;
                }
                else if (other->stride != 0)
                    sorbel::shapes::stream_positions (other_out, xs, xf, n + 1, ratio, repeat);
                else
                {
                    std::fill (xs, xs + n + 1, static_cast<double> (other_out[0]) / ratio * repeat);
                    sorbel::shapes::frac_run (xs, xs, n + 1);
                    sorbel::shapes::clamp_unit_run (xs, n + 1);
                    sorbel::shapes::finite_positions (xs, xf, n + 1);
                }
            }
        }
        // An "Other" stream out of range leaves positions that are not finite; the rare run
        // that holds one is mended, in the pass that also gives the positions as floats
        // (again after the offset, where one moves them; without a warp, in the pass that
        // shifted them; from a stream read per sample, in the one pass that makes them).
        if (retime && offset_m != 0.0f)
        {
            for (int i = 0; i <= n; ++i)
            {
                double x = xs[i] + offset_m;
                for (int guard = 0; x >= 1.0 && guard < 4; ++guard)
                    x -= 1.0;
                xs[i] = std::clamp (x, 0.0, 1.0);
            }
            for (int i = 0; i <= n; ++i)
                xf[i] = static_cast<float> (xs[i]);
        }

        // The values, and clock bits for the readers of this sub-block.
        if (clocks)
            lfo_clock_values (e, shape, xs, xf, ys, n, grid_x);
        else if (made_positions && line_values)
        {
            // Made with the positions, in their pass.
        }
        else if (flat_values)
        {
            if constexpr (kAvx)
                sorbel::shapes::fill_run_avx (ys, n + 1, line.y1);
            else
                sorbel::shapes::fill_run (ys, n + 1, line.y1);
        }
        else if (r.ID_LV < 0)
            std::copy (xf, xf + n + 1, ys);
        else if (shape == nullptr)
            sorbel::shapes::fill_run (ys, n + 1, 0.5f);
        else if (straight)
            sorbel::shapes::line_run (xf, ys, n + 1, line.y1, line.y2 - line.y1);
        else
            shape->get_values_at_X_Positions (xf, ys, n + 1, bezier);

        // The carried values are the shape's, taken before a silent sample's value is put to 0.
        current_in = xf[n - 1];
        current_out = follow_out = ys[n - 1];
        last_current_in = xf[n];
        last_current_out = last_follow_out = ys[n];
        if (any_silent)
            for (int i = 0; i <= n; ++i)
                if (silent[i])
                    out[i] = 0.0f;
        // A flat straight shape read at finite positions (every path mends them, short of a
        // retime offset) gives its value's bits at every sample, x * 0 being a zero and a
        // finite value other than zero plus a zero being that value: the Proc stage, which
        // follows a node with a level, is told (see stream_held). The thread's switch is read
        // last, where the shape is such a line: read among the others, it costs most LFOs
        // (on no such line) the registers their loop keeps saved around it.
        stream_held = straight && line_dy == 0.0f && line.y1 != 0.0f && std::isfinite (line.y1) && r.ID_LV >= 0
                      && ! any_silent && ! (retime && offset_m != 0.0f) && held_streams_on;

        // After the loop: 1.
        close_phases (r.sync_phase, r.host_phase, increment, r.phase_step, r.SG_SYNC != 3 && ! playing);

        // 2.
        stride = 1;
        follow_out = current_out;
        publish_values (e.gui, e.gui, true);

        // Kept only where the phases end where they started (the host stopped, a trigger-
        // synced node without a note): only then can the next sub-block start from the same
        // key, short of a resync that puts the phases back, which then runs the loop again.
        if (keyed && same_bits (sync_phase_before, r.sync_phase) && same_bits (host_phase_before, r.host_phase))
        {
            m.shape = shape;
            m.shape_stamp = node->morphed_stamp;
            m.warp = warp_read;
            m.warp_stamp = warp_read != nullptr ? other->node->morphed_stamp : 0;
            m.warp_cached_segment = warp_cached_segment_before;
            m.ratio = ratio;
            m.offset_m = offset_m;
            m.cached_segment = cached_segment_before;
            m.sync_phase = sync_phase_before;
            m.host_phase = host_phase_before;
            m.phase_step = r.phase_step;
            m.ahead = ahead;
            m.st = st;
            m.sp = sp;
            m.n = n;
            m.sync = r.SG_SYNC;
            m.is_lfe = r.is_lfe;
            m.level = r.ID_LV;
            m.retime = retime;
            m.one_shot = e.one_shot;
            m.playing = playing;
            m.sync_phase_after = r.sync_phase;
            m.host_phase_after = r.host_phase;
            m.cached_segment_after = shape != nullptr ? shape->cached_segment : 0;
            m.warp_cached_segment_after = warp_read != nullptr ? warp->cached_segment : 0;
            m.current_in = current_in;
            m.current_out = current_out;
            m.last_current_in = last_current_in;
            m.last_current_out = last_current_out;
            std::copy (out, out + n + 1, m.out);
            m.valid = true;
        }
    }
}

[[gnu::target ("avx")]] void SG_Processor::lfo_general_avx (const Eval& e, const LfoSetUp& s)
{
    lfo_general<true> (e, s);
}

void SG_Processor::lfo_general_plain (const Eval& e, const LfoSetUp& s)
{
    lfo_general<false> (e, s);
}

template <bool kAvx>
[[gnu::always_inline]] inline void SG_Processor::lfo_steps (const Eval& e)
{
    auto& r = own_record();
    const int n = e.n;
    const float previous = last_follow_out;
    const float in_before = current_in;
    const int trigger_mode_before = e.gui != nullptr ? e.gui->trigger_mode : 0;
    const bool playing = e.pos != nullptr && e.pos->isPlaying;

    // 1. Morph position and shape.
    if (inputs[SG_ROLE_MORPH] != nullptr)
        r.SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = inputs[SG_ROLE_MORPH]->follow_out;
    NIRD_SHAPE_Store* shape = node->Update_SG_LFO_SHAPE_MORPHED (&r.morph_changed, false);
    const float st = shape != nullptr ? shape->ST : 0.0f;
    const float sp = shape != nullptr ? shape->SP : 1.0f;

    // 2.
    if (sp != last_repeat)
    {
        if (r.SG_SHAPE_MORPH_MODE == 0 || sp == 1.0f)
            r.sync_dirty = true;
        last_repeat = sp;
    }

    // 3.
    if (e.one_shot)
    {
        resync_counter += n;
        const int second = static_cast<int> (sample_rate);
        if (resync_counter > second)
        {
            resync_counter -= second;
            r.sync_dirty = true;
        }
    }

    // Free sync types run at the rate value's cycle length; the bar-synced ones get their step
    // from the host tempo ("CHAOS" reads the step as its cycle).
    if (r.SG_SYNC != 2 && r.SG_SYNC != 3)
    {
        const double seconds = SYNC_Translate_01_to_Real_Second (prev_role_value[SG_ROLE_RATE], r.SG_SYNC);
        if (seconds > 0.0 && sample_rate > 0.0)
            r.phase_step = 1.0 / (seconds * sample_rate);
    }

    // 4. "CHAOS" overwrites the stream anyway.
    if (proc_index == SG_PROC_CHAOS)
        return;

    // 5. RETIME.
    SG_Processor* other = inputs[SG_ROLE_OTHER];
    const bool retime = proc_index == SG_PROC_RETIME && other != nullptr && other->node != nullptr;
    SG_Processor* mixer = inputs[SG_ROLE_MIXER];
    double ratio = 1.0;
    NIRD_SHAPE_Store* warp = nullptr;
    float offset_m = 0.0f;
    if (retime)
    {
        ratio = other->record()->phase_step / r.phase_step;
        if (ratio >= 1.0)
            ratio *= other->last_repeat;
        if (! std::isfinite (ratio) || ratio <= 0.0)
            ratio = 1.0;
        warp = other->node->Update_SG_LFO_SHAPE_MORPHED (&r.morph_changed, false);
        if (other->inputs[SG_ROLE_MORPH] != nullptr && mixer != nullptr
            && other->inputs[SG_ROLE_MORPH]->current_out > 0.0f)
        {
            offset_m = clamp01 (mixer->current_out);
            if (mixer->node != nullptr && mixer->record()->SG_GRID_SNAP == 1 && mixer->record()->SG_GRID_X > 0)
            {
                const float gx = static_cast<float> (mixer->record()->SG_GRID_X);
                offset_m = std::floor (offset_m * gx) / gx;
            }
            if (offset_m >= 1.0f)
                offset_m -= 1.0f;
        }
    }

    // 6. Read-ahead in cycles.
    const double ahead = (e.readahead_on && readahead > 0.0f) ? readahead * r.phase_step * sample_rate : 0.0;

    // 7. Nothing moves before the first note.
    const bool run = e.velocity > 0.0f;
    if (run)
    {
        // 8.
        last_current_in = current_in;
        last_current_out = current_out;
        last_follow_out = follow_out;
        if (e.sample_flags != nullptr)
        {
            e.sample_flags[0] |= pending_trigger_bits;
            e.sample_flags[SG_SAMPLE_FLAGS_UNION] |= pending_trigger_bits;
        }
        pending_trigger_bits = 0;

        // 9.
        if (sync_index == -1)
            sync_index = SG_quantise (prev_role_value[SG_ROLE_SYNC], 9);

        if constexpr (kAvx)
            if (lfo_short_road (e, shape, st, sp, retime, other, warp, ratio, offset_m, ahead, playing))
            {
                lfo_report (e, in_before, trigger_mode_before, playing);
                return;
            }

        if constexpr (kAvx)
            lfo_general_avx (e, { shape, other, warp, ratio, ahead, st, sp, offset_m, retime, playing });
        else
            lfo_general_plain (e, { shape, other, warp, ratio, ahead, st, sp, offset_m, retime, playing });
    }

    lfo_report (e, in_before, trigger_mode_before, playing);

    // 5. A node that has not run keeps its stream, lifted once toward its last value.
    if (! run)
        continuity_ramp (previous, n);
}

// The cold steps, each out of the steps' own frame: their values would otherwise crowd the
// registers of the whole body, and the common roads would pay for the saves.

// The values read one sample at a time, with the clock bits for this sub-block's readers (the
// look-ahead sample's kept for the next).
void SG_Processor::lfo_clock_values (const Eval& e, NIRD_SHAPE_Store* shape, const double* xs, const float* xf, float* ys,
                                     int n, int grid_x)
{
    double clock_steps = 192.0;
    if (sync_index == 2 || sync_index == 3)
        clock_steps *= SG_mult_values[SG_quantise (prev_role_value[SG_ROLE_RATE], SG_SYNC_RATE_STEPS - 1)];
    for (int i = 0; i <= n; ++i)
    {
        const double x = xs[i];
        const float xfi = xf[i];
        float y = 0.5f;
        const auto& segs = shape->segments();
        const int count = static_cast<int> (segs.size());
        int index = 0;
        if (count == 1 && is_straight (segs[0]))
            y = segs[0].y1 + xfi * (segs[0].y2 - segs[0].y1);
        else if (count == 0)
            y = 0.5f;
        else
        {
            const float xc = clamp01 (xfi);
            if (xc == 0.0f)
                y = segs[0].y1;
            else
            {
                if (xc >= 1.0f)
                    index = count - 1;
                else
                {
                    const int start = std::clamp (shape->cached_segment, 0, count - 1);
                    index = start;
                    for (int c = 0; c < count; ++c)
                    {
                        const int k = (start + c) % count;
                        if (segs[static_cast<size_t> (k)].x1 <= xc && xc < segs[static_cast<size_t> (k)].x2)
                        {
                            index = k;
                            break;
                        }
                    }
                }
                shape->cached_segment = index;
                const auto& sg = segs[static_cast<size_t> (index)];
                y = (xc >= sg.x1 && xc <= sg.x2)
                        ? bezier->get_Y_01_from_X_01_DATA (xc, sg.x1, sg.x2, sg.y1, sg.y2, sg.c1, sg.c2, sg.x2 - sg.x1, sg.y2 - sg.y1)
                        : 0.5f;
            }
        }

        uint32_t bits = 0;
        const int clock_step = static_cast<int> (std::floor (x * clock_steps)) % 192;
        if (clock_step != last_clock_step)
        {
            for (int d = 0; d < 11; ++d)
                if (clock_step % SG_CLOCK_DIVISORS[d] == 0)
                    bits |= 0x0004u << d;
            last_clock_step = clock_step;
        }
        if (last_phase > xfi && count == 1)
            last_segment = -1;
        last_phase = xfi;
        if (index != last_segment)
        {
            bits |= SG_CLOCK_NEW_SEGMENT;
            last_segment = index;
        }
        const int grid = static_cast<int> (std::floor (x * grid_x)) % grid_x;
        if (grid != last_grid_step)
        {
            bits |= SG_CLOCK_NEW_GRID_STEP;
            last_grid_step = grid;
        }
        if (i < n)
        {
            if (e.sample_flags != nullptr)
            {
                e.sample_flags[i] |= bits;
                e.sample_flags[SG_SAMPLE_FLAGS_UNION] |= bits;
            }
        }
        else
            pending_trigger_bits |= bits;
        ys[i] = y;
    }
}

// A faster "Other" warps the positions through its own shape, cycle by cycle.
void SG_Processor::lfo_faster_warp (NIRD_SHAPE_Store& warp, double* xs, float* xf, int n, double ratio)
{
    double xr[kStreamSize];
    float wx[kStreamSize], w[kStreamSize];
    for (int i = 0; i <= n; ++i)
        xr[i] = xs[i] * ratio;
    sorbel::shapes::frac_run (xr, xr, n + 1);
    for (int i = 0; i <= n; ++i)
        wx[i] = static_cast<float> (xr[i]);
    warp.get_values_at_X_Positions (wx, w, n + 1, bezier);
    for (int i = 0; i <= n; ++i)
    {
        const double scaled = xs[i] * ratio;
        xs[i] = std::clamp ((static_cast<double> (w[i]) + std::floor (scaled)) / ratio, 0.0, 1.0);
    }
    sorbel::shapes::finite_positions (xs, xf, n + 1);
}

// The steps are one body built twice: for the 256-bit path its phases go to their positions (and a
// line's values) in one pass whose kernels are inlined, with no call across which the values the
// steps keep would be saved and read back; for every other processor through the per-run kernels.
void SG_Processor::process_lfo (const Eval& e)
{
    if (vector_lfo_steps_on && rsplold::avx_path_runs())
        lfo_steps_avx (e);
    else
        lfo_steps_plain (e);
}

[[gnu::target ("avx")]] void SG_Processor::lfo_steps_avx (const Eval& e)
{
    lfo_steps<true> (e);
}

void SG_Processor::lfo_steps_plain (const Eval& e)
{
    lfo_steps<false> (e);
}
