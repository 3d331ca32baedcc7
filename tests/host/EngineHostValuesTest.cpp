// Values the instrument sets itself while it processes (a MIDI-mapped controller, a preset a MIDI
// note loads) as a VST3 host meets them: with the output parameter changes of the process call
// that made them, and as edits through the component handler, which leave the edit controller
// holding them. The test is a host of its own: it calls the component's process with its own
// parameter changes and events, and asks a controller it connected itself, whose component
// handler it is.
#include "SorbelInstance.h"
#include "resources/FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;

// COM objects the test owns on its stack: counted, never deleted by a release.
#define SORBEL_TEST_UNKNOWN(Interface)                                                           \
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override                     \
    {                                                                                            \
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid)) \
        {                                                                                        \
            *obj = this;                                                                         \
            return kResultOk;                                                                    \
        }                                                                                        \
        *obj = nullptr;                                                                          \
        return kNoInterface;                                                                     \
    }                                                                                            \
    uint32 PLUGIN_API addRef() override { return 1; }                                            \
    uint32 PLUGIN_API release() override { return 1; }

struct Queue final : Vst::IParamValueQueue
{
    SORBEL_TEST_UNKNOWN (Vst::IParamValueQueue)
    Vst::ParamID id = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        index = (int32) points.size();
        points.emplace_back (offset, value);
        return kResultOk;
    }
};

struct Changes final : Vst::IParameterChanges
{
    SORBEL_TEST_UNKNOWN (Vst::IParameterChanges)
    std::vector<std::unique_ptr<Queue>> queues;

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t k = 0; k < queues.size(); ++k)
            if (queues[k]->id == id)
                return index = (int32) k, queues[k].get();
        index = (int32) queues.size();
        queues.push_back (std::make_unique<Queue>());
        queues.back()->id = id;
        return queues.back().get();
    }
};

struct Events final : Vst::IEventList
{
    SORBEL_TEST_UNKNOWN (Vst::IEventList)
    std::vector<Vst::Event> events;

    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }
    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= (int32) events.size())
            return kResultFalse;
        e = events[(size_t) index];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        events.push_back (e);
        return kResultOk;
    }
};

// The host's end of the edits: the plug-in calls it from its own message thread.
struct Handler final : Vst::IComponentHandler
{
    SORBEL_TEST_UNKNOWN (Vst::IComponentHandler)
    std::mutex m;
    std::map<Vst::ParamID, Vst::ParamValue> edits; // the last value of each

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue v) override
    {
        const std::lock_guard<std::mutex> l (m);
        edits[id] = v;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    std::map<Vst::ParamID, Vst::ParamValue> taken()
    {
        const std::lock_guard<std::mutex> l (m);
        return edits;
    }
};

// The instance as JUCE's hosting prepared it (processing on), with a second controller of the
// plug-in's factory connected to its component: the test's own view of the parameters.
struct OwnHost
{
    static constexpr int kBlock = 256;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IMidiMapping* mapping = nullptr;
    Vst::IConnectionPoint *controllerPoint = nullptr, *componentPoint = nullptr;
    void* module = nullptr;
    Handler handler;
    std::map<Vst::ParamID, Vst::ParamValue> output; // the last output change of each, every block
    float left[kBlock] {}, right[kBlock] {};

