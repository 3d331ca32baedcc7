// Preset files come from other users: seeded damage to every layer of a valid preset text (the
// Base64, the archive, the entry sizes, the binary XML, the root) must end in a load or in one
// report, never in a crash, and a failed load leaves the patch as it was.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/PresetTestSupport.h"

#include <random>

using namespace sorbel_test;

namespace
{
std::string to_std (const juce::MemoryBlock& b) { return std::string (static_cast<const char*> (b.getData()), b.getSize()); }

// The decoder's success flag is dropped, so a text that yields no bytes shows up only as an empty
// string, which the test asserts against before it uses the archive.
std::string base64_decode (const juce::String& text)
{
    juce::MemoryOutputStream out;
    juce::Base64::convertFromBase64 (out, text);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

std::string zip_of (const std::string& entry)
{
    // The final true has the stream copy the bytes, and the builder takes ownership of the stream.
    // The fixed time keeps the archive the same from run to run.
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (entry.data(), entry.size(), true), 9, "P.xml", juce::Time (2024, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// Header, name and rank stay valid here, so the damage a load meets lies in the archive or in what
// it holds.
juce::String frame (const std::string& zip)
{
    return "TOVEK Sorbel_PRESET:" + juce::String (independent::base64 (zip)) + ":ENDP(B00)";
}
}

TEST (PresetFuzz, DamagedTextsLoadOrReportAndNeverHarmThePatch)
{
    BuiltInChain b;
    auto& c = b.chain;
    set_knob (c, "Reso", 0.61f);
    set_knob (c, "Filter Cutoff", 0.33f);
    const juce::String valid = c.make_preset_text ("P", false, false);
    // Cuts out what stands between the first two colons: "TOVEK Sorbel_PRESET:QUJD:ENDP(B00)"
    // would give "QUJD".
    const juce::String base64 = valid.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (":", false, false);
    const std::string zip = base64_decode (base64);
    juce::XmlElement element ("PRESET");
    c.fill_XML_NIRD_PRESET (&element, 0, false);
    const std::string binary = to_std (sorbel::preset::to_binary_xml (element));
    ASSERT_FALSE (zip.empty());

    // The name comes from the system's generator, so runs side by side don't share a file and the
    // seeded sequence below is not disturbed.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("sorbel-fuzz-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".txt");
    // The fixed seed replays the same draws each run. A case depends on the draws of those before
    // it, so adding or reordering draws changes the later cases.
    std::mt19937 rng (20240611);
    auto pick = [&] (size_t n) { return n == 0 ? (size_t) 0 : (size_t) (rng() % n); };
    auto byte = [&] { return (char) (rng() & 0xff); };

    // Each kind damages one layer; a text is built from the damaged layer upwards.
    const std::function<juce::String()> kinds[] = {
        [&] { // Base64 characters replaced, removed or inserted
            juce::String t = valid;
            const int first = t.indexOfChar (':') + 1;
            for (int k = 0, n = 1 + (int) pick (6); k < n; ++k)
            {
                // The range is the undamaged length, so after removals an edit near the end can
                // land in the ":END" tail.
                const int at = first + (int) pick ((size_t) base64.length());
                const char* chars = "A/+=z9*\n -:";
                const auto ch = juce::String::charToString ((juce::juce_wchar) chars[pick (11)]);
                // Removes, replaces or inserts one character, each about a third of the time; the
                // second draw happens only when the first did not choose removal.
                t = rng() % 3 == 0 ? t.replaceSection (at, 1, {}) : rng() % 2 == 0 ? t.replaceSection (at, 1, ch) : t.replaceSection (at, 0, ch);
            }
            return t;
        },
        [&] { // archive bytes flipped
            std::string z = zip;
            for (int k = 0, n = 1 + (int) pick (8); k < n; ++k)
                z[pick (z.size())] = byte();
            return frame (z);
        },
        [&] { // size and offset fields of the local and central headers rewritten
            std::string z = zip;
            const size_t fields[] = { 18, 22, 26, 28 };
            // Searching from the end finds the central header even if the compressed data happens
            // to contain the same four bytes.
            const size_t central = z.rfind (std::string ("PK\x01\x02", 4));
            const size_t at = rng() % 2 == 0 || central == std::string::npos ? fields[pick (4)] : central + 20 + 4 * pick (5);
            const uint32_t values[] = { 0, 1, 0xffffffffu, 0x7fffffffu, (uint32_t) rng(), 5u << 20 };
            const uint32_t v = values[pick (6)];
            // Written low byte first, as ZIP stores numbers: 5u << 20 becomes 00 00 50 00. The
            // size check keeps the write inside the archive.
            for (int k = 0; k < 4 && at + (size_t) k < z.size(); ++k)
                z[at + (size_t) k] = (char) ((v >> (8 * k)) & 0xff);
            if (rng() % 4 == 0)
                z.resize (pick (z.size()));
            return frame (z);
        },
        [&] { // binary XML damaged: bytes, declared length, truncation
            std::string x = binary;
            switch (rng() % 3)
            {
                case 0: for (int k = 0, n = 1 + (int) pick (10); k < n; ++k) x[pick (x.size())] = byte(); break;
                // Bytes 4 to 7 hold the declared text length, after the four-byte mark.
                case 1: x[4 + pick (4)] = byte(); break;
                default: x.resize (pick (x.size())); break;
            }
            return frame (zip_of (x));
        },
        [&] { // other roots and children
            const char* xmls[] = { "<preset><Preset_Data SHO=\"1\"/></preset>", "<PRESET/>", "<PRESET>text</PRESET>",
                                   "<X><Preset_Data/></X>", "<PRESET><Preset_Data SHO=\"1\"><PR0 PA=\"5\"/><PR-3/><PRX/><PR99999 PA=\"1\"/></Preset_Data></PRESET>" };
            const std::string x = xmls[pick (5)];
            // The independent encoder passes these texts on verbatim, so no XML writer tidies them
            // first.
            return frame (zip_of (independent::binary_xml (x)));
        },
    };

    int loaded = 0, reported = 0;
    for (int i = 0; i < 250; ++i)
    {
        const auto text = kinds[i % 5]();
        // The null line ending keeps an inserted newline as it is.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
        // Taken anew for each case, since a damaged text that still loads may change the patch.
        const auto before = patch_of (c);
        c.Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3);
        const auto reports = load_reports (c);
        ASSERT_LE (reports.size(), 1u) << "case " << i;
        if (reports.empty())
            ++loaded;
        else
        {
            ++reported;
            EXPECT_TRUE (reports[0] >= 528 && reports[0] <= 538) << reports[0];
            EXPECT_EQ (patch_of (c), before) << "case " << i << " report " << reports[0];
        }
    }
    file.deleteFile();
    // Guards against an empty pass: both outcomes must really occur among the 250 cases, 50 of
    // each kind.
    EXPECT_GT (reported, 100);
    EXPECT_GT (loaded, 10);
}
