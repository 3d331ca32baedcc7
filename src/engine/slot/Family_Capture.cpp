// Module holders of the capture, control and recorder family: 8 Bit/Samplerate, 9 Live Control,
// 11 Dade, 13 VUR2, 15 Raduro 2 and 19 MIDI FX. Each reads its slot's parameter streams once per
// sub-block, turns selectors into indexes and switches, and runs its module in place.
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "modules/capture/LiveControlKeys.h"
#include "modules/capture/Vorlo_FX_BitRed.h"
#include "modules/capture/Vorlo_FX_Flux.h"
#include "modules/capture/Vorlo_FX_Raduro2.h"
#include "modules/capture/Vorlo_FX_VUR2.h"
#include "modules/capture/Vorlo_FX_oldFilter.h"

#include <algorithm>
#include <cmath>

namespace sorbel::slot
{
namespace
{
// Repacks the slot's reading of parameter i into the stream type the capture modules take. Only
// the pointer and the stride are passed on. A stride of 0 marks a value that holds for the whole
// sub-block, so data[0] is then the only entry to read.
capture::ValueStream value_stream (const Engine_FX& slot, int i) noexcept
{
    const auto s = stream (slot, i);
    return { s.data, s.stride };
}

// ---- 8 Bit/Samplerate
class BitRedHolder final : public SlotModule
{
public:
    // Engine_FX holds its module as a plain SlotModule and calls it through this function pointer,
    // so the template argument has to be the holder's own class. A holder copied from this one
    // needs the name changed here too.
    Run runner() const noexcept override { return &run_as<BitRedHolder>; }
    explicit BitRedHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void reset_after_fault (Engine_FX&) override { module.clear_after_fault(); }

    // Level and dry/wet go in as streams and can move from sample to sample. The rest is read once
    // a call, so a change to it inside a sub-block takes effect with the next one at the earliest.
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

    // Asks for the fade level, not the switch in parameter 11: turning the switch off does not by
    // itself make the slot inactive, that takes a level of 0.000001 or less.
    bool get_is_active (const Engine_FX&) const override { return module.get_fade_level() > 1e-6f; }

private:
    Vorlo_FX_BitRed module;
};

// ---- 11 Dade
class FluxHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<FluxHolder>; }
    explicit FluxHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void reset_after_fault (Engine_FX&) override { module.clear_after_fault(); }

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

// ---- 13 VUR2: the recorder. Buttons act on their rising edge inside the module; "LOOP 1 BAR",
// "LOOP 2 BAR", "Record Slots", "META Meter" and "Dry/Wet" are not read (the audio passes as is).
class VUR2Holder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<VUR2Holder>; }
    explicit VUR2Holder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        Vorlo_FX_VUR2::Controls c;
        // Button states are handed over on every call, pressed or not, because the module needs to
        // see the released state as well to find the next rising edge.
        c.record = switch_on (slot, 0);
        c.magic = switch_on (slot, 1);
        c.gate = first_value (slot, 2);
        c.trigger = first_value (slot, 3);
        c.decay = first_value (slot, 4);
        c.reset_all = switch_on (slot, 5);
        c.select_all = switch_on (slot, 6);
        c.select_none = switch_on (slot, 7);
        c.select_inverse = switch_on (slot, 8);
        c.normalise = switch_on (slot, 9);
        c.remove = switch_on (slot, 10);
        c.export_takes = switch_on (slot, 11);
        c.reorder_peak = switch_on (slot, 12);
        c.reorder_loudness = switch_on (slot, 13);
        c.reorder_length = switch_on (slot, 14);
        c.reorder_date = switch_on (slot, 15);
        c.reorder_note = switch_on (slot, 16);
        c.reorder_invert = switch_on (slot, 17);
        c.loop_record = switch_on (slot, 18);
        c.export_aiff = switch_on (slot, 19);
        c.export_24bit = switch_on (slot, 20);
        c.export_stereo = switch_on (slot, 21);
        // Indexes 22 to 26 are passed over. The number is the parameter's place in the slot's
        // list, so it must not be closed up to 22.
        c.on = switch_on (slot, 27);
        module.filter (call.left, call.right, c, call.n);
    }

    bool get_is_active (const Engine_FX&) const override { return module.get_fade_level() > 1e-6f; }

private:
    Vorlo_FX_VUR2 module;
};

