// Readers of node elements, shape elements and shape files against seeded random damage: nothing
// crashes, every shape a node ends with is real and in range, and the morph pairs stay consistent.
#include "ShapeTestSupport.h"
#include "shapes/SG.h"
#include "shapes/WarpSnapshot.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <random>
#include <string>

namespace
{
// Damage stays within printable ASCII (and a few white-space bytes) so the text is always valid
// UTF-8: the readers must cope with any XML, not with broken character encoding.
class Mutator
{
public:
    explicit Mutator (uint32_t seed) : rng (seed) {}

    std::string mutate (std::string s)
    {
        const int edits = 1 + pick (4);
        for (int k = 0; k < edits && ! s.empty(); ++k)
        {
            const size_t at = static_cast<size_t> (pick (static_cast<int> (s.size())));
            switch (pick (7))
            {
                case 0: s[at] = ascii(); break;
                case 1: s.insert (at, 1, ascii()); break;
                case 2: s.erase (at, static_cast<size_t> (1 + pick (16))); break;
                case 3: s.resize (at); break;                                        // truncated
                case 4: s.insert (at, s.substr (at, static_cast<size_t> (pick (64)))); break; // repeated part
                case 5: replace_number (s, at); break;
                default: s.insert (at, " nos=\"" + extreme() + "\" "); break;
            }
        }
        return s;
    }

    int pick (int n) { return n <= 0 ? 0 : static_cast<int> (rng() % static_cast<uint32_t> (n)); }

private:
    char ascii()
    {
        static const char extra[] = "<>/=\"' \t\n-.0123456789eE";
        if (pick (3) == 0)
            return extra[pick (static_cast<int> (sizeof (extra) - 1))];
        return static_cast<char> (32 + pick (95));
    }

    std::string extreme()
    {
        static const char* values[] = { "-1", "0", "2147483647", "2147483648", "-2147483649",
                                        "99999999999999999999", "1e309", "-1e309", "nan", "inf",
                                        "", "x", "0.5", "-0", "4294967295", "1e-320" };
        return values[pick (static_cast<int> (std::size (values)))];
    }

    // Replaces the number that starts after the next quote with an extreme value.
    void replace_number (std::string& s, size_t at)
    {
        const size_t q = s.find ('"', at);
        if (q == std::string::npos)
            return;
        const size_t end = s.find ('"', q + 1);
        if (end == std::string::npos)
            return;
        s.replace (q + 1, end - q - 1, extreme());
    }

    std::mt19937 rng;
};

bool shape_is_sound (const NIRD_SHAPE_Store& s)
{
    if (! std::isfinite (s.ST) || ! std::isfinite (s.SP))
        return false;
    for (const auto& g : s.segments())
        for (float v : { g.x1, g.y1, g.c1, g.c2, g.x2, g.y2 })
            if (! (v >= 0.0f && v <= 1.0f))
                return false;
    return true;
}

void expect_sound_node (SG& node, const std::string& input)
{
    for (const auto& s : node.shapes)
    {
        ASSERT_NE (s, nullptr) << input;
        ASSERT_TRUE (shape_is_sound (*s)) << input;
    }
    const size_t n = node.shapes.size();
    ASSERT_EQ (node.morph_a.size(), n >= 2 ? n - 1 : 0) << input;
    ASSERT_EQ (node.morph_b.size(), node.morph_a.size()) << input;
    for (size_t k = 0; k < node.morph_a.size(); ++k)
        ASSERT_EQ (node.morph_a[k]->segment_count(), node.morph_b[k]->segment_count()) << input;

    // Everything downstream of the reader must cope with what it produced.
    fast_Bezier& fb = shape_test::tables(); // one thread: the shared instance's cache is ours
    NIRD_SHAPE_Store* morphed = node.Update_SG_LFO_SHAPE_MORPHED (nullptr, false);
    ASSERT_NE (morphed, nullptr);
    for (float x : { 0.0f, 0.3f, 0.77f, 1.0f })
        ASSERT_TRUE (std::isfinite (morphed->get_value_at_X_Position (x, &fb))) << input;
    node.is_in_out_fast_process();
    SORBEL_WarpSnapshot snapshot;
    snapshot.segment_pool.resize (256);
    SG::SORBEL_copy_warp_snapshot (&node, snapshot);
    ASSERT_LE (snapshot.segments_used, 256);
}

std::string seed_node_text (bool short_codes)
{
    SG node;
    node.shapes.push_back (shape_test::store_of ({ { 0.0f, 0.2f, 0.7f, 0.1f, 0.5f, 0.9f }, { 0.5f, 0.9f, 0.5f, 0.5f, 1.0f, 0.3f } }));
    node.shapes.push_back (shape_test::store_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 0.25f, 0.0f }, { 0.25f, 0.0f, 0.5f, 0.5f, 0.25f, 1.0f },
                                                   { 0.25f, 1.0f, 0.9f, 0.4f, 1.0f, 0.5f } }));
    node.shapes[2]->eS[0] = 3;
    node.Update_Morph();
    node.rec->SG_MODE = SG_KIND_MET;
    juce::XmlElement e ("SG0");
    node.fill_XML_this (&e, short_codes);
    return e.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()).toStdString();
}
}

