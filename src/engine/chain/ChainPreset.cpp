// Presets of the chain: the "PRESET" element (also the host state chunk), its application with the
// lock modes, preset text files, and the copy of the patch a save on the job worker writes from.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/PresetJob.h"
#include "engine/chain/PresetSaveJob.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"

#include <cmath>
#include <cstring>

namespace
{
// Round half up of v x 100000, the short-code form of a float.
int short_code (float v) { return (int) std::floor ((double) v * 100000.0 + 0.5); }

// The title is read up to its terminator or the end of the field, whichever comes first, so a
// completely filled field needs no terminator. An empty title gives "TOVEK Sorbel_PRESET".
juce::String header_of (const char* product, size_t bytes)
{
    juce::String title = juce::String::fromUTF8 (product, (int) strnlen (product, bytes));
    if (title.isEmpty())
        title = "TOVEK Sorbel";
    return title + "_PRESET";
}

// A shape still marked as made by the pattern grid is stored as an ordinary shape.
void clear_grid_marks (const std::vector<SG*>& nodes) noexcept
{
    // Works on the live shapes, not on a copy: after a save the chain itself no longer carries the
    // marks.
    for (SG* n : nodes)
        if (n != nullptr)
            for (auto& shape : n->shapes)
                if (shape != nullptr && shape->eS[20] == 1)
                    shape->eS[20] = 0;
}

// The save's file: the text for the name the path and prefix give, made whole in memory first, so
// that the old file stays until the new one is complete.
template <typename MakeText>
bool write_preset_file (const juce::String& path, const char* prefix, bool& renamed, MakeText&& make_text)
{
    const juce::File target = Engine_FX_Chain::preset_text_file (path);
    // The prefix goes into the name inside the text, not into the file name: prefix "A_" with path
    // "Lead.xml" writes Lead.txt holding the name "A_Lead".
    const juce::String name = juce::String (prefix != nullptr ? juce::String::fromUTF8 (prefix) : juce::String())
                              + target.getFileNameWithoutExtension();
    // Only reports that the name contains a colon; the name is handed to make_text unchanged.
    renamed = name.containsChar (':');
    const juce::String text = make_text (name);
    // An empty text counts as a failed save and leaves the old file untouched.
    if (text.isEmpty())
        return false;
    return sorbel::preset::replace_file_with_text (target, text);
}
}

//==============================================================================================
// The preset element

void Engine_FX_Chain::fill_XML_NIRD_PRESET (juce::XmlElement* element, int editorHeight, bool hostState, bool)
{
    // Without masters the element stays without a Preset_Data child; PresetSaveSnapshot keeps the
    // same case in has_patch.
    if (element == nullptr || master_list.empty())
        return;

    auto data = std::make_unique<juce::XmlElement> ("Preset_Data");
    data->setAttribute ("SHO", 1);
    if (editorHeight > 0)
        data->setAttribute ("GUIH", editorHeight);
    if (hostState)
    {
        // The text set for the host state goes first and the preset's name stands in when it is
        // empty; a star in front comes from lp_star.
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
        // The master tells whether the node belongs to presets and under which number; -1 keeps it
        // out. The values below come from the modulation node that the master's IDs lead to.
        const int position = mr.SG_VPG[NIRD_VPG_PRESET];
        if (position == -1)
            continue;
        const SG* node = get_SG (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG);
        if (node == nullptr)
            continue;
        const auto& r = *node->rec;

        // Element names count from 1: position 0 becomes PR1.
        auto* e = data->createNewChildElement ("PR" + juce::String (position + 1));
        // Zero is not written, so a missing PA stands for position 0. A position of 0.5 is written
        // as 50000.
        if (r.SG_MODE == SG_KIND_FLW && r.SG_GUI_POS_CURRENT_IN != 0.0f)
            e->setAttribute ("PA", short_code (r.SG_GUI_POS_CURRENT_IN));
        // Decided by the master's kind, while PA above and the PW0 group below go by the node's
        // kind. PresetSaveSnapshot::take makes the same distinction, and the two must stay alike
        // or the two ways of saving would write different files.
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
            // Here HS is the number of shapes, while HS on the PR element is a 0 or 1 flag.
            all->setAttribute ("HS", (int) node->shapes.size());
            for (size_t k = 0; k < node->shapes.size(); ++k)
                node->fill_XML_LFO_SHAPE (all, (int) k, "SH" + juce::String ((int) k));
        }
        // A channel of 0 means no mapping, and then neither attribute is written.
        if (r.SG_MIDIMAP_CH > 0)
        {
            e->setAttribute ("MCH", r.SG_MIDIMAP_CH);
            e->setAttribute ("MCC", r.SG_MIDIMAP_CC);
        }
        if (r.SG_MODE == SG_KIND_MET)
        {
            // Each of the three values is left out at its default: 0, -1 and false.
            if (r.METAFLOAT0 != 0.0f)
                e->setAttribute ("PW0", short_code (r.METAFLOAT0));
            if (r.METAINT0 != -1)
                e->setAttribute ("PX0", r.METAINT0);
            if (r.METABOOL0)
                e->setAttribute ("PY0", 1);
        }
    }
    // The parent element takes ownership from here, hence the release.
    element->addChildElement (data.release());
}

