// The top bar's save road, its panels and meter mode, the settings toggles, the help box, the
// meters' readings over time and the factory presets' questions: what each action posts and
// writes, and what it refuses.
#include "gui/kit/SystemActions.h"
#include "gui/topbar/TopBarFixture.h"
#include "messages/CommandIds.h"
#include "resources/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace sorbel_test;
namespace cmd = sorbel::cmd;

namespace
{
// A rig with one preset at the top level and one in a pack, a bar that has already listed them,
// and scripted answers to its questions. Tests start from empty outboxes, so what they read is
// what their own action caused.
struct SaveRig : TopBarRig
{
    SaveRig()
    {
        // Both files are written before the bar is built, so that its start-up check and list find
        // them.
        writePreset (preset ("Acid"), "Acid", "A00");
        writePreset (preset ("MyPack/Old"), "MyPack/Old", "B10");
        openWithList();
        // open() stopped the timers, so the first tick is run by hand. posts() and messages() then
        // throw away what opening left behind; without them the exact record lists checked in the
        // tests would hold extra entries.
        bar->timerCallback();
        posts();
        messages();
    }
    // Matches by prefix because an entry carries its rank, as in "Acid(A00)", so callers can leave
    // the rank out. The loop runs to the end: with several matches the last one stays selected,
    // and with none the selection is unchanged.
    void select (const juce::String& entryStart)
    {
        auto& pb = bar->preset_bar;
        for (int i = 0; i < pb.entries.size(); ++i)
            if (pb.entries[i].startsWith (entryStart))
                pb.set_current_selection (i);
    }
    // The name typed into the bar's entry, as Return hands it on.
    void type (const juce::String& name)
    {
        // The loop is pumped twice so that work posted while the first pump runs still gets its
        // turn before a test reads the outboxes.
        bar->preset_bar.User_entered_Text (name);
        pump();
        pump();
    }
    // As a member it is built before the constructor body runs, so it is in place by the time the
    // bar opens.
    ScriptedPrompts prompts;
};

// A plain click without modifiers at the component's origin. Unlike the rig's event(), which names
// the bar as its component, this one works for a component that stands alone, such as a help box.
juce::MouseEvent click (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             now, {}, now, 1, false);
}

// The settings panel has an outbox of its own, which the rig's posts() does not read. Texts are
// copied into juce::String before the record is deleted, and the element flag is simply false
// here.
std::vector<Posted> settingsPosts (NIRD_GUI_PRESET& bar)
{
    std::vector<COMMAND_POST*> out;
    bar.settings.fill_all_posts (&out);
    std::vector<Posted> list;
    for (auto* r : out)
    {
        list.push_back ({ r->id, r->a, r->e, r->f, r->g, r->x, r->text != nullptr ? juce::String::fromUTF8 (r->text) : juce::String(), false });
        COMMAND_POST_delete (r);
    }
    return list;
}
}

