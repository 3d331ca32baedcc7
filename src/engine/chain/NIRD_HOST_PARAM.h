// One host parameter: the record that ties a master node of the chain to the framework parameter
// the processor registers with the host, and the list of them that the chain builds once.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorbel
{
// Told whenever a host's view of a choice parameter reads its label (as a VST3 edit controller
// does right after it has built its list of parameters).
struct HostInfoWatch
{
    virtual ~HostInfoWatch() = default;
    virtual void parameter_info_read() = 0;
};

// Raised by every set of a host parameter's value, whoever makes it (the host's automation, the
// interface, the engine, a state restore: each goes through the framework's setValue), so the
// block's host update reads the values only when one may have moved. Set again to the same value
// also raises it. Not owned; null: nobody asks.
struct HostValueMoved
{
    std::atomic<bool>* flag = nullptr;
    void raise() const noexcept
    {
        if (flag != nullptr)
            flag->store (true, std::memory_order_release);
    }
};

// Where the engine's own changes made while a block renders reach the host: the processor's
// listeners, told on the audio thread as the framework's notification would tell them, but without
// the parameter's listener lock (plugin/HostValueReport). Set once by the processor that registers
// the parameters; none: such a change waits for the message thread's report alone.
struct EngineValueRoad
{
    virtual ~EngineValueRoad() = default;
    // Audio thread: parameter `index` of the processor was set to normalised `value` (0..1).
    // Bounded, allocates nothing, waits for no lock.
    virtual void engine_value_set (int index, float value) noexcept = 0;
};

// The framework's choice parameter, with a watch on its label and on its value.
class HostChoiceParameter : public juce::AudioParameterChoice
{
public:
    using juce::AudioParameterChoice::AudioParameterChoice;
    juce::String getLabel() const override
    {
        if (watch != nullptr)
            watch->parameter_info_read();
        return juce::AudioParameterChoice::getLabel();
    }
    HostInfoWatch* watch = nullptr; // not owned; set by the processor that registers the parameter
    HostValueMoved moved;           // set by the chain that made the parameter

protected:
    void valueChanged (int) override { moved.raise(); }
};

// The framework's float parameter, with a watch on its value.
class HostFloatParameter : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;
    HostValueMoved moved; // set by the chain that made the parameter

protected:
    void valueChanged (float) override { moved.raise(); }
};

// The value watch of an entry's parameter (none for a parameter of another kind).
inline HostValueMoved* value_watch_of (juce::RangedAudioParameter* parameter) noexcept
{
    if (auto* choice = dynamic_cast<HostChoiceParameter*> (parameter))
        return &choice->moved;
    if (auto* number = dynamic_cast<HostFloatParameter*> (parameter))
        return &number->moved;
    return nullptr;
}
}

class SG;

// Every block's host update reads each entry: what it reads and writes there lies in the entry's
// first cache line (the entries are made one by one, each in a line of its own), the name and
// what only the loads, the MIDI map and the surface read after it.
struct alignas (64) NIRD_HOST_PARAM
{
    static constexpr int kNameBytes = 128;

    bool is_choice = false;                              // true: choice parameter, else float
    bool gesture = false;                                // the surface holds a change gesture
    bool pushed = false;                                 // the chain handed the host a value...
    bool follows = false;                                // float entries whose label has ":HASFOL:"
    bool centred_by_load = false;                        // named for the tuning ("Global Tune", "Pitch
                                                         // Bend" in it): a load without a lock centres it
    juce::AudioParameterChoice* choice_param = nullptr;  // set for a choice entry
    juce::AudioParameterFloat* float_param = nullptr;    // set for a float entry
    float last_value = -1.0f;                            // normalised 0..1, last read from the host;
                                                         // none yet, so the first update reads every one
    // The float entry's raw value at the last block's read (a choice entry's index) and what it
    // read as: a value that holds reads as before without its conversion (NaN bits: none read yet).
    uint32_t read_raw_bits = 0x7FC00001u;
    float read_as = 0.0f;
    float pushed_value = 0.0f;                           // ...which reads back as this (not automation)
    int32_t master_index = -1;                           // position of the node in the master list
    int32_t choice_count = 0;                            // entries of a choice; 0 for a float entry
    juce::uint32 host_change_ms = 0;                     // last host change while playing, else 0
    // The last value the chain handed the host, what the framework parameter then held and what it
    // read back as: while the parameter still holds it, handing the same value again changes
    // nothing, so the host is not told again.
    float engine_value = -1.0f;
    float engine_held = 0.0f;
    float engine_read_back = 0.0f;

