// Presets of the chain: the "PRESET" element (also the host state chunk), its application with the
// lock modes, and preset text files.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/GrooveLock.h"
#include "engine/chain/UserLockTable.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
// Round half up of v x 100000, the short-code form of a float.
int short_code (float v) { return (int) std::floor ((double) v * 100000.0 + 0.5); }

float unit_value (float v) { return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f; }
}

//==============================================================================================
// The preset element

void Engine_FX_Chain::fill_XML_NIRD_PRESET (juce::XmlElement* element, int editorHeight, bool hostState, bool)
{
    if (element == nullptr || master_list.empty())
        return;

    auto data = std::make_unique<juce::XmlElement> ("Preset_Data");
    data->setAttribute ("SHO", 1);
    if (editorHeight > 0)
        data->setAttribute ("GUIH", editorHeight);
    if (hostState)
    {
        const auto& shown = preset_bar.lp_text.isNotEmpty() ? preset_bar.lp_text : preset_bar.preset_name;
        data->setAttribute ("LP", (preset_bar.lp_star ? "*" : "") + shown);
        data->setAttribute ("FV", preset_bar.fv_flag ? 1 : 0);
        data->setAttribute ("ZEPHCD", editor_link.pattern_grid_code);
    }
    if (block_state.icki_text.isNotEmpty())
        data->setAttribute ("ICKI", block_state.icki_text);
    data->setAttribute ("CPTFL", preset_bar.preset_category);
    data->setAttribute ("MPEM", midi_learn.mpem ? 1 : 0);
    data->setAttribute ("MPEG", midi_learn.mpeg ? 1 : 0);
    data->setAttribute ("MGIL", preset_bar.groove_lock ? 1 : 0);

    for (size_t i = 0; i < master_list.size(); ++i)
    {
        const SG* master = master_list[i];
        if (master == nullptr || isDisplayLayer (i))
            continue;
        const auto& mr = *master->rec;
        const int position = mr.SG_VPG[NIRD_VPG_PRESET];
        if (position == -1)
            continue;
        const SG* node = get_SG (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG);
        if (node == nullptr)
            continue;
        const auto& r = *node->rec;

        auto* e = data->createNewChildElement ("PR" + juce::String (position + 1));
        if (r.SG_MODE == SG_KIND_FLW && r.SG_GUI_POS_CURRENT_IN != 0.0f)
            e->setAttribute ("PA", short_code (r.SG_GUI_POS_CURRENT_IN));
        const bool hasShape = mr.SG_MODE == SG_KIND_FLW || mr.SG_MODE == SG_KIND_LFO;
        e->setAttribute ("HS", hasShape ? 1 : 0);
        if (hasShape)
        {
            e->setAttribute ("PI", r.SG_GRID_XY_LINK);
            e->setAttribute ("PJ", r.SG_GRID_X);
            e->setAttribute ("PK", r.SG_GRID_Y);
            e->setAttribute ("PL", r.SG_GRID_SNAP);
            e->setAttribute ("PM", r.SG_PENCIL_MODE);
            e->setAttribute ("PU", r.SG_SHAPE_MORPH_MODE);
            auto* all = e->createNewChildElement ("all_shapes");
            all->setAttribute ("HS", (int) node->shapes.size());
            for (size_t k = 0; k < node->shapes.size(); ++k)
                node->fill_XML_LFO_SHAPE (all, (int) k, "SH" + juce::String ((int) k));
        }
        if (r.SG_MIDIMAP_CH > 0)
        {
            e->setAttribute ("MCH", r.SG_MIDIMAP_CH);
            e->setAttribute ("MCC", r.SG_MIDIMAP_CC);
        }
        if (r.SG_MODE == SG_KIND_MET)
        {
            if (r.METAFLOAT0 != 0.0f)
                e->setAttribute ("PW0", short_code (r.METAFLOAT0));
            if (r.METAINT0 != -1)
                e->setAttribute ("PX0", r.METAINT0);
            if (r.METABOOL0)
                e->setAttribute ("PY0", 1);
        }
    }
    element->addChildElement (data.release());
}

