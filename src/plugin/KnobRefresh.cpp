// The periodic knob refresh of the control surface.
#include "plugin/KnobRefresh.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandPost.h"
#include "shapes/SG.h"
#include "shapes/ShapeStore.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sorbel
{
namespace
{
// The three floats after SG_GUI_POS_FOLLOW_OUT hold what the refresh sent last; -1 forces a send.
constexpr int kLastIn = 0, kLastOut = 1, kLastValue = 2;

bool label_starts_with_star (const SG& node) noexcept { return node.rec->SG_FINAL_LABEL[0] == '*'; }
}

bool KnobRefresh::run (Engine_FX_Chain* chain, POST_COMMAND& outbox, juce::uint32 now, bool fast,
                       const juce::AudioPlayHead::CurrentPositionInfo* position, bool editorOpen, bool shapeEditorOpen)
{
    // Unsigned difference: the counter wraps after 49 days.
    if (now - last_refresh_ms < (fast ? kFastPeriodMs : kPeriodMs))
        return false;

    if (chain != nullptr && chain->editor_link.change_notice)
    {
        chain->editor_link.change_notice = false;
        outbox.___POST (false, cmd::activity_blink, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    }
    last_refresh_ms = now;

    if (chain == nullptr)
        return true;
    if (! shapeEditorOpen && editorOpen)
    {
        const auto& nodes = chain->modulationChain();
        const size_t count = nodes.size();
        for (size_t i = 0; i < count; ++i)
            if (nodes[i] != nullptr)
                refresh_node (*chain, *nodes[i], position);
    }
    editor_edge (*chain, editorOpen);
    return true;
}

void KnobRefresh::refresh_node (Engine_FX_Chain& chain, SG& node, const juce::AudioPlayHead::CurrentPositionInfo* position)
{
    auto& r = *node.rec;
    const auto clear_flags = [&r] { r.values_changed = r.morph_changed = r.display_changed = false; };

    // 1. The node this one's knob follows, if any.
    SG* followed = nullptr;
    if ((r.SG_GUI_SHOWS_AS == 0 || r.SG_GUI_SHOWS_AS == 1 || r.SG_GUI_SHOWS_AS == 5) && r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG != -1
        && r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV >= 0 && r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV < Engine_FX_Chain::kLevels
        && r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG >= 0
        && (size_t) r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG < chain.modulationChain().size())
        followed = chain.get_SG (0, r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, 0, r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG);

    // 2. Nothing to tell: the flags stay for a later refresh.
    if (! r.values_changed && ! r.display_changed && followed == nullptr && ! r.morph_changed
        && ! chain.editor_link.knob_force)
        return;

    // 3. and 4. Only nodes shown through a master knob are sent.
    if (r.SG_IS_MASTER || ! r.SG_IS_CONNECTED_TO_MASTER)
        return clear_flags();
    const int v = chain.master_index_of (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
    if (v < 0 || (size_t) v >= chain.masterList().size() || chain.masterList()[(size_t) v] == nullptr)
        return clear_flags();
    SG* master = chain.masterList()[(size_t) v];

    // 5. The morph shape, when it changed (the module's display shape when the node shows one).
    // A module's new report beside the node's curve (the oscillator engine's voices, left in the
    // node's edit shape) goes out too: a copy of the curve with the report copied in, the node
    // keeping its own. A module's display shape goes out once, as a copy too: the node keeps its
    // store, which goes back to the module for a later display. With no storage free for a copy
    // the refresh waits: the flags stay for the next one.
    NIRD_SHAPE_Store* shape = nullptr;
    const bool handsEditShape = r.FFX_PARAM[63] > 0.5f;
    const NIRD_SHAPE_Store* report = ! handsEditShape && node.edit_shape != nullptr && node.edit_shape->display() != nullptr
                                         ? node.edit_shape.get() : nullptr;
    const NIRD_SHAPE_Store* curve = node.morphed != nullptr ? node.morphed.get()
                                                            : (node.shapes.empty() ? nullptr : node.shapes.front().get());
    const bool morphSent = r.morph_changed && node.morphed != nullptr;
    const bool postsEditShape = morphSent && handsEditShape && node.edit_shape != nullptr && ! node.edit_shape_posted;
    if (morphSent && handsEditShape)
    {
        if (postsEditShape && (shape = copy_for_posting (chain, *node.edit_shape)) == nullptr)
            return;
    }
    else if ((morphSent || (r.display_changed && report != nullptr)) && curve != nullptr)
    {
        if ((shape = copy_for_posting (chain, *curve)) == nullptr)
            return;
        if (report != nullptr)
            shape->copy_display_of (*report);
        // Shapes carrying math transforms: the display's plate names the two the morph stands
        // between (the copy's display block is the pool's own: nothing is allocated).
        const auto transforms = node.morph_transforms (node.morph_position());
        if (transforms.a != 0 || transforms.b != 0)
            shape->display_for_edit().set_transforms (transforms);
    }

    // 6. and 7. The knob value.
    if (r.work_values[kLastValue] == -1.0f)
        r.SG_GUI_POS_FOLLOW_OUT = r.SG_GUI_POS_CURRENT_OUT;
    float knob = followed != nullptr ? followed->rec->SG_GUI_POS_FOLLOW_OUT : r.SG_GUI_POS_FOLLOW_OUT;
    if (r.work_trail_flag)
        knob = r.trail_value[(size_t) (((r.trail_slot + 1) % 2 + 2) % 2)];

    // 8. and 9. The master shows the node's positions.
    auto& m = *master->rec;
    SG_set_position (m, r.SG_GUI_POS_CURRENT_IN);
    m.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_CURRENT_OUT;
    m.SG_GUI_POS_FOLLOW_OUT = r.SG_GUI_POS_FOLLOW_OUT;
    if (r.SG_GUI_SHOWS_AS != 5 && label_starts_with_star (*master))
        chain.Send_Label_Value_for_this_sg (&node, true);

    // 10. The display trail, when forced or when it shows something.
    KnobTrailReport* trail = nullptr;
    const bool trailVisible = r.trail_position[0] > 0.001f || r.trail_position[1] > 0.001f
                              || r.trail_value[0] > 0.001f || r.trail_value[1] > 0.001f;
    if (chain.editor_link.knob_force || (r.display_changed && trailVisible))
    {
        void* block = chain.take_plain_buffer (sizeof (KnobTrailReport));
        if (block == nullptr)
        {
            chain.release_unposted (cmd::knob_display, shape, nullptr);
            return;
        }
        chain.editor_link.knob_force = false;
        trail = new (block) KnobTrailReport {};
        std::memcpy (trail->positions, r.trail_position, sizeof (trail->positions));
        std::memcpy (trail->values, r.trail_value, sizeof (trail->values));
        std::memcpy (trail->brightnesses, r.trail_brightness, sizeof (trail->brightnesses));
        trail->slot = r.trail_slot;
        trail->flag = r.work_trail_flag;
        trail->playing = position != nullptr && position->isPlaying;
        trail->shot_mode = chain.midi_shots.midishot_mode;
    }

    // 11. Post what changed.
    const bool unchanged = shape == nullptr && trail == nullptr && r.SG_GUI_POS_CURRENT_IN == r.work_values[kLastIn]
                           && r.SG_GUI_POS_CURRENT_OUT == r.work_values[kLastOut] && knob == r.work_values[kLastValue];
    r.work_values[kLastIn] = r.SG_GUI_POS_CURRENT_IN;
    r.work_values[kLastOut] = r.SG_GUI_POS_CURRENT_OUT;
    r.work_values[kLastValue] = knob;
    if (! unchanged)
    {
        if (postsEditShape)
            node.edit_shape_posted = true;
        chain.___POST_4VALUE (false, cmd::knob_display, false, m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG, r.SG_GUI_POS_CURRENT_IN,
                              r.SG_GUI_POS_CURRENT_OUT, knob, followed != nullptr ? 1.0f : 0.0f, v, r.SG_GRID_X,
                              r.SG_GRID_Y, node.shapes.empty() ? 1 : (int) node.shapes.size(), shape, nullptr, trail);
    }

    // 12.
    clear_flags();
}

void KnobRefresh::mark_all (Engine_FX_Chain& chain)
{
    for (auto* n : chain.modulationChain())
    {
        if (n == nullptr)
            continue;
        auto& r = *n->rec;
        r.values_changed = true;
        r.work_values[kLastIn] = r.work_values[kLastOut] = r.work_values[kLastValue] = -1.0f;
        if (r.SG_GUI_SHOWS_AS == 5)
            r.morph_changed = true;
    }
}

void KnobRefresh::editor_edge (Engine_FX_Chain& chain, bool editorOpen)
{
    bool& seen = chain.editor_link.knob_refresh_flag;
    int& countdown = chain.editor_link.knob_refresh_countdown;
    if (editorOpen == seen)
    {
        if (countdown < 0)
            return;
        --countdown;
        if (editorOpen)
            mark_all (chain);
    }
    else if (editorOpen)
    {
        seen = true;
        countdown = 9;
        mark_all (chain);
    }
    else
    {
        seen = false;
        if (countdown >= 0)
            --countdown;
    }
}

NIRD_SHAPE_Store* KnobRefresh::copy_for_posting (POST_COMMAND& outbox, const NIRD_SHAPE_Store& source)
{
    if (source.segment_count() <= kMaxPostedSegments)
        return outbox.copy_shape (source);
    // Resampled straight from the source, so the copy never needs more room than it will keep.
    NIRD_SHAPE_Store* copy = outbox.take_shape();
    if (copy != nullptr)
        resample_to_512 (source, *copy);
    return copy;
}

void KnobRefresh::resample_to_512 (NIRD_SHAPE_Store& shape) { resample_to_512 (shape, shape); }

void KnobRefresh::resample_to_512 (const NIRD_SHAPE_Store& source, NIRD_SHAPE_Store& out)
{
    const auto& old = source.segments();
    if (old.empty())
        return;
    const float xFirst = old.front().x1;
    const float xLast = old.back().x2;
    const float step = (xLast - xFirst) * (1.0f / 512.0f);

    // The 48-bit generator of the shapes' jittered resampling, restarted for every shape.
    constexpr uint64_t mask48 = (uint64_t { 1 } << 48) - 1;
    uint64_t state = 350743;
    const auto next_random = [&state]() -> float
    {
        state = (state * uint64_t { 0x5DEECE66D } + 11) & mask48;
        const float r = static_cast<float> (static_cast<uint32_t> (state >> 16)) * 2.3283064365386963e-10f;
        return r > 0.99999988f ? 0.99999988f : r;
    };

    // Every value is read from the source before `out` (which may be the source) is written.
    std::array<float, kMaxPostedSegments + 1> xs {}, ys {};
    xs[0] = xFirst;
    for (int k = 1; k < kMaxPostedSegments; ++k)
        xs[(size_t) k] = xFirst + ((float) k + (2.0f * next_random() - 1.0f) * 0.45f) * step;
    xs[kMaxPostedSegments] = xLast;
    for (size_t k = 0; k < xs.size(); ++k)
        ys[k] = source.segment_list_value (xs[k]);

    if (&out != &source)
    {
        out.copy_header_of (source);
        out.copy_display_of (source);
    }
    auto& segs = out.segments_for_edit();
    segs.clear();
    segs.reserve (kMaxPostedSegments);
    for (size_t k = 0; k < (size_t) kMaxPostedSegments; ++k)
        segs.push_back ({ xs[k], ys[k], 0.5f, 0.5f, xs[k + 1], ys[k + 1] });
    out.cached_segment = 0;
}
}
