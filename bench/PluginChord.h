// The whole plug-in with the built-in document, prepared once and kept playing held notes: the
// chord and single-note benchmarks render from it, timing the thread's own CPU time (on a shared
// machine wall time includes the time the thread waited for a core).
#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <ctime>
#include <initializer_list>
#include <memory>
#include <vector>

inline double thread_cpu_seconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

struct PluginChordSetup
{
    bool builtin = false;    // leave the built-in patch's parameters as they are
    int unison = 7;          // voices per note (2..55)
    int warp_mode = -1;      // -1: "Osc Warp On" off, else on with this "Warp Mode" (0..15)
    bool per_osc = false;    // "Ws Per Osc"
    std::vector<int> notes { 48, 52, 55, 59, 62, 65, 69, 72 };
};

class PluginChordPlayer
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;

    explicit PluginChordPlayer (const PluginChordSetup& s)
    {
        p.prepareToPlay (kRate, kBlock);
        for (auto* param : p.getParameters())
        {
            if (s.builtin)
                break;
            const auto name = param->getName (100);
            if (name == "Unison-x Voice Number")
                param->setValue ((float) (s.unison - 2) / 53.0f);
            else if (name == "Unison-x Unison")
                param->setValue (0.4f);
            else if (name == "Osc Warp On")
                param->setValue (s.warp_mode >= 0 ? 1.0f : 0.0f);
            else if (name == "Warp Mode")
                param->setValue ((float) (s.warp_mode < 0 ? 0 : s.warp_mode) / 15.0f);
            else if (name == "Ws Per Osc")
                param->setValue (s.per_osc ? 1.0f : 0.0f);
        }
        juce::MidiBuffer start;
        int i = 0;
        for (int note : s.notes)
            start.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10 * i++);
        p.processBlock (buffer, start);
        // Past the attack, the fades, the wave bank's first build and the chain's first 500
        // sub-blocks, in which every knob is evaluated after the document loaded. Not through
        // render: a profiler told to count render would count these 100 blocks too, and they
        // cost more per block than the held chord that follows.
        play (100);
    }

    // Renders `blocks` host blocks; returns the thread's CPU seconds. Not inlined, so that a
    // profiler can count the timed blocks alone (callgrind --toggle-collect=PluginChordPlayer::render*).
    [[gnu::noinline]] double render (int blocks)
    {
        const double c0 = thread_cpu_seconds();
        play (blocks);
        return thread_cpu_seconds() - c0;
    }

    static double audio_seconds (int blocks) { return blocks * kBlock / kRate; }

    void play (int blocks)
    {
        juce::MidiBuffer none;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, none);
        }
    }

    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
};