    // The chain node the master at master_index stands for, as the chain `node_chain` found it
    // for its structure `node_revision` (none: not looked up yet); a load's values pass reads it.
    // The slot chains share the list with their top chain, each with revisions of its own.
    SG* node = nullptr;
    const void* node_chain = nullptr;
    uint64_t node_revision = 0;
    int32_t host_position = -1;                          // the node's host position; sort key
    int32_t midi_channel = 0;                            // 1..16 when mapped, else 0
    int32_t midi_controller = 0;                         // 1..127, 130 pitch bend, 131 pressure
    // Set when the engine changed the value while rendering a block: the processor's host report
    // repeats it on the message thread (report_pending_to_host), since the VST3 wrapper passes a
    // change made on the audio thread only with the block's output changes, which a host may not
    // take as the parameter's value.
    std::atomic<bool> report_pending { false };
    // The processor's flag that is set while the audio thread renders a block (none: never).
    const std::atomic<bool>* rendering_block = nullptr;
    // The road a change made while a block renders takes to the processor's listeners (none: the
    // report alone tells the host).
    sorbel::EngineValueRoad* road = nullptr;
    char name[kNameBytes] = {};                          // UTF-8, at most 127 bytes

    // The engine's own change of the value (MIDI map, preset load, level guard, randomizer): sets
    // the framework parameter and tells the host. Inside an audio block the framework's
    // notification is left out, as it holds the parameter's listener lock while it calls every
    // listener (a lock the message thread holds through a host's whole edit call): the value is set
    // alone (which still raises the chain's watch), the processor's listeners hear of it through
    // the road as they would from the notification (for a VST3 host, the next output parameter
    // changes) and the entry is marked for the message thread's report, which notifies in full.
    // The chain's own watch needs no more: the engine made the change and reads it back itself.
    void set_from_engine (float v)
    {
        auto* q = parameter();
        if (q == nullptr)
            return;
        if (rendering_block == nullptr || ! rendering_block->load (std::memory_order_relaxed))
        {
            q->setValueNotifyingHost (v);
            return;
        }
        static_cast<juce::AudioProcessorParameter*> (q)->setValue (v);
        if (road != nullptr)
            road->engine_value_set (q->getParameterIndex(), v);
        report_pending.store (true, std::memory_order_release);
    }

    // On the message thread: tells the host the value of an entry marked by set_from_engine.
    void report_pending_to_host()
    {
        if (auto* q = parameter(); q != nullptr && report_pending.exchange (false, std::memory_order_acq_rel))
            q->setValueNotifyingHost (q->getValue());
    }

    // The framework parameter of the entry (the one registered with the processor).
    juce::RangedAudioParameter* parameter() const noexcept
    {
        return is_choice ? static_cast<juce::RangedAudioParameter*> (choice_param)
                         : static_cast<juce::RangedAudioParameter*> (float_param);
    }
};

static_assert (offsetof (NIRD_HOST_PARAM, engine_read_back) + sizeof (float) <= 64,
               "what every block's host update reads stays in the entry's first line");

// Owned by the processor once registered; the chain creates it.
using NIRD_HOST_PARAM_LIST = std::vector<NIRD_HOST_PARAM*>;

namespace sorbel::chain
{
// Sets the framework parameter of a non-null entry to v (held to 0..1) from the engine and notes
// what it then holds and reads back as. A value the parameter still holds from the engine's last
// one is not set again: the host hears only of values that change (a load or a randomize moves a
// few of the 140, and each notification takes the framework's lock), and a randomize's draw,
// handed over here, is not told again by the host update that follows it.
void hand_value_to_host (NIRD_HOST_PARAM& p, float v);

// On (the default): a load's values pass leaves out the hand of a value an entry is known to hold
// from the engine's last one, the host update having read the parameter since. Off: every entry's
// value is handed, as before (for the tests that play both ways). This thread only.
void set_unchanged_hands_left_out (bool on) noexcept;

// The host-parameter name derived from a node's final label (leading "+" or "*" dropped, the
// ":NAME_" tag when present, else the caption with ";" as blanks; words in title case).
juce::String host_param_name_from_label (const juce::String& label);

// Number of choices for unit code `unit`, 0 for a float parameter. Unit code 51 is sized from the
// node's display values by the caller and answers -1 here.
int host_param_choice_count (int unit) noexcept;

// Normalised value of choice k of c (0 and 1 at the ends, k / (c - 1) between), single precision.
float choice_value (int k, int count) noexcept;
// The choice index of normalised value v among c choices (rounded towards the nearer entry).
int choice_index (float v, int count) noexcept;
}
