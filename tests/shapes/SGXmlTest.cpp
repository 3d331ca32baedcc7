// Node XML under long names and short codes: defaults, special rules, preset entries, round trips.
#include "ShapeTestSupport.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    return juce::parseXML (juce::String::fromUTF8 (text));
}

// ASSERT_NE returns from this helper alone, so after text that does not parse the calling test
// carries on with the node unchanged.
void load (SG& node, const char* text, bool short_codes)
{
    auto xml = parse (text);
    ASSERT_NE (xml, nullptr);
    node.load_XML_this (xml.get(), short_codes);
}
}

TEST (SGXml, FloatFormsAndDefaults)
{
    SG node;
    // Short-form floats are stored in hundred-thousandths: MA 50000 / 100000 gives 0.5. A raw -1
    // is not scaled to -0.00001 but stands for the field's own default, 0.1 for one field and -1
    // for another.
    load (node, R"(<N MA="50000" MC="-1" NA="-1" PG="2.5"/>)", true);
    EXPECT_EQ (node.rec->SG_GUI_X, 0.5f);
    EXPECT_EQ (node.rec->SG_GUI_W, 0.1f);     // -1 is the default
    EXPECT_EQ (node.rec->SG_MASTER_GUI_X, -1.0f);
    EXPECT_EQ (node.rec->SG_SYNC_BAR_IN_SECOND, 2.5); // doubles are decimal in both forms

    // The node still holds 0.5 from the load above, so the 0 shows that the marker brings the
    // default back and does not mean "keep the old value".
    load (node, R"(<N MA="-1"/>)", true);
    EXPECT_EQ (node.rec->SG_GUI_X, 0.0f);

    // The digit at the end of a long name picks the array slot: SGC_P4 fills the morph slot, while
    // SGC_P0 is absent and reads as -1.
    load (node, R"(<N SG_GUI_X="0.25" SG_GUI_W="-1" SG_MODE="3" SGC_P4="7" SGC_GUI_FOLLOW_OUT4="0.75"/>)", false);
    EXPECT_EQ (node.rec->SG_GUI_X, 0.25f);
    EXPECT_EQ (node.rec->SG_GUI_W, -1.0f);   // the long form has no default marker
    EXPECT_EQ (node.rec->SG_MODE, 3);
    EXPECT_EQ (node.rec->SGC_P[SG_ROLE_MORPH], 7);
    EXPECT_EQ (node.morph_position(), 0.75f);
    EXPECT_EQ (node.rec->SGC_P[0], -1);
}

TEST (SGXml, XmlDefaultsDifferFromStartValues)
{
    SG node;
    // An absent attribute does not leave a field at its start value. A new node holds 0.81 as its
    // rate input and -1 as its MIDI map channel, as the round trip below shows, yet an empty
    // element reads both as 0. A writer that skipped untouched fields would therefore lose them.
    load (node, "<N/>", false);
    const auto& r = *node.rec;
    EXPECT_EQ (r.SG_MODE, 0);
    EXPECT_EQ (r.SG_MIDIMAP_CH, 0);
    EXPECT_EQ (r.METAINT0, -1);
    EXPECT_EQ (r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE], 0.0f);
    EXPECT_EQ (r.SG_SHAPE_MORPH_MODE, 1);
    EXPECT_TRUE (r.SG_STICK_SECOND_LFO_TO_HOST);
    EXPECT_EQ (r.fast_code, -1);
}

