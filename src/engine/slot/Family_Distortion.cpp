// Module holder of effect type 2, "Distortion": runs the module on the slot's sub-block with the
// transfer shape of the node that "WS 1" is linked to, and hands the display curve it returns to
// that node.
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <atomic>
#include <cstdint>

namespace sorbel::slot
{
namespace
{
// Parameter positions of type 2 that the module reads; the other thirteen are not inputs of it.
enum DistortionParam
{
    kShapeParam = 3,     // "WS 1": its linked node supplies the transfer shape
    kStrength = 9,       // "STRENGTH"
    kOversample = 10,    // "x4"
    kWetLevel = 11,      // "WET LEVEL"
    kShapingOn = 12,     // "S.BYP"
    kDryWet = 13,        // "Dry/Wet"
    kOn = 14             // "On"
};

class DistortionHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<DistortionHolder>; }
    DistortionHolder (double r, fast_Bezier* curves)
        : module (std::make_unique<Vorlo_FX_Distortion> (static_cast<float> (r), 0.0f, curves))
    {
        module->reserve_display_stores();
    }

    void set_Samplerate (Engine_FX&, double r) override { module->set_Samplerate (r); }

    // Later shapes come with their room from the worker (ShapeSwap).
    void prepare_room (Engine_FX& slot) override
    {
        if (const SG* node = linked_node (slot))
            module->reserve_curve_room (node->morph_result_capacity());
    }

    void Clear_Buffers (Engine_FX&) override { module->Clear_Buffers(); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        SG* node = linked_node (slot);
        NIRD_SHAPE_Store* shape = node != nullptr ? node->morphed.get() : nullptr;
        mark_if_rebuilt (shape);

        const ParamStream wet = stream (slot, kWetLevel);
        const ParamStream mix = stream (slot, kDryWet);
        NIRD_SHAPE_Store* display = module->filter (call.left, call.right, shape, first_value (slot, kStrength),
                                                    switch_on (slot, kOversample), 1.0, wet.data, wet.stride,
                                                    switch_on (slot, kShapingOn), 1.0f, mix.data, mix.stride,
                                                    switch_on (slot, kOn), call.n, nullptr);
        if (display == nullptr)
            return;
        if (node == nullptr)
        {
            std::unique_ptr<NIRD_SHAPE_Store> unused (display);
            module->keep_replaced_display (unused);
            return;
        }
        // The node shows the curve: its knob is told, as a rebuilt morph result would tell it. The
        // morph result itself stays (rebuilding it would allocate here and hand the module a new
        // store, which it would take as another change to crossfade to). The display curve it
        // replaces goes back to the module, which makes a later one in it.
        std::unique_ptr<NIRD_SHAPE_Store> old (display);
        node->hand_edit_shape (old);
        module->keep_replaced_display (old);
        if (node->shows_morph_on_knob())
            node->rec->morph_changed = true;
    }

    bool get_is_active (const Engine_FX&) const override { return module->get_enable_level() > 1.0e-6f; }

    Vorlo_FX_Distortion* get_distortion() noexcept override { return module.get(); }

    void publish_for_jobs (const Engine_FX& slot) noexcept override
    {
        published_node.store (linked_node (slot), std::memory_order_relaxed);
        published_strength.store (first_value (slot, kStrength), std::memory_order_relaxed);
    }

    Vorlo_FX_Distortion* shaper_of (const SG* node, float& strength) const noexcept override
    {
        if (node == nullptr || published_node.load (std::memory_order_relaxed) != node)
            return nullptr;
        strength = published_strength.load (std::memory_order_relaxed);
        return module.get();
    }

private:
    static SG* linked_node (const Engine_FX& slot) noexcept
    {
        if ((size_t) kShapeParam >= slot.sg_processors.size())
            return nullptr;
        const SG_Processor* p = slot.sg_processors[(size_t) kShapeParam];
        if (p == nullptr || p->parent_link == nullptr)
            return nullptr;
        return p->parent_link->node;
    }

    // A node replaces its morph result with a new store whenever it rebuilds it; the module takes
    // such a rebuild (or any change of the curve's content) as a change to crossfade to.
    void mark_if_rebuilt (NIRD_SHAPE_Store* shape) noexcept
    {
        if (shape == nullptr)
        {
            seen_shape = nullptr;
            return;
        }
        const uint64_t signature = sorbel::distortion::PreparedCurve::signature (*shape);
        if (shape != seen_shape || signature != seen_signature)
            Vorlo_FX_Distortion::set_changed_mark (shape, 1.0f);
        seen_shape = shape;
        seen_signature = signature;
    }

    std::unique_ptr<Vorlo_FX_Distortion> module;
    std::atomic<const SG*> published_node { nullptr };
    std::atomic<float> published_strength { 0.0f };
    const NIRD_SHAPE_Store* seen_shape = nullptr;
    uint64_t seen_signature = 0;
};
}

std::unique_ptr<SlotModule> make_distortion_module (Engine_FX&, int type, double r, fast_Bezier* curves)
{
    if (type != 2)
        return nullptr;
    return std::make_unique<DistortionHolder> (r, curves);
}
}
