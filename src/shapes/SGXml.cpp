// Node XML: the record's attributes under long names or short codes (short floats as integers
// x 100000, -1 for the default), the preset entry, and the writer of the same forms.
#include "resources/StructureDocument.h"
#include "shapes/SG.h"
#include "shapes/ShapeXmlHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
using sorbel_shapes::parse_int;

// Copies at most 127 bytes of UTF-8 into a 128-byte field, never splitting a character.
void copy_text (char (&field)[SG_RECORD::kTextBytes], const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    size_t n = std::strlen (utf8);
    if (n > SG_RECORD::kTextBytes - 1)
    {
        n = SG_RECORD::kTextBytes - 1;
        while (n > 0 && (static_cast<unsigned char> (utf8[n]) & 0xC0) == 0x80)
            --n; // utf8[n] continues a character that would be cut: drop that character
    }
    std::memcpy (field, utf8, n);
    std::memset (field + n, 0, SG_RECORD::kTextBytes - n);
}

// Reads or writes one node element; the same field list drives both directions so the two forms
// can never disagree.
class NodeXml
{
public:
    // fieldOrder: the reader asks for the node's fields, each once, in the order the writer
    // writes them (node_fields).
    NodeXml (juce::XmlElement* element, bool short_codes, bool writing, bool fieldOrder = false)
        : e (element), short_form (short_codes), write (writing), in_order (fieldOrder)
    {
        // A node has a hundred or more attributes and the element answers each name by walking
        // all of them: read, they are taken in one pass over the element and found by name.
        if (write || e == nullptr)
            return;
        values.setFromXmlAttributes (*e);
        texts.reserve ((size_t) values.size());
        names.reserve ((size_t) values.size());
        for (const auto& v : values)
        {
            // The set decodes a "base64:" attribute into binary under a shorter name; no field
            // has such a name, so it is left out rather than found under the one it was given.
            if (v.value.isBinaryData())
                continue;
            const auto& name = v.name.toString();
            names.emplace_back (name.toRawUTF8(), name.getNumBytesAsUTF8());
            texts.push_back (v.value.toString());
        }
    }

    void i (const char* long_name, const char* code, int32_t& field, int32_t def)
    {
        if (write)
        {
            const auto name = pick (long_name, code);
            // The long names of the group values ("SG_VPG[...]") are no valid XML names: an element
            // holding them cannot be written as text and read back, so the long form leaves them out.
            if (name.containsAnyOf ("[]"))
                return;
            e->setAttribute (name, static_cast<int> (field));
        }
        else
        {
            const auto* v = find (long_name, code);
            field = v != nullptr ? parse_int (*v) : def;
        }
    }

    void f (const char* long_name, const char* code, float& field, float def)
    {
        if (write)
        {
            const auto name = pick (long_name, code);
            if (! short_form)
                e->setAttribute (name, static_cast<double> (field));
            else
                e->setAttribute (name, short_float_code (field, def));
            return;
        }
        field = def;
        const auto* text = find (long_name, code);
        if (text == nullptr)
            return;
        if (short_form)
        {
            const int32_t v = parse_int (*text);
            if (v != -1)
                field = static_cast<float> (v / 100000.0);
        }
        else
        {
            // A value beyond the float range would become infinite on the way in.
            const double v = text->getDoubleValue();
            if (std::isfinite (v) && std::fabs (v) <= std::numeric_limits<float>::max())
                field = static_cast<float> (v);
        }
    }

    void d (const char* long_name, const char* code, double& field, double def)
    {
        if (write)
        {
            e->setAttribute (pick (long_name, code), field);
            return;
        }
        field = def;
        if (const auto* text = find (long_name, code))
        {
            const double v = text->getDoubleValue();
            if (std::isfinite (v))
                field = v;
        }
    }

    void b (const char* long_name, const char* code, bool& field, bool def)
    {
        if (write)
        {
            e->setAttribute (pick (long_name, code), field ? 1 : 0);
            return;
        }
        field = def;
        if (const auto* text = find (long_name, code))
        {
            const auto first = *(text->getCharPointer().findEndOfWhitespace());
            field = first == '1' || first == 't' || first == 'y' || first == 'T' || first == 'Y';
        }
    }

    void colour (const char* long_name, const char* code, uint32_t& field)
    {
        if (write)
        {
            e->setAttribute (pick (long_name, code), juce::String (static_cast<juce::uint64> (field)));
            return;
        }
        field = 0;
        if (const auto* text = find (long_name, code))
        {
            const double v = text->getDoubleValue();
            if (std::isfinite (v) && std::fabs (v) < 9.2e18)
                field = static_cast<uint32_t> (static_cast<int64_t> (v)); // the low 32 bits
        }
    }

