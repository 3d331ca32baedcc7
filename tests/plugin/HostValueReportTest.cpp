// The road of the engine's own host-value changes: outside a block the framework's notification,
// inside one the value set alone, the processor's listeners told through the report's copy of
// their list, and the full notification repeated by the message thread's report; a listener
// removed while a block tells it is let go only once that call has returned.
#include "engine/chain/NIRD_HOST_PARAM.h"
#include "plugin/HostValueReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// A processor that only holds parameters, as the framework registers them.
struct ParameterHolder final : juce::AudioProcessor
{
    const juce::String getName() const override { return "holder"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Every listener call, processor's and parameter's, with its value.
struct Heard : juce::AudioProcessorListener, juce::AudioProcessorParameter::Listener
{
    std::vector<std::pair<int, float>> processor_calls, parameter_calls;
    int display_calls = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { processor_calls.emplace_back (index, v); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++display_calls; }
    void parameterValueChanged (int index, float v) override { parameter_calls.emplace_back (index, v); }
    void parameterGestureChanged (int, bool) override {}
};

// Two entries (a float and a choice), registered with a processor whose report holds them.
struct Rig
{
    ParameterHolder processor;
    NIRD_HOST_PARAM number, choice;
    NIRD_HOST_PARAM_LIST list { &number, &choice };
    std::atomic<bool> rendering { false }, moved { false };
    std::unique_ptr<sorbel::HostValueReport> report;
    Heard heard;

    Rig()
    {
        auto* f = new sorbel::HostFloatParameter (juce::ParameterID ("Number", 1), "Number", juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f), 50.0f);
        auto* c = new sorbel::HostChoiceParameter (juce::ParameterID ("Choice", 1), "Choice", juce::StringArray { "a", "b", "c", "d", "e" }, 0);
        f->moved.flag = c->moved.flag = &moved;
        number.float_param = f;
        choice.is_choice = true;
        choice.choice_param = c;
        choice.choice_count = 5;
        for (auto* e : list)
        {
            e->rendering_block = &rendering;
            processor.addParameter (e->parameter());
            e->parameter()->addListener (&heard);
        }
        report = std::make_unique<sorbel::HostValueReport> (processor, &list);
        processor.addListener (&heard);
        report->listener_added (&heard); // as the instrument's processor does beside the framework
    }
    ~Rig()
    {
        report->listener_removed (&heard);
        processor.removeListener (&heard);
        for (auto* e : list)
            e->parameter()->removeListener (&heard);
    }
};
}

// Who hears of the engine's change, and when: outside a block everyone at once through the
// framework; in a block only the processor's listeners, from the report's copy (not from the
// framework, which would tell each listener a second time, under the parameter's lock), and the
// parameters' listeners from the message thread's report, once.
TEST (HostValueReport, AChangeInABlockReachesTheProcessorsListenersAtOnceAndTheParametersFromTheReport)
{
    struct Case
    {
        const char* name;
        bool in_block;
        bool choice;
        float value, holds; // set, and what the parameter then holds
    };
    const Case cases[] = {
        { "float outside a block", false, false, 0.25f, 0.25f },
        { "float in a block", true, false, 0.123456f, 0.1235f },
        { "choice outside a block", false, true, 0.75f, 0.75f },
        { "choice in a block", true, true, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& entry = c.choice ? rig.choice : rig.number;
        auto* q = entry.parameter();
        const int index = q->getParameterIndex();
        rig.moved = false;
        rig.rendering = c.in_block;
        entry.set_from_engine (c.value);
        rig.rendering = false;

        EXPECT_NEAR (q->getValue(), c.holds, 1e-6f);
        EXPECT_TRUE (rig.moved.load()) << "the chain's watch is raised either way";
        ASSERT_EQ (rig.heard.processor_calls.size(), 1u);
        EXPECT_EQ (rig.heard.processor_calls[0].first, index);
        EXPECT_EQ (rig.heard.processor_calls[0].second, c.value);
        EXPECT_EQ (rig.heard.parameter_calls.size(), c.in_block ? 0u : 1u);
        EXPECT_EQ (entry.report_pending.load(), c.in_block);

        rig.heard.processor_calls.clear();
        rig.heard.parameter_calls.clear();
        rig.report->report_now();
        const size_t told = c.in_block ? 1u : 0u;
        ASSERT_EQ (rig.heard.parameter_calls.size(), told);
        ASSERT_EQ (rig.heard.processor_calls.size(), told);
        if (c.in_block)
        {
            EXPECT_EQ (rig.heard.parameter_calls[0], std::make_pair (index, q->getValue()));
            EXPECT_EQ (rig.heard.processor_calls[0], std::make_pair (index, q->getValue()));
        }
        rig.report->report_now();
        EXPECT_EQ (rig.heard.parameter_calls.size(), told) << "told once";
        EXPECT_EQ (rig.heard.display_calls, 0);
    }
}

// A host-display change asked for in a block waits for the report (the framework tells it under
// the processor's listener lock); elsewhere it is told at once. Flags asked for by several blocks
// are told together, once.
TEST (HostValueReport, AHostDisplayChangeInABlockWaitsForTheReport)
{
    using Details = juce::AudioProcessorListener::ChangeDetails;
    struct Seen : Heard
    {
        std::vector<Details> details;
        void audioProcessorChanged (juce::AudioProcessor*, const Details& d) override { details.push_back (d); }
    };
    Rig rig;
    Seen seen;
    rig.processor.addListener (&seen);
    rig.report->host_display_changed (Details().withNonParameterStateChanged (true), true);
    rig.report->host_display_changed (Details().withProgramChanged (true), true);
    EXPECT_TRUE (seen.details.empty());
    rig.report->report_now();
    ASSERT_EQ (seen.details.size(), 1u);
    EXPECT_TRUE (seen.details[0].nonParameterStateChanged);
    EXPECT_TRUE (seen.details[0].programChanged);
    EXPECT_FALSE (seen.details[0].parameterInfoChanged);
    EXPECT_FALSE (seen.details[0].latencyChanged);
    rig.report->report_now();
    EXPECT_EQ (seen.details.size(), 1u);

    rig.report->host_display_changed (Details().withLatencyChanged (true), false);
    ASSERT_EQ (seen.details.size(), 2u);
    EXPECT_TRUE (seen.details[1].latencyChanged);
    rig.processor.removeListener (&seen);
}

// A listener removed (on the message thread) while a block is telling it: the removal returns
// only after that call has, and later blocks no longer tell it.
TEST (HostValueReport, ARemovalWaitsForTheBlockThatIsTellingTheListener)
{
    Rig rig;
    struct Slow : juce::AudioProcessorListener
    {
        std::atomic<bool> inside { false }, release { false }, returned { false };
        std::atomic<int> calls { 0 };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            ++calls;
            inside = true;
            while (! release)
                std::this_thread::yield();
            returned = true;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } slow;
    rig.report->listener_added (&slow);
    std::thread audio ([&] { rig.report->engine_value_set (0, 0.5f); });
    while (! slow.inside)
        std::this_thread::yield();
    std::atomic<bool> removed { false };
    bool returned_first = false;
    std::thread message ([&] {
        rig.report->listener_removed (&slow);
        returned_first = slow.returned.load();
        removed = true;
    });
    // The removal has had time to return if it did not wait; only then is the call let go.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (removed.load());
    slow.release = true;
    message.join();
    audio.join();
    EXPECT_TRUE (returned_first) << "the removal returned while the block still told the listener";
    rig.report->engine_value_set (0, 0.25f);
    EXPECT_EQ (slow.calls.load(), 1);
}
