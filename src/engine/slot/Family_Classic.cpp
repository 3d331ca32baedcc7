// Module holders of the classic effect types: 0 Delay, 1 Filter, 3 Flanger/Chorus, 4 Phaser,
// 5 Reverb, 6 Volume, 10 DeviDidi, 12 Ravev Evoraz. Each reads its slot's parameter streams in catalogue
// order, converts switches, signs and indexes once per sub-block and runs its module in place.
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "modules/classic/Vorlo_FX_Delay.h"
#include "modules/classic/Vorlo_FX_Filter.h"
#include "modules/classic/Vorlo_FX_Flanger.h"
#include "modules/classic/Vorlo_FX_Freeverb.h"
#include "modules/classic/Vorlo_FX_Phaser.h"
#include "modules/classic/Vorlo_FX_Ravev_Evoraz.h"
#include "modules/classic/Vorlo_FX_Reverb.h"
#include "modules/classic/Vorlo_FX_Volume_Pedal.h"

namespace sorbel::slot
{
namespace
{
using classic::FxStream;

// Turns parameter i's reading into the classic modules' stream type, pointer and stride only. The
// samples are not copied, so the slot's parameter data has to stay in place while the module runs.
FxStream fx_stream (const Engine_FX& slot, int i) noexcept
{
    const auto s = stream (slot, i);
    return { s.data, s.stride };
}

// Fade level above which a holder here reports its slot as active. The holders ask the module's
// fade and not the on switch, so switching off alone does not end the activity. The comparison is
// strict: a fade of exactly this value counts as finished.
constexpr float kActive = 1e-6f;

class DelayHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<DelayHolder>; }
    explicit DelayHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    // Passes on the clearing asked for after a preset load or a resync. It must not allocate.
    void Clear_Buffers (Engine_FX&) override { module.Clear_Buffers(); }
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // The first four arguments after the length share one type, so the compiler would not
        // notice two of them swapped. Their order is the parameter order 0 to 3, followed by a
        // single value and the on switch.
        module.filter (call.left, call.right, call.n, fx_stream (slot, 0), fx_stream (slot, 1),
                       fx_stream (slot, 2), fx_stream (slot, 3), first_value (slot, 4),
                       switch_on (slot, 5));
    }
    bool get_is_active (const Engine_FX&) const override { return module.get_fade() > kActive; }

private:
    Vorlo_FX_Delay module;
};

class FilterHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<FilterHolder>; }
    explicit FilterHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // Built afresh for every call, so no setting is carried over from the sub-block before.
        // Cutoff and transpose can move per sample, while resonance and the type index hold for
        // the whole call.
        Vorlo_FX_Filter::Controls c;
        c.cutoff = fx_stream (slot, 0);
        c.reso = first_value (slot, 1);
        c.type = index_over (slot, 2, 14);
        c.transpose = fx_stream (slot, 3);
        c.pole3 = switch_on (slot, 4);
        // Parameter 5, "DFL", has no effect.
        c.apf_gain = fx_stream (slot, 6);
        c.apf_slew = fx_stream (slot, 7);
        c.apf_pre = switch_on (slot, 8);
        c.apf_mix = fx_stream (slot, 9);
        c.dry_wet = fx_stream (slot, 10);
        c.on = switch_on (slot, 11);
        module.filter (call.left, call.right, call.n, c);
    }
    bool get_is_active (const Engine_FX&) const override { return module.get_fade() > kActive; }

private:
    Vorlo_FX_Filter module;
};

class FlangerHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<FlangerHolder>; }
    explicit FlangerHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // "Dry/Wet" (parameter 4) is handed over before "L/R" (parameter 3).
        const auto pos = stream (slot, 0), fb = stream (slot, 1), lr = stream (slot, 3),
                   dw = stream (slot, 4);
        // Each stream goes in as a separate pointer and stride, and the two must stay together: a
        // pointer to a constant value with another stream's stride would be read past its one
        // valid entry.
        module.filter (call.left, call.right, pos.data, pos.stride, fb.data, fb.stride, dw.data,
                       dw.stride, lr.data, lr.stride, sign_of (slot, 2), switch_on (slot, 5), call.n);
    }
    bool get_is_active (const Engine_FX&) const override { return module.get_fade() > kActive; }

