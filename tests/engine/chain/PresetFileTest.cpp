// Preset files of the built-in instrument: save and load round trips, a text written by an
// independent encoder, the failure reports with the patch left as it was, the lock modes and the
// host-only values of the preset element.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/PresetTestSupport.h"
#include "engine/chain/UserLockTable.h"

#include <algorithm>
#include <cstring>

using namespace sorbel_test;

namespace
{
struct TempFolder
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("sorbel-presets-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
    juce::File operator/ (const char* name) const { return dir.getChildFile (name); }
};

// Settings that differ from the built-in defaults, across float and choice parameters.
void set_sound (Engine_FX_Chain& c)
{
    set_knob (c, "Filter Cutoff", 0.31f);
    set_knob (c, "Reso", 0.55f);
    set_knob (c, "Adsr Release", 0.42f);
    set_knob (c, "Delay", 1.0f);
    set_knob (c, "Osc Shape", 0.5f);
}

// A preset text whose archive holds `content` deflated; a `declared` size of 0 or more replaces
// the unpacked size the archive states for its entry.
std::string deflated_preset (const std::string& content, int64_t declared = -1)
{
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (content.data(), content.size(), true), 9, "X.xml", juce::Time (2024, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    std::string zip (static_cast<const char*> (out.getData()), out.getDataSize());
    if (declared >= 0)
    {
        const size_t central = zip.rfind (std::string ("PK\x01\x02", 4));
        for (size_t at : { (size_t) 22, central + 24 })
            for (int k = 0; k < 4; ++k)
                zip[at + (size_t) k] = (char) ((declared >> (8 * k)) & 0xff);
    }
    return "TOVEK Sorbel_PRESET:" + independent::base64 (zip) + ":ENDX(B00)";
}
}

TEST (PresetFile, SavedPresetLoadsBackToTheSamePatchAndFrame)
{
    BuiltInChain b;
    auto& c = b.chain;
    TempFolder tmp;
    c.load_MIDIAUTO_ON(); // as the processor does once built: the default controller map
    set_sound (c);
    c.preset_bar.preset_category = 5;
    const auto saved = patch_of (c);

    const auto path = (tmp / "My Sound.txt").getFullPathName();
    ASSERT_TRUE (c.Save_TOVEK_Preset (path, true, nullptr, false));
    const auto text = juce::File (path).loadFileAsString();
    EXPECT_TRUE (text.startsWith ("TOVEK Sorbel_PRESET:"));
    EXPECT_TRUE (text.endsWith (":ENDMy Sound(C10)"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // Nothing but the text file stays behind.
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Another patch, another category; the load brings back the saved one.
    c.HOST_PARAM_init_all_values_before_preset_Load (false);
    set_knob (c, "Reso", 0.9f);
    c.preset_bar.preset_category = 8;
    EXPECT_EQ (c.Load_TOVEK_Preset (path, {}, nullptr, 3), 5);
    EXPECT_TRUE (load_reports (c).empty());
    EXPECT_EQ (patch_of (c), saved);
    EXPECT_EQ (c.preset_bar.preset_name, "My Sound");

    // A second save over the first replaces it whole.
    set_knob (c, "Reso", 0.25f);
    ASSERT_TRUE (c.Save_TOVEK_Preset (path, false, nullptr, true));
    EXPECT_TRUE (juce::File (path).loadFileAsString().endsWith (":ENDMy Sound(C01)"));
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (PresetFile, SavePathsNamesAndPrefixes)
{
    BuiltInChain b;
    auto& c = b.chain;
    TempFolder tmp;

    // Only the final extension changes: a folder named like a preset file stays as it is.
    auto odd = tmp / "x.txt.d";
    ASSERT_TRUE (c.Save_TOVEK_Preset (odd.getChildFile ("Lead.xml").getFullPathName(), true, nullptr, false));
    EXPECT_TRUE (odd.getChildFile ("Lead.txt").existsAsFile());
    EXPECT_FALSE ((tmp / "x.xml.d").exists());

    // The prefix goes into the text (and the folder is made); a ':' would make the text
    // unreadable, so it is replaced and the save says so.
    ASSERT_TRUE (c.Save_TOVEK_Preset ((tmp / "Bass Low").getChildFile ("Deep.txt").getFullPathName(), true, "Bass Low/", false));
    EXPECT_TRUE ((tmp / "Bass Low").getChildFile ("Deep.txt").loadFileAsString().endsWith (":ENDBass Low/Deep(A10)"));
    EXPECT_FALSE (c.preset_bar.last_save_renamed);
    ASSERT_TRUE (c.Save_TOVEK_Preset ((tmp / "Odd.txt").getFullPathName(), true, "a:b ", false));
    EXPECT_TRUE (c.preset_bar.last_save_renamed);
    EXPECT_TRUE ((tmp / "Odd.txt").loadFileAsString().endsWith (":ENDa-b Odd(A10)"));
    c.Load_TOVEK_Preset ((tmp / "Odd.txt").getFullPathName(), {}, nullptr, 3);
    EXPECT_TRUE (load_reports (c).empty());

    // A path that names a folder, or no path: nothing is written, and the failure is reported.
    EXPECT_FALSE (c.Save_TOVEK_Preset (tmp.dir.getFullPathName(), true, nullptr, false));
    EXPECT_FALSE (c.Save_TOVEK_Preset ({}, true, nullptr, false));
    EXPECT_TRUE (tmp.dir.isDirectory());
}

TEST (PresetFile, TextFromAnIndependentEncoderLoads)
{
    BuiltInChain b;
    auto& c = b.chain;
    TempFolder tmp;
    const int reso = parameter (c, "Reso")->host_position + 1;
    const int cutoff = parameter (c, "Filter Cutoff")->host_position + 1;

    // Short codes: "PA" is the value x 100000; a node without an entry takes its default.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PRESET><Preset_Data SHO=\"1\" MPEM=\"1\">"
                            "<PR" + std::to_string (reso) + " PA=\"75000\" HS=\"0\"/>"
                            "<PR" + std::to_string (cutoff) + " PA=\"20000\"/><Unknown PA=\"1\"/></Preset_Data></PRESET>";
    const auto file = tmp / "Outside.txt";
    file.replaceWithText (independent::preset_text (xml, "Outside", "B00"));
    set_knob (c, "Adsr Release", 0.9f);

    EXPECT_EQ (c.Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3), 4);
    EXPECT_TRUE (load_reports (c).empty());
    EXPECT_FLOAT_EQ (knob (c, "Reso"), 0.75f);
    EXPECT_FLOAT_EQ (knob (c, "Filter Cutoff"), 0.2f);
    EXPECT_FLOAT_EQ (knob (c, "Adsr Release"), 0.15f);
    EXPECT_TRUE (c.midi_learn.mpem);

    // Long names when "SHO" is absent: the value is a decimal number.
    const std::string longXml = "<PRESET><Preset_Data><PR" + std::to_string (reso)
                                + " SG_GUI_POS_CURRENT_IN=\"0.125\" has_shape=\"0\"/></Preset_Data></PRESET>";
    file.replaceWithText (independent::preset_text (longXml, "Outside", "H00"));
    EXPECT_EQ (c.Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3), 10);
    EXPECT_FLOAT_EQ (knob (c, "Reso"), 0.125f);

    // Values out of range are brought into 0..1 where they enter.
    const std::string wild = "<PRESET><Preset_Data SHO=\"1\"><PR" + std::to_string (reso)
                             + " PA=\"900000000\" HS=\"0\"/></Preset_Data></PRESET>";
    file.replaceWithText (independent::preset_text (wild, "Outside", "A00"));
    c.Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3);
    EXPECT_FLOAT_EQ (knob (c, "Reso"), 1.0f);
}

TEST (PresetFile, FailuresReportAndLeaveThePatchAlone)
{
    BuiltInChain b;
    auto& c = b.chain;
    TempFolder tmp;
    set_sound (c);
    c.preset_bar.preset_category = 6;
    const auto before = patch_of (c);

    const std::string good = "<PRESET><Preset_Data SHO=\"1\"/></PRESET>";
    struct Case
    {
        const char* what;
        std::string text;
        int report;
    };
    const Case cases[] = {
        { "no END after the last colon", independent::preset_text (good, "X", "B00") + ":tail", 529 },
        { "a colon in the name", "TOVEK Sorbel_PRESET:" + independent::base64 ("abc") + ":ENDa:b(B00)", 529 },
        { "another product's header", independent::preset_text (good, "X", "B00", "OTHER Synth_PRESET"), 528 },
        { "Base64 that does not decode", "TOVEK Sorbel_PRESET:@@@@:ENDX(B00)", 530 },
        { "bytes that are no archive", "TOVEK Sorbel_PRESET:" + independent::base64 ("hello, world") + ":ENDX(B00)", 531 },
        { "an empty entry", "TOVEK Sorbel_PRESET:" + independent::base64 (independent::stored_zip ("X.xml", "")) + ":ENDX(B00)", 534 },
        { "an entry that is no binary XML",
          "TOVEK Sorbel_PRESET:" + independent::base64 (independent::stored_zip ("X.xml", "<PRESET/>")) + ":ENDX(B00)", 535 },
        // An entry that unpacks to more than the bound is refused before it is read, and one that
        // states a small size is read no further than it says.
        { "an entry that unpacks to 5 MB", deflated_preset (std::string (5 << 20, '<')), 534 },
        { "an entry that hides its size", deflated_preset (independent::binary_xml ("<PRESET>" + std::string (5 << 20, ' ') + "</PRESET>"), 100), 535 },
        { "deeply nested XML",
          independent::preset_text ("<PRESET>" + std::string (2000, ' ') + [] { std::string s; for (int i = 0; i < 5000; ++i) s += "<a>"; return s; }(), "X", "B00"),
          535 },
        { "a root other than PRESET", independent::preset_text ("<PRESETS><Preset_Data/></PRESETS>", "X", "B00"), 536 },
        { "fewer than ten characters", "abc", 538 },
        { "an empty file", "", 538 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        const auto file = tmp / "Case.txt";
        file.replaceWithText (juce::String::fromUTF8 (k.text.data(), (int) k.text.size()));
        EXPECT_EQ (c.Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3), 6);
        EXPECT_EQ (load_reports (c), std::vector<int> { k.report });
        EXPECT_EQ (patch_of (c), before);
    }

    // No file, or a folder: 537.
    for (const auto& path : { (tmp / "Missing.txt").getFullPathName(), tmp.dir.getFullPathName() })
    {
        c.Load_TOVEK_Preset (path, {}, nullptr, 3);
        EXPECT_EQ (load_reports (c), std::vector<int> { 537 });
    }

    // An element whose root is not "PRESET" changes nothing either, not even the category.
    c.Load_TOVEK_Preset ({}, {}, std::make_unique<juce::XmlElement> ("SOMETHING"), 9);
    EXPECT_EQ (load_reports (c), std::vector<int> { 536 });
    EXPECT_EQ (c.preset_bar.preset_category, 6);
    EXPECT_EQ (patch_of (c), before);
}

TEST (PresetFile, LockModesKeepTheirControls)
{
    BuiltInChain b;
    auto& c = b.chain;
    TempFolder tmp;

    // Seven controls, one per lock group 0..6.
    const char* names[7] = { "Reso", "Filter Cutoff", "Adsr Attack", "Adsr Decay", "Global Gain", "Lfo Morph", "Feedback" };
    for (int g = 0; g < 7; ++g)
        c.masterList()[(size_t) parameter (c, names[g])->master_index]->rec->SG_VPG[NIRD_VPG_LOCK] = g;

    for (int g = 0; g < 7; ++g)
        set_knob (c, names[g], 0.11f);
    const auto path = (tmp / "Locks.txt").getFullPathName();
    ASSERT_TRUE (c.Save_TOVEK_Preset (path, true, nullptr, false));

    bool savedLocks[sorbel::UserLockTable::kSize];
    sorbel::UserLockTable::shared().read (savedLocks);
    bool locks[sorbel::UserLockTable::kSize] = {};
    locks[parameter (c, "Adsr Decay")->master_index] = true;
    sorbel::UserLockTable::shared().write (locks);

    // Which groups each mode keeps: the masks 89, 106 and 116, and the user table.
    const struct
    {
        int mode;
        std::vector<int> kept;
    } rows[] = { { -1, {} }, { 0, { 0, 3, 4, 6 } }, { 1, { 1, 3, 5, 6 } }, { 2, { 2, 4, 5, 6 } }, { 3, { 3 } } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("lock mode " + std::to_string (row.mode));
        for (int g = 0; g < 7; ++g)
            set_knob (c, names[g], 0.77f);
        c.preset_bar.lock_mode = row.mode;
        c.Load_TOVEK_Preset (path, {}, nullptr, 3);
        c.preset_bar.lock_mode = -1;
        for (int g = 0; g < 7; ++g)
        {
            const bool kept = std::find (row.kept.begin(), row.kept.end(), g) != row.kept.end();
            EXPECT_FLOAT_EQ (knob (c, names[g]), kept ? 0.77f : 0.11f) << names[g];
        }
    }
    sorbel::UserLockTable::shared().write (savedLocks);
}

// The built-in document's own groups: lock mode 0 keeps the modulation, 1 the sound source, 2 the
// effects, and every mode keeps the playing settings.
TEST (PresetFile, TheBuiltInLockGroupsKeepWhatTheirModesName)
{
    BuiltInChain b;
    auto& c = b.chain;
    TempFolder tmp;
    const char* names[4] = { "Lfo Morph", "Osc Warp Morph", "Filter Cutoff", "Global Gain" };
    for (const char* name : names)
        set_knob (c, name, 0.11f);
    const auto path = (tmp / "Groups.txt").getFullPathName();
    ASSERT_TRUE (c.Save_TOVEK_Preset (path, true, nullptr, false));

    const struct
    {
        int mode;
        std::vector<const char*> kept;
    } rows[] = { { -1, {} }, { 0, { "Lfo Morph", "Global Gain" } }, { 1, { "Osc Warp Morph", "Global Gain" } },
                 { 2, { "Filter Cutoff", "Global Gain" } } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("lock mode " + std::to_string (row.mode));
        for (const char* name : names)
            set_knob (c, name, 0.77f);
        c.preset_bar.lock_mode = row.mode;
        c.Load_TOVEK_Preset (path, {}, nullptr, 3);
        c.preset_bar.lock_mode = -1;
        for (const char* name : names)
        {
            const bool kept = std::any_of (row.kept.begin(), row.kept.end(), [&] (const char* k) { return std::strcmp (k, name) == 0; });
            EXPECT_FLOAT_EQ (knob (c, name), kept ? 0.77f : 0.11f) << name;
        }
    }
}

TEST (PresetFile, HostStateCarriesTheNameHeightAndKickPath)
{
    BuiltInChain b;
    auto& c = b.chain;

    auto data = [] (const char* lp, int guih)
    {
        auto e = std::make_unique<juce::XmlElement> ("Preset_Data");
        e->setAttribute ("SHO", 1);
        e->setAttribute ("LP", lp);
        e->setAttribute ("GUIH", guih);
        e->setAttribute ("ZEPHCD", 7);
        e->setAttribute ("FV", 1);
        e->setAttribute ("ICKI", "/kicks/k.wav");
        e->setAttribute ("CPTFL", 9);
        return e;
    };

    c.Load_XML_NIRD_PRESET (data ("*Night Drive", 600).get(), false, true);
    EXPECT_EQ (c.preset_bar.preset_name, "Night Drive");
    EXPECT_TRUE (c.preset_bar.lp_star);
    EXPECT_EQ (c.preset_bar.editor_height, 600);
    EXPECT_EQ (c.editor_link.pattern_grid_code, 7);
    EXPECT_TRUE (c.preset_bar.fv_flag);
    EXPECT_EQ (c.block_state.icki_text, "/kicks/k.wav");
    EXPECT_EQ (c.preset_bar.preset_category, 9);

    // A name of two characters brings back neither name nor height nor composer code; a preset
    // file (not the host state) keeps the kick path and the category.
    c.Load_XML_NIRD_PRESET (data ("ab", 300).get(), false, false);
    EXPECT_EQ (c.preset_bar.preset_name, "Night Drive");
    EXPECT_EQ (c.preset_bar.editor_height, 600);
    EXPECT_EQ (c.block_state.icki_text, "/kicks/k.wav");
    EXPECT_EQ (c.preset_bar.preset_category, 9);

    // The host-state element carries them back out.
    juce::XmlElement state ("PRESET");
    c.fill_XML_NIRD_PRESET (&state, 480, true);
    const auto* pd = state.getChildByName ("Preset_Data");
    ASSERT_NE (pd, nullptr);
    EXPECT_EQ (pd->getStringAttribute ("LP"), "*Night Drive");
    EXPECT_EQ (pd->getIntAttribute ("GUIH"), 480);
    EXPECT_EQ (pd->getStringAttribute ("ICKI"), "/kicks/k.wav");
    EXPECT_EQ (pd->getIntAttribute ("CPTFL"), 9);

    // A preset file's element has none of the host-only values.
    juce::XmlElement file ("PRESET");
    c.fill_XML_NIRD_PRESET (&file, 0, false);
    for (const char* a : { "GUIH", "LP", "FV", "ZEPHCD" })
        EXPECT_FALSE (file.getChildByName ("Preset_Data")->hasAttribute (a)) << a;
}