void Engine_FX_Chain::Load_XML_NIRD_PRESET (juce::XmlElement* data, bool respectLocks, bool hostState)
{
    preset_bar.preset_loaded = true;
    if (data == nullptr)
        return;

    const bool sho = data->getBoolAttribute ("SHO", false);
    const int guih = data->getIntAttribute ("GUIH", 0);
    juce::String lp = data->getStringAttribute ("LP");
    preset_bar.fv_flag = data->getBoolAttribute ("FV", false);
    if (guih > 0 && lp.length() >= 3)
    {
        preset_bar.lp_star = lp.startsWithChar ('*');
        if (preset_bar.lp_star)
            lp = lp.substring (1);
        preset_bar.preset_name = preset_bar.lp_text = lp;
        preset_bar.editor_height = guih;
        editor_link.pattern_grid_code = data->getIntAttribute ("ZEPHCD", 0);
    }
    if (hostState)
    {
        block_state.icki_text = data->getStringAttribute ("ICKI");
        const int category = data->getIntAttribute ("CPTFL", 3);
        preset_bar.preset_category = category >= 3 && category <= 10 ? category : 3;
    }
    midi_learn.mpem = data->getBoolAttribute ("MPEM", false);
    midi_learn.mpeg = data->getBoolAttribute ("MPEG", false);

    bool userLocks[sorbel::UserLockTable::kSize] = {};
    sorbel::UserLockTable::shared().read (userLocks);
    static constexpr int kGroupMasks[3] = { 89, 106, 116 };

    // Nodes by preset position + 1: the first connected node of each position wins.
    std::vector<SG*> byPosition;
    for (SG* n : sg_chain)
    {
        if (n == nullptr || n->rec == nullptr || ! n->rec->SG_IS_CONNECTED_TO_MASTER)
            continue;
        const int p = n->rec->SG_VPG[NIRD_VPG_PRESET] + 1;
        if (p <= 0 || p > 1 << 16)
            continue;
        if ((size_t) p >= byPosition.size())
            byPosition.resize ((size_t) p + 1, nullptr);
        if (byPosition[(size_t) p] == nullptr)
            byPosition[(size_t) p] = n;
    }

    // Choices by master index: a stored value between two entries would move to the nearest
    // entry at the first host update, so it is placed there now.
    std::vector<int> choiceCount (master_list.size(), 0);
    if (host_params != nullptr)
        for (const auto* p : *host_params)
            if (p != nullptr && p->is_choice && p->master_index >= 0 && (size_t) p->master_index < choiceCount.size())
                choiceCount[(size_t) p->master_index] = p->choice_count;

    const bool withMidiMap = hostState || ! midi_learn.keep_midi_learn;
    for (auto* entry : data->getChildIterator())
    {
        const int n = Engine_FX::parse_leading_int (entry->getTagName().removeCharacters ("PR"));
        if (n <= 0 || (size_t) n >= byPosition.size() || byPosition[(size_t) n] == nullptr)
            continue;
        SG* node = byPosition[(size_t) n];
        const auto& id = *node->rec;
        const int masterIndex = master_index_of (id.ID_RK, id.ID_LV, id.ID_FX, id.ID_SG);
        if (masterIndex < 0)
            continue;
        const SG& master = *master_list[(size_t) masterIndex];

        if (preset_bar.groove_lock && ! hostState && sorbel::groove::is_groove_control (SG_label_text (master)))
            continue;
        if (respectLocks && preset_bar.lock_mode != -1)
        {
            if (preset_bar.lock_mode >= 0 && preset_bar.lock_mode <= 2)
            {
                const int g = master.rec->SG_VPG[NIRD_VPG_LOCK];
                if (g >= 0 && g <= 6 && (kGroupMasks[preset_bar.lock_mode] & (1 << g)) != 0)
                    continue;
            }
            else if (preset_bar.lock_mode == 3 && masterIndex <= 255 && master.rec->SG_IS_MASTER
                     && userLocks[masterIndex])
                continue;
        }

        node->load_XML_this_PRESET (entry, sho, withMidiMap);
        // Values from a file enter here: keep them numbers in 0..1.
        auto& r = *node->rec;
        r.SG_GUI_POS_CURRENT_IN = unit_value (r.SG_GUI_POS_CURRENT_IN);
        r.SG_GUI_POS_CURRENT_OUT = unit_value (r.SG_GUI_POS_CURRENT_OUT);
        r.SG_GUI_POS_FOLLOW_OUT = unit_value (r.SG_GUI_POS_FOLLOW_OUT);
        if (const int count = choiceCount[(size_t) masterIndex]; count > 0)
            r.SG_GUI_POS_CURRENT_IN = r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT
                = sorbel::chain::choice_value (sorbel::chain::choice_index (r.SG_GUI_POS_CURRENT_IN, count), count);
        if (! std::isfinite (r.METAFLOAT0))
            r.METAFLOAT0 = 0.0f;
        r.values_changed = true;
    }
    reinit = true;
}

