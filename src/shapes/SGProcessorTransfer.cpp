// SG_Processor, kind "FLW": the input passed through the node's shape and followed with rise and
// fall limits or inertia, and the continuity ramp shared with the "LFO" kind. The path of a value
// that holds, which most evaluations take, is defined with the evaluation (SGProcessorEval.cpp).
#include "shapes/SGProcessor.h"

#include "shapes/FastBezier.h"
#include "shapes/ShapeTransfer.h"
#include "shapes/StreamFill.h"
#include "shapes/StreamScan.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Out of line, so that the ramp's tests before it stay a short call (most return there).
[[gnu::noinline]] void lift_stream (float* out, int n, double d) noexcept
{
    sorbel::shapes::lift_run (out, n, d);
}
}

static_assert (sorbel::shapes::ShapeTransfer::kStreamSize == SG_Processor::kStreamSize);

float SG_Processor::shape_value (float x, bool allow_two_segments)
{
    auto& r = own_record();
    return sorbel::shapes::ShapeTransfer (node->Update_SG_LFO_SHAPE_MORPHED (&r.morph_changed, false), bezier, allow_two_segments) (x);
}

float SG_Processor::converted_input (float v) const
{
    const auto& r = own_record();
    return clamp01 (SYNC_Translate_Real_Second_to_01 (SYNC_Translate_01_to_Real_Second (v, r.SG_SYNC_PARENT), r.SG_SYNC));
}

void SG_Processor::step_toward (float target) noexcept
{
    if (target > last_follow_out)
        last_follow_out = std::min (last_follow_out + rise_step, target);
    else if (target < last_follow_out)
        last_follow_out = std::max (last_follow_out - fall_step, target);
}

void SG_Processor::inertia_toward (float target) noexcept
{
    const float d = std::sqrt (std::fabs (last_follow_out - target));
    last_follow_out = clamp01 (last_follow_out + follow_speed);
    const float damp = std::min (1.0f, 0.9999f + 0.0001f * d);
    if (target > last_follow_out)
        follow_speed = std::min ((follow_speed + inertia_step * std::fabs (follow_speed - rise_step)) * damp, rise_step);
    else
        follow_speed = std::max ((follow_speed - inertia_step * std::fabs (follow_speed - fall_step)) * damp, -fall_step);
}

[[gnu::always_inline]] inline bool SG_Processor::follow_steps_stored (const Eval& e, bool all_steps) const noexcept
{
    const auto& r = own_record();
    // Steps without sources, outside a live edit, read the stored values: where those equal the
    // ones the steps were made from, every step is passed over.
    const bool live = e.walk_inputs && is_live_edit (e.gui);
    return ! live && inputs[SG_ROLE_UP] == nullptr && r.SGC_GUI_CURRENT_IN[SG_ROLE_UP] == prev_role_value[SG_ROLE_UP]
           && (! all_steps
               || (inputs[SG_ROLE_DOWN] == nullptr && inputs[SG_ROLE_INERTIA] == nullptr
                   && r.SGC_GUI_CURRENT_IN[SG_ROLE_DOWN] == prev_role_value[SG_ROLE_DOWN]
                   && r.SGC_GUI_CURRENT_IN[SG_ROLE_INERTIA] == prev_role_value[SG_ROLE_INERTIA]));
}

void SG_Processor::follow_step_coefficients (const Eval& e, SG_Processor* source, bool all_steps)
{
    if (! follow_steps_stored (e, all_steps))
        make_follow_steps (e, source, all_steps);
}

