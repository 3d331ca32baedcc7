// Shape elements, "all_shapes" and shape files (binary XML), with their rounding and failures.
#include "ShapeTestSupport.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

using shape_test::store_of;

namespace
{
// Returns null when the text is not well-formed XML, so a typo in a literal shows up as a null
// element in the test that uses it.
std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    return juce::parseXML (juce::String::fromUTF8 (text));
}

// Builds the name only and creates nothing. Tests that write to the path must delete the file
// themselves.
juce::String temp_path (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name).getFullPathName();
}

// Wraps the XML in the same binary form plugin state uses, a short header followed by the text, so
// that a test can produce files whose root or child names Save_Shape_to_Path is not asked to write
// here.
void write_binary (const juce::String& path, const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    juce::File (path).replaceWithData (data.getData(), data.getSize());
}
}

TEST (SGShapeFile, ElementRoundTripWithFileRounding)
{
    SG node;
    // A new node already holds the diagonal as shape 0. It is removed so that index 0 is the shape
    // under test.
    node.shapes.clear();
    // The numbers are chosen for the rounding: 0.328125 is exactly 21/64, while 0.333333 has more
    // digits than the file keeps. The first segment has both controls at 0.5, and the second has a
    // bend in it.
    node.shapes.push_back (store_of ({ { 0.0f, 0.333333f, 0.5f, 0.5f, 0.328125f, 0.7f }, { 0.328125f, 0.7f, 0.2f, 0.91f, 1.0f, 0.0f } }));
    auto& shape = *node.shapes[0];
    shape.ST = 0.1f;
    shape.SP = 3.0f;
    shape.LI = true;
    shape.SMM = 4;
    // Three kinds of eS entry are covered: 3 and 21 must survive the trip, 10 must come back as 0.
    shape.eS[3] = 7;
    shape.eS[10] = 9;
    shape.eS[21] = 2;

    juce::XmlElement parent ("all_shapes");
    node.fill_XML_LFO_SHAPE (&parent, 0, "SH0");
    auto* e = parent.getChildByName ("SH0");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->getStringAttribute ("nos"), "2");
    const auto* s0 = e->getChildByName ("S0");
    ASSERT_NE (s0, nullptr);
    EXPECT_FALSE (s0->hasAttribute ("c")); // straight: no controls written
    // Heights are stored in units of 1/100000 and floored: 0.333333 becomes 33333.333, is cut to
    // 33333.0 and reads back as 0.33333.
    EXPECT_EQ (s0->getStringAttribute ("b"), "33333.0");

    auto back = juce::parseXML (parent.toString()); // through text
    // The loader hands back a raw pointer that the caller owns, hence the unique_ptr here and in
    // the tests below.
    std::unique_ptr<NIRD_SHAPE_Store> read (SG::load_XML_LFO_SHAPE (back->getChildByName ("SH0")));
    ASSERT_NE (read, nullptr);
    ASSERT_EQ (read->segment_count(), 2);
    const auto& g = read->segments();
    EXPECT_EQ (g[0].x2, 0.328125f);                 // multiples of 1/64 come back exactly
    EXPECT_FLOAT_EQ (g[0].y1, 0.33333f);            // floored to 1e-5
    // No control was written for this segment, so 0.5 comes from the reader's default.
    EXPECT_EQ (g[0].c1, 0.5f);
    EXPECT_FLOAT_EQ (g[1].c2, 0.91f);
    EXPECT_FLOAT_EQ (g[1].c1, 0.2f);
    EXPECT_EQ (read->ST, 0.1f);
    EXPECT_EQ (read->SP, 3.0f);
    EXPECT_TRUE (read->LI);
    EXPECT_EQ (read->SMM, 4);
    // SMP was not set above, so this checks that an untouched value also survives.
    EXPECT_EQ (read->SMP, 2048);
    EXPECT_EQ (read->eS[3], 7);
    EXPECT_EQ (read->eS[10], 0); // the composer's working values are not kept
    EXPECT_EQ (read->eS[21], 2);

    node.fill_XML_LFO_SHAPE (&parent, 1, "SH1"); // out of range: nothing
    EXPECT_EQ (parent.getNumChildElements(), 1);
}

