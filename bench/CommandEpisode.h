// What the command benchmarks share: the processor's first node a command names, the built-in
// "INIT" preset, and one 64-sample block of a chord held from the first block on, with what the
// engine posted taken and freed as the interface's end would (`process` runs the block, so the
// caller times only it).
#pragma once

#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <juce_events/juce_events.h>

namespace sorbel_bench
{
inline SG* first_node (NIRDAudioProcessor& p)
{
    for (SG* n : p.chain->modulationChain())
        if (p.COMMAND_find_node (n->rec->ID_RK, n->rec->ID_LV, n->rec->ID_FX, n->rec->ID_SG) == n)
            return n;
    return nullptr;
}

inline juce::String init_preset()
{
    juce::String folder, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);
    return folder + "INIT.txt";
}

template <typename Process>
void held_chord_block (NIRDAudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int block,
                       Process&& process)
{
    midi.clear();
    if (block == 0)
        for (int n : { 48, 55, 60 })
            midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
    buffer.clear();
    p.last_block_ms = juce::Time::getMillisecondCounter();
    process();
    COMMAND_POST* r = nullptr;
    while (p.rings.toInterface.pop (r))
        COMMAND_POST_delete (r);
}
}
