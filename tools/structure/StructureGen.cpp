// Turns the readable structure source (structure.txt) into the built-in structure document: the
// "DFX" element with its slots, modulation nodes, display nodes, interface settings and the places
// of the controls on the surface, stored as Base64 chunks of JUCE's binary XML in a C++ source.
//   sorbel_structure_gen <structure.txt> <StructureDocumentData.cpp>          writes the source
//   sorbel_structure_gen --check <structure.txt> <StructureDocumentData.cpp>  fails when stale
#include "../common/CppLiteral.h"
#include "../common/GeneratedFile.h"
#include "../common/SurfaceLayout.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>

namespace
{
struct Segment
{
    float x1, y1, c1, c2, x2, y2;
};

const std::map<juce::String, std::vector<Segment>>& shape_table()
{
    // Curves by name: the LFE's plain hold and its sidechain pump, response curves, a swung ramp
    // for the groove and the LFO's triangle and square. The flat and straight lines are the two
    // ends of a switch that morphs a tap between "off" (a constant) and its source at a depth:
    // "one" and "mid" are the rest values of a factor and of a bipolar offset.
    static const std::map<juce::String, std::vector<Segment>> table {
        { "ramp", { { 0, 0, 0.5f, 0.5f, 1, 1 } } },
        { "diag", { { 0, 0, 0.5f, 0.5f, 1, 1 } } },
        { "full", { { 0, 0, 0.5f, 0.5f, 1, 1 } } },
        { "one", { { 0, 1, 0.5f, 0.5f, 1, 1 } } },
        { "mid", { { 0, 0.5f, 0.5f, 0.5f, 1, 0.5f } } },
        { "quarter", { { 0, 0.25f, 0.5f, 0.5f, 1, 0.75f } } },
        { "vibrato", { { 0, 0.48f, 0.5f, 0.5f, 1, 0.52f } } },
        { "hold", { { 0, 1, 0.5f, 0.5f, 1, 1 } } },
        { "pump", { { 0, 0, 0.15f, 0.85f, 0.4f, 1 }, { 0.4f, 1, 0.5f, 0.5f, 1, 1 } } },
        { "soft", { { 0, 0, 0.3f, 0.7f, 1, 1 } } },
        { "swing", { { 0, 0, 0.5f, 0.5f, 0.6f, 0.5f }, { 0.6f, 0.5f, 0.5f, 0.5f, 1, 1 } } },
        { "tri", { { 0, 0, 0.5f, 0.5f, 0.5f, 1 }, { 0.5f, 1, 0.5f, 0.5f, 1, 0 } } },
        { "square", { { 0, 1, 0.5f, 0.5f, 0.5f, 1 }, { 0.5f, 0, 0.5f, 0.5f, 1, 0 } } },
    };
    return table;
}

// A shape by name, or "line:<y at 0>:<y at 1>" for a straight transfer line (a fixed scale and
// offset of the node's input).
std::vector<Segment> shape_named (const juce::String& name)
{
    if (name.startsWith ("line:"))
    {
        juce::StringArray ends;
        ends.addTokens (name.fromFirstOccurrenceOf ("line:", false, false), ":", "");
        if (ends.size() != 2)
            throw std::runtime_error ("a line shape needs two ends: " + name.toStdString());
        return { { 0, ends[0].getFloatValue(), 0.5f, 0.5f, 1, ends[1].getFloatValue() } };
    }
    const auto it = shape_table().find (name);
    if (it == shape_table().end())
        throw std::runtime_error ("unknown shape " + name.toStdString());
    return it->second;
}

int proc_code (const juce::String& name)
{
    static const std::map<juce::String, int> codes { { "ADD", 1 }, { "ADD05", 2 }, { "MULT", 5 }, { "MULTBI", 6 },
                                                     { "MULTTOP", 7 }, { "DRYWET", 16 }, { "RETIME", 21 },
                                                     { "LFOBI", 34 }, { "VELOCITY", 36 }, { "NOTE_NO", 38 },
                                                     { "CFMULT", 39 } };
    auto it = codes.find (name);
    if (it == codes.end())
        throw std::runtime_error ("unknown proc " + name.toStdString());
    return it->second;
}

// The keys of a node row that set the node itself; every other key names an input role. "sync"
// and "proc" would otherwise read as the "Sync" and "Proc" roles and link them to a node.
bool is_node_setting (const juce::String& key)
{
    static const juce::StringArray settings { "l", "k", "mode", "vst", "preset", "unit", "def", "lock", "sync", "parent",
                                              "proc", "other", "shapes", "morphmode" };
    return settings.contains (key);
}

int role_index (const juce::String& name)
{
    for (int r = 0; r < SG_ROLE_COUNT; ++r)
        if (name.equalsIgnoreCase (SG_ROLE_NAMES[r]))
            return r;
    return -1;
}

void set_text (char (&dest)[128], const juce::String& text)
{
    std::memset (dest, 0, sizeof (dest));
    text.copyToUTF8 (dest, sizeof (dest) - 1);
}

struct Row
{
    juce::String kind;
    std::map<juce::String, juce::String> values;
    juce::StringArray flags;
    juce::String text;

