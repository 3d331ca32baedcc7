// The host state chunk: the "PRESET" element in JUCE's binary XML form.
//
// Both directions run on the host's thread under state_lock. The audio thread only try-locks it
// (processBlock): while a chunk is written or restored, a block comes out silent and its MIDI
// waits for the next block, so neither side ever reads a node record the other is writing.
#include "plugin/PluginProcessor.h"

#include "engine/chain/ChainPresetText.h"

void NIRDAudioProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    if (chain == nullptr)
        return;

    const juce::ScopedLock sl (state_lock);

    // A kept randomizer result goes to the saved list whether or not a chunk is written.
    if (chain->random_sequence.current_seed_code.isNotEmpty() && juce::File (preferences_path).isDirectory())
    {
        SORBEL_append_saved_randomize (juce::File (preferences_path), chain->random_sequence.current_seed_code);
        chain->random_sequence.current_seed_code.clear();
    }

    // While a preset switch runs the chain may be half loaded; the host gets the last chunk
    // written outside a switch instead, so a save at that moment loses nothing.
    if (isPresetSwitchInProgress())
    {
        dest = last_good_state;
        return;
    }

    // The nodes take host values only when a block runs: a value the host set since the last
    // block (or while the instrument is deactivated) would be missing from the chunk. Take them
    // now, as the next block would; each parameter's value is one atomic read, old or new.
    chain->HOST_PARAM_update_from_host (false, position.isPlaying, false, editor_open);

    juce::XmlElement preset ("PRESET");
    chain->fill_XML_NIRD_PRESET (&preset, gui_height, true, false);
    juce::MemoryBlock chunk;
    copyXmlToBinary (preset, chunk);
    last_good_state = chunk;
    dest = std::move (chunk);
}

void NIRDAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (chain == nullptr || data == nullptr || sizeInBytes <= 0)
        return;

    // Parse on the caller's thread with the preset files' bounds (size, nesting, no document
    // type declarations); only a "PRESET" element holding its "Preset_Data" reaches the engine.
    // Anything else leaves the instance as it was.
    auto element = sorbel::preset::from_binary_xml (data, (size_t) sizeInBytes);
    if (element == nullptr || ! element->getTagName().equalsIgnoreCase ("PRESET"))
        return;
    auto* presetData = element->getChildByName ("Preset_Data");
    if (presetData == nullptr)
        return;

    const juce::ScopedLock sl (state_lock);

    cancel_jobs();

    chain->Load_XML_NIRD_PRESET (presetData, false, true);
    chain->HOST_PARAM_update_all_values_after_preset_Load (true, false);
    if (chain->block_state.icki_text.isNotEmpty())
        ___POST_TEXT (false, sorbel::cmd::kick_file_path, 0, 0, 0, 0, (float) sample_rate, 0.0f, 0.0f, 0, 0, 0,
                      chain->block_state.icki_text.toRawUTF8());
    send_preset_info = true;

    // The bytes are kept as they came: writing the parsed element back could lose or break what
    // this version does not read.
    last_good_state.replaceAll (data, (size_t) sizeInBytes);
}