void SG_Processor::make_follow_steps (const Eval& e, SG_Processor* source, bool all_steps)
{
    auto& r = own_record();
    const int last_role = all_steps ? SG_ROLE_INERTIA : SG_ROLE_UP;
    for (int role = SG_ROLE_UP; role <= last_role; ++role)
    {
        const float v = step_role_value (e, role);
        if (v == prev_role_value[role])
            continue;
        const double t = 8.0 * static_cast<double> (v) * v * v * v;
        const double samples = t * sample_rate;
        const float step = (samples <= 0.0) ? 1.0f : clamp01 (static_cast<float> (1.0 / samples));
        prev_role_value[role] = v;
        if (role == SG_ROLE_UP)
        {
            rise_step = step;
            // Read-ahead: a source "LFO" marked for it runs ahead by the rise time, so the
            // followed value lands on time.
            if (e.readahead_on && source != nullptr && source->node != nullptr)
            {
                auto& sr = *source->record();
                if (sr.SG_MODE == SG_KIND_LFO && sr.SG_GUI_SHOWS_AS == 5 && std::abs (sr.ID_LV - r.ID_LV) <= 1)
                {
                    if (sr.is_readahead == -2)
                    {
                        const juce::String label = juce::String::fromUTF8 (sr.SG_FINAL_LABEL, static_cast<int> (strnlen (sr.SG_FINAL_LABEL, SG_RECORD::kTextBytes)));
                        sr.is_readahead = label.contains (juce::translate (":READAHEAD:")) ? 1 : 0;
                    }
                    if (sr.is_readahead == 1)
                        source->readahead = (t <= 0.05) ? static_cast<float> (t)
                                                        : static_cast<float> (std::clamp (0.1 - t, 0.0, 0.05));
                }
            }
        }
        else if (role == SG_ROLE_DOWN)
            fall_step = step;
        else
            inertia_step = step;
    }
}

[[gnu::always_inline]] inline void SG_Processor::continuity_ramp_body (float previous, int n)
{
    if (stride != 1)
        return;
    const auto& r = own_record();
    if (r.SG_GUI_SHOWS_AS == 2 || r.SG_GUI_SHOWS_AS == 3)
    {
        if (r.ID_LV < 0)
            return;
        if (node->shapes.size() == 1 && r.SGC_GUI_CURRENT_IN[1] <= 0.0f && r.SGC_GUI_CURRENT_IN[2] <= 0.0f
            && r.SGC_GUI_CURRENT_IN[3] <= 0.0f && r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == -1)
        {
            const auto& segs = node->shapes.front()->segments();
            if (segs.size() == 1 && segs[0].y1 == 0.0f && segs[0].y2 == 1.0f && segs[0].c1 == 0.5f && segs[0].c2 == 0.5f)
                return;
        }
    }
    const double d = static_cast<double> (previous) - static_cast<double> (out[0]);
    if (! (d > 0.0001))
        return;
    // The first value lifted by all of d (its fade is 1) and the rest by less.
    if (stream_first_only)
        write_held_stream (n);
    stream_held = false;
    lift_stream (out, std::max (n, 1), d);
}

void SG_Processor::continuity_ramp (float previous, int n)
{
    continuity_ramp_body (previous, n);
}

// Inlined in the followed paths, each of which ends in it.
[[gnu::always_inline]] inline void SG_Processor::close_followed (const Eval& e, bool copy_roles, float previous)
{
    stride = 1;
    publish_values (e.gui, e.gui, copy_roles);
    continuity_ramp_body (previous, e.n);
}

void SG_Processor::choose_stream_transfer (NIRD_SHAPE_Store* shape, bool two_segments) noexcept
{
    KeptTransfer& k = kept_transfer;
    k.transfer = sorbel::shapes::ShapeTransfer (shape, bezier, two_segments);
    k.shape = shape;
    k.stamp = node->morphed_stamp;
    k.two_segments = two_segments;
}