// ---- 15 Raduro 2. "Futur", "AUTO", "P.Tune" and "P.Fine" are not read.
class Raduro2Holder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<Raduro2Holder>; }
    Raduro2Holder (double r, fast_Bezier* curves) : module (r, curves) {}
    // Runs before the member `module` is destroyed, as C++ destroys members after the destructor's
    // body, so the oscillators are released while the module is still whole.
    ~Raduro2Holder() override { module.delete_OSC(); }

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void reset_after_fault (Engine_FX&) override { module.clear_after_fault(); }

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
        // Indexes 9, 10, 13 and 14 are left out, which is why pitch and spread sit at 11 and 12
        // and dry/wet at 15.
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

// ---- 9 Live Control: MIDI out from two keys, audio untouched. Its voice prompts are not part of
// this build, so nothing is mixed into (or copied between) the channels.
class LiveControlHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<LiveControlHolder>; }
    explicit LiveControlHolder (double r) : module (r) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // Without a buffer there is nowhere to put a message. The module is not called at all
        // then, so its state stays as the last call with a buffer left it.
        if (call.midi == nullptr)
            return;
        Vorlo_FX_oldFilter::Controls c;
        c.song = index_over (slot, 1, 15);
        c.marker = index_over (slot, 2, 15);
        c.record = switch_on (slot, 3);
        c.level = value_stream (slot, 6).last (call.n, (float) Vorlo_FX_oldFilter::kDefaultLevel);
        c.on = switch_on (slot, 11);
        // The key states do not belong to the slot. Each relaxed load is atomic on its own but
        // sets no order between the two, so one call may pair a new state of one key with an older
        // state of the other.
        auto& keys = capture::live_control_keys();
        module.process (c, keys.page_up.load (std::memory_order_relaxed),
                        keys.page_down.load (std::memory_order_relaxed), *call.midi, call.midi_offset,
                        call.n);
    }

    // True whatever the switch in parameter 11 says, unlike the holders that answer from a fade
    // level.
    bool get_is_active (const Engine_FX&) const override { return true; }

private:
    Vorlo_FX_oldFilter module;
};

// ---- 19 MIDI FX: "VALUE" as control changes or pitch bends. No module: the state lives in the
// slot's midi_fx_* fields (values indexed by parameter number, -1 until first seen).
class MidiFxHolder final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<MidiFxHolder>; }
    // Nothing to tune: event positions and the thinning step are counted in samples, not in
    // seconds.
    void set_Samplerate (Engine_FX&, double) override {}

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // Leaves before any parameter is compared, so a controller, channel or step changed while
        // the slot is off is still found as a change by the first call that gets past this line.
        if (! slot.render_flag || ! switch_on (slot, 3) || call.midi == nullptr)
            return;
        auto& seen = slot.midi_fx_values;
        auto& ints = slot.midi_fx_ints;
        // Compares with the value stored at the last call and stores the new one. The reset value
        // -1 differs from any setting in 0..1, so the first call derives every integer. A NaN is
        // unequal even to itself and counts as changed each time; clean() then turns it into 0.
        const auto changed = [&] (int param) {
            const float v = first_value (slot, param);
            if (v == seen[(size_t) param])
                return false;
            seen[(size_t) param] = v;
            return true;
        };
        // The controller number is scaled just as a message value is. A result of 0 is not sent as
        // controller 0 but selects pitch bend below.
        if (changed (1))
            ints[kController] = cc_value (clean (seen[1]));
        if (changed (2))
            ints[kChannel] = index_over (clean (seen[2]), 15);
        // The thinning step is a power of two: index 0 gives 1 sample, index 3 gives 8, index 6
        // gives 64, the longest sub-block.
        if (changed (9))
            ints[kStep] = 1 << index_over (clean (seen[9]), 6);
        for (int stored : { 6, 7, 8, 10 }) // kept, no effect of their own
            changed (stored);

        // An entry still at -1 becomes pitch bend, channel 0 and step 1. The channel limit also
        // keeps the sum with 0xB0 or 0xE0 inside its own group of status bytes.
        const int controller = std::clamp (ints[kController], 0, 127);
        const int channel = std::clamp (ints[kChannel], 0, 15);
        const int step = std::clamp (ints[kStep], 1, 64);
        // Builds one three-byte message. Controller 7 on channel 2 with v = 0.25 gives the value
        // 32 and the bytes B2 07 20. With controller 0, v = 0.5 gives a bend of 8192, sent low
        // seven bits first: 0, then 64. The unrounded v is remembered, so later samples are
        // compared with it and not with the rounded number.
        const auto send = [&] (float v, int position) {
            slot.midi_fx_last_sent = v;
            const int value = controller > 0 ? cc_value (v) : bend_value (v);
            ints[kLastMessage] = value;
            const auto status = (juce::uint8) ((controller > 0 ? 0xB0 : 0xE0) + channel);
            const auto data1 = (juce::uint8) (controller > 0 ? controller : (value & 0x7F));
            const auto data2 = (juce::uint8) (controller > 0 ? value : ((value >> 7) & 0x7F));
            const juce::uint8 bytes[3] = { status, data1, data2 };
            call.midi->addEvent (bytes, 3, position);
        };

        const auto value = stream (slot, 0);
        if (value.stride != 0)
        {
            // Fast moves are followed sample by sample; slower ones send at most one message per
            // thinning step.
            const int n = call.n;
            // Only the two ends of the sub-block are compared, so a curve that leaves and comes
            // back counts as slow. With step 8, a move from 0.20 to 0.30 skips nothing, while one
            // from 0.20 to 0.22 skips 7 samples after each message; the loop's own increment makes
            // that 8, so 64 samples give at most 8 messages.
            const int skip = std::abs (value.data[0] - value.data[n - 1]) > 0.037f ? 0 : step - 1;
            for (int i = 0; i < n; ++i)
            {
                const float v = value.data[i];
                // The first test drops NaN, which would otherwise differ from the last value and
                // go out as 0. Samples dropped here are not followed by a skip, so the next change
                // is caught on its own sample.
                if (v == v && v != slot.midi_fx_last_sent)
                {
                    send (v, call.midi_offset + i);
                    i += skip;
                }
            }
        }
        else
        {
            // A constant stream can give one message per sub-block at most, placed at its start.
            const float v = value.data[0];
            if (v == v && v != slot.midi_fx_last_sent)
                send (v, call.midi_offset);
        }
    }

    bool get_is_active (const Engine_FX& slot) const override { return switch_on (slot, 3); }