    bool open()
    {
        instance = sorbel_host_test::load_sorbel (48000.0, kBlock);
        if (instance == nullptr)
            return false;
        instance->prepareToPlay (48000.0, kBlock);
        struct Visitor : juce::ExtensionsVisitor
        {
            Vst::IComponent* component = nullptr;
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        } visitor;
        instance->getExtensions (visitor);
        component = visitor.component;
        TUID cid {};
        if (component == nullptr || component->getControllerClassId (cid) != kResultOk
            || component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) != kResultOk)
            return false;
        module = dlopen (SORBEL_VST3_BINARY, RTLD_NOW);
        auto* get_factory = module != nullptr ? reinterpret_cast<IPluginFactory* (*)()> (dlsym (module, "GetPluginFactory")) : nullptr;
        if (get_factory == nullptr || get_factory()->createInstance (cid, Vst::IEditController::iid, (void**) &controller) != kResultOk)
            return false;
        // The notes come as events: the MIDI input bus is on.
        return component->activateBus (Vst::kEvent, Vst::kInput, 0, true) == kResultOk
               && controller->initialize (nullptr) == kResultOk
               && controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint) == kResultOk
               && component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint) == kResultOk
               && controllerPoint->connect (componentPoint) == kResultOk
               && controller->setComponentHandler (&handler) == kResultOk
               && controller->queryInterface (Vst::IMidiMapping::iid, (void**) &mapping) == kResultOk;
    }

    ~OwnHost()
    {
        if (mapping != nullptr)
            mapping->release();
        if (controllerPoint != nullptr && componentPoint != nullptr)
            controllerPoint->disconnect (componentPoint);
        for (auto* i : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint, (FUnknown*) processor })
            if (i != nullptr)
                i->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        if (module != nullptr)
            dlclose (module);
    }

    // The stand-in parameter a host sets for a MIDI controller on channel 1.
    Vst::ParamID controller_parameter (Vst::CtrlNumber number)
    {
        Vst::ParamID id = Vst::kNoParamId;
        EXPECT_EQ (mapping->getMidiControllerAssignment (0, 0, number, id), kResultOk);
        return id;
    }

    // The id of the parameter of this title, as the controller lists it.
    Vst::ParamID parameter (const juce::String& title)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            if (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
                return info.id;
        }
        ADD_FAILURE() << title;
        return Vst::kNoParamId;
    }

    // One process call, as a host's audio thread makes it.
    void process (Changes& in, Events& events)
    {
        Changes out;
        Vst::AudioBusBuffers bus {};
        float* channels[2] = { left, right };
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = kBlock;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputParameterChanges = &in;
        data.outputParameterChanges = &out;
        data.inputEvents = &events;
        ASSERT_EQ (processor->process (data), kResultTrue);
        for (const auto& q : out.queues)
            if (! q->points.empty())
                output[q->id] = q->points.back().second;
    }

    void process()
    {
        Changes none;
        Events no_events;
        process (none, no_events);
    }
};

// Waits for the plug-in's message thread (its 30 Hz report) to have told `handler` every one of
// `values` (the report tells what the parameter holds, on its grid of 0.0001 for a float one); a
// deadline far beyond it guards against a hang only.
bool edits_reach (Handler& handler, const std::map<Vst::ParamID, Vst::ParamValue>& values)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto edits = handler.taken();
        bool all = true;
        for (const auto& [id, v] : values)
            all = all && edits.count (id) == 1 && std::abs (edits.at (id) - v) < 5.1e-5;
        if (all)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}
}

// The default mapping's pitch bend and pressure on channel 1, played as a host plays controllers:
// the process call that plays them hands back "Pitch Bend" and "Lfe Morph" at their new values,
// and the host is then told them as edits, which the controller holds.
TEST (EngineHostValues, AMappedControllersValueReachesTheHost)
{
    OwnHost h;
    ASSERT_TRUE (h.open());
    for (int b = 0; b < 8; ++b)
        h.process();
    const Vst::ParamID bend = h.parameter ("Pitch Bend"), morph = h.parameter ("Lfe Morph");
    struct Case
    {
        Vst::CtrlNumber controller;
        double played;
        Vst::ParamID parameter;
        double value; // what the parameter then holds
    };
    const Case cases[] = {
        { Vst::kPitchBend, 0.75, bend, 0.75 },
        { Vst::kPitchBend, 0.25, bend, 0.25 },
        { Vst::kAfterTouch, 1.0, morph, 1.0 },
        { Vst::kAfterTouch, 0.0, morph, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.controller) + " " + juce::String (c.played));
        Changes in;
        int32 index = 0, point = 0;
        in.addParameterData (h.controller_parameter (c.controller), index)->addPoint (40, c.played, point);
        Events none;
        h.output.clear();
        h.process (in, none);
        ASSERT_EQ (h.output.count (c.parameter), 1u) << "in the output changes of the same call";
        EXPECT_NEAR (h.output[c.parameter], c.value, 1e-4);
        ASSERT_TRUE (edits_reach (h.handler, { { c.parameter, h.output[c.parameter] } }));
        EXPECT_NEAR (h.controller->getParamNormalized (c.parameter), h.output[c.parameter], 5.1e-5);
    }
}