TEST (SGXml, SpecialRules)
{
    SG node;
    // 4294901760 is 0xFFFF0000, too big for a signed 32-bit integer, so colours need a wider read.
    // The fraction of 255.9 is dropped, not rounded. GC and GD repeat the values of D and B, so
    // the follow link points at the node itself and both halves are cleared to -1.
    load (node, R"(<N H3="4294901760" H0="255.9" GB="x" D="4" B="2" GC="4" GD="2" PN="6" I53="12000"/>)", true);
    const auto& r = *node.rec;
    EXPECT_EQ (r.SG_COLOR[3], 0xFFFF0000u); // opaque red
    EXPECT_EQ (r.SG_COLOR[0], 255u);
    EXPECT_EQ (r.CONNECTED_TO_PARENT_LV, 0); // no digits read as 0
    EXPECT_EQ (r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG, -1); // a node never follows itself
    EXPECT_EQ (r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, -1);
    // Slot 52 has no attribute of its own here, so its 1.0 comes from PN 6. Slot 53 is read from
    // I53 as 12000 / 100000.
    EXPECT_EQ (r.FFX_PARAM[52], 1.0f);
    EXPECT_EQ (r.FFX_PARAM[53], 0.12f);

    // With PN 3 both slots fall to 0 instead of keeping 1.0 and 0.12 from the previous load. PN 1,
    // next, fills slot 53 although I53 is absent.
    load (node, R"(<N PN="3"/>)", true);
    EXPECT_EQ (node.rec->FFX_PARAM[52], 0.0f);
    EXPECT_EQ (node.rec->FFX_PARAM[53], 0.0f);
    load (node, R"(<N PN="1"/>)", true);
    EXPECT_FLOAT_EQ (node.rec->FFX_PARAM[53], 0.341f);

    load (node, R"(<N K="true" LS="yes" L="0" J2="T"/>)", true);
    EXPECT_TRUE (node.rec->SG_IS_MASTER);
    EXPECT_TRUE (node.rec->SG_GENERATES_NIRD_TRIGS);
    EXPECT_FALSE (node.rec->SG_IS_CONNECTED_TO_MASTER);
    EXPECT_TRUE (node.rec->FFX_GROUP[2]);
}

TEST (SGXml, GroupValuesUnderLongNames)
{
    // Only an element built in memory can hold these names; the reader still takes them.
    juce::XmlElement e ("N");
    e.setAttribute ("SG_VPG[NIRD_VPG_VST]", 7);
    e.setAttribute ("SG_VPG[NIRD_VPG_LOCK]", 2);
    SG node;
    node.load_XML_this (&e, false);
    EXPECT_EQ (node.rec->SG_VPG[NIRD_VPG_VST], 7);
    EXPECT_EQ (node.rec->SG_VPG[NIRD_VPG_PRESET], -1);
    EXPECT_EQ (node.rec->SG_VPG[NIRD_VPG_LOCK], 2);
}

TEST (SGXml, WrongFormGivesDefaults)
{
    SG node;
    // These names belong to the other form. The reader does not fall back from one form to the
    // other, so a caller passing the wrong flag gets defaults.
    load (node, R"(<N SG_GUI_X="0.25" SG_MODE="3" SG_NAME="Rate"/>)", true);
    EXPECT_EQ (node.rec->SG_GUI_X, 0.0f);
    EXPECT_EQ (node.rec->SG_MODE, 0);
    EXPECT_STREQ (node.rec->SG_NAME, "");
    load (node, R"(<N MA="50000" O="3"/>)", false);
    EXPECT_EQ (node.rec->SG_GUI_X, 0.0f);
    EXPECT_EQ (node.rec->SG_MODE, 0);

    // Changed first, so that the 0 afterwards proves that a null element resets the record.
    node.rec->SG_GUI_X = 0.7f;
    node.load_XML_this (nullptr, false);
    EXPECT_EQ (node.rec->SG_GUI_X, 0.0f);
    EXPECT_EQ (node.shapes.size(), 1u);
}

TEST (SGXml, TextsAreCutAtACharacterBoundary)
{
    SG node;
    juce::String name;
    for (int i = 0; i < 63; ++i)
        name += juce::String::fromUTF8 ("\xC3\xA9"); // 126 bytes
    // A plain cut at 127 or 128 bytes would leave one or two bytes of this last character, which
    // is not valid UTF-8. The whole character goes instead, and 63 * 2 = 126 bytes remain.
    name += juce::String::fromUTF8 ("\xE2\x82\xAC"); // 3 more: would end at byte 129
    juce::XmlElement e ("N");
    e.setAttribute ("SG_NAME", name);
    e.setAttribute ("SG_FINAL_LABEL", "MORPHMENUSRC1");
    node.load_XML_this (&e, false);
    EXPECT_EQ (std::strlen (node.rec->SG_NAME), 126u);
    EXPECT_STREQ (node.rec->SG_FINAL_LABEL, "MORPHMENUSRC1");
}

