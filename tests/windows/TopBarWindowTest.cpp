// The top bar in the window: its colours at computed places (never on text) once the start veil
// is gone (background, star, lock body by mode, the MIDI learn button's corner), the arrows under
// the pointer, a typed preset name, a click that loads a preset through the exchange, the lock and
// MIDI learn clicks with the records they send and the engine's answer, and the star clicked.
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandIds.h"
#include "platform/UserFolders.h"
#include "windows/harness/UnveiledTopBar.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;

namespace
{
void expectColour (const juce::Image& image, juce::Point<int> at, juce::Colour expected, const juce::String& what)
{
    const auto c = image.getPixelAt (at.x, at.y);
    EXPECT_NEAR (c.getRed(), expected.getRed(), 3) << what << " at " << at.toString();
    EXPECT_NEAR (c.getGreen(), expected.getGreen(), 3) << what << " at " << at.toString();
    EXPECT_NEAR (c.getBlue(), expected.getBlue(), 3) << what << " at " << at.toString();
}

// A preset authored in the user's presets folder (before the session starts, so its cache lists
// it) with the trailer name(rank).
juce::File authoredPreset (const juce::String& name, const juce::String& rank)
{
    juce::String presetsPath, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presetsPath, unused);
    const auto file = juce::File (presetsPath).getChildFile (name + ".txt");
    file.replaceWithText ("Sorbel_PRESET:QUJD:END" + name + "(" + rank + ")");
    return file;
}
}

TEST (TopBarWindow, ProbesOfBackgroundStarLockAndLearn)
{
    WindowSession s;
    auto& bar = unveiledBar (s);
    const juce::Colour background (0xff0a0c0e);

    auto shot = snapshot (bar, "topbar_plain");
    expectColour (shot, { 495, 15 }, background, "background");
    expectColour (shot, { 186, 15 }, juce::Colours::darkgrey.darker (3.0f), "star");
    expectColour (shot, { 893, 19 }, juce::Colours::darkgrey, "lock body, mode 0");
    expectColour (shot, { 909, 28 }, juce::Colours::black, "learn button off");

    bar.favourite = true;
    bar.midi_learn = true;
    bar.lock_indicator = 2;
    pump (300); // the fades take about 0.2 s
    shot = snapshot (bar, "topbar_favourite_lock2_learn");
    expectColour (shot, { 186, 15 }, juce::Colours::yellow.interpolatedWith (juce::Colours::orange, 0.5f), "favourite star");
    expectColour (shot, { 893, 19 }, juce::Colours::red, "lock body, mode 2");
    expectColour (shot, { 909, 28 }, background.overlaidWith (juce::Colour (0xe00000ff)), "learn button on");

    // Every lock level is red, the user's lock orange; the body takes its colour from mode 0's grey.
    for (const int mode : { 1, 3, 4 })
    {
        bar.lock_indicator = 0;
        pump (300);
        bar.lock_indicator = mode;
        pump (300);
        shot = snapshot (bar, "topbar_lock_" + juce::String (mode));
        expectColour (shot, { 893, 19 }, mode == 4 ? juce::Colours::orange : juce::Colours::red, "lock body, mode " + juce::String (mode));
    }
}