private:
    Vorlo_FX_Flanger module;
};

class PhaserHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<PhaserHolder>; }
    explicit PhaserHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // Parameters 0 to 3 may change from sample to sample. Only the switch in parameter 4 is
        // settled once per call.
        module.filter (call.left, call.right, call.n, fx_stream (slot, 0), fx_stream (slot, 1),
                       fx_stream (slot, 2), fx_stream (slot, 3), switch_on (slot, 4));
    }
    bool get_is_active (const Engine_FX&) const override { return module.get_fade() > kActive; }

private:
    Vorlo_FX_Phaser module;
};

// Wraps Vorlo_FX_Freeverb. The class called Vorlo_FX_Reverb is not used here but in
// DeviDidiHolder, so a change meant for type 5 belongs in the Freeverb module.
class ReverbHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<ReverbHolder>; }
    explicit ReverbHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void Clear_Buffers (Engine_FX&) override { module.Clear_Buffers(); }
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        module.filter (call.left, call.right, call.n, first_value (slot, 0), first_value (slot, 1),
                       fx_stream (slot, 2), switch_on (slot, 3));
    }
    bool get_is_active (const Engine_FX&) const override { return module.get_fade() > kActive; }

private:
    Vorlo_FX_Freeverb module;
};

class VolumeHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<VolumeHolder>; }
    explicit VolumeHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // Eighteen parameters: read without a bound test each where the slot's list holds them.
        const auto c = with_readings (slot, 18, [] (const auto& r) {
            const auto fx = [&r] (int i) {
                const auto s = r.stream (i);
                return FxStream { s.data, s.stride };
            };
            Vorlo_FX_Volume_Pedal::Controls v;
            v.level = fx (0);
            v.pan = fx (1);
            v.main_dry = r.switch_on (2);
            v.dry_wet = fx (3);
            v.on = r.switch_on (4);
            v.wet_rec = r.switch_on (6);
            v.export_on = r.switch_on (7);
            v.ph_inv = r.switch_on (9);
            v.ph_shf = r.first_value (10);
            v.read_ahead = r.switch_on (11);
            v.pan_law = r.index_over (12, 3);
            v.vol_fine = fx (13);
            v.vf_db = r.index_over (14, 35);
            v.vf_on = r.switch_on (15);
            v.has_dly = r.switch_on (17);
            return v;
        });

        // Side pair B is the dry side only in the main dry/wet mode and when both buffers exist.
        const bool reference = c.main_dry && call.side_b_left != nullptr && call.side_b_right != nullptr;
        // Filled only when the caller has a position. Otherwise the module gets a null pointer in
        // place of this record, so it can tell missing host time from a time of 0 seconds.
        Vorlo_FX_Volume_Pedal::HostTime host;
        if (call.position != nullptr)
        {
            host.bpm = call.position->bpm;
            host.numerator = call.position->timeSigNumerator;
            host.seconds = call.position->timeInSeconds;
        }
        // The side pair is passed as two buffers or as two nulls, never as one of each. The test
        // on main_dry above means the module gets no reference signal in the other mode, even when
        // the caller offers one.
        module.filter (call.left, call.right, call.n, reference ? call.side_b_left : nullptr,
                       reference ? call.side_b_right : nullptr,
                       call.position != nullptr ? &host : nullptr, c);

        // Outside the main dry/wet mode the caller's two outputs are not written and keep what
        // they held, so a Volume slot in the other mode cannot overwrite a result already there.
        // Either pointer may be null on its own.
        if (c.main_dry)
        {
            if (call.sync_out != nullptr)
                *call.sync_out = switch_on (slot, 5);
            if (call.offset_out != nullptr)
                *call.offset_out = first_value (slot, 8);
        }
    }
    bool get_is_active (const Engine_FX&) const override { return module.get_fade() > kActive; }
    // Lends out the module itself. The holder still owns it, so the pointer is good only as long
    // as this holder lives.
    Vorlo_FX_Volume_Pedal* get_volume() noexcept override { return &module; }