// Each row types one name and follows it to the records the bar posts. No engine runs in the test,
// so a save shows up as a request and not as a changed file.
TEST (TopBarSave, SavesATypedNameAndAsksBeforeReplacing)
{
    struct Case
    {
        const char* typed;
        bool inPack;
        // The preset's path below the presets folder without ".txt". The save record carries the
        // full path of that file, while the text record carries the key itself.
        const char* key;
        int answer; // -1: no question
        // Expected g of the save record: 0 for a new file, 1 when an existing one is to be
        // replaced. -1 marks the declined question, after which no record may be posted.
        int g;
    };
    const Case cases[] = {
        { "Pad 1", true, "MyPack/Pad 1", -1, 0 },
        { "Pad 1", false, "Pad 1", -1, 0 },
        { "Acid", false, "Acid", 1, 1 },
        { "Acid", false, "Acid", 0, -1 },
        // The nine characters a file name cannot hold are dropped; ".." cannot leave the folder.
        { "a/b:c*d?e|f<g>h\"i\\j", false, "abcdefghij", -1, 0 },
        { "../Evil", false, "..Evil", -1, 0 },
    };
    for (const auto& c : cases)
    {
        SaveRig rig;
        auto& bar = *rig.bar;
        // Both flags start set, so the star record with e 0 and the cleared modified flag checked
        // at the end show a real change made by the save.
        bar.favourite = true;
        bar.preset_bar.modified = true;
        if (c.inPack)
        {
            bar.preset_bar.section_name = "MyPack";
            bar.preset_bar.section_is_pack = true;
        }
        if (c.answer >= 0)
            rig.prompts.ok_answers = { c.answer };
        const auto before = rig.preset ("Acid").loadFileAsString();
        rig.type (c.typed);
        const auto p = rig.posts();
        if (c.answer >= 0)
        {
            EXPECT_EQ (rig.prompts.asked.back().title, "Replace Preset ?") << c.typed;
        }
        // The file stays until the engine's save replaces it.
        EXPECT_EQ (rig.preset ("Acid").loadFileAsString(), before);
        // A declined save posts nothing at all, and the checks further down index three records,
        // so the row ends here.
        if (c.g < 0)
        {
            EXPECT_TRUE (p.empty()) << c.typed;
            continue;
        }
        // The order counts: the save request comes first, then the bar's new text, then the star.
        // ASSERT stops the test on a mismatch, which keeps p[0] to p[2] from being read out of
        // range.
        ASSERT_EQ (TopBarRig::ids (p), (std::vector<int> { cmd::save_preset, cmd::preset_bar_text, cmd::preset_bar_star })) << c.typed;
        // x tells whether the preset goes into a pack: 1 for "MyPack/Pad 1", 0 for "Pad 1" at the
        // top level.
        EXPECT_EQ (p[0].x, c.inPack ? 1.0f : 0.0f);
        EXPECT_EQ (p[0].e, 1);
        EXPECT_EQ (p[0].f, 1);
        EXPECT_EQ (p[0].g, c.g);
        EXPECT_EQ (p[0].text, rig.preset (c.key).getFullPathName());
        EXPECT_EQ (p[1].text, c.key);
        EXPECT_EQ (p[2].e, 0);
        EXPECT_FALSE (bar.preset_bar.modified);
    }
}

// The name alone has 600 characters, before the folder and ".txt" are added. The refusal must be a
// plain message and not an ok/cancel question, and no save record may leave the bar.
TEST (TopBarSave, RefusesAPathTheEngineWouldCut)
{
    SaveRig rig;
    rig.type (juce::String::repeatedString ("n", 600));
    EXPECT_TRUE (rig.posts().empty());
    ASSERT_FALSE (rig.prompts.asked.empty());
    EXPECT_EQ (rig.prompts.asked.back().kind, "message");
}

TEST (TopBarSave, ButtonOffersTheNameThenRandomWordsOrHandsOnToExportAndDelete)
{
    SaveRig rig;
    auto& bar = *rig.bar;
    rig.select ("MyPack/Old");
    // 5276 opens the name entry with the selected preset's name without its pack, so "MyPack/Old"
    // is offered as "Old". 5277 then replaces it with two words separated by a space.
    bar.handleCommandMessage (5276);
    auto& label = *bar.preset_bar.name_label;
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getText(), "Old");
    bar.handleCommandMessage (5277);
    const auto words = juce::StringArray::fromTokens (label.getText(), " ", "");
    EXPECT_EQ (words.size(), 2);
    EXPECT_NE (label.getText(), "Old");

    // With Alt held the save button leads to export, with or without Shift; Shift alone leads to
    // delete. The message number is not observed directly but only picks the expected title.
    struct Case
    {
        int mods;
        int message;
    };
    const Case cases[] = { { juce::ModifierKeys::altModifier, 5279 },
                           { juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier, 5279 },
                           { juce::ModifierKeys::shiftModifier, 5280 } };
    for (const auto& c : cases)
    {
        // The keys are read when the command is handled and not from a mouse event, so this object
        // has to live through the call. Its destructor removes the modifier source again before
        // the next row sets its own.
        HeldKeys held (c.mods);
        // The top bar posts these to itself; what it then asks tells which one arrived.
        rig.prompts.asked.clear();
        bar.handleCommandMessage (5276);
        TopBarRig::pump();
        ASSERT_EQ (rig.prompts.asked.size(), 1u) << c.mods;
        EXPECT_EQ (rig.prompts.asked[0].title, c.message == 5279 ? "Export Preset to Desktop?" : "Delete Preset ?");
    }
}