    int i (const char* key, int def = 0) const
    {
        auto it = values.find (key);
        return it == values.end() ? def : it->second.getIntValue();
    }
    bool has (const char* key) const { return values.count (key) != 0; }
};

std::vector<Row> read_rows (const juce::File& file)
{
    std::vector<Row> rows;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (auto line : lines)
    {
        if (line.trim().isEmpty() || line.trimStart().startsWithChar ('#'))
            continue;
        Row row;
        const int bar = line.indexOf (" | ");
        row.text = bar >= 0 ? line.substring (bar + 3) : juce::String();
        juce::StringArray tokens;
        tokens.addTokens (bar >= 0 ? line.substring (0, bar) : line, " ", "");
        tokens.removeEmptyStrings();
        row.kind = tokens[0];
        for (int t = 1; t < tokens.size(); ++t)
        {
            const int eq = tokens[t].indexOfChar ('=');
            if (eq < 0)
                row.flags.add (tokens[t]);
            else
                row.values[tokens[t].substring (0, eq)] = tokens[t].substring (eq + 1);
        }
        rows.push_back (row);
    }
    return rows;
}

// The window ratio of the surface (width / height) in 1 / 100000, as the interface settings store it.
constexpr int kSurfaceRatio = 272530;

// A knob whose range is centred: its modulation ring sweeps from twelve o'clock, not from the
// lower left. Pitch, pan, gain and the bipolar percentages, and every knob resting at the middle
// (the amounts of a modulation on another control).
bool rests_at_the_middle (const SG_RECORD& r)
{
    static const int bipolar[] = { 8, 9, 10, 13, 45, 46, 49, 60, 65, 78, 94, 99, 118, 120 };
    return r.SG_GUI_POS_DEFAULT == 0.5f || std::find (std::begin (bipolar), std::end (bipolar), r.SG_UNIT) != std::end (bipolar);
}

// What the surface draws of each family over the picture. Knobs: a light needle (colour 4,
// between 0.12 and 0.86 of the needle radius) and the amber ring of the modulated value
// (colour 6). Curves: a blue fill (colour 3), a pale stroke (colour 4) and the amber play and
// level lines (colour 6). Switches, headers and grids: the amber lit box (colour 1; an "on"
// switch writes its caption again in black over it) with slightly rounded corners; switches
// latch; a grid of
// several cells also carries its cell counts, as the surface reads them (above 9 columns or rows
// through the tenfold range flag), and a small padding between its cells.
void give_look (SG_RECORD& r, const sorbel::tools::SurfacePlace& p)
{
    constexpr uint32_t amber = 0xffe8a33d;
    if (p.kind == "knob")
    {
        r.SG_COLOR[4] = 0xffe9edf2;
        r.SG_COLOR[6] = amber;
        r.FFX_PARAM[12] = 0.12f;
        r.FFX_PARAM[13] = 0.86f;
        r.FFX_PARAM[14] = 1.0f;
        r.FFX_PARAM[48] = rests_at_the_middle (r) ? 1.0f : 0.0f;
        return;
    }
    if (p.kind == "curve")
    {
        r.SG_COLOR[3] = 0xff2f86a8;
        r.SG_COLOR[4] = 0xe0bfe6f2;
        r.SG_COLOR[6] = 0xd0e8a33d;
        return;
    }
    r.SG_COLOR[1] = amber;
    r.FFX_PARAM[6] = 0.12f;
    if (p.kind != "grid" || p.cols * p.rows < 2)
    {
        // Every switch of the instrument is an on/off setting: a click turns it over and it stays
        // (a momentary switch would be on only while held).
        r.FFX_PARAM[13] = 1.0f;
        return;
    }
    // floor (9 c) + 1 cells for a count parameter c: half a step above the count's own step.
    const bool tenfold = p.cols > 10 || p.rows > 10;
    const float scale = tenfold ? 90.0f : 9.0f;
    r.FFX_PARAM[16] = ((float) p.cols - 0.5f) / scale;
    r.FFX_PARAM[17] = ((float) p.rows - 0.5f) / scale;
    r.FFX_PARAM[15] = 0.0f;
    r.FFX_PARAM[20] = tenfold ? 1.0f : 0.0f;
    r.FFX_PARAM[18] = r.FFX_PARAM[19] = 0.12f;
    r.FFX_PARAM[22] = 0.42f;
}

// Places every master node on the surface with its label below (knobs, grids), inside (buttons,
// headers) or at the top left (curves); a master left unplaced or placed twice is an error.
void place_controls (const sorbel::tools::SurfaceLayout& layout, const std::vector<std::unique_ptr<SG>>& nodes)
{
    const float W = sorbel::tools::kSurfaceWidth, H = W * 100000.0f / (float) kSurfaceRatio;
    std::map<std::pair<int, int>, int> placed;
    for (const auto& p : layout.places)
    {
        SG_RECORD* r = nullptr;
        for (const auto& n : nodes)
            if (n->rec->ID_LV == p.level && n->rec->ID_SG == p.node)
                r = n->rec.get();
        if (r == nullptr || ! r->SG_IS_CONNECTED_TO_MASTER)
            throw std::runtime_error ("surface place for a node that is no master: " + std::to_string (p.level) + "." + std::to_string (p.node));
        if (++placed[{ p.level, p.node }] > 1)
            throw std::runtime_error ("master placed twice: " + std::to_string (p.level) + "." + std::to_string (p.node));
        r->SG_MASTER_GUI_X = p.x / W;
        r->SG_MASTER_GUI_Y = p.y / H;
        r->SG_MASTER_GUI_W = p.w / W;
        r->SG_MASTER_GUI_H = p.h / H;
        // Button grids take their cell counts; knobs and curves keep the editing grid of their shapes.
        if (p.kind == "grid" || p.kind == "button" || p.kind == "header")
        {
            r->SG_GRID_X = p.cols;
            r->SG_GRID_Y = p.rows;
        }

        // A label's centre is offset from the element's centre by twice (offset - 0.5) of the
        // surface; its height follows 3 x size - 0.42 of a twentieth of the surface height.
        float dx = 0.0f, dy = 0.0f, size = 0.034f;
        if (p.kind == "knob")
        {
            dy = p.h / 2 + 9;
            size = p.w < 50 ? 0.029f : 0.036f;
        }
        else if (p.kind == "grid")
            dy = p.h / 2 + 10;
        else if (p.kind == "header")
            size = 0.042f;
        else if (p.kind == "curve")
        {
            dx = -p.w / 2 + 44;
            dy = -p.h / 2 + 13;
        }
        r->SG_MASTER_FINAL_LABEL_X = 0.5f + dx / W / 2;
        r->SG_MASTER_FINAL_LABEL_Y = 0.5f + dy / H / 2;
        r->SG_MASTER_FINAL_LABEL_HSIZE = size;
        // Value texts of always-shown controls one label line lower.
        r->SG_MASTER_FINAL_UNIT_X = r->SG_MASTER_FINAL_LABEL_X;
        r->SG_MASTER_FINAL_UNIT_Y = 0.5f + (dy + 17) / H / 2;
        r->SG_MASTER_FINAL_UNIT_HSIZE = size;
        r->SG_COLOR[7] = 0xffb4bcc8; // label
        r->SG_COLOR[8] = 0xffe6d3a8; // value text
        give_look (*r, p);
    }
    for (const auto& n : nodes)
        if (n->rec->SG_IS_CONNECTED_TO_MASTER && placed.count ({ n->rec->ID_LV, n->rec->ID_SG }) == 0)
            throw std::runtime_error ("master without a place on the surface: " + std::to_string (n->rec->ID_LV) + "."
                                      + std::to_string (n->rec->ID_SG));
}

std::unique_ptr<juce::XmlElement> build (const std::vector<Row>& rows, const sorbel::tools::SurfaceLayout& layout)
{
    Engine_FX_Chain top (0, 0, -1, nullptr, nullptr);
    std::vector<std::unique_ptr<Engine_FX>> slots;
    std::vector<std::unique_ptr<SG>> nodes;
    std::map<int, std::pair<int, juce::String>> levels;

    for (const auto& row : rows)
    {
        if (row.kind == "slot")
        {
            juce::XmlElement e ("FX" + juce::String (row.i ("i")));
            e.setAttribute ("A", 0);
            e.setAttribute ("B", -1);
            e.setAttribute ("C", row.i ("i"));
            e.setAttribute ("D", row.i ("type"));
            slots.push_back (std::make_unique<Engine_FX> (&e, 44100.0, 0, true, nullptr));
        }
        else if (row.kind == "level")
            levels[row.i ("l")] = { row.i ("colour", 21), row.text };
        else if (row.kind == "node")
        {
            auto n = std::make_unique<SG>();
            n->init_SG();
            auto& r = *n->rec;
            r.ID_RK = 0;
            r.ID_LV = row.i ("l");
            r.ID_FX = 0;
            r.ID_SG = row.i ("k");
            r.SG_MODE = row.i ("mode");
            r.SG_VPG[NIRD_VPG_VST] = row.i ("vst", -1);
            // A host parameter's preset position is its host position unless the row names one.
            r.SG_VPG[NIRD_VPG_PRESET] = row.i ("preset", r.SG_VPG[NIRD_VPG_VST]);
            r.SG_VPG[NIRD_VPG_LOCK] = row.i ("lock", -1);
            r.SG_UNIT = row.i ("unit", 7);
            r.SG_IS_CONNECTED_TO_MASTER = row.flags.contains ("master");
            r.SG_SYNC = row.i ("sync", 0);
            // The node's processor takes its sync type from the "Sync" role's value (type / 9).
            if (row.has ("sync"))
            {
                const float v = (float) r.SG_SYNC / 9.0f;
                r.SGC_GUI_CURRENT_IN[SG_ROLE_SYNC] = r.SGC_GUI_CURRENT_OUT[SG_ROLE_SYNC] = r.SGC_GUI_FOLLOW_OUT[SG_ROLE_SYNC] = v;
            }
            if (row.has ("def"))
            {
                const float d = row.values.at ("def").getFloatValue();
                r.SG_GUI_POS_DEFAULT = r.SG_GUI_POS_CURRENT_IN = r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT = d;
            }
            if (row.has ("parent"))
            {
                const auto p = row.values.at ("parent");
                r.CONNECTED_TO_PARENT_LV = p.upToFirstOccurrenceOf (".", false, false).getIntValue();
                r.CONNECTED_TO_PARENT_SG = p.fromFirstOccurrenceOf (".", false, false).getIntValue();
            }
            if (row.has ("proc"))
            {
                const float v = (float) proc_code (row.values.at ("proc")) / 47.0f;
                r.SGC_GUI_CURRENT_IN[SG_ROLE_PROC] = r.SGC_GUI_CURRENT_OUT[SG_ROLE_PROC] = r.SGC_GUI_FOLLOW_OUT[SG_ROLE_PROC] = v;
            }
            // The "Other" value a two-input operator takes when no node is linked there.
            if (row.has ("other"))
            {
                const float v = row.values.at ("other").getFloatValue();
                r.SGC_GUI_CURRENT_IN[SG_ROLE_OTHER] = r.SGC_GUI_CURRENT_OUT[SG_ROLE_OTHER] = r.SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER] = v;
            }
            if (row.has ("morphmode"))
                r.SG_SHAPE_MORPH_MODE = row.i ("morphmode");
            for (const auto& [key, value] : row.values)
            {
                if (is_node_setting (key))
                    continue;
                const int role = role_index (key);
                if (role < 0)
                    throw std::runtime_error ("unknown key " + key.toStdString() + " on node " + juce::String (r.ID_LV).toStdString()
                                              + "." + juce::String (r.ID_SG).toStdString());
                r.SGC_P[role] = value.getIntValue();
            }
            set_text (r.SG_FINAL_LABEL, row.text);
            set_text (r.SG_NAME, row.text.upToFirstOccurrenceOf (":", false, false));
            if (row.has ("shapes"))
            {
                // A knob of the master list is shown as a knob, and a document keeps the shapes
                // of such a node only when it is shown as a curve: it can carry no shape.
                bool linked = r.CONNECTED_TO_PARENT_SG != -1;
                for (int p : r.SGC_P)
                    linked = linked || p != -1;
                if (r.SG_IS_CONNECTED_TO_MASTER && r.SG_MODE == SG_KIND_FLW && ! linked)
                    throw std::runtime_error ("knob " + juce::String (r.ID_LV).toStdString() + "."
                                              + juce::String (r.ID_SG).toStdString() + " cannot carry shapes");
                juce::StringArray names;
                names.addTokens (row.values.at ("shapes"), "/", "");
                n->shapes.clear();
                for (const auto& name : names)
                {
                    auto store = std::make_unique<NIRD_SHAPE_Store>();
                    for (const auto& s : shape_named (name))
                        store->push_segment (NIRD_SHAPE_SEGMENT_Store { s.x1, s.y1, s.c1, s.c2, s.x2, s.y2 });
                    n->shapes.push_back (std::move (store));
                }
                n->Update_Morph();
                // Shown as a curve, so that reading the document (and every preset) keeps them;
                // the structure repair gives such a node the same display kind.
                r.SG_GUI_SHOWS_AS = 5;
            }
            nodes.push_back (std::move (n));
        }
        else if (row.kind == "param")
        {
            // A slot parameter that no node drives, held at its own stored value.
            auto& slot = *slots.at ((size_t) row.i ("fx"));
            auto& r = *slot.sg_list.at ((size_t) row.i ("p"))->rec;
            const float v = row.values.at ("def").getFloatValue();
            r.SG_GUI_POS_DEFAULT = r.SG_GUI_POS_CURRENT_IN = r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT = v;
        }
        else if (row.kind == "drive")
        {
            auto& slot = *slots.at ((size_t) row.i ("fx"));
            auto& r = *slot.sg_list.at ((size_t) row.i ("p"))->rec;
            r.CONNECTED_TO_PARENT_LV = row.i ("l");
            r.CONNECTED_TO_PARENT_SG = row.i ("k");
        }
        else if (row.kind != "panel" && row.kind != "row" && row.kind != "col" && row.kind != "put")
            throw std::runtime_error ("unknown row kind " + row.kind.toStdString());
    }
    place_controls (layout, nodes);