    void text (const char* long_name, const char* code, char (&field)[SG_RECORD::kTextBytes])
    {
        if (write)
            e->setAttribute (pick (long_name, code),
                             juce::String::fromUTF8 (field, static_cast<int> (strnlen (field, SG_RECORD::kTextBytes))));
        else
        {
            const auto* v = find (long_name, code);
            copy_text (field, v != nullptr ? *v : juce::String());
        }
    }

    bool writing() const noexcept { return write; }

private:
    juce::String pick (const char* long_name, const char* code) const
    {
        return juce::String::fromUTF8 (short_form ? code : long_name);
    }

    // Floats of the short form are integers x 100000 and -1 is the default; a value that would
    // round to -1 without being the default is written one step further away.
    static int short_float_code (float value, float def)
    {
        if (value == def)
            return -1;
        const double scaled = std::round (static_cast<double> (value) * 100000.0);
        const int code = static_cast<int> (std::clamp (scaled, -2147483647.0, 2147483647.0));
        return code == -1 ? -2 : code;
    }

    // The value of the attribute of this name in the element's form, or null; the first of
    // equal names wins, as with the element itself.
    const juce::String* find (const char* long_name, const char* code)
    {
        const std::string_view name (short_form ? code : long_name);
        // An element the writer wrote holds the fields in the order they are asked for: while it
        // does, each one is the next attribute, and the first of its name (the attributes before
        // it carry the names asked for before, which differ from it).
        if (in_order && next < names.size() && names[next] == name)
            return &texts[next++];
        in_order = false;
        if (sorted.empty() && ! names.empty())
        {
            sorted.reserve (names.size());
            for (size_t k = 0; k < names.size(); ++k)
                sorted.emplace_back (names[k], (uint32_t) k);
            // By name, and equal names in the element's order.
            std::sort (sorted.begin(), sorted.end());
        }
        const auto it = std::lower_bound (sorted.begin(), sorted.end(), name,
                                          [] (const auto& a, std::string_view n) { return a.first < n; });
        return it != sorted.end() && it->first == name ? &texts[it->second] : nullptr;
    }

    juce::XmlElement* e;
    bool short_form;
    bool write;
    bool in_order;
    juce::NamedValueSet values;
    std::vector<std::string_view> names;                    // the attributes in the element's order
    std::vector<juce::String> texts;                        // and their values
    size_t next = 0;                                        // the attribute the next field should be
    std::vector<std::pair<std::string_view, uint32_t>> sorted; // name, place; made at the first miss
};

// Display elements 0..6 default these two parameters to the shown values.
float ffx_default (int index, int shows_as)
{
    static const float p52[] = { 1, 1, 0, 0, 0, 0, 1 };
    static const float p53[] = { 0.341f, 0.341f, 0, 0, 0, 0, 0.341f };
    if (shows_as < 0 || shows_as > 6)
        return 0.0f;
    return index == 52 ? p52[shows_as] : p53[shows_as];
}

// The long names and short codes of one indexed field family ("SG_COLOR_0", "H0", ...), made
// once: building them anew for every field of every node read or written cost more than the rest
// of reading a node.
class IndexedNames
{
public:
    IndexedNames (const char* long_base, const char* code_base, int count)
    {
        for (int k = 0; k < count; ++k)
        {
            long_names.push_back (long_base + std::to_string (k));
            codes.push_back (code_base + std::to_string (k));
        }
    }
    const char* long_name (int k) const { return long_names[(size_t) k].c_str(); }
    const char* code (int k) const { return codes[(size_t) k].c_str(); }

private:
    std::vector<std::string> long_names, codes;
};