// Path A: a value per sample.
void SG_Processor::follow_stream (const Eval& e, SG_Processor* src, float previous)
{
    auto& r = own_record();
    const int n = e.n;
    float in[kStreamSize];
    const bool converts = convert_input();
    if (converts)
        for (int i = 0; i <= n; ++i)
            in[i] = converted_input (src->out[i]);
    current_in = last_current_in = converts ? in[0] : src->out[0];
    last_current_out = current_out;
    last_follow_out = follow_out;
    if (! follow_steps_stored (e, true))
        make_follow_steps (e, src, true);
    const bool inertia = inertia_step != 1.0f;
    // The source's own values are followed held to 0..1 unless by inertia: taken and held in one
    // pass (the holds below leave a held value as it is).
    const bool held = ! converts && ! inertia;
    const int code = fast_class();
    if (held && code == 1 && rise_step >= 1.0f && fall_step >= 1.0f)
    {
        // A knob following its source as it is, without limits: the held source is the output,
        // held straight into it, and the values carried are its last two.
        sorbel::shapes::hold_unit_run (src->out, out, n + 1);
        last_current_in = out[n];
        last_current_out = last_follow_out = out[n];
        current_in = out[n - 1];
        current_out = follow_out = out[n - 1];
        close_followed (e, needs_processing, previous);
        store_role_in (src);
        return;
    }
    // A held source read through the node's shape may find the shape flat at the followed value;
    // its hold waits until that is known.
    const bool flat_candidate = held && code == 0 && n > 0;
    if (held && ! flat_candidate)
        sorbel::shapes::hold_unit_run (src->out, in, n + 1);
    else if (! converts && ! held)
        std::copy (src->out, src->out + n + 1, in);
    if (! inertia && code != 0)
    {
        // The common case of a knob following a modulator: a line or step, no inertia.
        const auto follow_loop = [&] (auto&& f)
        {
            float follow = last_follow_out;
            float target = last_current_out;
            float x = last_current_in;
            if (rise_step >= 1.0f && fall_step >= 1.0f)
            {
                // Unlimited steps: the followed value is the target (both lie in 0..1).
                if (! held)
                    sorbel::shapes::hold_unit_run (in, in, n + 1);
                for (int i = 0; i <= n; ++i)
                    out[i] = f (in[i]);
                x = in[n];
                target = follow = out[n];
                current_in = in[n - 1];
                current_out = follow_out = out[n - 1];
            }
            else
            {
                for (int i = 0; i <= n; ++i)
                {
                    x = clamp01 (in[i]);
                    target = f (x);
                    if (target > follow)
                        follow = std::min (follow + rise_step, target);
                    else if (target < follow)
                        follow = std::max (follow - fall_step, target);
                    out[i] = follow;
                    if (i == n - 1)
                    {
                        current_in = x;
                        current_out = target;
                        follow_out = follow;
                    }
                }
            }
            last_current_in = x;
            last_current_out = target;
            last_follow_out = follow;
        };
        if (code == 1)
            follow_loop ([] (float x) { return x; });
        else
            follow_loop ([&] (float x) { return SG_fast_transfer (code, r, x, current_out); });
    }
    else
    {
        // The fast class and the morph result hold for the whole sub-block: looked up once,
        // and the shape read for the whole stream before the values are followed.
        if (! inertia && ! held)
            sorbel::shapes::hold_unit_run (in, in, n + 1);
        float shaped[kStreamSize];
        if (code == 0)
        {
            const sorbel::shapes::ShapeTransfer& transfer = stream_transfer (node->Update_SG_LFO_SHAPE_MORPHED (&r.morph_changed, false), ! inertia);
            if (flat_candidate)
            {
                if (transfer.flat_at (last_follow_out))
                {
                    // Every target is the followed value or NaN, and neither moves it: the
                    // stream is that value, and only the last two positions and values are read.
                    const float follow = last_follow_out;
                    float held_tail[2], shaped_tail[2];
                    sorbel::shapes::hold_unit_run_sse2 (src->out + n - 1, held_tail, 2);
                    transfer.read (held_tail, shaped_tail, 2);
                    // The Proc stage, which follows a node's step where it has a level, finds the
                    // stream of one value without a scan (unless the continuity ramp lifts it), and
                    // writes it out itself: most of its operators write every value again.
                    stream_held = held_streams_on && r.ID_LV >= 0;
                    stream_first_only = stream_held;
                    if (stream_held)
                        out[0] = follow;
                    else
                        sorbel::shapes::fill_run (out, n + 1, follow);
                    current_in = held_tail[0];
                    current_out = shaped_tail[0];
                    follow_out = follow;
                    last_current_in = held_tail[1];
                    last_current_out = shaped_tail[1];
                    close_followed (e, needs_processing, previous);
                    store_role_in (src);
                    return;
                }
                sorbel::shapes::hold_unit_run (src->out, in, n + 1);
            }
            transfer.read (in, shaped, n + 1);
        }
        if (! inertia && code == 0)
        {
            // The shape's values followed within the rise and fall limits: the steps of the
            // loop below, with the followed value and the limits held in locals.
            float follow = last_follow_out;
            const float rise = rise_step, fall = fall_step;
            // A stream that never leaves the followed value (a held source read per sample)
            // leaves it where it is: found four values at a time. A NaN counts as leaving there,
            // and the steps below, which neither rise nor fall toward it, keep the value as well.
            if (! sorbel::shapes::any_differs (shaped, n + 1, follow))
                sorbel::shapes::fill_run (out, n + 1, follow);
            else
                for (int i = 0; i <= n; ++i)
                {
                    const float target = shaped[i];
                    if (target > follow)
                        follow = std::min (follow + rise, target);
                    else if (target < follow)
                        follow = std::max (follow - fall, target);
                    out[i] = follow;
                }
            if (n > 0)
            {
                current_in = in[n - 1];
                current_out = shaped[n - 1];
                follow_out = out[n - 1];
            }
            last_current_in = in[n];
            last_current_out = shaped[n];
            last_follow_out = follow;
        }
        else
        {
            for (int i = 0; i <= n; ++i)
            {
                last_current_in = in[i];
                const float target = code != 0 ? SG_fast_transfer (code, r, in[i], current_out) : shaped[i];
                last_current_out = target;
                if (! inertia)
                    step_toward (target);
                else
                    inertia_toward (target);
                out[i] = last_follow_out;
                if (i == n - 1)
                    show_followed_values();
            }
        }
    }
    close_followed (e, needs_processing, previous);
    store_role_in (src);
}