TEST (TopBarSave, ExportsToTheDesktopWithoutReportingTheFile)
{
    SaveRig rig;
    rig.select ("MyPack/Old");
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    desktop.createDirectory();
    const auto target = desktop.getChildFile ("Old.txt");
    // The first round needs the file to be absent, otherwise the replace question would come up
    // there too.
    target.deleteFile();
    for (const bool exists : { false, true })
    {
        // The posted save request writes no file in this test, so the second round has to create
        // the existing target itself.
        if (exists)
            target.replaceWithText ("x");
        // One answer for the export question and one for the replace question, which is asked only
        // when the file exists. Assigning the list again also drops an answer left over from the
        // first round.
        rig.prompts.ok_answers = { 1, 1 };
        rig.bar->export_to_desktop();
        TopBarRig::pump();
        TopBarRig::pump();
        const auto p = rig.posts();
        // An export posts the save request alone, with no text or star record, because the preset
        // shown in the bar stays the same. x is 0 even though the selected preset lies in a pack.
        ASSERT_EQ (TopBarRig::ids (p), std::vector<int> { cmd::save_preset }) << exists;
        EXPECT_EQ (p[0].text, target.getFullPathName());
        EXPECT_EQ (p[0].x, 0.0f);
        EXPECT_EQ (p[0].g, 1); // not added to the cache
        EXPECT_EQ (rig.prompts.asked.back().title, exists ? "Replace file ?" : "Export Preset to Desktop?");
    }
    target.deleteFile();
}

TEST (TopBarSave, DeletesToTheTrashOrKeepsThePresetAndSaysSo)
{
    for (const bool trashTakesIt : { true, false })
    {
        SaveRig rig;
        rig.select ("Acid");
        const auto saved = sorbel::gui::system_actions::move_to_trash;
        juce::File asked;
        sorbel::gui::system_actions::move_to_trash = [&] (const juce::File& f) {
            asked = f;
            // When the trash refuses, the && stops before deleteFile(), so the preset file really
            // stays on disk and the result is false.
            return trashTakesIt && f.deleteFile();
        };
        rig.prompts.ok_answers = { 1 };
        rig.bar->delete_to_trash();
        TopBarRig::pump();
        sorbel::gui::system_actions::move_to_trash = saved;
        EXPECT_EQ (asked, rig.preset ("Acid"));
        const bool listed = rig.bar->preset_bar.entries.contains ("Acid(A00)");
        EXPECT_EQ (listed, ! trashTakesIt);
        // On success the last prompt is still the question itself. On failure a message follows
        // it, and the entry stays in the list.
        EXPECT_EQ (rig.prompts.asked.back().kind, trashTakesIt ? "okcancel" : "message");
    }
    // INIT is never deleted, and nothing is asked.
    TopBarRig rig;
    // INIT is the only preset in this folder, so entry 0 selected below is that one.
    writePreset (rig.preset ("INIT"), "INIT", "A00");
    rig.openWithList();
    ScriptedPrompts prompts;
    rig.bar->preset_bar.set_current_selection (0);
    rig.bar->delete_to_trash();
    EXPECT_TRUE (prompts.asked.empty());
}

