// The main component on its own: the engine's records it carries out, its component messages,
// the keyboard marker file, the pack list and the veil.
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandIds.h"
#include "messages/CommandExchange.h"
#include "messages/CommandRecordSupport.h"
#include "platform/UserFolders.h"
#include "support/ManualUiClock.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
namespace cmd = sorbel::cmd;
namespace ui = sorbel::ui;

// The main component together with the records it was given. A batch stays alive until the next
// run() or the destructor, so a test can still read `valid` and the payload; `valid` turned false
// marks a record the handler has dealt with.
struct Main
{
    Main() { main.setSize (1000, 618); }
    ~Main() { sorbel::CommandExchange::deleteAll (records); }

    // Runs records through the handler and keeps them for inspection.
    void run (std::initializer_list<COMMAND_POST*> list)
    {
        sorbel::CommandExchange::deleteAll (records);
        records.assign (list);
        main.COMMAND_execute_GUI_POST (&records);
    }
    // What the hub posted to the engine, as (id, e, f) triples.
    std::vector<std::array<int, 3>> posted()
    {
        std::vector<COMMAND_POST*> out;
        main.fill_all_posts (&out);
        std::vector<std::array<int, 3>> ids;
        for (auto* r : out)
            ids.push_back ({ r->id, r->e, r->f });
        sorbel::CommandExchange::deleteAll (out);
        return ids;
    }

    // Declared before `main`, which holds on to it by reference, so that it is also destroyed
    // after it.
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    std::vector<COMMAND_POST*> records;
};

void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

// The caller hands the result to run(), which takes over freeing it.
COMMAND_POST* record (int id, int e = 0, int f = 0, float x = 0.0f)
{
    auto* r = makeRecord (id, e);
    r->f = f;
    r->x = x;
    return r;
}
}

TEST (MainCommands, RowsOfThisShellAndTheirRecords)
{
    Main m;
    // 507: the ratio lays the surface out; after the editor's opening it also gives a short fade.
    m.run ({ record (cmd::surface_ratio, 0, 0, 5.0f) });
    EXPECT_FLOAT_EQ (m.main.surface_ratio, 5.0f);
    // The component is 1000 px wide, and 1000 / 5 = 200.
    EXPECT_EQ (m.main.surface()->getHeight(), 200);
    EXPECT_EQ (m.main.veil_level, NIRD_GUI_MAIN::kVeilStart);
    // Until this flag is set a ratio leaves the veil at its opening level, as just checked; from
    // here on it sets 1.05.
    m.main.constructed = true;
    m.run ({ record (cmd::surface_ratio, 0, 0, 6.5f) });
    EXPECT_FLOAT_EQ (m.main.veil_level, 1.05f);
    EXPECT_FALSE (m.records[0]->valid);
    // A ratio that is not a positive number changes nothing.
    for (float bad : { 0.0f, -2.0f, NAN, INFINITY })
    {
        m.run ({ record (cmd::surface_ratio, 0, 0, bad) });
        EXPECT_FLOAT_EQ (m.main.surface_ratio, 6.5f);
        // A rejected ratio still uses up its record: `valid` goes false although the layout keeps
        // 6.5.
        EXPECT_FALSE (m.records[0]->valid);
    }

    // 584: out-of-range indices change nothing; without a window the stored preference keeps it.
    m.run ({ record (cmd::preference_changed, 26, 1), record (cmd::preference_changed, -1, 1),
             record (cmd::preference_changed, 3, 1) });
    for (auto* r : m.records)
        EXPECT_FALSE (r->valid);
    EXPECT_TRUE (m.main.stored_preferences[3]);
    EXPECT_TRUE (m.main.surface()->preferences[3]);
    // Exactly one flag set shows that the indices 26 and -1 did not spill into another entry.
    EXPECT_EQ (std::count (m.main.stored_preferences.begin(), m.main.stored_preferences.end(), true), 1);
    // With a window it goes to the window's panels instead.
    m.main.make_shape_editor_window();
    // The record's `e` is the preference index and `f` its value. Index 7 lands in the tools
    // panel, while 16 and 22 drive the curve's two wheel flags; stored_preferences[7] stays false
    // because the window took it.
    m.run ({ record (cmd::preference_changed, 7, 1), record (cmd::preference_changed, 16, 0),
             record (cmd::preference_changed, 22, 1) });
    EXPECT_FALSE (m.main.stored_preferences[7]);
    EXPECT_TRUE (m.main.shape_editor()->tools.preferences[7]);
    EXPECT_FALSE (m.main.shape_editor()->curve.Wheel_Zoom_Dir);
    EXPECT_TRUE (m.main.shape_editor()->curve.Wheel_Open);

    // 586: the note display follows the engine's 128 levels.
    auto* levels = record (cmd::note_levels);
    // One byte per note. Only note 64 is set, and its neighbour 63 is checked below to catch a
    // shift by one. The buffer travels with the record, so the test does not free it.
    auto* bytes = static_cast<juce::uint8*> (std::calloc (128, 1));
    bytes[64] = 1;
    levels->payload = bytes;
    m.run ({ levels });
    EXPECT_EQ (m.main.note_display.levels[64], 1);
    EXPECT_EQ (m.main.note_display.levels[63], 0);

    // 554: the title, kept as given and shown (as 8-bit text) on the top bar.
    auto* title = record (cmd::product_title);
    title->text = sorbel::makeCommandText ("Sorbel\xe9");
    m.run ({ title });
    // Eight bytes are six letters, the single byte 0xe9 and the terminator, so the raw text is
    // compared unconverted. The top bar shows that byte as the two-byte UTF-8 sequence c3 a9.
    EXPECT_EQ (std::memcmp (m.main.product_title, "Sorbel\xe9", 8), 0);
    EXPECT_STREQ (m.main.top_bar()->titles[0], juce::String (juce::CharPointer_UTF8 ("Sorbel\xc3\xa9")).toRawUTF8());

    // Ids outside 507 .. 586, and 581, stay valid.
    m.run ({ record (cmd::shape_tile), record (587), record (581) });
    for (auto* r : m.records)
        EXPECT_TRUE (r->valid);
}

