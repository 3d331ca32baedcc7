// Files and references the user brings in: a groove MIDI file taken as the time node's groove
// (with the groove-lock and retime options), oscillator shapes from an audio or wavetable file, the
// kick reference and the kick-sync switch.
#include "plugin/commands/CommandDispatch.h"
#include "engine/chain/RandomizeJob.h"
#include "plugin/KickReferenceJob.h"
#include "plugin/PluginProcessor.h"


namespace sorbel::commands
{
namespace
{
// Oscillator shapes from the file the interface picked, read and built on the job worker when
// there is one; the commands after it wait until it is in.
End load_oscillator_shapes (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    if (p.jobs != nullptr)
        return p.place_import (sorbel::job::oscillator_shapes, node, r.text, 0) ? End::held : End::done;
    const auto path = text_of (r);
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return End::done;
    p.chain->SORBEL_Load_Oscillator_Shape (node, path);
    p.idle_output_seconds = 0.0;
    p.idle_all_seconds = 0.0;
    return End::done;
}

// A groove file, read and built on the job worker when there is one; the result text of a failed
// import is not shown anywhere.
End import_groove (NIRDAudioProcessor& p, const COMMAND_POST& r, bool lock)
{
    auto* chain = p.chain.get();
    if (chain == nullptr || r.text == nullptr)
        return End::done;
    const bool placed = p.jobs != nullptr && p.place_import (sorbel::job::groove, nullptr, r.text, r.e);
    if (p.jobs == nullptr)
        chain->IMPORT_GROOVE_AND_LOCK (r.text, r.e);
    if (lock)
        chain->preset_bar.groove_lock = true;
    return placed ? End::held : End::done;
}

// The kick reference, e samples of the left channel followed by e of the right. A longer
// reference than the capture can use keeps the start of each channel. The copies are made on the
// job worker when there is one, and the commands after it wait until the reference is in.
End set_kick_reference (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    if (p.chain == nullptr)
        return End::done;
    // A record that claims samples it does not carry is no reference: the one in use stays.
    if (r.e < 0 || (r.e > 0 && r.payload == nullptr))
        return End::done;
    if (p.jobs != nullptr)
    {
        p.place_kick_reference (r);
        return End::held;
    }
    p.apply_kick_reference (*sorbel::make_kick_reference (static_cast<const float*> (r.payload), r.e, kMaxKickSamples, r.text));
    return End::done;
}
}

End import_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    switch (r.id)
    {
        case cmd::import_groove: return import_groove (p, r, false);
        case cmd::load_oscillator_shapes: return load_oscillator_shapes (p, r);
        case cmd::groove_lock: if (chain != nullptr) chain->preset_bar.groove_lock = r.e == 1; return End::done;
        case cmd::keep_retime_rate:
            if (chain != nullptr)
                chain->preset_bar.keep_retime_rate = r.e == 1;
            return End::done;
        case cmd::import_groove_and_lock: return import_groove (p, r, true);
        case cmd::kick_reference: return set_kick_reference (p, r);
        case cmd::kick_sync_on: if (chain != nullptr) chain->block_state.kick_sync_on = true; return End::done;
        case cmd::kick_sync_off: if (chain != nullptr) chain->block_state.kick_sync_on = false; return End::done;
        default: return End::done;
    }
}
}
