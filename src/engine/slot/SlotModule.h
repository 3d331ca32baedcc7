// What a slot owns to do its audio work: one object per slot that holds the module (or wrapper)
// of the slot's effect type and knows how that type is re-tuned, cleared, run and asked whether
// it is still audible. Modules themselves share no base class; each family of effect types has
// its own small holder class deriving from SlotModule that calls its module by concrete type.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <type_traits>

class Engine_FX;
class fast_Bezier;
class SG;
class Vorlo_FX_Distortion;
class Vorlo_FX_RingMod;
class Vorlo_FX_Volume_Pedal;

// The inputs of one Engine_FX::process_Stereo call that a type may read besides its streams.
struct SlotCall
{
    float* left = nullptr;          // processed in place, never null inside a module
    float* right = nullptr;
    float* side_a_left = nullptr;   // side pair A (type 12)
    float* side_a_right = nullptr;
    float* side_b_left = nullptr;   // side pair B (type 6)
    float* side_b_right = nullptr;
    int* triggers = nullptr;        // 67 ints: bits per sample 0..n-1, union at 66 (types 7, 11, 15)
    const juce::AudioPlayHead::CurrentPositionInfo* position = nullptr; // host position (type 6), read only
    bool* sync_out = nullptr;       // type 6 writes its sync flag here
    float* offset_out = nullptr;    // type 6 writes its offset value here
    bool playing = false;
    void* wave_tables = nullptr;    // the chain's wave-table record list (type 18); may be null
    juce::MidiBuffer* midi = nullptr; // MIDI of the current run (types 9, 18, 19)
    int midi_offset = 0;            // this sub-block's first sample within the run
    int n = 0;                      // samples in this sub-block, 1..64
    bool editor_open = false;       // type 7
    bool forced_render = false;     // type 7
    bool non_realtime = false;      // the host renders offline: a module may wait for its builds
};

class SlotModule
{
public:
    virtual ~SlotModule() = default;

    // The sub-block call as a plain function of the module: the slot keeps it beside the module
    // pointer, so a call is one jump from the slot's own line, not a read of the module's table
    // through a line of the module first.
    using Run = void (*) (SlotModule&, Engine_FX&, const SlotCall&);
    // Asked once, when the slot makes its module. The default goes through process; a final
    // holder hands its own process (run_as), which is the same call without the table.
    virtual Run runner() const noexcept { return &run_through_table; }

    // Re-tunes the module for r Hz, the slot's effective rate (already 44100 for unusable rates).
    // Runs from construction and prepareToPlay only, never from the block processing; may allocate.
    virtual void set_Samplerate (Engine_FX& slot, double r) = 0;

    // Room the module's audio path needs for what its nodes hold now (the Distortion's cached
    // curves for the largest morph result of its node's shapes); runs from prepareToPlay, may
    // allocate.
    virtual void prepare_room (Engine_FX&) {}

    // Clears the module's audio memory after a preset load or a resync; allocates nothing.
    // Types whose memory survives a preset load keep the default, which does nothing.
    virtual void Clear_Buffers (Engine_FX&) {}

    // Clears the module's audio state after its output held a sample that is not a number; runs
    // on the audio thread and allocates nothing. The default clears what Clear_Buffers clears;
    // what it cannot reach is renewed by the slot's next prepareToPlay, which re-tunes a module
    // after a fault (Engine_FX::reset_after_fault).
    virtual void reset_after_fault (Engine_FX& slot) { Clear_Buffers (slot); }

    // One sub-block on the audio thread: reads the slot's streams and runs the module in place.
    virtual void process (Engine_FX& slot, const SlotCall& call) = 0;

    // Whether the effect still does audible work (usually: its enable level is above 1e-6).
    virtual bool get_is_active (const Engine_FX& slot) const = 0;

    // The modules the chain and the processor reach into directly: the Distortion's curve-rebuild
    // countdown (type 2), the Volume's read-ahead flags (type 6) and the oscillator engine's
    // MIDI-shot, key-state and sounding fields (type 7). Null for every other holder.
    virtual Vorlo_FX_Distortion* get_distortion() noexcept { return nullptr; }
    // Audio thread: publishes what the job worker reads through shaper_of.
    virtual void publish_for_jobs (const Engine_FX&) noexcept {}
    // Any thread: the Distortion that shapes with `node`'s morph result and the strength it read
    // it at, as last published; null for every other holder and node.
    virtual Vorlo_FX_Distortion* shaper_of (const SG*, float&) const noexcept { return nullptr; }
    // Any thread: the shapers that build their curves from `node`'s morph result on the audio
    // thread and take room for them from the node's swaps (the oscillator engine's output and
    // voice shapers), as last published: their count, with `shapers` pointing to them; 0 for
    // every other holder and node.
    virtual int room_shapers_of (const SG*, Vorlo_FX_Distortion* const*& /*shapers*/) const noexcept { return 0; }
    virtual Vorlo_FX_Volume_Pedal* get_volume() noexcept { return nullptr; }
    virtual Vorlo_FX_RingMod* get_ringmod() noexcept { return nullptr; }

protected:
    // Holder H's own process, called by name. Only a final class may hand it: nothing derived
    // from it could then override process and be passed over.
    template <class H>
    static void run_as (SlotModule& module, Engine_FX& slot, const SlotCall& call)
    {
        static_assert (std::is_final_v<H>, "a holder that may be derived from runs through the table");
        static_cast<H&> (module).H::process (slot, call);
    }

private:
    static void run_through_table (SlotModule& module, Engine_FX& slot, const SlotCall& call)
    {
        module.process (slot, call);
    }
};