    auto root = std::make_unique<juce::XmlElement> ("DFX");
    auto* all = root->createNewChildElement ("ALL_FX");
    for (int d = 0; d < Engine_FX_Chain::kDisplayNodes; ++d)
    {
        static const char* const names[] = { "SG_BACK", "SG_FRONT", "SG_PLAQUE", "SG_PLAQUE2", "SG_SUPERFORM1",
                                             "SG_SUPERFORM2", "SG_SUPERFORM3", "SG_SUPERFORM4", "SG_SUPERFORM5" };
        top.displayNode (d)->fill_XML_this (all->createNewChildElement (names[d]), true);
    }
    auto* fxchain = all->createNewChildElement ("FXC")->createNewChildElement ("FXCHAIN");
    fxchain->setAttribute ("A", (int) slots.size());
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto* e = fxchain->createNewChildElement ("FX" + juce::String ((int) i));
        e->setAttribute ("A", slots[i]->rack);
        e->setAttribute ("B", slots[i]->level);
        e->setAttribute ("C", slots[i]->fx_index);
        e->setAttribute ("D", slots[i]->fx_type);
        for (size_t k = 0; k < slots[i]->sg_list.size(); ++k)
            slots[i]->sg_list[k]->fill_XML_this (e->createNewChildElement ("SG" + juce::String ((int) k)), true);
    }
    auto* structure = all->createNewChildElement ("SGC")->createNewChildElement ("SGCHAIN")->createNewChildElement ("Structure");
    structure->setAttribute ("As", (int) nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->fill_XML_this (structure->createNewChildElement ("SG" + juce::String ((int) i)), true);

    auto* pgui = all->createNewChildElement ("PGUI");
    pgui->setAttribute ("SHO", 1);
    pgui->setAttribute ("A", kSurfaceRatio);
    pgui->setAttribute ("B", 1);
    pgui->setAttribute ("C", 0);
    pgui->setAttribute ("D", 152);
    pgui->setAttribute ("F", 2);
    pgui->setAttribute ("G", 79193);
    pgui->setAttribute ("Gf", 78734);
    pgui->setAttribute ("H", "TOVEK Sorbel");
    for (const auto& [l, row] : levels)
    {
        const juce::String s (l);
        pgui->setAttribute ("EP" + s, 1300000);
        pgui->setAttribute ("EC" + s, row.first);
        pgui->setAttribute ("ES" + s, 1);
        pgui->setAttribute ("EN" + s, row.second);
    }
    return root;
}