TEST (SGShapeFile, ElementReadingRules)
{
    // A segments value of -1 means the loader must return null. That differs from 0, which expects
    // a valid store without segments.
    struct Case { const char* xml; int segments; const char* what; };
    const Case cases[] = {
        { R"(<Shape nos="0"/>)", 0, "nos 0: no segments" },
        { R"(<Shape><S0/></Shape>)", 1, "absent nos: one segment" },
        { R"(<Shape nos="2"><S0/></Shape>)", -1, "missing segment child" },
        { R"(<Shape nos="2000000000"><S0/><S1/></Shape>)", -1, "absurd count" },
        { R"(<Shape nos="2"><s1 a="32"/><S0 e="32"/></Shape>)", 2, "children found without regard to case or order" },
    };
    for (const auto& c : cases)
    {
        auto xml = parse (c.xml);
        std::unique_ptr<NIRD_SHAPE_Store> s (SG::load_XML_LFO_SHAPE (xml.get()));
        if (c.segments < 0)
            EXPECT_EQ (s, nullptr) << c.what;
        else
        {
            // Stops the test here, because the next line dereferences the pointer.
            ASSERT_NE (s, nullptr) << c.what;
            EXPECT_EQ (s->segment_count(), c.segments) << c.what;
        }
    }
    EXPECT_EQ (SG::load_XML_LFO_SHAPE (nullptr), nullptr);

    // With no attributes on the segment the defaults must give the plain diagonal from (0, 0) to
    // (1, 1) with a centred control.
    auto plain = parse (R"(<Shape><S0/></Shape>)");
    std::unique_ptr<NIRD_SHAPE_Store> s (SG::load_XML_LFO_SHAPE (plain.get()));
    const auto g = s->segments()[0];
    EXPECT_EQ (g.x1, 0.0f); EXPECT_EQ (g.y1, 0.0f); EXPECT_EQ (g.c1, 0.5f); EXPECT_EQ (g.x2, 1.0f); EXPECT_EQ (g.y2, 1.0f);

    // Seven pattern values are present, yet none may be taken over: eS21 decides whether the group
    // is read at all.
    auto partial = parse (R"(<Shape eS0="1" eS1="2" eS2="3" eS3="4" eS4="5" eS19="6" eS20="1"><S0/></Shape>)");
    std::unique_ptr<NIRD_SHAPE_Store> p (SG::load_XML_LFO_SHAPE (partial.get()));
    for (int v : p->eS)
        EXPECT_EQ (v, 0); // eS21 missing: all pattern values 0

    // Values out of range are pulled in rather than refused. For b, 7e5 / 100000 is 7 and ends at
    // 1; a is negative and ends at 0; SMP drops its fraction. An unreadable c gives 0, not the 0.5
    // used when the attribute is absent.
    auto wild = parse (R"(<Shape ST="nan" SP="1e999" SMP="3.9"><S0 a="-5" b="7e5" c="x" f="inf"/></Shape>)");
    std::unique_ptr<NIRD_SHAPE_Store> w (SG::load_XML_LFO_SHAPE (wild.get()));
    EXPECT_EQ (w->ST, 0.0f);
    EXPECT_EQ (w->SP, 1.0f);
    EXPECT_EQ (w->SMP, 3);
    EXPECT_EQ (w->segments()[0].x1, 0.0f);
    EXPECT_EQ (w->segments()[0].y1, 1.0f);
    EXPECT_EQ (w->segments()[0].c1, 0.0f); // "x" reads as 0
    EXPECT_EQ (w->segments()[0].y2, 1.0f);
}

TEST (SGShapeFile, AllShapes)
{
    SG node;
    // HS carries the count here, and shape_size does the same job further down. SH3 has f="0" so
    // that it can be told from SH0 after the skipped entries have closed up.
    auto all = parse (R"(<all_shapes HS="5"><SH0><S0/></SH0><SH1 nos="3"><S0/></SH1><SH2 nos="0"/><SH3 nos="1"><S0 f="0"/></SH3><SH5><S0/></SH5></all_shapes>)");
    node.load_XML_ALL_LFO_SHAPE (all.get());
    ASSERT_EQ (node.shapes.size(), 2u); // SH1 unreadable and SH2 empty (skipped), SH4 missing (stops)
    EXPECT_EQ (node.shapes[1]->segments()[0].y2, 0.0f);
    for (const auto& s : node.shapes)
        EXPECT_NE (s, nullptr);

    auto none = parse (R"(<all_shapes><SH0><S0/></SH0></all_shapes>)");
    // The node still holds two shapes from the load above, so an empty list also proves that
    // loading discards the old shapes first.
    node.load_XML_ALL_LFO_SHAPE (none.get());
    EXPECT_TRUE (node.shapes.empty()); // no count: nothing read

    SG follower;
    // With these two settings the node must ignore the shapes in the element and hold a single
    // default one. The element's first shape ends at 0 and the default ends at 1, which tells them
    // apart.
    follower.rec->SG_IS_CONNECTED_TO_MASTER = true;
    follower.rec->SG_GUI_SHOWS_AS = 2;
    auto two = parse (R"(<all_shapes shape_size="2"><SH0 nos="1"><S0 f="0"/></SH0><SH1><S0/></SH1></all_shapes>)");
    follower.load_XML_ALL_LFO_SHAPE (two.get());
    ASSERT_EQ (follower.shapes.size(), 1u);
    EXPECT_EQ (follower.shapes[0]->segments()[0].y2, 1.0f); // the default shape

    node.load_XML_ALL_LFO_SHAPE (nullptr);
    EXPECT_TRUE (node.shapes.empty());

    // Writing and reading back the whole list.
    SG writer;
    // The writer keeps its initial diagonal, so it holds four shapes and three of them have
    // segments. Reading stops at the first missing SH number, so the written elements must be
    // numbered without a gap where the empty shape was.
    writer.shapes.push_back (store_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } }));
    writer.shapes.push_back (std::make_unique<NIRD_SHAPE_Store>()); // empty: not written
    writer.shapes.push_back (store_of ({ { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } }));
    juce::XmlElement holder ("PR1");
    writer.fill_XML_ALL_LFO_SHAPE (&holder);
    SG reader;
    reader.load_XML_ALL_LFO_SHAPE (holder.getChildByName ("all_shapes"));
    ASSERT_EQ (reader.shapes.size(), 3u);
    // The last shape moved from index 3 to index 2, because the empty one takes no place in the
    // element.
    EXPECT_EQ (reader.shapes[2]->segments()[0].y1, 0.5f);
}