TEST (TopBarWindow, LockAndLearnClicksReachTheEngineAndItsAnswerLightsTheButton)
{
    WindowSession s;
    auto& bar = unveiledBar (s);
    pointTo (bar, { 700, 15 });
    const juce::Point<int> lock (891, 15), learn (922, 15);

    // A left click in lock mode 3 goes to the user's lock: 1054 with 3, then MIDI learn off with
    // the learn report asked for.
    bar.lock_indicator = 3;
    auto since = s.log.sent.size();
    click (bar, lock);
    const auto* user = s.await (false, RecordLog::id (cmd::set_lock_mode), 100, since);
    ASSERT_NE (user, nullptr);
    EXPECT_EQ (user->e, 3);
    const auto* off = s.await (false, RecordLog::id (cmd::midi_learn_mode), 100, since);
    ASSERT_NE (off, nullptr);
    EXPECT_EQ (off->e, 0);
    EXPECT_EQ (off->f, 1);
    const std::vector<sorbel_test::RecordCopy> sent (s.log.sent.begin() + (long) since, s.log.sent.end());
    EXPECT_LT (RecordLog::position (sent, RecordLog::id (cmd::set_lock_mode)), RecordLog::position (sent, RecordLog::id (cmd::midi_learn_mode)));
    EXPECT_EQ (bar.lock_indicator, 4);
    pump (300);
    // The pointer is still over the button: the padlock is brightened by the hover fade.
    expectColour (snapshot (bar, "topbar_lock_clicked_user"), { 893, 19 }, juce::Colours::orange.brighter (1.0f),
                  "hovered user lock after the click");

    // A right click in mode 4 ends the lock. (A pointer already at the target would hold the
    // tool's synced move, so it comes from elsewhere.)
    pointTo (bar, { 700, 15 });
    since = s.log.sent.size();
    click (bar, lock, 3);
    const auto* none = s.await (false, RecordLog::id (cmd::set_lock_mode), 100, since);
    ASSERT_NE (none, nullptr);
    EXPECT_EQ (none->e, -1);
    ASSERT_NE (s.await (false, RecordLog::id (cmd::midi_learn_mode), 100, since), nullptr);
    EXPECT_EQ (bar.lock_indicator, 0);

    // A plain click on MIDI learn switches the engine's learn mode on; its report (568) keeps the
    // button lit.
    since = s.log.sent.size();
    const auto taken = s.log.taken.size();
    click (bar, learn);
    const auto* on = s.await (false, RecordLog::id (cmd::midi_learn_mode), 100, since);
    ASSERT_NE (on, nullptr);
    EXPECT_EQ (on->e, 1);
    ASSERT_NE (s.await (true, RecordLog::id (cmd::midi_learn_state), 200, taken), nullptr);
    pump (300);
    EXPECT_TRUE (bar.midi_learn);
    expectColour (snapshot (bar, "topbar_learn_clicked_on"), { 909, 28 },
                  juce::Colour (0xff0a0c0e).overlaidWith (juce::Colour (0xe00000ff)), "learn button after the engine's answer");
    pointTo (bar, { 700, 15 });
    click (bar, learn); // off again for later tests
    pump (100);
}

TEST (TopBarWindow, StarClickedAfterThePointerCameMarksTheFavourite)
{
    const auto file = authoredPreset ("Star Test", "B00");

    WindowSession s;
    auto& bar = unveiledBar (s);
    bar.cache.rebuildCacheFromDisk();
    bar.refresh_preset_list ("Star Test");
    ASSERT_EQ (bar.preset_bar.get_Current_Selected_char(), "Star Test");
    bar.preset_bar.displayed_name = "Star Test";
    bar.preset_bar.modified = false; // an edited preset would be asked about first
    bar.favourite = false;

    const auto since = s.log.sent.size();
    pointTo (bar, { 700, 15 });
    click (bar, { 186, 15 }); // the pointer's move onto the star comes before the press
    const auto* fav = s.await (false, RecordLog::id (cmd::preset_bar_fv), 100, since);
    ASSERT_NE (fav, nullptr);
    EXPECT_EQ (fav->e, 1);
    ASSERT_NE (s.await (false, RecordLog::id (cmd::preset_category), 100, since), nullptr);
    EXPECT_TRUE (file.loadFileAsString().endsWith ("Star Test(B01)"));
    EXPECT_TRUE (bar.preset_bar.entries.contains ("Star Test(B01)"));
    pointTo (bar, { 700, 15 }); // off the star: the fill alone, without the hover outline
    pump (50);
    expectColour (snapshot (bar, "topbar_star_clicked"), { 186, 15 },
                  juce::Colours::yellow.interpolatedWith (juce::Colours::orange, 0.5f), "favourite star after the click");
    file.deleteFile();
    bar.cache.rebuildCacheFromDisk();
}

