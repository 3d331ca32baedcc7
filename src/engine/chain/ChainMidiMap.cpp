// The MIDI map: mappings of record in the modulation nodes, copied to the master nodes and the
// host-parameter records, flattened into the list the audio path scans; and the user's default
// mapping file "defaultusermidimapping.txt".
#include "engine/chain/Engine_FX_Chain.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"

#include <cstring>

namespace
{
// A decimal integer as the mapping file holds it: optional sign, digits up to the first other
// character, 0 without digits; saturates instead of overflowing.
int read_int (const juce::String& token)
{
    const auto* p = token.toRawUTF8();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9')
    {
        v = std::min<int64_t> (v * 10 + (*p++ - '0'), (int64_t) INT32_MAX + 1);
    }
    v = negative ? -v : v;
    return (int) juce::jlimit<int64_t> (INT32_MIN, INT32_MAX, v);
}

}

juce::File Engine_FX_Chain::default_midi_mapping_file()
{
    juce::String folder;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (folder);
    return juce::File (folder + "defaultusermidimapping.txt");
}

const char* Engine_FX_Chain::default_midi_mapping_text() noexcept
{
    return "# MIDI Mapping\r\n# channel control param_h\r\n1 131 0\r\n1 130 38\r\n";
}

void Engine_FX_Chain::MIDIMAP_fill (MidiMapList& list) const noexcept
{
    // Never past the list's reserved room: filling allocates nothing, on any thread. A host
    // parameter has one assignment at most, so a list with room for all of them holds every one.
    list.clear();
    if (host_params != nullptr)
        for (size_t i = 0; i < host_params->size() && list.size() < list.capacity(); ++i)
        {
            const auto* p = (*host_params)[i];
            if (p != nullptr && p->midi_channel > 0 && p->midi_controller > 0)
                list.push_back ({ p->midi_channel, p->midi_controller, (int) i });
        }
}

void Engine_FX_Chain::MIDIMAP_reserve (MidiMapList& list) const
{
    list.reserve (std::max (list.size(), host_params != nullptr ? host_params->size() : (size_t) 0));
}

void Engine_FX_Chain::MIDIMAP_refill()
{
    // The live list is made, with its room, where the host parameters are (off the audio thread);
    // a learn or a command on the audio thread then refills it in place.
    if (midimap == nullptr)
        midimap = std::make_unique<MidiMapList>();
    MIDIMAP_reserve (*midimap);
    MIDIMAP_fill (*midimap);
}

Engine_FX_Chain::MidiMapList* Engine_FX_Chain::MIDIMAP_report_list()
{
    auto* list = take_map_list();
    if (list != nullptr)
        MIDIMAP_fill (*list);
    return list;
}

void Engine_FX_Chain::MIDIMAP_RE_LEARN_PARAM_FROM_SG()
{
    for (const SG* n : sg_chain)
    {
        if (n == nullptr || ! n->rec->SG_IS_CONNECTED_TO_MASTER)
            continue;
        const auto& r = *n->rec;
        const int m = find_in_list (master_list, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, true);
        if (m < 0)
            continue;
        master_list[(size_t) m]->rec->SG_MIDIMAP_CH = r.SG_MIDIMAP_CH;
        master_list[(size_t) m]->rec->SG_MIDIMAP_CC = r.SG_MIDIMAP_CC;
    }
    MIDIMAP_masters_to_host_params();
}

void Engine_FX_Chain::MIDIMAP_masters_to_host_params()
{
    if (host_params == nullptr)
        return;
    for (auto* p : *host_params)
        if (p != nullptr)
            p->midi_channel = p->midi_controller = 0;
    for (size_t i = 0; i < master_list.size(); ++i)
    {
        const auto& r = *master_list[i]->rec;
        const int k = masterHostIndex (i);
        if (r.SG_MIDIMAP_CH > 0 && r.SG_MIDIMAP_CC > 0 && k >= 0 && (size_t) k < host_params->size()
            && (*host_params)[(size_t) k] != nullptr)
        {
            (*host_params)[(size_t) k]->midi_channel = r.SG_MIDIMAP_CH;
            (*host_params)[(size_t) k]->midi_controller = r.SG_MIDIMAP_CC;
        }
    }
}