TEST (MainCommands, PresetLoadErrorsShowTheirBoxAfterTheExchange)
{
    // Declared before the main component so that it outlives it and catches the boxes that open
    // later from the message loop.
    sorbel_test::ScriptedPrompts prompts;
    Main m;
    m.run ({ record (530), record (cmd::preset_save_failed) });
    // The record is used up at once, although its box only opens when the loop runs.
    EXPECT_FALSE (m.records[0]->valid);
    EXPECT_TRUE (prompts.asked.empty()); // nothing inside the exchange
    pump();
    ASSERT_EQ (prompts.asked.size(), 2u);
    EXPECT_EQ (prompts.asked[0].title, "Failed to Load...");
    EXPECT_EQ (prompts.asked[0].text, "Could not load Preset...(error 3)");
    EXPECT_TRUE (prompts.asked[1].text.endsWith ("(error 7)"));
}

TEST (MainHub, CloseFadeAndLockMessages)
{
    Main m;
    // Lowered first, because the veil starts well above 1 and the rise to 1 would not show
    // otherwise.
    m.main.veil_level = 0.0f;
    m.main.handleCommandMessage (ui::close_shape_editor);
    EXPECT_FLOAT_EQ (m.main.veil_level, 1.0f);
    const auto closing = m.posted();
    ASSERT_EQ (closing.size(), 1u);
    EXPECT_EQ (closing[0][0], cmd::close_shape_editor);

    m.main.veil_level = 0.0f;
    m.main.handleCommandMessage (ui::veil_flash);
    EXPECT_FLOAT_EQ (m.main.veil_level, 1.0f);
    // The flash raises the same veil as closing does, but sends the engine nothing.
    EXPECT_TRUE (m.posted().empty());

    // Lock modes: 1054 with the mode, then 1035 off; the flags and the indicator follow.
    m.main.handleCommandMessage (ui::lock_mode_user);
    EXPECT_EQ (m.posted(), (std::vector<std::array<int, 3>> { { cmd::set_lock_mode, 3, 0 }, { cmd::midi_learn_mode, 0, 1 } }));
    EXPECT_TRUE (m.main.surface()->lock_mode_flags[3]);
    // The indicator is the mode plus one: mode 3 shows as 4, and no lock, mode -1, shows as 0.
    EXPECT_EQ (m.main.top_bar()->lock_indicator, 4);
    m.main.handleCommandMessage (ui::lock_mode_none);
    EXPECT_EQ (m.posted()[0], (std::array<int, 3> { cmd::set_lock_mode, -1, 0 }));
    EXPECT_EQ (std::count (m.main.surface()->lock_mode_flags.begin(), m.main.surface()->lock_mode_flags.end(), true), 0);
    EXPECT_EQ (m.main.top_bar()->lock_indicator, 0);

    m.main.handleCommandMessage (ui::midi_learn_on);
    // The mirror image of the lock case: turning MIDI learn on also sends lock mode -1, so
    // switching on either one switches the other off.
    EXPECT_EQ (m.posted(), (std::vector<std::array<int, 3>> { { cmd::midi_learn_mode, 1, 1 }, { cmd::set_lock_mode, -1, 0 } }));

    // Hover help: the index, and the shown index kept when the pointer leaves.
    m.main.handleCommandMessage (5160);
    m.main.handleCommandMessage (ui::hover_help_none);
    EXPECT_EQ (m.main.surface()->hover_help, -1);
    EXPECT_EQ (m.main.surface()->shown_help, 10);
}