TEST (SGXml, PresetEntry)
{
    SG node;
    node.rec->SG_MODE = SG_KIND_MET;
    node.rec->SG_GRID_X = 5;
    // A new node already has one shape, so this makes two. The count of 2 after the first entry
    // then shows that an entry without shapes leaves the list alone.
    node.shapes.push_back (std::unique_ptr<NIRD_SHAPE_Store> (NIRD_SHAPE_Store::make_default()));
    const auto revision = node.warp_revision;

    auto entry = parse (R"(<PR3 PA="40000" HS="0" PJ="8" PW0="25000" PX0="3" PY0="1"/>)");
    node.load_XML_this_PRESET (entry.get(), true, false);
    const auto& r = *node.rec;
    EXPECT_EQ (r.SG_GUI_POS_CURRENT_IN, 0.4f);
    EXPECT_EQ (r.SG_GUI_POS_FOLLOW_OUT, 0.4f);
    EXPECT_EQ (r.SG_GRID_X, 5);               // no shape settings in this entry
    EXPECT_EQ (node.shapes.size(), 2u);
    EXPECT_EQ (node.warp_revision, revision + 1); // pairs rebuilt anyway
    EXPECT_EQ (r.METAFLOAT0, 0.25f);
    EXPECT_EQ (r.METAINT0, 3);
    EXPECT_TRUE (r.METABOOL0);

    // This entry's list replaces both old shapes, and the absent SG_GRID_Y reads as 16. The
    // segment is in file units, x in 64ths and y in hundred-thousandths, so it falls from (0, 1)
    // to (1, 0).
    auto full = parse (R"(<PR1 SG_GUI_POS_CURRENT_IN="0.5" SG_GRID_X="8" SG_MIDIMAP_CH="2" SG_MIDIMAP_CC="74">
                            <ALL_SHAPES shape_size="1"><sh0 nos="1"><s0 a="0" b="100000" e="64" f="0"/></sh0></ALL_SHAPES></PR1>)");
    node.load_XML_this_PRESET (full.get(), false, true);
    EXPECT_EQ (r.SG_GRID_X, 8);
    EXPECT_EQ (r.SG_GRID_Y, 16);
    EXPECT_EQ (r.SG_MIDIMAP_CC, 74);
    ASSERT_EQ (node.shapes.size(), 1u);
    EXPECT_EQ (node.shapes[0]->segments()[0].y1, 1.0f);

    // A null entry leaves the node as it was, unlike load_XML_this, which resets the record when
    // given null.
    node.load_XML_this_PRESET (nullptr, true, true);
    EXPECT_EQ (r.SG_GUI_POS_CURRENT_IN, 0.5f);
}

TEST (SGXml, NodeRoundTripsInBothForms)
{
    SG source;
    auto& r = *source.rec;
    r.ID_LV = 3;
    r.ID_SG = 12;
    std::strcpy (r.SG_NAME, "Filter Env");
    r.SG_MODE = SG_KIND_ENV;
    r.SG_GUI_X = 0.125f;
    r.SG_MASTER_GUI_W = 0.3f;
    r.SG_SYNC = 2;
    r.SG_SYNC_BAR_IN_SECOND = 1.75;
    r.SG_STICK_SECOND_LFO_TO_HOST = false;
    r.SG_COLOR[12] = 0xFF102030u;
    r.FFX_PARAM[52] = 0.5f;
    r.FFX_GROUP[1] = true;
    r.SGC_GUI_CURRENT_IN[SG_ROLE_PROC] = 0.25f;
    r.SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.5f;
    r.SGC_P[SG_ROLE_RATE] = 9;
    r.SG_MIDIMAP_CC = 11;
    r.METAINT0 = 4;
    r.SG_GUI_SHOWS_AS = 2;
    r.SG_VPG[NIRD_VPG_VST] = 5;
    source.shapes.push_back (shape_test::store_of ({ { 0.0f, 0.25f, 0.75f, 0.125f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } }));
    source.shapes[1]->SP = 2.0f;
    // The shapes were changed directly, so the source's morph pairs are rebuilt by hand. The
    // copies below get no such call: load_XML_this builds their one pair for two shapes.
    source.Update_Morph();

    for (bool short_codes : { false, true })
    {
        juce::XmlElement e ("SG0");
        source.fill_XML_this (&e, short_codes);
        // Through text, as a document on disk would be.
        auto back = juce::parseXML (e.toString());
        ASSERT_NE (back, nullptr);
        SG copy;
        copy.load_XML_this (back.get(), short_codes);
        const auto& c = *copy.rec;
        EXPECT_EQ (c.ID_LV, 3);
        EXPECT_EQ (c.ID_SG, 12);
        EXPECT_STREQ (c.SG_NAME, "Filter Env");
        EXPECT_EQ (c.SG_MODE, SG_KIND_ENV);
        EXPECT_EQ (c.SG_GUI_X, 0.125f);
        EXPECT_FLOAT_EQ (c.SG_MASTER_GUI_W, 0.3f);
        EXPECT_EQ (c.SG_SYNC_BAR_IN_SECOND, 1.75);
        EXPECT_FALSE (c.SG_STICK_SECOND_LFO_TO_HOST);
        EXPECT_EQ (c.SG_COLOR[12], 0xFF102030u);
        EXPECT_EQ (c.FFX_PARAM[52], 0.5f);
        EXPECT_EQ (c.FFX_PARAM[53], 0.0f);
        EXPECT_TRUE (c.FFX_GROUP[1]);
        EXPECT_EQ (c.SGC_GUI_CURRENT_IN[SG_ROLE_PROC], 0.25f);
        EXPECT_EQ (c.SGC_GUI_CURRENT_IN[SG_ROLE_RATE], 0.81f);
        EXPECT_EQ (copy.morph_position(), 0.5f);
        EXPECT_EQ (c.SGC_P[SG_ROLE_RATE], 9);
        EXPECT_EQ (c.SG_MIDIMAP_CC, 11);
        EXPECT_EQ (c.SG_MIDIMAP_CH, -1);
        EXPECT_EQ (c.METAINT0, 4);
        // The group values' long names are not valid XML names, so only the short form carries them.
        EXPECT_EQ (c.SG_VPG[NIRD_VPG_VST], short_codes ? 5 : -1);
        ASSERT_EQ (copy.shapes.size(), 2u) << short_codes;
        EXPECT_EQ (copy.shapes[1]->segment_count(), 2);
        EXPECT_EQ (copy.shapes[1]->segments()[0].c2, 0.125f);
        EXPECT_EQ (copy.shapes[1]->SP, 2.0f);
        EXPECT_EQ (copy.morph_a.size(), 1u);
    }
}