TEST (TopBarPanels, HelpAndSettingsNeverOpenTogether)
{
    TopBarRig rig;
    auto& bar = rig.open();
    rig.posts();
    const auto marker = rig.prefs.getChildFile ("helpactive.txt");
    // Written after the bar was opened, so opening cannot have removed it. The steps end with help
    // switched off, and by then the marker has to be gone.
    marker.replaceWithText (marker.getFullPathName());
    struct Step
    {
        int message;
        bool settingsButtonOpen, helpButtonOn;
        std::vector<std::pair<int, int>> posts; // id, e
        bool help, settings;
    };
    // Flag 1 follows help and flag 2 the settings, and no row expects both to be 1. The rows run
    // on one bar, so each starts from the state the row before left, and the order of the two
    // records is checked as well.
    const Step steps[] = {
        { 5101, false, true, { { cmd::preset_bar_flag_1, 1 }, { cmd::preset_bar_flag_2, 0 } }, true, false },
        { 5103, true, true, { { cmd::preset_bar_flag_1, 0 }, { cmd::preset_bar_flag_2, 1 } }, false, true },
        // Settings off while the help button is still on: help comes back.
        { 5102, false, true, { { cmd::preset_bar_flag_1, 1 }, { cmd::preset_bar_flag_2, 0 } }, true, false },
        { 5103, true, true, { { cmd::preset_bar_flag_1, 0 }, { cmd::preset_bar_flag_2, 1 } }, false, true },
        // Help off while the settings button is open: the settings panel stays.
        { 5100, true, false, { { cmd::preset_bar_flag_2, 1 }, { cmd::preset_bar_flag_1, 0 } }, false, true },
    };
    for (const auto& s : steps)
    {
        // The messages are sent directly, without a click on a button, so the button states the
        // bar reads have to be set by hand first.
        bar.settings_button.open = s.settingsButtonOpen;
        bar.help_button.on = s.helpButtonOn;
        bar.handleCommandMessage (s.message);
        std::vector<std::pair<int, int>> got;
        for (const auto& p : rig.posts())
            got.emplace_back (p.id, p.e);
        EXPECT_EQ (got, s.posts) << s.message;
        EXPECT_EQ (bar.help_open_request, s.help) << s.message;
        EXPECT_EQ (bar.settings_open_request, s.settings) << s.message;
        if (s.message != 5103) // opening the settings only slides the help box shut
        {
            EXPECT_EQ (bar.help_box.active, s.help) << s.message;
        }
        // The bar hands the same message on to its parent, once.
        EXPECT_EQ (rig.messages(), std::vector<int> { s.message });
    }
    EXPECT_FALSE (marker.exists());
}

TEST (TopBarPanels, PanelsSlideAndHideTheMetersWhileFullyOpen)
{
    TopBarRig rig;
    ManualUiClock clock (1000);
    auto& bar = rig.open();
    // Set to the clock's start so that the first tick measures exactly the 100 ms added below.
    bar.last_tick_ms = 1000;
    bar.handleCommandMessage (5103);
    ManualUiClock::now += 100; // 0.49 of the way at 4.9 per second
    bar.timerCallback();
    EXPECT_NEAR (bar.settings_amount, 0.49f, 1e-4f);
    EXPECT_TRUE (bar.settings.isVisible());
    // The width grows with the square root of the amount: 0.49 gives 0.7 of 452, so 316 pixels
    // after the cast.
    EXPECT_EQ (bar.settings.getWidth(), (int) ((float) (514 - 62) * std::sqrt (bar.settings_amount)));
    EXPECT_TRUE (bar.meters[1].isVisible());
    ManualUiClock::now += 200;
    bar.timerCallback();
    // Another 200 ms would add 0.98 and reach 1.47; the amount stops at 1, and only then is the
    // output meter hidden.
    EXPECT_EQ (bar.settings_amount, 1.0f);
    EXPECT_FALSE (bar.meters[1].isVisible());
    EXPECT_EQ (bar.settings.getBounds(), juce::Rectangle<int> (486, 0, 452, 31));
    // The 13 toggles of the grid are the only ones shown.
    int shown = 0;
    for (const auto& t : bar.settings.toggles)
        shown += t->isVisible() ? 1 : 0;
    EXPECT_EQ (shown, 13);
}

TEST (TopBarPanels, MeterClicksSwitchTheModeAndTheStateComesBack)
{
    TopBarRig rig;
    auto& bar = rig.open();
    rig.posts();
    struct Step
    {
        int message, before, after;
    };
    // Mode 0 shows both meters, 1 only the first and 2 only the second. A new bar starts in mode
    // 2. Clicking a meter in mode 0 shows it alone, and clicking it again brings both back.
    const Step steps[] = { { 5287, 2, 0 }, { 5286, 0, 1 }, { 5286, 1, 0 }, { 5287, 0, 2 } };
    for (const auto& s : steps)
    {
        ASSERT_EQ (bar.meter_mode, s.before);
        // The message numbers follow the meters' indices, so 5287 - 5286 picks meter 1.
        bar.meters[s.message - 5286].mouseDown (rig.event ({ 1, 1 }));
        rig.messages();
        const auto p = rig.posts();
        ASSERT_EQ (TopBarRig::ids (p), std::vector<int> { cmd::preset_bar_number });
        EXPECT_EQ (p[0].e, s.after);
        EXPECT_EQ (bar.meters[0].selected, s.after == 1);
        EXPECT_EQ (bar.meters[1].selected, s.after == 2);
        EXPECT_EQ (bar.meters[0].isVisible(), s.after != 2);
        EXPECT_EQ (bar.meters[1].isVisible(), s.after != 1);
    }

    // What the engine keeps comes back whole.
    bar.set_PRESET ("Acid", true, false, true, 0, 0, false, true);
    EXPECT_TRUE (bar.preset_bar.modified);
    // A restored panel is fully open at once; no timer tick is needed to slide it there.
    EXPECT_EQ (bar.settings_amount, 1.0f);
    EXPECT_TRUE (bar.settings_button.open);
    EXPECT_FALSE (bar.help_box.active);
    EXPECT_EQ (bar.meter_mode, 0);
    EXPECT_TRUE (bar.favourite);
    bar.set_PRESET ("Acid", false, true, false, 1, 0, false, false);
    EXPECT_TRUE (bar.help_box.active);
    EXPECT_TRUE (bar.help_button.on);
    EXPECT_EQ (bar.help_amount, 1.0f);
    EXPECT_EQ (bar.settings_amount, 0.0f);
    EXPECT_TRUE (bar.meters[0].selected);
}

