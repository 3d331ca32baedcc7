// Files and references the user brings in: a groove MIDI file taken as the time node's groove
// (with the groove-lock and retime options), oscillator shapes from an audio or wavetable file, the
// kick reference and the kick-sync switch.
#include "plugin/commands/CommandDispatch.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace sorbel::commands
{
namespace
{
// Oscillator shapes from the file the interface picked.
End load_oscillator_shapes (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    const auto path = text_of (r);
    if (node == nullptr || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return End::done;
    p.chain->SORBEL_Load_Oscillator_Shape (node, path);
    p.idle_output_seconds = 0.0;
    p.idle_all_seconds = 0.0;
    return End::done;
}

// The kick reference, e samples of the left channel followed by e of the right. A longer
// reference than the capture can use keeps the start of each channel.
End set_kick_reference (NIRDAudioProcessor& p, const COMMAND_POST& r)
{
    if (p.chain == nullptr)
        return End::done;
    p.chain->block_state.icki_text = text_of (r);
    const int n = r.payload != nullptr ? std::clamp (r.e, 0, kMaxKickSamples) : 0;
    p.kick_left.reset();
    p.kick_right.reset();
    p.kick_length = 0;
    if (n == 0)
        return End::done;
    const auto* samples = static_cast<const float*> (r.payload);
    const float* right = samples + r.e;
    p.kick_left = std::make_unique<float[]> ((size_t) n);
    p.kick_right = std::make_unique<float[]> ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Values reach the capture and the output: a sample that is not a number is silence.
        const float l = samples[i], rr = right[i];
        p.kick_left[(size_t) i] = std::isfinite (l) ? l : 0.0f;
        p.kick_right[(size_t) i] = std::isfinite (rr) ? rr : 0.0f;
    }
    p.kick_length = n;
    return End::done;
}
}

End import_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    switch (r.id)
    {
        case cmd::import_groove: // groove import; the message of a failed import is not shown anywhere
            if (chain != nullptr && r.text != nullptr)
                chain->IMPORT_GROOVE_AND_LOCK (r.text, r.e);
            return End::done;
        case cmd::load_oscillator_shapes: return load_oscillator_shapes (p, r);
        case cmd::groove_lock: if (chain != nullptr) chain->preset_bar.groove_lock = r.e == 1; return End::done;
        case cmd::keep_retime_rate:
            if (chain != nullptr)
                chain->preset_bar.keep_retime_rate = r.e == 1;
            return End::done;
        case cmd::import_groove_and_lock:
            if (chain != nullptr && r.text != nullptr)
            {
                chain->IMPORT_GROOVE_AND_LOCK (r.text, r.e);
                chain->preset_bar.groove_lock = true;
            }
            return End::done;
        case cmd::kick_reference: return set_kick_reference (p, r);
        case cmd::kick_sync_on: if (chain != nullptr) chain->block_state.kick_sync_on = true; return End::done;
        case cmd::kick_sync_off: if (chain != nullptr) chain->block_state.kick_sync_on = false; return End::done;
        default: return End::done;
    }
}
}
