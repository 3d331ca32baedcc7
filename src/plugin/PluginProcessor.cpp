// Construction, shutdown, fixed answers and preference files of the host-facing processor.
#include "plugin/PluginProcessor.h"
#include "engine/chain/UserLockTable.h"
#include "gui/PluginEditor.h"
#include "messages/CommandPayloads.h"
#include "platform/Preferences.h"
#include "platform/UserFolders.h"
#include "plugin/SavedRandomize.h"
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "resources/StructureDocument.h"
#include "resources/WaveShapeArchive.h"
#include "shapes/SGProcessor.h"

#include <algorithm>

namespace
{
NIRDAudioProcessor::Position defaultPosition (double bpm)
{
    NIRDAudioProcessor::Position p;
    p.resetToDefault();
    p.bpm = bpm;
    p.timeSigNumerator = 4;
    p.timeSigDenominator = 4;
    return p;
}
}

NIRDAudioProcessor::NIRDAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    lend_from (&record_pool);
    position = defaultPosition (120.0);
    previous_position = defaultPosition (0.0);
    allocateBlockBuffers (block_size);

    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (preferences_path);
    preferences_missing = preferences_path.length() < 3;

    ACTIVATOR_STORE_ALL_TEXTS();

    host_description = juce::PluginHostType().getHostDescription();
    wrapper_code = (int) wrapperType;

    use_PRESETCH2 = get_TOVEK_Preference (4);
    fastanimation = get_TOVEK_Preference (13);
    forcex16render = get_TOVEK_Preference (24);
    velocityOnLoad = get_TOVEK_Preference (25);
    optimizeOnGridExit = get_TOVEK_Preference (15);

    bezier = std::make_unique<fast_Bezier>();
    // The pattern grid's curve thread exists from here on (so the command pass that first needs
    // it allocates nothing); its OS thread starts with the first curve request.
    zeph_thread = std::make_unique<MOTIFLOOM_Shape_Create_Thread> (*bezier);
    // The role list's 18 places (the shape editor's node is edited through them), each naming a
    // placeholder of the instance's until a rebuild wires the edited node's substitutes there.
    for (auto& placeholder : role_placeholders)
    {
        placeholder = std::make_unique<SG_Processor> (nullptr, bezier.get());
        node_processors.push_back (placeholder.get());
    }

    chain = std::make_unique<Engine_FX_Chain> (0, 0, -1, bezier.get(), &node_processors, nullptr);
    chain->level_estimator = &level_estimator;
    chain->lend_records_from (&record_pool);

    Clear_All_POST();

    chain->prepareToPlay (44100.0, 0);

    {
        // The updates folder is created on the way, as every start-up does.
        juce::String updates, unused;
        _get_path_TOVEK_CURRENT_PLUGIN_Updates (updates, unused);

        // A document that cannot be read leaves a working instrument without slots or host
        // parameters; the reason is kept in the chain and written to the log.
        if (! chain->build_from_structure_document (sorbel::resources::sharedStructureDocument(), &node_processors, false))
            juce::Logger::writeToLog ("Sorbel: " + chain->structure_problem + "; the instrument starts empty");
    }

    // Every host sees the same parameters from the scan on: one per master node with a host
    // position, in host-position order.
    chain->HOST_PARAM_create_vector();
    host_params = chain->host_param_list();
    if (host_params != nullptr)
        for (auto* record : *host_params)
            if (record != nullptr && record->parameter() != nullptr)
            {
                record->rendering_block = &rendering_block;
                if (auto* choice = dynamic_cast<sorbel::HostChoiceParameter*> (record->choice_param))
                    choice->watch = &vst3_lists;
                addParameter (record->parameter());
            }
    host_value_report = std::make_unique<sorbel::HostValueReport> (*this, host_params);

    // The lock table is read here, so the audio thread only ever reads it from memory.
    sorbel::UserLockTable::shared().load();

    juce::String folder, unused;
    _get_path_TOVEK_SHAPES (folder);
    _get_path_TOVEK_SHAPES_LFO (folder);
    _get_path_TOVEK_SHAPES_MOTIFLOOM (folder);
    _get_path_TOVEK_CURRENT_PLUGIN (folder);
    wave_shape_install = sorbel::resources::startWaveShapeInstall (juce::File (folder + sorbel::kWaveShapeFolderName));
    const bool presetsExisted = _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);

    // The factory presets on a first start; only "INIT.txt" again when it went missing.
    if (! presetsExisted)
        Create_factory_presets_from_bundle (false, false);
    else if (! juce::File (folder + "INIT.txt").existsAsFile())
        Create_factory_presets_from_bundle (false, true);

    // "INIT.txt" becomes the current preset when the presets folder holds one.
    const juce::File init (folder + "INIT.txt");
    if (init.existsAsFile())
    {
        chain->Load_TOVEK_Preset (init.getFullPathName(), {}, nullptr, 3);
        chain->preset_bar.preset_loaded = false;
    }

    chain->load_MIDIAUTO_ON();
    // Room for the mapping file the worker writes: every host parameter's assignment, and a map
    // read from the user's file of some length beyond that.
    const size_t mapped = chain->midi_map() != nullptr ? chain->midi_map()->size() : 0;
    mapping_write.entries.reserve (std::max (chain->mapping_write_entries(), mapped));
    settle_trigger_mode();
    start_jobs();

    // The host may ask for the state before the first block; have a good chunk from the start.
    getStateInformation (last_good_state);
}

