// The built VST3 against a peer instrument, side by side in one process: both loaded through
// JUCE's plug-in hosting (the VST3 format for this instrument, the LV2 format for the peer, the
// package zynaddsubfx-lv2), each playing the same held notes at 48 kHz in 512-sample blocks, its
// own CPU time measured on this thread in alternating one-second runs. The instrument plays its
// built-in patch (2 unison voices per note); the peer its default patch with the unison of its one
// voice raised from 1 to 2, the same work per note. Where the peer is not installed the runs are
// skipped with a message. BM_BuiltinPatchBeforeAfter sets an earlier build beside this one.
#include "../TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 94; // about one second
const char* const kPeerUri = "http://zynaddsubfx.sourceforge.net";

double thread_seconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// The built bundle, or another build's bundle (a folder ending in .vst3) given by path.
std::unique_ptr<juce::AudioPluginInstance> load_sorbel (const juce::String& other_bundle = {})
{
    const auto bundle = other_bundle.isNotEmpty()
                            ? juce::File (other_bundle)
                            : juce::File (SORBEL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], kRate, kBlock, error);
}

// The peer with its voice's unison set to 2 voices (its state holds the patch as text).
std::unique_ptr<juce::AudioPluginInstance> load_peer (juce::String& why)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, kPeerUri);
    if (found.isEmpty())
    {
        why = "the peer (package zynaddsubfx-lv2) is not installed";
        return nullptr;
    }
    juce::String error;
    auto peer = format.createInstanceFromDescription (*found[0], kRate, kBlock, error);
    if (peer == nullptr)
    {
        why = "the peer did not load: " + error;
        return nullptr;
    }
    juce::MemoryBlock state;
    peer->getStateInformation (state);
    auto text = state.toString();
    // The patch's voice parameters, as the peer writes them (quotes escaped in its state text).
    for (const auto* quote : { "\\\"", "\"", "&quot;" })
    {
        const juce::String q (quote);
        const auto from = "name=" + q + "unison_size" + q + " value=" + q + "1" + q;
        const auto to = "name=" + q + "unison_size" + q + " value=" + q + "2" + q;
        if (text.contains (from))
        {
            text = text.replace (from, to);
            const auto utf8 = text.toUTF8();
            peer->setStateInformation (utf8.getAddress(), (int) utf8.sizeInBytes() - 1);
            return peer;
        }
    }
    why = "the peer's state holds no unison size to set";
    return nullptr;
}

// A prepared instance holding its notes: render() plays `blocks` blocks and returns the CPU time.
struct Player
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer;

    Player (std::unique_ptr<juce::AudioPluginInstance> p, const std::vector<int>& notes) : plugin (std::move (p))
    {
        plugin->enableAllBuses();
        plugin->prepareToPlay (kRate, kBlock);
        buffer.setSize (std::max (2, std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels())), kBlock);
        juce::MidiBuffer start;
        int i = 0;
        for (int note : notes)
            start.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10 * i++);
        buffer.clear();
        plugin->processBlock (buffer, start);
        render (100); // past the fades and the instrument's first 500 sub-blocks after loading
    }

    double render (int blocks)
    {
        juce::MidiBuffer none;
        const double c0 = thread_seconds();
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            plugin->processBlock (buffer, none);
        }
        return thread_seconds() - c0;
    }
};

void BM_BuiltinPatchAgainstPeer (benchmark::State& state)
{
    const std::vector<int> notes = state.range (0) == 8 ? std::vector<int> { 48, 52, 55, 59, 62, 65, 69, 72 }
                                                        : std::vector<int> { 60 };
    juce::String why;
    auto peer = load_peer (why);
    if (peer == nullptr)
    {
        state.SkipWithError (why.toRawUTF8());
        return;
    }
    auto sorbel = load_sorbel();
    if (sorbel == nullptr)
    {
        state.SkipWithError ("the built VST3 did not load");
        return;
    }
    Player a (std::move (sorbel), notes), b (std::move (peer), notes);
    double cpu_a = 0.0, cpu_b = 0.0;
    for (auto _ : state)
    {
        cpu_a += a.render (kBlocks);
        cpu_b += b.render (kBlocks);
    }
    const double audio = (double) state.iterations() * kBlocks * kBlock / kRate;
    state.counters["sorbel_core_pct"] = 100.0 * cpu_a / audio;
    state.counters["peer_core_pct"] = 100.0 * cpu_b / audio;
    state.counters["sorbel_over_peer"] = cpu_a / cpu_b;
}
BENCHMARK (BM_BuiltinPatchAgainstPeer)->Arg (8)->Arg (1)->MinTime (3.0)->Unit (benchmark::kMillisecond);

// A change against the build before it, in one run: SORBEL_BEFORE_VST3 names the earlier build's
// bundle. The earlier build, this build and the peer play the same notes in turn; the counters
// give each build's cost against the peer's, and the largest difference between the two builds'
// outputs in blocks 102 to 2000 of two fresh instances (in dB of full scale; -999: none).
void BM_BuiltinPatchBeforeAfter (benchmark::State& state)
{
    const char* before_path = std::getenv ("SORBEL_BEFORE_VST3");
    if (before_path == nullptr || *before_path == 0)
    {
        state.SkipWithError ("SORBEL_BEFORE_VST3 names no earlier build");
        return;
    }
    const std::vector<int> notes = state.range (0) == 8 ? std::vector<int> { 48, 52, 55, 59, 62, 65, 69, 72 }
                                                        : std::vector<int> { 60 };
    juce::String why;
    auto peer = load_peer (why);
    auto before = load_sorbel (before_path);
    auto after = load_sorbel();
    if (peer == nullptr || before == nullptr || after == nullptr)
    {
        state.SkipWithError (peer == nullptr ? why.toRawUTF8() : "a build did not load");
        return;
    }
    Player b (std::move (before), notes), a (std::move (after), notes), p (std::move (peer), notes);
    float worst = 0.0f;
    for (int k = 0; k < 2000 - 101; ++k)
    {
        b.render (1);
        a.render (1);
        for (int c = 0; c < a.buffer.getNumChannels(); ++c)
            for (int i = 0; i < kBlock; ++i)
                worst = std::max (worst, std::abs (a.buffer.getSample (c, i) - b.buffer.getSample (c, i)));
    }
    double cpu_b = 0.0, cpu_a = 0.0, cpu_p = 0.0;
    for (auto _ : state)
    {
        cpu_b += b.render (kBlocks);
        cpu_a += a.render (kBlocks);
        cpu_p += p.render (kBlocks);
    }
    const double audio = (double) state.iterations() * kBlocks * kBlock / kRate;
    state.counters["before_core_pct"] = 100.0 * cpu_b / audio;
    state.counters["after_core_pct"] = 100.0 * cpu_a / audio;
    state.counters["peer_core_pct"] = 100.0 * cpu_p / audio;
    state.counters["before_over_peer"] = cpu_b / cpu_p;
    state.counters["after_over_peer"] = cpu_a / cpu_p;
    state.counters["max_diff_db"] = worst > 0.0f ? 20.0 * std::log10 ((double) worst) : -999.0;
}
BENCHMARK (BM_BuiltinPatchBeforeAfter)->Arg (8)->Arg (1)->MinTime (3.0)->Unit (benchmark::kMillisecond);
}

int main (int argc, char** argv)
{
    const TemporaryHome home; // removed after JUCE has shut down
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