// A node written by the writer is read attribute after attribute; any other order, a repeated
// name or a missing one is read by name. Both must give the same record, the first of equal
// names winning.
TEST (SGXml, ANodeReadsTheSameInAnyAttributeOrder)
{
    SG source;
    auto& r = *source.rec;
    r.ID_LV = 3;
    std::strcpy (r.SG_NAME, "Order");
    r.SG_GUI_X = 0.125f;
    r.FFX_PARAM[52] = 0.5f;
    r.SGC_P[SG_ROLE_RATE] = 9;
    juce::XmlElement e ("SG0");
    source.fill_XML_this (&e, true);
    using List = std::vector<std::pair<juce::String, juce::String>>;
    List written;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        written.emplace_back (e.getAttributeName (i), e.getAttributeValue (i));
    ASSERT_GT (written.size(), 100u);
    // The edits below address attributes by index and count on B being at 1.
    ASSERT_EQ (written[1].first, "B");

    // The record a list of attributes reads into, written back out.
    const auto read_back = [] (List list, bool reversed) {
        if (reversed)
            std::reverse (list.begin(), list.end());
        // Values are pasted in without escaping, so the source must not hold quotes, ampersands or
        // angle brackets. The repeated names below also rely on juce::parseXML letting them
        // through.
        juce::String text ("<SG0");
        for (const auto& [name, value] : list)
            text << " " << name << "=\"" << value << "\"";
        const auto xml = juce::parseXML (text + "/>");
        SG node;
        node.load_XML_this (xml.get(), true);
        // Writing the record out again puts the attributes in the writer's order, so two records
        // can be compared as strings whatever order they were read in.
        juce::XmlElement out ("SG0");
        node.fill_XML_this (&out, true);
        return out.toString();
    };

    EXPECT_EQ (read_back (written, false), read_back (written, true));
    auto late = written;
    late.emplace_back ("B", "777");
    EXPECT_EQ (read_back (late, false), read_back (written, false));
    auto early = written;
    // Here 777 stands before the written B and wins. The expected record is reached without a
    // repeat, by replacing B's value and reading in reverse.
    early.insert (early.begin() + 1, { "B", "777" });
    auto replaced = written;
    replaced[1].second = "777";
    EXPECT_EQ (read_back (early, false), read_back (replaced, true));
    // B="777" must change the record, or the equalities above would also hold for a reader that
    // ignored B.
    EXPECT_NE (read_back (early, false), read_back (written, false));
    auto missing = written;
    // This leaves a gap in the writer's order, and the attributes after it must still reach their
    // own fields.
    missing.erase (missing.begin() + 3);
    EXPECT_EQ (read_back (missing, false), read_back (missing, true));
}
