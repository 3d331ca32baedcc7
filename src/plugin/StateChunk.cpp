// The host state chunk: the "PRESET" element in JUCE's binary XML form.
#include "plugin/PluginProcessor.h"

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

    // Parse on the caller's thread; only a well-formed "PRESET" element reaches the engine.
    auto element = getXmlFromBinary (data, sizeInBytes);
    if (element == nullptr || ! element->getTagName().equalsIgnoreCase ("PRESET"))
        return;

    const juce::ScopedLock sl (state_lock);

    // The engine objects must not change under a running block: hold processing off around the
    // load (suspendProcessing waits for a block in progress to finish).
    const bool wasSuspended = isSuspended();
    suspendProcessing (true);

    chain->Load_XML_NIRD_PRESET (element->getFirstChildElement(), false, true);
    chain->HOST_PARAM_update_all_values_after_preset_Load (true, false);
    if (chain->block_state.icki_text.isNotEmpty())
        ___POST_TEXT (false, sorbel::cmd::kick_file_path, 0, 0, 0, 0, (float) sample_rate, 0.0f, 0.0f, 0, 0, 0,
                      chain->block_state.icki_text.toRawUTF8());
    send_preset_info = true;

    suspendProcessing (wasSuspended);

    juce::MemoryBlock chunk;
    copyXmlToBinary (*element, chunk);
    last_good_state = std::move (chunk);
}