TEST (TopBarSettings, TogglesPostTheirIndexAndExportPathAsksForAFolder)
{
    TopBarRig rig;
    ScriptedPrompts prompts;
    auto& bar = rig.open();
    auto& wheel = *bar.settings.toggles[7];
    EXPECT_EQ (wheel.entries[0], "MouseWheel (MW)");
    wheel.mouseDown (rig.event ({ 1, 1 }));
    TopBarRig::pump();
    auto p = settingsPosts (bar);
    ASSERT_EQ (TopBarRig::ids (p), std::vector<int> { cmd::set_preference });
    EXPECT_EQ (p[0].e, 7);
    EXPECT_EQ (p[0].f, 1);
    EXPECT_TRUE (p[0].text.isEmpty());

    const auto folder = rig.root.getChildFile ("Exports");
    folder.createDirectory();
    struct Case
    {
        juce::File chosen;
        juce::String text;
    };
    // An existing folder posts its path. A folder that does not exist and an empty choice both
    // post an empty text, still with f 1.
    const Case cases[] = { { folder, folder.getFullPathName() },
                           { rig.root.getChildFile ("missing"), {} },
                           { juce::File(), {} } };
    for (const auto& c : cases)
    {
        // Switched off before each round so that the click always turns the toggle on and f is 1
        // every time.
        bar.settings.set_on (11, false);
        prompts.file_answers = { juce::Array<juce::File> { c.chosen } };
        bar.settings.toggles[11]->mouseDown (rig.event ({ 1, 1 }));
        TopBarRig::pump();
        TopBarRig::pump();
        EXPECT_EQ (prompts.asked.back().title, "Set export directory");
        p = settingsPosts (bar);
        ASSERT_EQ (p.size(), 1u);
        EXPECT_EQ (p[0].e, 11);
        EXPECT_EQ (p[0].f, 1);
        EXPECT_EQ (p[0].text, c.text);
    }
}

