// The engine-to-interface message path: records per second from an engine outbox through the ring
// to the interface end, which frees them; and the audio thread's cost per block with the editor
// shell open, notes playing and 20 knobs automated.
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/texts/KnobValueText.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <ctime>

namespace
{
constexpr int kBatch = 64; // records posted between two gatherings

// CPU time of this thread: a block's cost without the time other processes take from it.
double thread_seconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// The interface end of one pass: value texts made, every record freed.
void take_all (NIRDAudioProcessor& p)
{
    COMMAND_POST* r = nullptr;
    while (p.rings.toInterface.pop (r))
    {
        if (r != nullptr)
            sorbel::completeKnobValueText (*r);
        COMMAND_POST_delete (r);
    }
}

SG* master_linked_node (Engine_FX_Chain& chain)
{
    for (SG* n : chain.modulationChain())
        if (n != nullptr && ! n->rec->SG_IS_MASTER && n->rec->SG_IS_CONNECTED_TO_MASTER
            && chain.master_index_of (n->rec->ID_RK, n->rec->ID_LV, n->rec->ID_FX, n->rec->ID_SG) >= 0)
            return n;
    return nullptr;
}

// kind 0: a bare record (a meter); 1: a record with a text (a preset name); 2: a master knob's value
// text, made from a changing value each time.
void messagePathRecords (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    const int kind = (int) state.range (0);
    SG* node = master_linked_node (*p.chain);
    if (node == nullptr)
    {
        state.SkipWithError ("no knob node");
        return;
    }
    p.COMMAND_get_ENGINE_POST_To_GUI (&p.rings.outgoing, false);
    p.rings.pushOutgoing();
    take_all (p);

    float v = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            if (kind == 0)
                p.___POST (false, sorbel::cmd::output_meter, false, 0, 0, 0, 0, 0.5f, 0.25f, 0.0f, 1, 0, 0, nullptr, nullptr);
            else if (kind == 1)
                p.___POST_TEXT (false, sorbel::cmd::preset_bar_select, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, "Bass Electro 12");
            else
            {
                v = v >= 1.0f ? 0.0f : v + 0.001f;
                SG_set_position (*node->rec, v);
                p.chain->Send_Label_Value_for_this_sg (node, false);
            }
        }
        p.COMMAND_get_ENGINE_POST_To_GUI (&p.rings.outgoing, false);
        p.rings.pushOutgoing();
        take_all (p);
    }
    state.SetItemsProcessed (state.iterations() * kBatch);
}

// The audio thread's time per 256-sample block at 48 kHz with the editor shell open: chords, the
// first 20 float knobs (but "Global Gain") automated, the knob refresh every block (as fast
// animation does at this size) and the meters. The editor's exchange runs between blocks, untimed;
// the time is the audio thread's CPU time.
void audioBlockWithEditor (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    constexpr int kBlock = 256;
    constexpr double kRate = 48000.0;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto& shell = dynamic_cast<NIRDAudioProcessorEditor&> (*editor);
    std::vector<juce::AudioProcessorParameter*> knobs;
    for (auto* h : *p.chain->host_param_list())
        if (h->float_param != nullptr && knobs.size() < 20 && juce::String (h->name) != "Global Gain")
            knobs.push_back (h->float_param);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    int b = 0;
    for (auto _ : state)
    {
        const auto now = juce::Time::getMillisecondCounter();
        p.last_block_ms = now;
        p.knob_refresh.last_refresh_ms = now - 1000;
        const double t = b * kBlock / kRate;
        for (size_t k = 0; k < knobs.size(); ++k)
            knobs[k]->setValue (0.5f + 0.45f * (float) std::sin (t * (0.3 + 0.1 * (double) k) * 6.283));
        midi.clear();
        const int root = 48 + (b / 47) % 12;
        if (b % 47 == 0)
            for (int n : { root, root + 7, root + 12 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 17);
        if (b % 47 == 40)
            for (int n : { root, root + 7, root + 12 })
                midi.addEvent (juce::MidiMessage::noteOff (1, n), 5);
        buffer.clear();
        ++b;

        const double t0 = thread_seconds();
        p.processBlock (buffer, midi);
        state.SetIterationTime (thread_seconds() - t0);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        shell.COMMAND_RING_Main_POST_Routine_GUI();
    }
    state.counters["budget_us"] = 1e6 * kBlock / kRate;
    p.editorBeingDeleted (editor.get());
}
}

BENCHMARK (messagePathRecords)->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (audioBlockWithEditor)->UseManualTime()->Iterations (6000)->Unit (benchmark::kMicrosecond);