TEST (MainHub, UserBackgroundPictureIsReadOnlyWhenItsHeaderIsSound)
{
    Main m;
    const auto file = m.main.preferences_folder().getChildFile ("alternategui.png");
    // The message is handled directly, not posted, so the picture can be read on the next line.
    auto reload = [&m] {
        m.main.handleCommandMessage (ui::reload_user_background);
        return m.main.surface()->user_background;
    };

    juce::Image picture (juce::Image::RGB, 40, 20, true);
    picture.clear (picture.getBounds(), juce::Colours::red);
    {
        // A FileOutputStream appends to an existing file, so an old picture has to go first. The
        // scope then closes the stream before the reload reads the file.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    EXPECT_EQ (reload().getWidth(), 40);

    // Garbage, a header claiming sides above 8192, a folder: no picture.
    file.replaceWithText ("not a picture");
    EXPECT_FALSE (reload().isValid());
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (picture, png);
        juce::MemoryBlock block (png.getData(), png.getDataSize());
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        // In a PNG the 8-byte signature, the chunk length and the chunk name fill bytes 0 to 15,
        // so the big-endian width sits at 16 to 19. 0x2001 is 8193, one above the limit.
        bytes[16] = 0; bytes[17] = 0; bytes[18] = 0x20; bytes[19] = 0x01; // width 8193
        file.replaceWithData (block.getData(), block.getSize());
    }
    EXPECT_FALSE (reload().isValid());
    file.deleteFile();
    file.createDirectory();
    EXPECT_FALSE (reload().isValid());
    // The folder must not stay behind under the picture's name, where later tests would find it.
    file.deleteRecursively();
}

TEST (MainComponent, KeyboardMarkerIsAFileNotAFolder)
{
    Main m;
    const auto marker = m.main.preferences_folder().getChildFile ("hidebotkeyboard.txt");
    // Clears a marker of either kind, file or folder, left by an earlier run.
    marker.deleteRecursively();
    EXPECT_TRUE (m.main.update_show_bottom_keyboard());
    EXPECT_TRUE (m.main.keyboard().isVisible());
    EXPECT_EQ (m.main.surface()->getY(), 31);

    marker.create();
    EXPECT_FALSE (m.main.update_show_bottom_keyboard());
    EXPECT_FALSE (m.main.keyboard().isVisible());
    EXPECT_EQ (m.main.surface()->getY(), 465);

    marker.deleteFile();
    marker.createDirectory();
    // A folder with the marker's name counts as no marker, so the keyboard comes back.
    EXPECT_TRUE (m.main.update_show_bottom_keyboard());
    marker.deleteRecursively();
}

TEST (MainComponent, PackListIsTheSubFoldersOfThePresets)
{
    Main m;
    juce::String path, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (path, unused);
    const juce::File presets (path);
    // Packs left by other runs would show up in the exact list comparisons below.
    for (const auto& sub : presets.findChildFiles (juce::File::findDirectories, false))
        sub.deleteRecursively();
    EXPECT_FALSE (m.main.REFRESH_PRESET_PACK());
    EXPECT_EQ (m.main.pack_list, juce::StringArray ("All Presets"));

    // Created in reverse order, so the expected list also shows that the names are sorted after
    // the fixed first entry.
    presets.getChildFile ("beta").createDirectory();
    presets.getChildFile ("Alpha").createDirectory();
    EXPECT_TRUE (m.main.REFRESH_PRESET_PACK());
    EXPECT_EQ (m.main.pack_list, juce::StringArray ("All Presets", "Alpha", "beta"));
    presets.getChildFile ("beta").deleteRecursively();
    presets.getChildFile ("Alpha").deleteRecursively();
}

TEST (MainComponent, VeilFallsThreePerSecondByTheClock)
{
    const sorbel_test::ManualUiClock clock (1000);
    auto& manualNow = sorbel_test::ManualUiClock::now;
    {
        Main m;
        m.main.last_tick_ms = manualNow;
        struct Step
        {
            juce::uint32 at;
            float level;
        };
        // The times count from the start at 1000, not from the step before. The level begins at
        // 10: 2.5 s take off 7.5, the next 0.5 s take off 1.5, then 0.3 s take off 0.9, and the
        // last step stops at 0 instead of going to -0.8.
        for (const Step s : { Step { 2500, 2.5f }, Step { 3000, 1.0f }, Step { 3300, 0.1f }, Step { 3600, 0.0f } })
        {
            manualNow = 1000 + s.at;
            m.main.timerCallback();
            EXPECT_NEAR (m.main.veil_level, s.level, 1e-4f) << s.at;
            // The surface gets the level capped at 1, so it stays fully veiled while the main
            // component counts down from above 1.
            EXPECT_NEAR (m.main.surface()->veil_level, juce::jmin (1.0f, s.level), 1e-4f);
        }
    }
}
