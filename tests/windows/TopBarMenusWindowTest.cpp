// The top bar's menus and panels in the window: the real preset menu opened by a click and
// answered with X keys, the settings panel's toggles with no preference files, and the meters in
// meter mode 0, and the factory presets restored through the engine.
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandIds.h"
#include "messages/CommandPost.h"
#include "platform/Preferences.h"
#include "platform/UserFolders.h"
#include "support/ScriptedPrompts.h"
#include "windows/harness/Menus.h"
#include "windows/harness/UnveiledTopBar.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;

namespace
{
bool black (juce::Colour c) { return c.getRed() < 4 && c.getGreen() < 4 && c.getBlue() < 4; }
}

TEST (TopBarMenusWindow, PanicChosenInTheRealPresetMenu)
{
    WindowSession s;
    auto& bar = unveiledBar (s);
    if (bar.preset_bar.entries.isEmpty())
        bar.refresh_preset_list (nullptr);
    ASSERT_FALSE (bar.preset_bar.entries.isEmpty());

    // The menu's modal loop runs inside the click; the watcher works inside it: it captures the
    // open menu, then picks its last item ("Panic (All Notes Off)") from the keyboard.
    juce::Image image;
    MenuWatcher watch (s.editor(), [&image] (juce::Component&) {
        image = captureScreen ("preset_menu_open");
        keys ({ "Up", "Return" });
    });
    const auto since = s.log.sent.size();
    click (bar.preset_bar, { 150, 10 });
    ASSERT_TRUE (awaitState ([&watch] { return watch.ran; }));
    const auto* panic = s.await (false, RecordLog::id (cmd::midi_reset), 200, since);
    ASSERT_NE (panic, nullptr);
    EXPECT_EQ (panic->a, -1);
    EXPECT_EQ (panic->d, -1);

    // The menu showed below the bar, at least as wide as it.
    ASSERT_TRUE (image.isValid());
    const auto below = bar.preset_bar.localPointToGlobal (juce::Point<int> (3, bar.preset_bar.getHeight() + 6));
    EXPECT_EQ (image.getPixelAt (below.x, below.y).getARGB(), 0xff0a0c0eu);
}

TEST (TopBarMenusWindow, SettingsShowTheirDefaultsWithNoPreferenceFiles)
{
    // Earlier tests may have stored preferences; the editor reads them when it opens. Later tests
    // find none either.
    struct NoPreferences
    {
        NoPreferences() { forget(); }
        ~NoPreferences() { forget(); }
        static void forget()
        {
            juce::String folder;
            _get_path_TOVEK_CURRENT_PLUGIN_Preferences (folder);
            for (int i = 0; i < sorbel::kNumPreferences; ++i)
                juce::File (folder + sorbel::preferenceInfo (i)->fileName).deleteRecursively();
        }
    } none;
    WindowSession s;
    auto& bar = unveiledBar (s);
    for (int i = 0; i < NIRD_SETTINGS::kCount; ++i)
        ASSERT_FALSE (bar.settings.is_on (i) && ! juce::String ("0 2 5 8 9 12 13 15 17 19 20 ").contains (juce::String (i) + " "))
            << i;
    click (bar, bar.settings_button.getBounds().getCentre());
    pump (400);
    ASSERT_EQ (bar.settings_amount, 1.0f);
    const auto shot = snapshot (bar, "settings_open");
    int white = 0;
    for (const int i : NIRD_SETTINGS::kVisible)
    {
        const auto& t = *bar.settings.toggles[(size_t) i];
        const int H = t.getHeight();
        const auto centre = bar.getLocalPoint (&t, juce::Point<int> (juce::roundToInt (0.2f * (float) H), H / 2));
        const bool on = shot.getPixelAt (centre.x, centre.y) == juce::Colours::white;
        EXPECT_EQ (on, i == 12 || i == 13 || i == 15 || i == 19) << i;
        white += on ? 1 : 0;
    }
    EXPECT_EQ (white, 4);
    EXPECT_FALSE (bar.meters[1].isVisible());

    // A click on "MouseWheel (MW)": 1005 to the engine, which writes "ON" and answers 584.
    auto& wheel = *bar.settings.toggles[7];
    const auto sentSince = s.log.sent.size(), takenSince = s.log.taken.size();
    click (bar, bar.getLocalPoint (&wheel, juce::Point<int> (4, wheel.getHeight() / 2)));
    const auto* sent = s.await (false, RecordLog::id (cmd::set_preference), 200, sentSince);
    ASSERT_NE (sent, nullptr);
    EXPECT_EQ (sent->e, 7);
    EXPECT_EQ (sent->f, 1);
    ASSERT_NE (s.await (true, RecordLog::id (cmd::preference_changed), 200, takenSince), nullptr);
    EXPECT_EQ (juce::File (s.processor.preferences_path + "MouseWheel.txt").loadFileAsString(), "ON");
    EXPECT_TRUE (wheel.on);
}

TEST (TopBarMenusWindow, MeterModeZeroLightsHalfTheUpperBar)
{
    WindowSession s;
    auto& bar = unveiledBar (s);
    bar.set_PRESET ("INIT", false, false, false, 0, 0, false, false);
    pump (20);
    auto& meter = bar.meters[0];
    ASSERT_TRUE (meter.isVisible());
    ASSERT_FALSE (meter.hovered);
    meter.stopTimer(); // the reading stays as posted
    meter.set_input_Levels (0.5f, 0.0f);
    pump (20);
    const auto shot = snapshot (meter, "meter_mode0");
    const int w = meter.getWidth();
    EXPECT_FALSE (black (shot.getPixelAt (w / 4, 1)));
    EXPECT_TRUE (black (shot.getPixelAt (3 * w / 4, 1)));
    // The output meter lies below under its veil.
    EXPECT_EQ (bar.meters[1].getY(), meter.getBottom());
}

TEST (TopBarMenusWindow, RestoreLeavesOnlyFactoryPresetsOnceTheEngineAnswers)
{
    WindowSession s;
    auto& bar = unveiledBar (s);
    const auto presets = bar.presets_folder;
    presets.getChildFile ("Mine.txt").replaceWithText ("Sorbel_PRESET:QUJD:ENDMine(C10)");
    presets.getChildFile ("MyPack").createDirectory();
    presets.getChildFile ("MyPack/Pad.txt").replaceWithText ("Sorbel_PRESET:QUJD:ENDMyPack/Pad(F11)");
    bar.rebuild_cache_and_list();
    ASSERT_TRUE (bar.preset_bar.entries.contains ("Mine(C10)"));

    sorbel_test::ScriptedPrompts prompts;
    prompts.ok_answers = { 1 };
    const auto since = s.log.taken.size();
    bar.ask_restore_factory_presets();
    ASSERT_NE (s.await (true, RecordLog::id (cmd::preset_list_rebuild), 500, since), nullptr);
    pump (20);
    ASSERT_FALSE (bar.preset_bar.entries.isEmpty());
    for (const auto& entry : bar.preset_bar.entries)
        EXPECT_TRUE (entry.endsWith ("00)")) << entry;
    EXPECT_FALSE (presets.getChildFile ("Mine.txt").exists());
    EXPECT_FALSE (presets.getChildFile ("MyPack").exists());
    EXPECT_EQ (prompts.asked.back().title, "Done !");
}