juce::String source_text (const juce::XmlElement& root)
{
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (root, binary);
    const juce::String b64 = binary.toBase64Encoding();
    juce::String out;
    out << "// Base64 chunks of the built-in structure document, written by tools/structure/StructureGen\n"
           "// from tools/structure/structure.txt; do not edit by hand.\n"
           "#include \"resources/StructureDocument.h\"\n\nnamespace\n{\nconst char* const kChunks[] = {\n";
    int count = 0;
    for (int i = 0; i < b64.length(); i += 4000, ++count)
        out << "    " << sorbel::tools::cpp_literal (b64.substring (i, i + 4000).toStdString()) << ",\n";
    out << "};\n}\n\nnamespace sorbel::resources\n{\nBase64Chunks structureDocumentChunks() noexcept { return { kChunks, "
        << count << " }; }\n}\n";
    return out;
}
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bool check = argc == 4 && juce::String (argv[1]) == "--check";
    if (argc != 3 && ! check)
    {
        std::cerr << "usage: sorbel_structure_gen [--check] structure.txt StructureDocumentData.cpp\n";
        return 2;
    }
    const juce::File source (juce::File::getCurrentWorkingDirectory().getChildFile (argv[check ? 2 : 1]));
    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (argv[check ? 3 : 2]));
    try
    {
        const auto text = source_text (*build (read_rows (source), sorbel::tools::read_surface_layout (source.loadFileAsString())));
        return sorbel::tools::write_or_check (target, text, check, source);
    }
    catch (const std::exception& e)
    {
        std::cerr << "structure source error: " << e.what() << "\n";
        return 1;
    }
}