private:
    Vorlo_FX_Volume_Pedal module;
};

// Runs Vorlo_FX_Reverb, in spite of the name; the Reverb slot, type 5, uses another class.
class DeviDidiHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<DeviDidiHolder>; }
    explicit DeviDidiHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void Clear_Buffers (Engine_FX&) override { module.Clear_Buffers(); }
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // Only parameters 1 and 7 are streams. The single values around them hold for the whole
        // sub-block and must keep their order, as neighbours of the same type can be swapped
        // without an error.
        module.filter (call.left, call.right, call.n, first_value (slot, 0), fx_stream (slot, 1),
                       first_value (slot, 2), first_value (slot, 3), first_value (slot, 4),
                       first_value (slot, 5), first_value (slot, 6), fx_stream (slot, 7),
                       switch_on (slot, 8));
    }
    bool get_is_active (const Engine_FX&) const override { return module.get_fade() > kActive; }

private:
    Vorlo_FX_Reverb module;
};

// The holder of type 12. It is the one here that reads side pair A and the slot's waveform
// preference.
class GateHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<GateHolder>; }
    explicit GateHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        Vorlo_FX_Ravev_Evoraz::Controls c;
        // Level and solo alternate in the parameter list: band 0 uses 0 and 1, band 3 uses 6 and
        // 7. The pairs must end before parameter 20, which is read below as the general value, so
        // the layout has room for ten bands.
        for (int b = 0; b < Vorlo_FX_Ravev_Evoraz::kBands; ++b)
        {
            c.band_level[(size_t) b] = fx_stream (slot, 2 * b);
            c.solo[(size_t) b] = switch_on (slot, 2 * b + 1);
        }
        c.general = first_value (slot, 20);
        // Indexes 21 to 31 are not read here, hence the jump from 20 to 32.
        c.dry_wet = fx_stream (slot, 32);
        c.on = switch_on (slot, 33);
        // Side pair A only when both of its buffers exist.
        const bool sides = call.side_a_left != nullptr && call.side_a_right != nullptr;
        // Here the length comes after the side buffers, unlike in the Volume call. The waveform
        // preference is read from the slot on each call, so a change to it applies from the next
        // sub-block without a rebuild.
        module.filter (call.left, call.right, sides ? call.side_a_left : nullptr,
                       sides ? call.side_a_right : nullptr, call.n, slot.compute_waveforms, c);
    }
    bool get_is_active (const Engine_FX&) const override { return module.get_fade() > kActive; }

private:
    Vorlo_FX_Ravev_Evoraz module;
};
}

// Builds the holder for one type, tuned to rate r from the start. The slot and the curve tables
// are unnamed because no classic module needs them. Types 2, 7, 8, 9 and 11 fall between these
// numbers but are not built here and give null, like any other unlisted type.
std::unique_ptr<SlotModule> make_classic_module (Engine_FX&, int type, double r, fast_Bezier*)
{
    switch (type)
    {
        case 0: return std::make_unique<DelayHolder> (r);
        case 1: return std::make_unique<FilterHolder> (r);
        case 3: return std::make_unique<FlangerHolder> (r);
        case 4: return std::make_unique<PhaserHolder> (r);
        case 5: return std::make_unique<ReverbHolder> (r);
        case 6: return std::make_unique<VolumeHolder> (r);
        case 10: return std::make_unique<DeviDidiHolder> (r);
        case 12: return std::make_unique<GateHolder> (r);
        default: break;
    }
    return nullptr;
}
}
