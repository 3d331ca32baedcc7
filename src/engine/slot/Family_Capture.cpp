// Module holders of the capture, control and recorder family: 8 Bit/Samplerate, 9 Live Control,
// 11 Dade, 13 VUR2, 15 Raduro 2 and 19 MIDI FX. Each reads its slot's parameter streams once per
// sub-block, turns selectors into indexes and switches, and runs its module in place.
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "modules/capture/Vorlo_FX_BitRed.h"
#include "modules/capture/Vorlo_FX_Flux.h"
#include "modules/capture/Vorlo_FX_Raduro2.h"

namespace sorbel::slot
{
namespace
{
capture::ValueStream value_stream (const Engine_FX& slot, int i) noexcept
{
    const auto s = stream (slot, i);
    return { s.data, s.stride };
}

// ---- 8 Bit/Samplerate
class BitRedHolder final : public SlotModule
{
public:
    explicit BitRedHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        Vorlo_FX_BitRed::Controls c;
        c.bit = capture::unit_value (first_value (slot, 0), 1.0f);
        c.sample = capture::unit_value (first_value (slot, 1), 1.0f);
        c.formula = index_over (slot, 2, 16);
        c.level = value_stream (slot, 3);
        c.dc_offset = capture::unit_value (first_value (slot, 4), 0.5f);
        c.on_bit = switch_on (slot, 5);
        c.on_sr = switch_on (slot, 6);
        c.on_math = switch_on (slot, 7);
        c.on_dc = switch_on (slot, 8);
        c.auto_dc = switch_on (slot, 9);
        c.dry_wet = value_stream (slot, 10);
        c.on = switch_on (slot, 11);
        module.filter (call.left, call.right, c, call.n);
    }

    bool get_is_active (const Engine_FX&) const override { return module.get_fade_level() > 1e-6f; }

private:
    Vorlo_FX_BitRed module;
};

// ---- 11 Dade
class FluxHolder final : public SlotModule
{
public:
    explicit FluxHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        Vorlo_FX_Flux::Controls c;
        c.note = value_stream (slot, 0);
        c.pitch = value_stream (slot, 1);
        c.fine = first_value (slot, 2);
        c.noise = value_stream (slot, 3);
        c.spread = value_stream (slot, 4);
        c.trigger_choice = index_over (slot, 5, 13);
        c.scale = index_over (slot, 6, 37);
        c.blend = first_value (slot, 7);
        c.volume = first_value (slot, 8);
        c.dry_wet = value_stream (slot, 9);
        c.on = switch_on (slot, 10);
        module.filter (call.left, call.right, c, call.triggers, call.n);
    }

    bool get_is_active (const Engine_FX&) const override { return module.get_fade_level() > 1e-6f; }

private:
    Vorlo_FX_Flux module;
};

// ---- 15 Raduro 2. "Futur", "AUTO", "P.Tune" and "P.Fine" are not read.
class Raduro2Holder final : public SlotModule
{
public:
    Raduro2Holder (double r, fast_Bezier* curves) : module (r, curves) {}
    ~Raduro2Holder() override { module.delete_OSC(); }

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        Vorlo_FX_Raduro2::Controls c;
        c.mode = index_over (slot, 0, 6);
        c.root = first_value (slot, 1);
        c.wave = index_over (slot, 2, 38);
        c.noise = value_stream (slot, 3);
        c.sync = switch_on (slot, 4);
        c.volume = value_stream (slot, 5);
        c.trigger_choice = index_over (slot, 6, 13);
        c.scale = index_over (slot, 7, 37);
        c.blend = first_value (slot, 8);
        c.pitch = value_stream (slot, 11);
        c.spread = value_stream (slot, 12);
        c.dry_wet = value_stream (slot, 15);
        c.on = switch_on (slot, 16);
        module.filter (call.left, call.right, c, call.triggers, call.n);
    }

    bool get_is_active (const Engine_FX&) const override { return module.get_fade_level() > 1e-6f; }

private:
    Vorlo_FX_Raduro2 module;
};
}

std::unique_ptr<SlotModule> make_capture_module (Engine_FX&, int type, double r, fast_Bezier* curves)
{
    switch (type)
    {
        case 8: return std::make_unique<BitRedHolder> (r);
        case 11: return std::make_unique<FluxHolder> (r);
        case 15: return std::make_unique<Raduro2Holder> (r, curves);
        default: return nullptr;
    }
}
}
