// Presets of the chain: the "PRESET" element (also the host state chunk), its application with the
// lock modes, and preset text files.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/PresetJob.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"

#include <cmath>
#include <cstring>

namespace
{
// Round half up of v x 100000, the short-code form of a float.
int short_code (float v) { return (int) std::floor ((double) v * 100000.0 + 0.5); }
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
    sorbel::PresetPlan plan;
    plan_preset_data (data, respectLocks, hostState, preset_bar.lock_mode, preset_bar.groove_lock,
                      midi_learn.keep_midi_learn, plan);
    apply_preset_plan (plan);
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
    sorbel::PresetRequest request;
    preset_request (request, mode);
    request.document = document.get();
    if (document == nullptr)
    {
        request.set_path (path.toRawUTF8()); // a path that does not fit reads as no file
        // Some callers hand other texts in this place; only something that can be a title counts.
        if (productTitle.length() < 128 && ! productTitle.containsChar (':'))
            productTitle.copyToUTF8 (request.title, sizeof (request.title));
    }
    auto result = prepare_preset_load (request);
    return apply_preset_load (*result);
}
