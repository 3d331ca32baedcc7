// Module holders of the freeze family: the freeze machine of types 16 ("Vivaruri") and 91
// ("QARNO Freeze Machine"), the VAVU FX module of type 17 (built, never processed) and the seed
// voice of type 18 ("VAVU VC"). Their captures survive a preset load (no buffer clearing); only a
// fault (a non-number in the slot's output) clears them in full.
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "wrappers/FreezeSlotAccess.h"
#include "wrappers/KQ_FreezeMachine.h"
#include "wrappers/Seed_FX.h"
#include "wrappers/Seed_VOICE.h"

namespace sorbel::slot
{
namespace
{
KQ_Stream kq_stream (const Engine_FX& slot, int i) noexcept
{
    const auto s = stream (slot, i);
    return { s.data, s.stride };
}

// Where the two freeze types keep each control. Type 16 has no player tone controls: its players
// run with all four at 0.
struct FreezeLayout
{
    int freeze, gap, scan_width, scan, mix, on;
    int volume[4];
    int tone[4]; // first of four: crystalise amount, radius, crossfade gain, crossfade; -1: none
};

constexpr FreezeLayout kMachineLayout { 0, 15, 17, 16, 53, 54, { 11, 12, 13, 14 }, { 4, 31, 35, 39 } };
constexpr FreezeLayout kVivaruriLayout { 0, 1, 16, 15, 50, 51, { 7, 8, 9, 10 }, { -1, -1, -1, -1 } };

class FreezeHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<FreezeHolder>; }
    FreezeHolder (double r, const FreezeLayout& l) : machine (r, 64), layout (l) {}

    void set_Samplerate (Engine_FX&, double r) override { machine.set_Samplerate (r); }
    void reset_after_fault (Engine_FX&) override { machine.clear_after_fault(); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        KQ_FreezeMachine::Inputs in;
        in.freeze = kq_stream (slot, layout.freeze);
        for (int k = 0; k < KQ_FreezeMachine::kSlots; ++k)
        {
            in.volume[(size_t) k] = kq_stream (slot, layout.volume[k]);
            const int t = layout.tone[k];
            if (t >= 0)
                in.tone[(size_t) k] = { first_value (slot, t), first_value (slot, t + 1), first_value (slot, t + 2),
                                        first_value (slot, t + 3) };
        }
        in.gap = first_value (slot, layout.gap);
        in.scan_width = first_value (slot, layout.scan_width);
        in.scan = kq_stream (slot, layout.scan);
        in.mix = kq_stream (slot, layout.mix);
        machine.filter_FreezeMachine (call.left, call.right, in, switch_on (slot, layout.on), call.n);
    }

    bool get_is_active (const Engine_FX&) const override { return machine.get_enable_level() > 0.000001f; }

    KQ_FreezeMachine machine;

private:
    FreezeLayout layout;
};

// Type 17: nothing to run, so its audio passes bit for bit.
class SeedFxHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<SeedFxHolder>; }
    explicit SeedFxHolder (double r) : fx (r) {}
    void set_Samplerate (Engine_FX&, double r) override { fx.set_Samplerate (r); }
    void process (Engine_FX&, const SlotCall&) override {}
    bool get_is_active (const Engine_FX&) const override { return fx.get_activity_level() > 0.000001f; }

    Seed_FX fx;
};

class SeedVoiceHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<SeedVoiceHolder>; }
    SeedVoiceHolder (double r, fast_Bezier* curves) : voice (curves, r, 64) {}

    void set_Samplerate (Engine_FX&, double r) override { voice.set_Samplerate (r); }
    void reset_after_fault (Engine_FX&) override { voice.clear_after_fault(); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        Seed_VOICE::Inputs in;
        in.volume_lfo = kq_stream (slot, 0);
        in.pitch_lfo = kq_stream (slot, 1);
        in.scan_lfo = kq_stream (slot, 2);
        in.volume = kq_stream (slot, 8);
        in.volume_depth = kq_stream (slot, 9);
        in.pitch = kq_stream (slot, 12);
        in.pitch_depth = kq_stream (slot, 13);
        in.scan = kq_stream (slot, 16);
        in.scan_depth = kq_stream (slot, 17);
        in.scan_width = kq_stream (slot, 20);
        in.grain_randomness = first_value (slot, 23);
        for (int v = 0; v < Seed_VOICE::kVoices; ++v)
        {
            in.voice_volume[(size_t) v] = kq_stream (slot, 24 + v);
            in.voice_pitch[(size_t) v] = kq_stream (slot, 28 + v);
            in.voice_pan[(size_t) v] = kq_stream (slot, 32 + v);
            in.grain_amount[(size_t) v] = first_value (slot, 116 + v);
        }
        in.wide_grains = switch_on (slot, 114);
        voice.process_block (call.left, call.right, call.n, call.midi,
                             static_cast<const WTS_StructureList*> (call.wave_tables), in);
    }

    // Nothing raises the seed voice's activity level.
    bool get_is_active (const Engine_FX&) const override { return voice.get_activity_level() > 0.000001f; }

    Seed_VOICE voice;
};
}

std::unique_ptr<SlotModule> make_freeze_module (Engine_FX&, int type, double r, fast_Bezier* curves)
{
    switch (type)
    {
        case 16: return std::make_unique<FreezeHolder> (r, kVivaruriLayout);
        case 17: return std::make_unique<SeedFxHolder> (r);
        case 18: return std::make_unique<SeedVoiceHolder> (r, curves);
        case 91: return std::make_unique<FreezeHolder> (r, kMachineLayout);
        default: return nullptr;
    }
}

KQ_FreezeMachine* freeze_machine_of (SlotModule* module) noexcept
{
    auto* h = dynamic_cast<FreezeHolder*> (module);
    return h != nullptr ? &h->machine : nullptr;
}

Seed_FX* seed_fx_of (SlotModule* module) noexcept
{
    auto* h = dynamic_cast<SeedFxHolder*> (module);
    return h != nullptr ? &h->fx : nullptr;
}

Seed_VOICE* seed_voice_of (SlotModule* module) noexcept
{
    auto* h = dynamic_cast<SeedVoiceHolder*> (module);
    return h != nullptr ? &h->voice : nullptr;
}
}