private:
    // Places in midi_fx_ints, not parameter numbers: the channel is parameter 2 in midi_fx_values
    // but entry 1 here.
    enum { kController = 0, kChannel = 1, kStep = 2, kLastMessage = 3 };

    static float clean (float v) noexcept { return v == v ? v : 0.0f; }

    // 0..127, full scale at 1 whether the stream is constant or per sample.
    static int cc_value (float v) noexcept
    {
        if (v >= 1.0f)
            return 127;
        // Written as a negation so that NaN ends here together with zero and negative values.
        // Converting a NaN to int would be undefined.
        if (! (v > 0.0f))
            return 0;
        // The added constant is half a step of 1/127, which turns floor into rounding to nearest:
        // 0.25 gives 31.75 + 0.5 = 32.25, so 32.
        return std::clamp ((int) std::floor ((v + 0.003937008f) * 127.0f), 0, 127);
    }

    static int bend_value (float v) noexcept
    {
        if (v >= 1.0f)
            return 16383;
        if (! (v > 0.0f))
            return 0;
        // Half a step of 1/16384 is added here. Just below full scale this passes the 14-bit
        // range, as 0.99999 comes to 16384, and the clamp brings it back to 16383.
        return std::clamp ((int) std::floor ((v + 0.000030517578f) * 16384.0f), 0, 16383);
    }
};
}

// Null for a type outside this family; a slot left without a module passes its audio on unchanged.
// A new holder needs its case here to be built.
std::unique_ptr<SlotModule> make_capture_module (Engine_FX&, int type, double r, fast_Bezier* curves)
{
    switch (type)
    {
        case 8: return std::make_unique<BitRedHolder> (r);
        case 11: return std::make_unique<FluxHolder> (r);
        case 13: return std::make_unique<VUR2Holder> (r);
        case 9: return std::make_unique<LiveControlHolder> (r);
        case 15: return std::make_unique<Raduro2Holder> (r, curves);
        // Takes no rate, and keeps no state of its own that a rebuilt holder would lose.
        case 19: return std::make_unique<MidiFxHolder>();
        default: return nullptr;
    }
}
}