void node_fields (NodeXml& x, SG_RECORD& r)
{
    x.i ("ID_RK", "A", r.ID_RK, 0);
    x.i ("ID_LV", "B", r.ID_LV, 0);
    x.i ("ID_FX", "C", r.ID_FX, 0);
    x.i ("ID_SG", "D", r.ID_SG, 0);
    x.text ("SG_NAME", "E", r.SG_NAME);
    x.text ("SG_FINAL_LABEL", "F", r.SG_FINAL_LABEL);
    x.i ("SG_VPG[NIRD_VPG_VST]", "GI", r.SG_VPG[NIRD_VPG_VST], -1);
    x.i ("SG_VPG[NIRD_VPG_PRESET]", "GJ", r.SG_VPG[NIRD_VPG_PRESET], -1);
    x.i ("SG_VPG[NIRD_VPG_MANUAL]", "GJM", r.SG_VPG[NIRD_VPG_MANUAL], -1);
    x.i ("SG_VPG[NIRD_VPG_LOCK]", "GJN", r.SG_VPG[NIRD_VPG_LOCK], -1);
    x.i ("CONNECTED_TO_PARENT_SG", "GA", r.CONNECTED_TO_PARENT_SG, -1);
    x.i ("CONNECTED_TO_PARENT_LV", "GB", r.CONNECTED_TO_PARENT_LV, -1);
    x.i ("CONNECTED_TO_CHILD_GUI_FOLLOW_SG", "GC", r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG, -1);
    x.i ("CONNECTED_TO_CHILD_GUI_FOLLOW_LV", "GD", r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, -1);
    x.i ("CONNECTED_TO_CHILD_FX_LABEL_LV", "GE", r.CONNECTED_TO_CHILD_FX_LABEL_LV, -1);
    x.i ("CONNECTED_TO_CHILD_FX_LABEL_FX", "GF", r.CONNECTED_TO_CHILD_FX_LABEL_FX, -1);
    x.i ("CONNECTED_TO_CHILD_FX_LABEL_SG", "GG", r.CONNECTED_TO_CHILD_FX_LABEL_SG, -1);
    x.i ("SG_COLOR_DEFAULT", "GH", r.SG_COLOR_DEFAULT, 0);
    if (! x.writing() && r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV == r.ID_LV && r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == r.ID_SG)
        r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = -1; // never follow itself
    x.b ("SG_IS_MASTER", "K", r.SG_IS_MASTER, false);
    if (! x.writing())
        r.fast_code = -1;
    x.b ("SG_IS_CONNECTED_TO_MASTER", "L", r.SG_IS_CONNECTED_TO_MASTER, false);
    x.b ("SG_GENERATES_NIRD_TRIGS", "LS", r.SG_GENERATES_NIRD_TRIGS, false);
    x.f ("SG_GUI_X", "MA", r.SG_GUI_X, 0.0f);
    x.f ("SG_GUI_Y", "MB", r.SG_GUI_Y, 0.0f);
    x.f ("SG_GUI_W", "MC", r.SG_GUI_W, 0.1f);
    x.f ("SG_GUI_H", "MD", r.SG_GUI_H, 1.0f);
    x.f ("SG_MASTER_GUI_X", "NA", r.SG_MASTER_GUI_X, -1.0f);
    x.f ("SG_MASTER_GUI_Y", "NB", r.SG_MASTER_GUI_Y, 0.0f);
    x.f ("SG_MASTER_GUI_W", "NC", r.SG_MASTER_GUI_W, 0.1f);
    x.f ("SG_MASTER_GUI_H", "ND", r.SG_MASTER_GUI_H, 1.0f);
    x.f ("SG_MASTER_FINAL_LABEL_X", "NE", r.SG_MASTER_FINAL_LABEL_X, 0.5f);
    x.f ("SG_MASTER_FINAL_LABEL_Y", "NF", r.SG_MASTER_FINAL_LABEL_Y, 0.5f);
    x.f ("SG_MASTER_FINAL_LABEL_HSIZE", "NG", r.SG_MASTER_FINAL_LABEL_HSIZE, 0.25f);
    x.f ("SG_MASTER_FINAL_LABEL_FONT", "NH", r.SG_MASTER_FINAL_LABEL_FONT, 0.0f);
    x.f ("SG_MASTER_FINAL_UNIT_X", "NI", r.SG_MASTER_FINAL_UNIT_X, 0.5f);
    x.f ("SG_MASTER_FINAL_UNIT_Y", "NJ", r.SG_MASTER_FINAL_UNIT_Y, 0.5f);
    x.f ("SG_MASTER_FINAL_UNIT_HSIZE", "NK", r.SG_MASTER_FINAL_UNIT_HSIZE, 0.25f);
    x.f ("SG_MASTER_FINAL_UNIT_FONT", "NL", r.SG_MASTER_FINAL_UNIT_FONT, 0.0f);
    x.i ("SG_MODE", "O", r.SG_MODE, 0);
    x.f ("SG_GUI_POS_CURRENT_IN", "PA", r.SG_GUI_POS_CURRENT_IN, 0.0f);
    x.f ("SG_GUI_POS_CURRENT_OUT", "PB", r.SG_GUI_POS_CURRENT_OUT, 0.0f);
    x.f ("SG_GUI_POS_FOLLOW_OUT", "PC", r.SG_GUI_POS_FOLLOW_OUT, 0.0f);
    x.f ("SG_GUI_POS_DEFAULT", "PD", r.SG_GUI_POS_DEFAULT, 0.0f);
    x.i ("SG_SYNC", "PE", r.SG_SYNC, 0);
    x.i ("SG_SYNC_PARENT", "PF", r.SG_SYNC_PARENT, 0);
    x.d ("SG_SYNC_BAR_IN_SECOND", "PG", r.SG_SYNC_BAR_IN_SECOND, 4.0);
    x.b ("SG_STICK_SECOND_LFO_TO_HOST", "PH", r.SG_STICK_SECOND_LFO_TO_HOST, true);
    x.i ("SG_GRID_XY_LINK", "PI", r.SG_GRID_XY_LINK, 1);
    x.i ("SG_GRID_X", "PJ", r.SG_GRID_X, 16);
    x.i ("SG_GRID_Y", "PK", r.SG_GRID_Y, 16);
    x.i ("SG_GRID_SNAP", "PL", r.SG_GRID_SNAP, 0);
    x.i ("SG_PENCIL_MODE", "PM", r.SG_PENCIL_MODE, 0);
    x.i ("SG_GUI_SHOWS_AS", "PN", r.SG_GUI_SHOWS_AS, 0);
    x.i ("SG_GUI_SHOWS_IS", "PO", r.SG_GUI_SHOWS_IS, 0);
    x.i ("SG_GUI_SHOWS_AS_FORCED", "PP", r.SG_GUI_SHOWS_AS_FORCED, -1);
    static const IndexedNames colours ("SG_COLOR_", "H", SG_RECORD::kColours);
    static const IndexedNames params ("FFX_PARAM", "I", SG_RECORD::kDisplayParams);
    static const IndexedNames groups ("FFX_GROUP", "J", SG_RECORD::kGroups);
    static const IndexedNames current_in ("SGC_GUI_CURRENT_IN", "PQ", SG_ROLE_COUNT);
    static const IndexedNames current_out ("SGC_GUI_CURRENT_OUT", "PR", SG_ROLE_COUNT);
    static const IndexedNames follow_out ("SGC_GUI_FOLLOW_OUT", "PS", SG_ROLE_COUNT);
    static const IndexedNames roles ("SGC_P", "PT", SG_ROLE_COUNT);
    for (int k = 0; k < SG_RECORD::kColours; ++k)
        x.colour (colours.long_name (k), colours.code (k), r.SG_COLOR[k]);
    for (int k = 0; k < SG_RECORD::kDisplayParams; ++k)
        x.f (params.long_name (k), params.code (k), r.FFX_PARAM[k],
             (k == 52 || k == 53) ? ffx_default (k, r.SG_GUI_SHOWS_AS) : 0.0f);
    for (int k = 0; k < SG_RECORD::kGroups; ++k)
        x.b (groups.long_name (k), groups.code (k), r.FFX_GROUP[k], false);
    for (int k = 0; k < SG_ROLE_COUNT; ++k)
    {
        x.f (current_in.long_name (k), current_in.code (k), r.SGC_GUI_CURRENT_IN[k], 0.0f);
        x.f (current_out.long_name (k), current_out.code (k), r.SGC_GUI_CURRENT_OUT[k], 0.0f);
        x.f (follow_out.long_name (k), follow_out.code (k), r.SGC_GUI_FOLLOW_OUT[k], 0.0f);
        x.i (roles.long_name (k), roles.code (k), r.SGC_P[k], -1);
    }
    x.i ("SG_SHAPE_MORPH_MODE", "PU", r.SG_SHAPE_MORPH_MODE, 1);
    x.i ("SG_MIDIMAP_CH", "MCH", r.SG_MIDIMAP_CH, 0);
    x.i ("SG_MIDIMAP_CC", "MCC", r.SG_MIDIMAP_CC, 0);
    x.i ("SG_UNIT", "PV", r.SG_UNIT, 0);
    x.f ("METAFLOAT0", "PW0", r.METAFLOAT0, 0.0f);
    x.i ("METAINT0", "PX0", r.METAINT0, -1);
    x.b ("METABOOL0", "PY0", r.METABOOL0, false);
}
}