void Engine_FX_Chain::Load_XML_NIRD_PRESET (juce::XmlElement* data, bool respectLocks, bool hostState)
{
    sorbel::PresetPlan plan;
    // The lock settings are read now and worked into the plan; applying it afterwards needs
    // nothing but the plan.
    plan_preset_data (data, respectLocks, hostState, preset_bar.lock_mode, preset_bar.groove_lock,
                      midi_learn.keep_midi_learn, plan);
    apply_preset_plan (plan);
}

//==============================================================================================
// Preset text files

juce::String Engine_FX_Chain::preset_header() const
{
    return header_of (preset_bar.product_title, sizeof (preset_bar.product_title));
}

// Maps a path ending in xml to the txt file of the same name beside it and leaves other paths as
// they are. Saves go through here, so they do not write over the xml file.
juce::File Engine_FX_Chain::preset_text_file (const juce::String& path)
{
    const juce::File file (path);
    return file.hasFileExtension ("xml") ? file.withFileExtension ("txt") : file;
}

juce::String Engine_FX_Chain::make_preset_text (const juce::String& name, bool userSaved, bool favourite)
{
    juce::XmlElement preset ("PRESET");
    // Height 0 and no host state: a saved file holds no GUIH, LP, FV or ZEPHCD.
    fill_XML_NIRD_PRESET (&preset, 0, false);
    return sorbel::preset::encode (preset, preset_header(), name,
                                   sorbel::preset::rank_tag (preset_bar.preset_category, userSaved, favourite));
}

bool Engine_FX_Chain::Save_TOVEK_Preset (const juce::String& path, bool userSaved, const char* prefix, bool favourite)
{
    // Reset before the path is tested, so a refused save does not leave the answer of an earlier
    // one.
    preset_bar.last_save_renamed = false;
    if (path.isEmpty())
        return false;
    // Must come before the text is made, or the grid marks would be written into the file.
    clear_grid_marks (sg_chain);
    return write_preset_file (path, prefix, preset_bar.last_save_renamed,
                              [&] (const juce::String& name) { return make_preset_text (name, userSaved, favourite); });
}