TEST (SGFuzz, NodeElementsSurviveDamage)
{
    for (bool short_codes : { true, false })
    {
        const std::string seed = seed_node_text (short_codes);
        Mutator m (short_codes ? 350743u : 2024u);
        int parsed = 0;
        for (int round = 0; round < 1000; ++round)
        {
            const std::string text = m.mutate (seed);
            auto xml = juce::parseXML (juce::String (text));
            parsed += xml != nullptr;
            SG node;
            node.load_XML_this (xml.get(), short_codes);
            ASSERT_NO_FATAL_FAILURE (expect_sound_node (node, text));
            node.load_XML_this_PRESET (xml.get(), short_codes, true);
            ASSERT_NO_FATAL_FAILURE (expect_sound_node (node, text));
            SG copy (&node);
            ASSERT_NO_FATAL_FAILURE (expect_sound_node (copy, text));
        }
        EXPECT_GT (parsed, 200); // most damage still parses, so the readers saw odd values, not only nothing
    }
}

TEST (SGFuzz, ShapeFilesSurviveDamage)
{
    SG node;
    node.shapes[0] = shape_test::store_of ({ { 0.0f, 0.1f, 0.2f, 0.8f, 0.5f, 0.9f }, { 0.5f, 0.9f, 0.5f, 0.5f, 1.0f, 0.0f } });
    const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-fuzz-shape.xml");
    juce::String path = file.getFullPathName();
    node.Save_Shape_to_Path (path, 0);
    juce::MemoryBlock original;
    ASSERT_TRUE (file.loadFileAsData (original));
    const std::string seed (static_cast<const char*> (original.getData()), original.getSize());

    Mutator m (7u);
    int read = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes = seed;
        if (m.pick (4) == 0)
        {
            // Damage the header: the tag and the length field.
            const size_t at = static_cast<size_t> (m.pick (8));
            bytes[at] = static_cast<char> (m.pick (256));
        }
        else
        {
            // Damage the text and keep the header's length in step or not.
            std::string text = m.mutate (seed.substr (8));
            bytes = seed.substr (0, 8) + text;
        }

        std::unique_ptr<NIRD_SHAPE_Store> shape;
        if (round % 15 == 0)
        {
            file.replaceWithData (bytes.data(), bytes.size());
            shape.reset (SG::Load_Current_Shape_from_Path (path));
        }
        else
        {
            // The same steps as the file reader, without the disk.
            auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.data(), static_cast<int> (bytes.size()));
            if (xml != nullptr && xml->getTagName().equalsIgnoreCase ("OneShape"))
                shape.reset (SG::load_XML_LFO_SHAPE (xml->getFirstChildElement()));
        }
        if (shape != nullptr)
        {
            ++read;
            ASSERT_TRUE (shape_is_sound (*shape)) << bytes;
        }
    }
    EXPECT_GT (read, 0); // the damage left some files readable, so the checks above ran
    file.deleteFile();
}