TEST (SGShapeFile, FilesRoundTripAndFailQuietly)
{
    SG node;
    // This becomes shape 1, behind the initial diagonal, so saving index 1 also checks that the
    // index is respected.
    node.shapes.push_back (store_of ({ { 0.0f, 0.25f, 0.1f, 0.9f, 1.0f, 0.75f } }));
    juce::String path = temp_path ("sorbel-shape-test.xml");
    node.Save_Shape_to_Path (path, 1);
    const juce::File file (path);
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock raw;
    file.loadFileAsData (raw);
    ASSERT_GT (raw.getSize(), 8u);
    // These four bytes are the marker JUCE puts in front of binary XML. A length follows, which is
    // why more than 8 bytes are required above.
    EXPECT_EQ (0, std::memcmp (raw.getData(), "VC2!", 4));

    std::unique_ptr<NIRD_SHAPE_Store> back (SG::Load_Current_Shape_from_Path (path));
    ASSERT_NE (back, nullptr);
    EXPECT_FLOAT_EQ (back->segments()[0].c1, 0.1f);
    EXPECT_FLOAT_EQ (back->segments()[0].y2, 0.75f);

    node.Save_Shape_to_Path (path, 5); // out of range: the file stays as it was
    EXPECT_TRUE (file.existsAsFile());

    // Truncated, garbage, wrong root, lower-case root.
    file.replaceWithData (raw.getData(), raw.getSize() / 2);
    EXPECT_EQ (SG::Load_Current_Shape_from_Path (path), nullptr);
    file.replaceWithText ("not a shape");
    EXPECT_EQ (SG::Load_Current_Shape_from_Path (path), nullptr);
    // A Shape element exists here, but it sits under the wrong root and must not be searched for.
    write_binary (path, *parse (R"(<Preset><Shape><S0/></Shape></Preset>)"));
    EXPECT_EQ (SG::Load_Current_Shape_from_Path (path), nullptr);
    // The root name matches without regard to case, and the name of its child does not matter. f
    // is 50000 / 100000 = 0.5.
    write_binary (path, *parse (R"(<oneshape><Anything nos="1"><S0 f="50000"/></Anything></oneshape>)"));
    std::unique_ptr<NIRD_SHAPE_Store> lower (SG::Load_Current_Shape_from_Path (path));
    ASSERT_NE (lower, nullptr);
    EXPECT_EQ (lower->segments()[0].y2, 0.5f);

    juce::String missing = temp_path ("sorbel-no-such-shape.xml");
    EXPECT_EQ (SG::Load_Current_Shape_from_Path (missing), nullptr);
    juce::String empty;
    EXPECT_EQ (SG::Load_Current_Shape_from_Path (empty), nullptr);
    juce::String folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    EXPECT_EQ (SG::Load_Current_Shape_from_Path (folder), nullptr);
    file.deleteFile();
}

TEST (SGShapeFile, Clipboard)
{
    juce::String folder;
    _get_path_TOVEK_SHAPES (folder);
    // The name is appended directly, so the folder string has to end with a separator. Folder and
    // file name must match the ones the clipboard loader uses.
    juce::String path = folder + "Clipboard.xml";
    // Removed first so that the null result below comes from a missing file and not from an
    // earlier clipboard.
    juce::File (path).deleteFile();
    EXPECT_EQ (SG::Load_Current_Shape_from_Clipboard(), nullptr);

    SG node;
    // Raises the start from the default 0 to 0.5, so that the loaded shape cannot be mistaken for
    // a fresh diagonal.
    node.shapes[0]->segments_for_edit()[0].y1 = 0.5f;
    node.Save_Shape_to_Path (path, 0);
    std::unique_ptr<NIRD_SHAPE_Store> clip (SG::Load_Current_Shape_from_Clipboard());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->segments()[0].y1, 0.5f);
    juce::File (path).deleteFile();
}