// A preset a MIDI note on channel 2 loads (its file named for the note) is applied by a later
// process call, through the preset fade: every value the load moved comes back in that call's
// output changes, reaches the host as an edit with the same value, and is what the controller
// then holds; the values stand for what the instrument holds (the next state restore would hand
// the same).
TEST (EngineHostValues, AValuesPassOfALoadOnTheAudioThreadReachesTheHost)
{
    juce::String presets = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                               .getChildFile ("TOVEK Audio/Sorbel").getFullPathName();
    const juce::File preset = juce::File (presets).getChildFile ("Presets/=C3 Host Values.txt");
    const juce::File preference = juce::File (presets).getChildFile ("Preferences/use_PRESETCH2.txt");
    struct Removed
    {
        juce::File a, b;
        ~Removed()
        {
            a.deleteFile();
            b.deleteFile();
        }
    } removed { preset, preference };
    // A factory preset unlike the built-in patch.
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 2);
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());
    ASSERT_TRUE (preset.replaceWithText (table.texts[table.count / 2], false, false, "\n"));
    ASSERT_TRUE (preference.getParentDirectory().createDirectory());
    ASSERT_TRUE (preference.replaceWithText ("ON"));

    OwnHost h;
    ASSERT_TRUE (h.open());
    for (int b = 0; b < 8; ++b)
        h.process();
    std::map<Vst::ParamID, Vst::ParamValue> before;
    for (int32 i = 0; i < h.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        h.controller->getParameterInfo (i, info);
        before[info.id] = h.controller->getParamNormalized (info.id);
    }
    h.output.clear();

    Changes none;
    Events note;
    Vst::Event on {};
    on.type = Vst::Event::kNoteOnEvent;
    on.sampleOffset = 12;
    on.noteOn.channel = 1; // MIDI channel 2
    on.noteOn.pitch = 60;  // C3
    on.noteOn.velocity = 0.8f;
    note.events.push_back (on);
    h.process (none, note);
    // The fade, then the silence until the job worker has read the file: blocks at about the
    // pace of a host's until the values pass has come (its values all come in one block), then a
    // few more. The deadline only guards against a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (h.output.empty() && std::chrono::steady_clock::now() < deadline)
    {
        h.process();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    for (int b = 0; b < 40; ++b)
        h.process();

    // What the instrument holds after the load, as a second instance restores it from its state:
    // every value the load moved is what the process calls handed back, what the host was told
    // as an edit and what the controller holds.
    juce::MemoryBlock state;
    h.instance->getStateInformation (state);
    auto second = sorbel_host_test::load_sorbel (48000.0, OwnHost::kBlock);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    std::map<Vst::ParamID, Vst::ParamValue> moved;
    for (auto* q : second->getParameters())
    {
        const auto id = (Vst::ParamID) static_cast<juce::HostedAudioProcessorParameter*> (q)->getParameterID().getLargeIntValue();
        if (before.count (id) == 1 && std::abs (before[id] - q->getValue()) > 1e-4)
            moved[id] = q->getValue();
    }
    EXPECT_GT (moved.size(), 5u) << "the preset moves values";
    std::map<Vst::ParamID, Vst::ParamValue> handed;
    for (const auto& [id, v] : moved)
    {
        ASSERT_EQ (h.output.count (id), 1u) << id << " in the output changes";
        EXPECT_NEAR (h.output[id], v, 1e-4) << id;
        handed[id] = h.output[id];
    }
    ASSERT_TRUE (edits_reach (h.handler, handed));
    for (const auto& [id, v] : moved)
        EXPECT_NEAR (h.controller->getParamNormalized (id), v, 1e-4) << id;
}