TEST (TopBarWindow, VeilCoversTheWholeBar)
{
    WindowSession s;
    auto& bar = unveiledBar (s);
    bar.veil_level = 1.0f;
    s.main().veil_level = 0.0f;
    const auto shot = snapshot (bar, "topbar_veiled");
    for (auto p : { juce::Point<int> (495, 15), { 186, 15 }, { 893, 19 }, { 300, 15 } })
        expectColour (shot, p, juce::Colours::black, "veiled");
}

TEST (TopBarWindow, TypedNameIsCleanedAndTheLabelCloses)
{
    WindowSession s;
    auto& bar = unveiledBar (s);
    auto& label = *bar.preset_bar.name_label;
    label.setVisible (true);
    label.setAlwaysOnTop (true);
    label.setText ("", juce::dontSendNotification);
    label.showEditor();
    pump (60);
    ASSERT_TRUE (label.isBeingEdited());
    snapshot (bar, "topbar_name_entry"); // the hint over the empty editor
    const auto since = s.log.sent.size();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    keys (*label.getCurrentTextEditor(), { "M", "y", "slash", "P", "Return" });
    pump (100);
    EXPECT_EQ (bar.preset_bar.entered_name, "MyP");
    EXPECT_FALSE (label.isVisible());
    // The name is saved in the presets folder (the reselection after the save clears the
    // entered flag again).
    const auto* save = s.await (false, RecordLog::id (cmd::save_preset), 100, since);
    ASSERT_NE (save, nullptr);
    EXPECT_EQ (juce::String (save->text), bar.presets_folder.getChildFile ("MyP.txt").getFullPathName());
}

TEST (TopBarWindow, ArrowsLightUpUnderThePointer)
{
    WindowSession s;
    auto& bar = unveiledBar (s);
    auto& next = *bar.preset_bar.next_arrow;
    EXPECT_NEAR (next.getAlpha(), 0.35f, 0.005f); // kept in 8 bits
    click (bar, { 700, 15 }); // somewhere plain first, so the pointer is inside the window
    const auto centre = bar.getLocalPoint (&next, next.getLocalBounds().getCentre());
    pointTo (bar, centre);
    pump (90); // the bar's 40 ms timer sees the pointer
    EXPECT_FLOAT_EQ (next.getAlpha(), 1.0f);
    EXPECT_NEAR (bar.preset_bar.previous_arrow->getAlpha(), 0.35f, 0.005f);
    snapshot (bar, "topbar_next_arrow_lit");
}

TEST (TopBarWindow, ClickOnTheNextArrowLoadsThePresetThroughTheExchange)
{
    const auto file = authoredPreset ("Deep Bass", "D00");

    WindowSession s;
    auto& bar = unveiledBar (s);
    bar.refresh_preset_list (nullptr);
    const int index = bar.preset_bar.entries.indexOf ("Deep Bass(D00)");
    ASSERT_GT (index, 0);
    bar.preset_bar.set_current_selection (index - 1);
    bar.preset_bar.selection_code = index - 1;
    bar.preset_bar.modified = true;

    const auto since = s.log.sent.size();
    auto& next = *bar.preset_bar.next_arrow;
    click (bar, bar.getLocalPoint (&next, next.getLocalBounds().getCentre()));
    const auto* load = s.await (false, RecordLog::id (cmd::load_preset), 100, since);
    ASSERT_NE (load, nullptr);
    EXPECT_EQ (load->e, 6);
    EXPECT_EQ (load->text, file.getFullPathName().toStdString());
    const auto* name = s.await (false, RecordLog::id (cmd::preset_bar_text), 100, since);
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (name->text, "Deep Bass");
    const auto* edited = s.await (false, RecordLog::id (cmd::preset_bar_star), 100, since);
    ASSERT_NE (edited, nullptr);
    EXPECT_EQ (edited->e, 0);
    EXPECT_LT (RecordLog::position (s.log.sent, RecordLog::id (cmd::load_preset)),
               RecordLog::position (s.log.sent, RecordLog::id (cmd::preset_bar_star)));
    file.deleteFile();
}