namespace
{
// The fields of the nodes of the built-in structure document, read once per process: every instance
// builds its chain from the same read-only document, and reading a node's hundred-odd attributes
// was the largest part of making an instance after the first.
class SharedDocumentFields
{
public:
    static SharedDocumentFields& get()
    {
        static SharedDocumentFields fields;
        return fields;
    }

    void read (juce::XmlElement* element, bool short_codes, SG_RECORD& r)
    {
        const SG_RECORD* parsed = nullptr;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            auto& slot = parsed_nodes[{ element, short_codes }];
            if (slot == nullptr)
            {
                slot = std::make_unique<SG_RECORD>();
                NodeXml reader (element, short_codes, false, true);
                node_fields (reader, *slot);
            }
            parsed = slot.get();
        }
        // Only what reading writes is taken; the node's other fields keep their values, as with a read.
        for (const auto& [offset, length] : written)
            std::memcpy (reinterpret_cast<char*> (&r) + offset, reinterpret_cast<const char*> (parsed) + offset, length);
    }

private:
    SharedDocumentFields()
    {
        // Which bytes a read writes does not depend on the element: read "nothing" (every field
        // its default) into two records filled with different bytes, and the bytes that end equal
        // are the ones it wrote.
        static_assert (std::is_trivially_copyable_v<SG_RECORD>);
        auto a = std::make_unique<SG_RECORD>(), b = std::make_unique<SG_RECORD>();
        std::memset (static_cast<void*> (a.get()), 0, sizeof (SG_RECORD));
        std::memset (static_cast<void*> (b.get()), 1, sizeof (SG_RECORD));
        NodeXml none (nullptr, false, false);
        node_fields (none, *a);
        node_fields (none, *b);
        const auto* pa = reinterpret_cast<const unsigned char*> (a.get());
        const auto* pb = reinterpret_cast<const unsigned char*> (b.get());
        for (size_t i = 0; i < sizeof (SG_RECORD);)
        {
            if (pa[i] != pb[i])
            {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < sizeof (SG_RECORD) && pa[end] == pb[end])
                ++end;
            written.emplace_back (i, end - i);
            i = end;
        }
    }