Engine_FX_Chain::MidiMapList* Engine_FX_Chain::MIDIMAP_CURRENT_VECTOR_RESET()
{
    if (host_params == nullptr)
        HOST_PARAM_create_vector();
    if (host_params == nullptr)
    {
        MIDIMAP_refill();
        midi_learn.midimap_changed = true;
        return midimap.get();
    }
    MIDIMAP_find_master_host_indices();
    MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    MIDIMAP_refill();
    midi_learn.midimap_changed = true;
    return midimap.get();
}

void Engine_FX_Chain::MIDIMAP_find_master_host_indices()
{
    if (host_params == nullptr)
        return;
    if (master_host_index.size() < master_list.size())
        master_host_index.resize (master_list.size(), -1);
    // One pass over the host parameters, from the last: a master named by several keeps the
    // first. A master that is no host parameter, or that none names, keeps its entry.
    for (size_t k = host_params->size(); k-- > 0;)
    {
        const auto* p = (*host_params)[k];
        if (p == nullptr || p->master_index < 0 || (size_t) p->master_index >= master_list.size())
            continue;
        const SG* master = master_list[(size_t) p->master_index];
        if (master != nullptr && master->rec->SG_VPG[NIRD_VPG_VST] != -1)
            master_host_index[(size_t) p->master_index] = (int) k;
    }
}

Engine_FX_Chain::MidiMapList* Engine_FX_Chain::loadMIDIMappingFromTXTFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return nullptr;
    auto* list = new MidiMapList();
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        juce::StringArray tokens;
        tokens.addTokens (line, " \t", "");
        tokens.removeEmptyStrings();
        if (tokens.size() < 3)
            continue;
        list->push_back ({ read_int (tokens[0]), read_int (tokens[1]), read_int (tokens[2]) });
    }
    return list;
}

Engine_FX_Chain::MidiMapList* Engine_FX_Chain::loadMIDIMappingFromFile (const juce::File& file)
{
    midimap.reset();
    return loadMIDIMappingFromTXTFile (file);
}

juce::String Engine_FX_Chain::midi_mapping_text (const MidiMapList& list)
{
    juce::String text = "# MIDI Mapping\r\n# channel control param_h\r\n";
    for (const auto& e : list)
        text << e.channel << " " << e.controller << " " << e.parameter << "\r\n";
    return text;
}

void Engine_FX_Chain::load_MIDIAUTO_ON()
{
    const juce::File file = default_midi_mapping_file();
    if (! file.existsAsFile() && ! file.isDirectory())
        file.replaceWithText (default_midi_mapping_text(), false, false, nullptr);
    if (! file.existsAsFile() || (midimap != nullptr && ! midimap->empty()))
        return;

    midimap.reset (loadMIDIMappingFromFile (file));
    if (midimap == nullptr)
        return;
    MIDIMAP_reserve (*midimap);
    for (const auto& e : *midimap)
    {
        for (size_t i = 0; i < master_list.size(); ++i)
        {
            if (masterHostIndex (i) != e.parameter)
                continue;
            auto& mr = *master_list[i]->rec;
            mr.SG_MIDIMAP_CH = e.channel;
            mr.SG_MIDIMAP_CC = e.controller;
            if (SG* node = get_SG (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG))
            {
                node->rec->SG_MIDIMAP_CH = e.channel;
                node->rec->SG_MIDIMAP_CC = e.controller;
            }
            break;
        }
    }
    MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    midi_learn.midimap_changed = true;
}

void Engine_FX_Chain::arm_midi_learn (int hostIndex, int lv, int node) noexcept
{
    midi_learn.learn_param = hostIndex;
    midi_learn.learn_level = lv;
    midi_learn.learn_node = node;
    midi_learn.learn_deferred = false;
}