TEST (TopBarHelp, BoxTakesTextsOnlyInHelpModeAndCrossFades)
{
    ManualUiClock clock (5000);
    NIRD_HELP box;
    box.stopTimer();
    // The box has not been activated yet, so it drops the text.
    box.set_Current_Help ("Ignored", 3);
    EXPECT_TRUE (box.current_text.isEmpty());

    box.activate (true);
    box.stopTimer();
    struct Step
    {
        const char* text;
        int id;
        const char* shown;
        bool fadeRestarts;
    };
    // "Open settings" gains a full stop, "Done." keeps its own and "ab" stays bare. The number -1
    // hides the box but leaves the last text in place, so it can fade out with its words.
    const Step steps[] = {
        { "Open settings", 38, "Open settings.", true },
        { "Other text", 38, "Open settings.", false }, // the same number keeps its text
        { "Done.", 40, "Done.", true },
        { "ab", 41, "ab", true },
        { "", -1, "ab", false },
        { "ab", 41, "ab", true }, // after a hide the same number fades in again
    };
    for (const auto& s : steps)
    {
        // Cleared before each call, so a value above 0 afterwards proves that this call restarted
        // the fade.
        box.cross_fade = 0.0f;
        box.set_Current_Help (s.text, s.id);
        EXPECT_EQ (box.current_text, s.shown) << s.text;
        EXPECT_EQ (box.cross_fade > 0.0f, s.fadeRestarts) << s.text;
        EXPECT_EQ (box.shown, s.id != -1) << s.text;
    }

    // Fades by the clock: the text shows in half a second, the cross-fade ends in about 0.2 s.
    box.last_tick = 5000;
    ManualUiClock::now = 5100;
    box.timerCallback();
    // For 100 ms, visibility rises by 2 per second to 0.2, the cross-fade falls by 4.9 per second
    // from 1 to 0.51, and the ping phase moves on by 0.65 per second. The next 500 ms would
    // overshoot both fades, which stop at 1 and 0.
    EXPECT_NEAR (box.visibility, 0.2f, 1e-5f);
    EXPECT_NEAR (box.cross_fade, 0.51f, 1e-5f);
    EXPECT_NEAR (box.ping_phase, 0.065f, 1e-5f);
    ManualUiClock::now = 5600;
    box.timerCallback();
    EXPECT_EQ (box.visibility, 1.0f);
    EXPECT_EQ (box.cross_fade, 0.0f);

    // Clicks hide and show the compact box's text; the normal box ignores them.
    box.mouseDown (click (box));
    EXPECT_TRUE (box.visible_toggle);
    NIRD_HELP compact;
    compact.compact = true;
    // A compact box takes a text without being activated and adds no full stop to it.
    compact.set_Current_Help ("TITLE\nno stop", 5);
    EXPECT_EQ (compact.current_text, "TITLE\nno stop");
    compact.mouseDown (click (compact));
    EXPECT_FALSE (compact.visible_toggle);
}

TEST (TopBarMeters, TakesPeaksHoldsThemAndFallsByTheClock)
{
    ManualUiClock clock (100);
    NIRD_VUMETER meter (0);
    meter.stopTimer();
    // The second channel is above full scale: its bar stops at 1 and its clip light is set, but
    // the readout keeps the true level, 20 * log10(2) = 6.0 dB.
    meter.set_input_Levels (0.5f, 2.0f);
    EXPECT_EQ (meter.peak[0], 0.5f);
    EXPECT_EQ (meter.peak[1], 1.0f);
    EXPECT_EQ (meter.clip[0], 0.0f);
    EXPECT_EQ (meter.clip[1], 1.0f);
    EXPECT_EQ (NIRD_VUMETER::readout_text (meter.hold[0]), "-6.0 dB");
    EXPECT_EQ (NIRD_VUMETER::readout_text (meter.hold[1]), "6.0 dB");

    NIRD_VUMETER silent (1);
    silent.stopTimer();
    // Readings that are not finite count as silence, so they cannot stick in the peak or the hold
    // value.
    for (const float bad : { std::nanf (""), INFINITY, -INFINITY })
        silent.set_input_Levels (bad, bad);
    EXPECT_EQ (silent.peak[0], 0.0f);
    EXPECT_EQ (silent.hold[1], NIRD_VUMETER::kSilentDb);

    // Held for a second: the readout stays while the bar falls 18 dB per second.
    meter.last_tick = 100;
    ManualUiClock::now = 600;
    meter.timerCallback();
    EXPECT_EQ (NIRD_VUMETER::readout_text (meter.hold[0]), "-6.0 dB");
    // Half a second at 18 dB per second takes 9 dB off the bar, while the clip light fades by 1
    // per second and stands at 0.5.
    EXPECT_NEAR (20.0f * std::log10 (meter.peak[0]), -6.02f - 9.0f, 0.01f);
    EXPECT_NEAR (meter.clip[1], 0.5f, 1e-5f);
    ManualUiClock::now = 1100;
    meter.timerCallback();
    // A full second after the reading the hold ends, and the readout jumps to where the bar has
    // fallen: -6.02 - 18 = -24.02 dB.
    EXPECT_NEAR (meter.hold[0], -6.02f - 18.0f, 0.01f);
    EXPECT_EQ (meter.clip[1], 0.0f);
    // -6 dB reaches -60 dB after 3 s of fall.
    ManualUiClock::now = 1100 + 1900;
    meter.timerCallback();
    // At 3000 ms the bar has fallen for 2.9 s and stands at about -58.2 dB, still above the limit;
    // 100 ms later it is at -60.02 dB and the readout turns to "-inf.".
    EXPECT_NE (NIRD_VUMETER::readout_text (meter.hold[0]), "-inf.");
    ManualUiClock::now = 1100 + 2000;
    meter.timerCallback();
    EXPECT_EQ (NIRD_VUMETER::readout_text (meter.hold[0]), "-inf.");
}