void SG_Processor::follow_value (const Eval& e, SG_Processor* src, bool live, float previous)
{
    const int n = e.n;
    follow_step_coefficients (e, src, true);
    last_current_in = current_in;
    current_out = transfer_value (current_in, false);
    last_current_out = current_out;
    last_follow_out = follow_out;
    const float target = current_out;
    if (inertia_step == 1.0f)
    {
        // The limited steps with the followed value in a register. A step is a function of the
        // followed value's bits alone (the target and the limits hold): once a step leaves them as
        // they are, every later one does too, and the rest of the stream is that value.
        const float rise = rise_step, fall = fall_step;
        float follow = last_follow_out;
        int i = 0;
        for (; i <= n; ++i)
        {
            const float before = follow;
            if (target > follow)
                follow = std::min (follow + rise, target);
            else if (target < follow)
                follow = std::max (follow - fall, target);
            out[i] = follow;
            if (std::bit_cast<uint32_t> (follow) == std::bit_cast<uint32_t> (before))
                break;
        }
        if (i < n)
            sorbel::shapes::fill_run (out + i + 1, n - i, follow);
        last_follow_out = follow;
        if (n > 0)
        {
            current_in = last_current_in;
            current_out = last_current_out;
            follow_out = out[n - 1];
        }
        close_followed (e, live, previous);
        return;
    }
    for (int i = 0; i <= n; ++i)
    {
        inertia_toward (target);
        if (src == nullptr && std::sqrt (std::fabs (last_follow_out - target)) <= 0.0001f)
        {
            last_follow_out = target;
            current_out = target;
            follow_out = target;
        }
        out[i] = last_follow_out;
        if (i == n - 1)
            show_followed_values();
    }
    close_followed (e, live, previous);
}