int Engine_FX_Chain::Load_TOVEK_Preset (const juce::String& path, const juce::String& productTitle,
                                        std::unique_ptr<juce::XmlElement> document, int mode)
{
    sorbel::PresetRequest request;
    preset_request (request, mode);
    // The request only borrows the document; this call owns it until it returns, which covers both
    // preparing and applying.
    request.document = document.get();
    // Path and title count only when no parsed document is handed in.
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

//==============================================================================================
// The patch copied for a save on the job worker

namespace sorbel
{
PresetSaveSnapshot::PresetSaveSnapshot (size_t nodeRoom, size_t shapeRoom, size_t segmentRoom)
{
    // Filled once and emptied, so that every page of the room is touched here: the block's copy
    // then meets no page the system has still to provide.
    nodes.resize (nodeRoom);
    shapes.resize (shapeRoom);
    segments.resize (segmentRoom);
    // clear() keeps the capacity, and take() uses that capacity as its limit.
    nodes.clear();
    shapes.clear();
    segments.clear();
}

// Copies what a saved file needs into the room reserved by the constructor. False means that the
// room ran out and the copy is incomplete, so text() and save() must not be used on it.
bool PresetSaveSnapshot::take (Engine_FX_Chain& chain) noexcept
{
    clear_grid_marks (chain.modulationChain());
    nodes.clear();
    shapes.clear();
    segments.clear();
    const auto& masters = chain.masterList();
    has_patch = ! masters.empty();
    // Copied as raw bytes with the size of this object's field, so the chain's title field must be
    // at least as large. header_of finds the end of the text later.
    std::memcpy (title, chain.preset_bar.product_title, sizeof (title));
    icki_text = chain.block_state.icki_text; // shared: a reference more, no copy of the text
    category = chain.preset_bar.preset_category;
    mpem = chain.midi_learn.mpem;
    mpeg = chain.midi_learn.mpeg;
    groove_lock = chain.preset_bar.groove_lock;

    // The nodes as fill_XML_NIRD_PRESET reads them.
    for (size_t i = 0; i < masters.size(); ++i)
    {
        const SG* master = masters[i];
        if (master == nullptr || chain.isDisplayLayer (i))
            continue;
        const auto& mr = *master->rec;
        const int position = mr.SG_VPG[NIRD_VPG_PRESET];
        if (position == -1)
            continue;
        const SG* node = chain.get_SG (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG);
        if (node == nullptr)
            continue;
        // Adding to a full vector would allocate, so the copy gives up instead; shapes and
        // segments are tested the same way.
        if (nodes.size() == nodes.capacity())
            return false;
        const auto& r = *node->rec;
        Node& n = nodes.emplace_back();
        n.position = position;
        n.has_position_in = r.SG_MODE == SG_KIND_FLW && r.SG_GUI_POS_CURRENT_IN != 0.0f;
        n.position_in = r.SG_GUI_POS_CURRENT_IN;
        n.has_shape = mr.SG_MODE == SG_KIND_FLW || mr.SG_MODE == SG_KIND_LFO;
        n.grid_xy_link = r.SG_GRID_XY_LINK;
        n.grid_x = r.SG_GRID_X;
        n.grid_y = r.SG_GRID_Y;
        n.grid_snap = r.SG_GRID_SNAP;
        n.pencil_mode = r.SG_PENCIL_MODE;
        n.morph_mode = r.SG_SHAPE_MORPH_MODE;
        n.midimap_ch = r.SG_MIDIMAP_CH;
        n.midimap_cc = r.SG_MIDIMAP_CC;
        n.meta = r.SG_MODE == SG_KIND_MET;
        n.metafloat0 = r.METAFLOAT0;
        n.metaint0 = r.METAINT0;
        n.metabool0 = r.METABOOL0;
        // Shapes of all nodes lie in one vector and a node keeps a start index and a count: if the
        // first node has 3 shapes, the second starts at 3.
        n.first_shape = (uint32_t) shapes.size();
        n.shape_count = n.has_shape ? (uint32_t) node->shapes.size() : 0;
        // Tested for all the node's shapes together, so the loop below cannot make the vector
        // grow.
        if (shapes.size() + n.shape_count > shapes.capacity())
            return false;
        for (uint32_t k = 0; k < n.shape_count; ++k)
        {
            Shape& s = shapes.emplace_back();
            const NIRD_SHAPE_Store* from = node->shapes[k].get();
            // A missing shape keeps its blank entry, so the shapes after it stay at their index k.
            if (from == nullptr)
                continue;
            const auto& segs = from->segments();
            if (segments.size() + segs.size() > segments.capacity())
                return false;
            s.LI = from->LI;
            s.ST = from->ST;
            s.SP = from->SP;
            s.SMM = from->SMM;
            s.SMP = from->SMP;
            std::memcpy (s.eS, from->eS, sizeof (s.eS));
            // Taken before the insert: the shape's segments begin where the vector ends now.
            s.first_segment = (uint32_t) segments.size();
            s.segment_count = (uint32_t) segs.size();
            segments.insert (segments.end(), segs.begin(), segs.end());
        }
    }
    return true;
}

juce::String PresetSaveSnapshot::text (const juce::String& name, bool userSaved, bool favourite) const
{
    // Element for element what fill_XML_NIRD_PRESET and SG::fill_XML_LFO_SHAPE write for a saved
    // file (no editor height, no host-state fields), from the copy.
    juce::XmlElement preset ("PRESET");
    // Without a patch the bare PRESET element is still encoded.
    if (has_patch)
    {
        auto* data = preset.createNewChildElement ("Preset_Data");
        data->setAttribute ("SHO", 1);
        if (icki_text.isNotEmpty())
            data->setAttribute ("ICKI", icki_text);
        data->setAttribute ("CPTFL", category);
        data->setAttribute ("MPEM", mpem ? 1 : 0);
        data->setAttribute ("MPEG", mpeg ? 1 : 0);
        data->setAttribute ("MGIL", groove_lock ? 1 : 0);
        for (const Node& n : nodes)
        {
            auto* e = data->createNewChildElement ("PR" + juce::String (n.position + 1));
            if (n.has_position_in)
                e->setAttribute ("PA", short_code (n.position_in));
            e->setAttribute ("HS", n.has_shape ? 1 : 0);
            if (n.has_shape)
            {
                e->setAttribute ("PI", n.grid_xy_link);
                e->setAttribute ("PJ", n.grid_x);
                e->setAttribute ("PK", n.grid_y);
                e->setAttribute ("PL", n.grid_snap);
                e->setAttribute ("PM", n.pencil_mode);
                e->setAttribute ("PU", n.morph_mode);
                auto* all = e->createNewChildElement ("all_shapes");
                all->setAttribute ("HS", (int) n.shape_count);
                for (uint32_t k = 0; k < n.shape_count; ++k)
                {
                    const Shape& shape = shapes[n.first_shape + k];
                    // A shape without segments writes no element, yet HS above still counts it and
                    // the names keep their index: with the second of three shapes empty, HS is 3
                    // and the children are SH0 and SH2.
                    if (shape.segment_count == 0)
                        continue;
                    auto* se = all->createNewChildElement ("SH" + juce::String ((int) k));
                    se->setAttribute ("nos", (int) shape.segment_count);
                    se->setAttribute ("ST", static_cast<double> (shape.ST));
                    se->setAttribute ("SP", static_cast<double> (shape.SP));
                    se->setAttribute ("LI", shape.LI ? 1 : 0);
                    se->setAttribute ("SMM", shape.SMM);
                    se->setAttribute ("SMP", shape.SMP);
                    for (int v = 0; v < NIRD_SHAPE_Store::kPatternValues; ++v)
                        se->setAttribute ("eS" + juce::String (v), shape.eS[v]);
                    // The segment is numbered within its shape, from 0, while first_segment finds
                    // it in the shared vector.
                    for (uint32_t j = 0; j < shape.segment_count; ++j)
                        SG::fill_XML_SEGMENT (*se, (int) j, segments[shape.first_segment + j]);
                }
            }
            if (n.midimap_ch > 0)
            {
                e->setAttribute ("MCH", n.midimap_ch);
                e->setAttribute ("MCC", n.midimap_cc);
            }
            if (n.meta)
            {
                if (n.metafloat0 != 0.0f)
                    e->setAttribute ("PW0", short_code (n.metafloat0));
                if (n.metaint0 != -1)
                    e->setAttribute ("PX0", n.metaint0);
                if (n.metabool0)
                    e->setAttribute ("PY0", 1);
            }
        }
    }
    // Header and rank come from the copied title and category, so later changes in the chain do
    // not reach this text.
    return preset::encode (preset, header_of (title, sizeof (title)), name, preset::rank_tag (category, userSaved, favourite));
}

// Works from the copy alone and leaves the chain's last_save_renamed as it is; the caller gets
// that answer through renamed, which is set even for an empty path.
bool PresetSaveSnapshot::save (const juce::String& path, bool userSaved, const char* prefix, bool favourite, bool& renamed) const
{
    renamed = false;
    if (path.isEmpty())
        return false;
    return write_preset_file (path, prefix, renamed,
                              [&] (const juce::String& name) { return text (name, userSaved, favourite); });
}

void PresetSaveSnapshot::release() noexcept
{
    // Gives up the reference to the text shared with the chain. The vectors keep their room, so
    // the object can be filled again by take().
    icki_text = juce::String();
}
}