TEST (TopBarMeters, ScaleTicksEveryThreeDecibelsLabelledWithTheirOwnValue)
{
    const auto ticks = NIRD_VUMETER::scale_ticks (400);
    std::vector<int> labelled, all;
    for (const auto& t : ticks)
    {
        all.push_back (t.db);
        if (NIRD_VUMETER::labelled (t.db))
            labelled.push_back (t.db);
        // Each tick sits where its value is crossed.
        EXPECT_GE (-20.0 * std::log10 (t.x / 400.0), t.db);
        // db counts decibels below full scale, and x is the last pixel still at or below that
        // level. For 6 dB at width 400, pixel 200 gives 6.02 and pixel 201 gives 5.98.
        EXPECT_LT (-20.0 * std::log10 ((t.x + 1) / 400.0), t.db);
        EXPECT_EQ (t.db % 3, 0);
    }
    EXPECT_EQ (labelled, (std::vector<int> { 21, 12, 9, 6, 3 }));
    // Read backwards the values rise, so the ticks run from the quietest to the loudest. The last
    // one is 3, which means that full scale itself gets no tick.
    EXPECT_TRUE (std::is_sorted (all.rbegin(), all.rend()));
    EXPECT_EQ (all.back(), 3);
}

TEST (TopBarFactory, AsksOnceAndShowsDoneWhenTheEngineHasWritten)
{
    TopBarRig rig;
    ScriptedPrompts prompts;
    auto& bar = rig.open();
    rig.posts();
    // Set by hand to raise the offer. The tick that asks the question also clears the flag, so
    // later ticks do not ask again.
    bar.offer_new_presets = true;
    prompts.ok_answers = { 1 };
    bar.timerCallback();
    TopBarRig::pump();
    EXPECT_FALSE (bar.offer_new_presets);
    EXPECT_EQ (prompts.asked.back().title, "Install New Presets");
    // The count is the library's own.
    EXPECT_TRUE (prompts.asked.back().text.startsWith (juce::String (sorbel::resources::factoryPresets().count)
                                                       + " new Factory presets"));
    auto p = rig.posts();
    ASSERT_EQ (TopBarRig::ids (p), std::vector<int> { cmd::install_factory_presets });
    // The start-up offer is told apart from the logo's requests by its values: e 1 and a 0 here, e
    // 0 and a -1 there.
    EXPECT_EQ (p[0].e, 1);
    EXPECT_EQ (p[0].a, 0);

    // The logo: Shift installs (also with Alt), Alt restores; "Done !" waits for 508.
    struct Case
    {
        int mods;
        const char* title;
        // Restoring removes the presets folder before the request is posted, while installing
        // leaves it alone.
        bool folderGone;
    };
    const Case cases[] = {
        { juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, "Install New Factory Presets ?", false },
        { juce::ModifierKeys::altModifier, "Restore Factory Presets ?", true },
    };
    for (const auto& c : cases)
    {
        prompts.ok_answers = { 1 };
        // Here the modifiers travel in the mouse event itself, so no HeldKeys is needed.
        rig.down (5, 5, juce::ModifierKeys::leftButtonModifier | c.mods);
        rig.messages();
        EXPECT_EQ (prompts.asked.back().title, c.title);
        p = rig.posts();
        ASSERT_EQ (TopBarRig::ids (p), std::vector<int> { cmd::install_factory_presets });
        EXPECT_EQ (p[0].e, 0);
        EXPECT_EQ (p[0].a, -1);
        EXPECT_EQ (rig.presets.exists(), ! c.folderGone);
        EXPECT_NE (prompts.asked.back().title, "Done !");
        // Restoring took the folder away, so it is created again before the list is rebuilt. The
        // rebuild, called by hand here, is what brings up "Done !"; the check above makes sure it
        // did not appear earlier.
        rig.presets.createDirectory();
        bar.rebuild_cache_and_list();
        EXPECT_EQ (prompts.asked.back().title, "Done !");
    }
}
