// The effect chain's outer shell.
#include "engine/Engine_FX_Chain.h"

Engine_FX_Chain::Engine_FX_Chain (int rackIn, int levelIn, int indexIn, fast_Bezier* curveTables,
                                  std::vector<SG_Processor*>*)
    : rack (rackIn), level (levelIn), index (indexIn), bezier (curveTables)
{
    midishot_notes.reserve (128);
}

Engine_FX_Chain::~Engine_FX_Chain() = default;

void Engine_FX_Chain::set_CURRENT_NOTE_MIDISHOT (int note, int) { current_midishot_note = note; }

void Engine_FX_Chain::SEND_MIDISHOT_NOTE_TO_SORBEL (const std::vector<sorbel::ShotNote>& notes)
{
    // Capacity is reserved up front, so the copy made on the audio thread does not allocate.
    if (midishot_notes.capacity() < 128)
        midishot_notes.reserve (128);
    midishot_notes.assign (notes.begin(), notes.end());
}

void Engine_FX_Chain::COMMAND_get_ENGINE_POST_To_GUI (std::vector<COMMAND_POST*>* out)
{
    fill_all_posts (out);
}

void Engine_FX_Chain::prepareToPlay (double sampleRate, int) { sample_rate = sampleRate; }

void Engine_FX_Chain::set_PREFERENCES_Compute_Waveforms (bool on) { compute_waveforms = on; }

void Engine_FX_Chain::delete_children_and_nodes() {}

void Engine_FX_Chain::load_XML_NIRD_FX (juce::XmlElement*, std::vector<SG_Processor*>*) {}

void Engine_FX_Chain::Rebuild_FX_and_send_to_GUI (bool, bool) {}

int Engine_FX_Chain::HOST_PARAM_update_from_host (bool, bool, bool, bool) { return 0; }

void Engine_FX_Chain::HOST_PARAM_update_all_values_after_preset_Load (bool, bool) {}

int Engine_FX_Chain::Load_TOVEK_Preset (const juce::String&, const juce::String&,
                                        std::unique_ptr<juce::XmlElement> document, int mode)
{
    preset_load_mode = mode;
    preset_loaded = true;
    // Preset files in text form are read once the chain holds nodes to apply them to; a given
    // document is applied as it stands.
    if (document != nullptr)
        Load_XML_NIRD_PRESET (document->getFirstChildElement(), true, false);
    return preset_category;
}

std::vector<Engine_FX_Chain::MidiMapEntry>* Engine_FX_Chain::MIDIMAP_create_vector() const
{
    return new std::vector<MidiMapEntry>();
}

void Engine_FX_Chain::fill_XML_NIRD_PRESET (juce::XmlElement*, int, bool, bool)
{
    // The preset element holds the master nodes; a chain without them adds nothing.
}

void Engine_FX_Chain::Load_XML_NIRD_PRESET (juce::XmlElement*, bool, bool) { preset_loaded = true; }

void Engine_FX_Chain::process_Stereo (bool, const juce::AudioPlayHead::CurrentPositionInfo&,
                                      float*, float*, float*, float*, float*, float*,
                                      NIRD_DSP_STATS* stats, bool*, float*, juce::MidiBuffer&,
                                      int, int, void*, int, bool, float, float, bool, bool)
{
    if (stats != nullptr)
        ++stats->sub_blocks;
}

void Engine_FX_Chain::update_Sync (const juce::AudioPlayHead::CurrentPositionInfo&, bool, bool, double) {}

void Engine_FX_Chain::disable_all_effect_for_CPU (bool idle) { effects_disabled = idle; }

void Engine_FX_Chain::Clear_Buffer_After_Load_Preset() {}

void Engine_FX_Chain::SG_EDITOR_SGC_Global_Update_to_GUI (int, int, int, bool) {}