    std::mutex mutex;
    std::map<std::pair<const juce::XmlElement*, bool>, std::unique_ptr<SG_RECORD>> parsed_nodes;
    std::vector<std::pair<size_t, size_t>> written; // byte runs of the record a read writes
};
}

using sorbel_shapes::child_ignoring_case;

void SG::load_XML_this (juce::XmlElement* element, bool short_codes)
{
    if (sorbel::resources::isSharedStructureElement (element))
        SharedDocumentFields::get().read (element, short_codes, *rec);
    else
    {
        NodeXml reader (element, short_codes, false, true);
        node_fields (reader, *rec);
    }
    if (element == nullptr)
        return;
    if (auto* all = child_ignoring_case (element, "all_shapes"))
        load_XML_ALL_LFO_SHAPE (all);
    Update_Morph();
}

SG::PresetEntryRead SG::load_XML_this_PRESET (juce::XmlElement* element, bool short_codes, bool with_midi_map)
{
    PresetEntryRead read;
    if (element == nullptr)
        return read;
    auto& r = *rec;
    NodeXml x (element, short_codes, false);
    float position = 0.0f;
    x.f ("SG_GUI_POS_CURRENT_IN", "PA", position, 0.0f);
    r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT = position;
    SG_set_position (r, position);

    bool has_shape = true;
    x.b ("has_shape", "HS", has_shape, true);
    if (has_shape)
    {
        x.i ("SG_GRID_XY_LINK", "PI", r.SG_GRID_XY_LINK, 1);
        x.i ("SG_GRID_X", "PJ", r.SG_GRID_X, 16);
        x.i ("SG_GRID_Y", "PK", r.SG_GRID_Y, 16);
        x.i ("SG_GRID_SNAP", "PL", r.SG_GRID_SNAP, 0);
        x.i ("SG_PENCIL_MODE", "PM", r.SG_PENCIL_MODE, 0);
        x.i ("SG_SHAPE_MORPH_MODE", "PU", r.SG_SHAPE_MORPH_MODE, 1);
        if (with_midi_map)
        {
            x.i ("SG_MIDIMAP_CH", "MCH", r.SG_MIDIMAP_CH, 0);
            x.i ("SG_MIDIMAP_CC", "MCC", r.SG_MIDIMAP_CC, 0);
        }
        if (auto* all = child_ignoring_case (element, "all_shapes"))
        {
            load_XML_ALL_LFO_SHAPE (all);
            read.shapes_loaded = true;
        }
    }
    read.has_shape = has_shape;
    Update_Morph();

    if (r.SG_MODE == SG_KIND_MET)
    {
        x.f ("METAFLOAT0", "PW0", r.METAFLOAT0, 0.0f);
        x.i ("METAINT0", "PX0", r.METAINT0, -1);
        x.b ("METABOOL0", "PY0", r.METABOOL0, false);
    }
    return read;
}

void SG::fill_XML_this (juce::XmlElement* element, bool short_codes) const
{
    if (element == nullptr)
        return;
    NodeXml writer (element, short_codes, true);
    node_fields (writer, *rec);
    fill_XML_ALL_LFO_SHAPE (element);
}