//==============================================================================================
// Preset text files

juce::String Engine_FX_Chain::preset_header() const
{
    const char* product = preset_bar.product_title;
    juce::String title = juce::String::fromUTF8 (product, (int) strnlen (product, sizeof (preset_bar.product_title)));
    if (title.isEmpty())
        title = "TOVEK Sorbel";
    return title + "_PRESET";
}

juce::File Engine_FX_Chain::preset_text_file (const juce::String& path)
{
    const juce::File file (path);
    return file.hasFileExtension ("xml") ? file.withFileExtension ("txt") : file;
}

juce::String Engine_FX_Chain::make_preset_text (const juce::String& name, bool userSaved, bool favourite)
{
    juce::XmlElement preset ("PRESET");
    fill_XML_NIRD_PRESET (&preset, 0, false);
    return sorbel::preset::encode (preset, preset_header(), name,
                                   sorbel::preset::rank_tag (preset_bar.preset_category, userSaved, favourite));
}

bool Engine_FX_Chain::Save_TOVEK_Preset (const juce::String& path, bool userSaved, const char* prefix, bool favourite)
{
    preset_bar.last_save_renamed = false;
    if (path.isEmpty())
        return false;

    // A shape still marked as made by the pattern grid is stored as an ordinary shape.
    for (SG* n : sg_chain)
        if (n != nullptr)
            for (auto& shape : n->shapes)
                if (shape != nullptr && shape->eS[20] == 1)
                    shape->eS[20] = 0;

    const juce::File target = preset_text_file (path);
    const juce::String name = juce::String (prefix != nullptr ? juce::String::fromUTF8 (prefix) : juce::String())
                              + target.getFileNameWithoutExtension();
    preset_bar.last_save_renamed = name.containsChar (':');

    // The whole text is made in memory first: the old file stays until the new one is complete.
    const juce::String text = make_preset_text (name, userSaved, favourite);
    if (text.isEmpty())
        return false;
    return sorbel::preset::replace_file_with_text (target, text);
}

int Engine_FX_Chain::Load_TOVEK_Preset (const juce::String& path, const juce::String& productTitle,
                                        std::unique_ptr<juce::XmlElement> document, int mode)
{
    using namespace sorbel::preset;
    preset_bar.preset_load_mode = mode;

    auto report = [this] (int id)
    {
        ___POST (false, id, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        return preset_bar.preset_category;
    };

    if (document != nullptr)
    {
        if (! document->getTagName().equalsIgnoreCase ("PRESET"))
            return report (kNotPreset);
        preset_bar.preset_category = mode >= 3 && mode <= 10 ? mode : preset_bar.preset_category;
        HOST_PARAM_init_all_values_before_preset_Load (false);
        Load_XML_NIRD_PRESET (document->getFirstChildElement(), true, false);
        document.reset();
        HOST_PARAM_update_all_values_after_preset_Load (false, true);
        return preset_bar.preset_category;
    }

    const juce::File file (path);
    if (path.isEmpty() || ! file.existsAsFile())
        return report (kNoFile);
    if (file.getSize() > kMaxTextBytes)
        return report (kBadBase64);

    // A file that another program is still writing may be empty for a moment.
    juce::String text = file.loadFileAsString();
    for (int retry = 0; retry < 10 && text.length() < 10; ++retry)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        text = file.loadFileAsString();
    }
    if (text.length() < 10)
        return report (kTooShort);

    // Some callers hand other texts in this place; only something that can be a title counts.
    const bool isTitle = productTitle.isNotEmpty() && productTitle.length() < 128 && ! productTitle.containsChar (':');
    const juce::String title = isTitle ? productTitle + "_PRESET" : preset_header();
    Decoded decoded = decode (text, title);
    if (decoded.report != kLoadOk)
        return report (decoded.report);
    if (! decoded.root->getTagName().equalsIgnoreCase ("PRESET"))
        return report (kNotPreset);

    if (const int category = category_of_rank (decoded.rank); category >= 3)
        preset_bar.preset_category = category;
    HOST_PARAM_init_all_values_before_preset_Load (false);
    Load_XML_NIRD_PRESET (decoded.root->getFirstChildElement(), true, false);
    decoded.root.reset();
    HOST_PARAM_update_all_values_after_preset_Load (false, false);
    preset_bar.preset_name = preset_bar.lp_text = file.getFileNameWithoutExtension();
    preset_bar.lp_star = false;
    return preset_bar.preset_category;
}
