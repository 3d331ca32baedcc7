// One effect slot: identity and effect type read from its slot element, the slot's rate, block and
// latency bookkeeping, and the catalogue values its parameter nodes start from.
#pragma once

#include "engine/catalogue/EffectTypes.h"
#include "engine/catalogue/FxCatalogue.h"
#include "engine/slot/SlotModule.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class fast_Bezier;
class SG;
class SG_Processor;

// On a line boundary, so that the fields every call reads (the type, the two flags, the module
// and its call) stay the one line they were laid out to be.
class alignas (64) Engine_FX
{
public:
    // Identity attributes in reading order: rack, level, effect index, effect type.
    static constexpr std::array<const char*, 4> kLongIdNames { "ID_RK", "ID_LV", "ID_FX", "ID_SG" };
    static constexpr std::array<const char*, 4> kShortIdNames { "A", "B", "C", "D" };

    // element: the slot element of the structure document, or null for a default Delay slot.
    // sampleRate in Hz (below 2000 tunes for 44100); compact: the document uses the short codes.
    Engine_FX (juce::XmlElement* element, double sampleRate, int latency, bool compact,
               fast_Bezier* curves);
    ~Engine_FX();

    Engine_FX (const Engine_FX&) = delete;
    Engine_FX& operator= (const Engine_FX&) = delete;

    // Resets the MIDI FX state, builds the module of the slot's type when it has none, then
    // tunes the slot for sampleRate (Hz) and latency (samples).
    void Init_FX_Base (double sampleRate, int latency, fast_Bezier* curves);

    // Runs the slot for one sub-block of n (1..64) samples, in place on left/right. Side pairs,
    // triggers (67 ints), position, sync/offset outputs, wave tables and MIDI are read or written
    // only by the types that use them. A null left buffer, an untuned slot or an unknown type
    // changes nothing. Always returns 0.0.
    double process_Stereo (float* left, float* right, float* sideALeft, float* sideARight,
                           float* sideBLeft, float* sideBRight, int* triggers,
                           const juce::AudioPlayHead::CurrentPositionInfo* position, bool* syncOut,
                           float* offsetOut, bool playing, void* waveTables, juce::MidiBuffer& midi,
                           int midiOffset, int passThrough, int n, bool editorOpen, bool forcedRender,
                           bool nonRealtime = false);

    // The same for a call already gathered (the chain's path: it passes one record, not a list
    // of arguments to be gathered again for every slot of every sub-block). A null left or
    // right buffer, a sub-block outside 1..64, an untuned slot or an unknown type change nothing.
    // Inline: the chain makes it for every slot of every sub-block, and its checks and the jump
    // into the module read the one line of the slot below.
    void process_call (const SlotCall& call)
    {
        if (call.left == nullptr || call.right == nullptr || call.n < 1 || call.n > kMaxSubBlock)
        {
            output_untouched = true;
            return;
        }
        process_sized_call (call);
    }

    // process_call for a caller that has checked the call's block itself (both buffers there, n
    // within 1..64): the chain checks them once a sub-block, for all of its slots. What is left is
    // the slot's own state (tuned, prepared, a known type, a module to run), which changes only
    // where the slot is set up, never in a call: it is judged there (refresh_run_state), and a
    // call asks the one answer.
    void process_sized_call (const SlotCall& call)
    {
        const SlotModule::Run run = ready_run;
        // Untuned, unprepared, no module for this type (or not built yet): audio passes unchanged.
        // A holder that passes the block on as it came in says so again in its own call.
        output_untouched = run == nullptr;
        if (run == nullptr)
            return;
        run (*module, *this, call);
    }

    // Judges again whether the slot can run its module (a rate it is tuned to, a block size, a
    // known type, a module): every change of those through this class makes it, so only a caller
    // that writes fx_type, sample_rate or block_size itself (a test setting up a state) calls it.
    void refresh_run_state() noexcept
    {
        const bool ready = ! (sample_rate < 0.0) && block_size >= 0 && FX_type_is_valid (fx_type);
        ready_run = ready ? module_run : nullptr;
    }

    // The longest sub-block a call may hand in (the node processors' block).
    static constexpr int kMaxSubBlock = 64;

    // Whether the slot's effect still does audible work.
    bool get_is_active() const;

    // Clears the module's audio memory (after a preset load or a resync); allocates nothing.
    void Clear_Buffers();

    // The chain found a sample that is not a number in the slot's output: the module's audio
    // state is cleared at once without allocating (SlotModule::reset_after_fault), the fault is
    // counted, and the next prepareToPlay re-tunes the module even at an unchanged rate, which
    // renews whatever the clear could not reach.
    void reset_after_fault();