NIRDAudioProcessor::~NIRDAudioProcessor()
{
    shutting_down = true;
    // Work in progress reads the chain: the worker is joined before anything goes (records it was
    // handed are freed as it stops).
    rings.retire_to (nullptr);
    // The worker's preparations read `jobs` itself, so the thread is joined before it is reset. A
    // preference, an install or a preset save it had not written yet is written here: the user's
    // setting and preset stay.
    const bool preferenceWaiting = jobs != nullptr && jobs->pending (kPreferenceJob);
    const bool installWaiting = jobs != nullptr && jobs->pending (kFactoryInstallJob);
    const bool saveWaiting = jobs != nullptr && jobs->pending (kPresetSaveJob);
    if (jobs != nullptr)
        jobs->stop();
    jobs.reset();
    finish_file_commands (preferenceWaiting, installWaiting, false);
    if (saveWaiting)
        finish_preset_save (false);
    // A kick reference still on its way: the command's samples go as the record would free them.
    sorbel::releaseRecordContents (kick_inbox.record);
    // A curve pass that is running finishes first; its result goes with the thread's ring.
    zeph_thread.reset();
    host_value_report.reset();
    // The framework parameters belong to the processor; the records and their list to us.
    if (host_params != nullptr)
    {
        for (auto* record : *host_params)
        {
            if (auto* choice = dynamic_cast<sorbel::HostChoiceParameter*> (record->choice_param))
                choice->watch = nullptr;
            // The parameters outlive the chain whose flag they raise.
            if (auto* watch = sorbel::value_watch_of (record->parameter()))
                watch->flag = nullptr;
            delete record;
        }
        delete host_params;
        host_params = nullptr;
    }
    chain.reset();
    node_processors.clear();
    role_placeholders = {};
    Clear_All_POST();
    release_pending();
}

void NIRDAudioProcessor::addListener (juce::AudioProcessorListener* listener)
{
    juce::AudioProcessor::addListener (listener);
    vst3_lists.listener_added (listener);
    if (host_value_report != nullptr)
        host_value_report->listener_added (listener);
}

void NIRDAudioProcessor::removeListener (juce::AudioProcessorListener* listener)
{
    if (host_value_report != nullptr)
        host_value_report->listener_removed (listener);
    vst3_lists.listener_removed (listener);
    juce::AudioProcessor::removeListener (listener);
}

void NIRDAudioProcessor::tell_host_display (const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (host_value_report != nullptr)
        host_value_report->host_display_changed (details, rendering_block.load (std::memory_order_relaxed));
    else
        updateHostDisplay (details);
}

bool NIRDAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainInputChannelSet().isDisabled();
}

juce::AudioProcessorEditor* NIRDAudioProcessor::createEditor()
{
    return new NIRDAudioProcessorEditor (*this);
}

void NIRDAudioProcessor::ACTIVATOR_STORE_ALL_TEXTS()
{
    // The presets folder is looked at, not created, here.
    juce::String product;
    _get_path_TOVEK_CURRENT_PLUGIN (product);
    activation.scan (juce::File (product + "Presets"));
}

void NIRDAudioProcessor::SORBEL_append_saved_randomize (const juce::File& folder, const juce::String& line)
{
    sorbel::appendSavedRandomize (folder, line, juce::Time::getCurrentTime());
}

bool NIRDAudioProcessor::get_TOVEK_Preference (int index)
{
    const bool value = sorbel::readPreference (preferences_path, index);
    if (index == 4)
        use_PRESETCH2 = value;
    return value;
}

void NIRDAudioProcessor::set_TOVEK_Preference (int index, bool on, const char* text)
{
    if (sorbel::preferenceInfo (index) == nullptr)
        return;

    // What is announced is what the file holds afterwards, also when the write failed.
    preference_stored (index, sorbel::writePreference (preferences_path, index, on, text));
}

void NIRDAudioProcessor::preference_stored (int index, bool stored)
{
    ___POST (false, sorbel::cmd::preference_changed, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, index, stored ? 1 : 0, 0, nullptr, nullptr);

    switch (index)
    {
        case 2:
            midishot.shot_notes.clear();
            midishot.shot_release = 1;
            break;
        case 4:  use_PRESETCH2 = stored; break;
        case 13: fastanimation = stored; break;
        case 15: optimizeOnGridExit = stored; break;
        case 24: forcex16render = stored; break;
        case 25:
            velocityOnLoad = stored;
            if (chain != nullptr)
                chain->preset_bar.velocity_on_load = stored;
            break;
        case 9:
            if (chain != nullptr)
                chain->set_PREFERENCES_Compute_Waveforms (stored);
            break;
        default: break;
    }
}

void NIRDAudioProcessor::settle_trigger_mode()
{
    if (chain == nullptr)
        return;
    float left[Engine_FX_Chain::kSubBlock] = {}, right[Engine_FX_Chain::kSubBlock] = {};
    juce::MidiBuffer none;
    NIRD_DSP_STATS stats;
    // The nodes-only pass reads a one-shot request from the flag's presence: hand it only when
    // the playing road would pass a set flag.
    bool follow = true;
    float transport = 0.0f;
    ChainCall call;
    call.nodes_only = true;
    call.position = &position;
    call.left = left;
    call.right = right;
    call.stats = &stats;
    call.follow_transport = follow_host_transport ? &follow : nullptr;
    call.transport_value = &transport;
    call.midi = &none;
    call.n = Engine_FX_Chain::kSubBlock;
    chain->process_Stereo (call);
    midishot.last_shot_mode = chain->midi_shots.midishot_mode;
    chain->editor_link.change_notice = false;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new NIRDAudioProcessor(); }