    // The module holder of the slot's type, or null (types without a module, or not built yet).
    SlotModule* get_module() const noexcept { return module.get(); }
    // The oscillator engine when this is a Ring/Amp Mod slot, else null. Inline: the chain asks
    // it of every resting slot every sub-block, and all but one answer from the type alone.
    Vorlo_FX_RingMod* get_ringmod() const noexcept
    {
        return fx_type == 7 && module != nullptr ? module->get_ringmod() : nullptr;
    }

    // sampleRate in Hz; a rate below 2000 Hz, or one that is not finite, tunes for 44100 Hz.
    void set_Samplerate (double sampleRate, int latency);
    static double effective_rate (double sampleRate) noexcept;

    // sampleRate in Hz, blockSize in samples (the chain gives 64), latency in samples. Re-tunes
    // only when the rate or the latency changed or a fault left the module to renew; always
    // stores the block size.
    void prepareToPlay (double sampleRate, int blockSize, int latency, fast_Bezier* curves);

    // Gives node `index` its catalogue identity, name, kind, style, unit, flags, default value and
    // control rectangle. An index outside the slot's parameters leaves the node untouched.
    void SG_Init_param (SG* node, int index) const;

    // For every node, in order: a new processor with the curve tables, stored at the node's index
    // and appended to `out` (which owns it from then on; an earlier processor is not deleted).
    void SG_Process_Construct_LEVEL_FX (std::vector<SG_Processor*>* out, fast_Bezier* curves);

    // True when prepareToPlay with these values would re-tune (exact comparison; NaN differs).
    bool rate_or_latency_changed (double sampleRate, int latency) const noexcept;

    // The catalogue values of parameter node `index` of this slot; false, leaving `out` as it
    // was, for an index outside 0..param_count-1 or a type outside 0..91.
    bool get_param_catalogue_values (int index, FX_PARAM_INIT& out) const;

    // Reads one integer attribute: leading white space, an optional sign, digits up to the first
    // other character; no digits or no attribute give 0. Values beyond int32 saturate.
    static int read_int_attribute (const juce::XmlElement* element, const char* name);
    static int parse_leading_int (const juce::String& text) noexcept;

    // For i = 0..count-1, the first child tagged "SG" followed by i in decimal (case ignored), or
    // null when there is none. Other children are ignored.
    static std::vector<juce::XmlElement*> find_node_elements (const juce::XmlElement* element,
                                                              int count);

    int32_t rack = 0;     // ID_RK, "A"
    int32_t level = 0;    // ID_LV, "B"
    int32_t fx_index = 0; // ID_FX, "C": position of the slot in its chain

    int64_t tick_counter = 0;                   // samples towards the next sixtieth of a second
    std::array<float, 16> midi_fx_values {};    // MIDI FX: last value per parameter, -1 = none
    std::array<int32_t, 16> midi_fx_ints {};    // MIDI FX: derived integers, -1 = none

    int32_t param_count = 0;                    // from the type's parameter count
    std::vector<SG*> sg_list;                   // owned: one node per parameter, in order
    std::vector<SG_Processor*> sg_processors;   // not owned; null until the chain collects them

    float midi_fx_last_sent = -1.0f;
    bool engine_running = false;                // written by the chain before each block

    int32_t fx_type = 0;                        // ID_SG, "D"
    double sample_rate = -1.0;                  // Hz the module is tuned to; -1 before tuning
    int32_t block_size = -1;                    // samples; -1 before prepareToPlay
    bool render_flag = false;                   // copied from the chain before each call (type 19)
    // Set by the last process_call when it left both channels as they came in (the slot passes
    // them on unread and unwritten: switched fully off, or without a module to run); the chain
    // then knows the block still holds what the guard after the slot before it passed.
    bool output_untouched = false;
private:
    // Here, in the line of what every call writes above (the two flags): the call reads them
    // next, and a line of their own was one more cold line a slot. The module's call is taken
    // when the module is made (SlotModule::runner), so the jump into the holder waits on this
    // line alone.
    std::unique_ptr<SlotModule> module;         // the one module of fx_type, or null
    SlotModule::Run ready_run = nullptr;        // module_run while the slot can run it, else null
    SlotModule::Run module_run = nullptr;       // module's runner(), null without a module
public:
    int32_t latency = 0;                        // samples, as handed down by the chain
    bool compute_waveforms = true;              // "Waveform Graphic" preference
    int32_t note_midishot = -1;                 // current MIDI-shot note, -1 = none
    double forwarded_factor = 0.0;              // forwarded by the chain; always 0 (type 15)
    int32_t fault_count = 0;                    // outputs found not finite since construction
    bool retune_pending = false;                // a fault since the last re-tune
};
