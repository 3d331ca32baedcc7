// The editor in a real window: opening, the veil, a preference round trip through the drive, the
// resize corner, the height report, the keyboard marker and a reopening over an open shape editor.
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "platform/Preferences.h"
#include "platform/UserFolders.h"
#include "windows/ShapeEditorWindowFixture.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

using namespace sorbel_window;
using sorbel_test::RecordCopy;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;

namespace
{
juce::File preferences (WindowSession& s) { return s.main().preferences_folder(); }

juce::File preferencesFolder()
{
    juce::String path;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (path);
    return juce::File (path);
}

// The mean brightness of a rectangle of an image (0 .. 255).
float brightness (const juce::Image& image, juce::Rectangle<int> r)
{
    double sum = 0.0;
    int n = 0;
    for (int y = r.getY(); y < r.getBottom(); y += 2)
        for (int x = r.getX(); x < r.getRight(); x += 2)
        {
            sum += image.getPixelAt (x, y).getBrightness() * 255.0;
            ++n;
        }
    return n > 0 ? (float) (sum / n) : 0.0f;
}
}

TEST (EditorWindow, OpensOnAnEmptyHomeAtItsDefaultSizeAndFadesIn)
{
    forgetEditorFiles();
    WindowSession s;
    // A 2560-wide screen, no stored height, the keyboard shown, and the built-in surface ratio
    // 2.7253: aspect 2000 / (2000 / (2.7253 x 0.71) + 68) = 1.81553, so 1408 x 775.
    EXPECT_FLOAT_EQ (s.editor().surface_ratio, 2.7253f);
    EXPECT_EQ (s.editor().getWidth(), 1408);
    EXPECT_EQ (s.editor().getHeight(), 775);
    EXPECT_EQ (preferences (s).getChildFile ("is_version_117.txt").loadFileAsString(), "Installed");
    EXPECT_EQ (RecordLog::count (s.log.taken, RecordLog::id (cmd::surface_ratio)), 1);
    EXPECT_NE (s.await (true, RecordLog::id (cmd::undo_state), 200), nullptr);
    const auto* height = s.await (false, RecordLog::id (cmd::editor_height), 200);
    ASSERT_NE (height, nullptr);
    EXPECT_EQ (height->e, 775);
    pump (50);
    EXPECT_EQ (RecordLog::count (s.log.sent, RecordLog::id (cmd::editor_height)), 1);

    // The veil: black until about 3 s, gone by 3.6 s (counted from the opening).
    const auto opened = s.main().last_tick_ms;
    pump (2500 - (VirtualClock::now() - opened));
    EXPECT_GE (s.main().veil_level, 1.0f);
    const auto surfaceArea = s.main().surface()->getBounds();
    EXPECT_LT (brightness (snapshot (s.editor(), "open_veiled"), surfaceArea), 1.0f);
    pump (3600 - (VirtualClock::now() - opened));
    EXPECT_EQ (s.main().veil_level, 0.0f);
    const auto shown = snapshot (s.editor(), "open_shown");
    EXPECT_GT (brightness (shown, surfaceArea), 10.0f);
    // The white keys below the surface.
    EXPECT_GT (brightness (shown, s.main().keyboard().getBounds().withTrimmedTop (s.main().keyboard().getHeight() * 3 / 4)), 200.0f);
}

TEST (EditorWindow, APreferenceGoesThroughTheDriveAndComesBack)
{
    WindowSession s;
    const auto since = s.log.taken.size();
    s.postToEngine (cmd::set_preference, 7, 1);
    const auto* back = s.await (true, [] (const RecordCopy& r) { return r.id == cmd::preference_changed && r.e == 7; }, 500, since);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->f, 1);
    EXPECT_EQ (preferences (s).getChildFile (sorbel::preferenceInfo (7)->fileName).loadFileAsString(), "ON");
    EXPECT_TRUE (s.main().surface()->preferences[7]);
}

TEST (EditorWindow, TheCornerKeepsTheAspectAndTheHeightIsStored)
{
    WindowSession s;
    auto& editor = s.editor();
    const double aspect = (double) editor.getWidth() / editor.getHeight();
    const auto corner = juce::Point<int> (editor.getWidth() - 4, editor.getHeight() - 4);
    drag (editor, corner, corner + juce::Point<int> (-300, -40));
    pump (50);
    EXPECT_LT (editor.getWidth(), 1408);
    EXPECT_NEAR (editor.getWidth(), editor.getHeight() * aspect, 1.0);
    const auto stored = preferences (s).getChildFile ("last_resized_H.txt");
    EXPECT_EQ (stored.loadFileAsString(), juce::String (editor.getHeight()));
    snapshot (editor, "resized_by_corner");

    // A height above 1000 is reported but not stored.
    const auto kept = stored.loadFileAsString();
    const auto since = s.log.sent.size();
    editor.setSize ((int) (1200 * aspect), 1200);
    const auto* report = s.await (false, RecordLog::id (cmd::editor_height), 200, since);
    ASSERT_NE (report, nullptr);
    EXPECT_EQ (report->e, 1200);
    EXPECT_EQ (stored.loadFileAsString(), kept);

    // The next editor opens at the stored height.
    editor.setSize ((int) (400 * aspect), 400);
    pump (50);
    s.reopen();
    EXPECT_EQ (s.editor().getHeight(), 400);
}

TEST (EditorWindow, HidingTheKeyboardRebuildsTheSizeRules)
{
    WindowSession s;
    const auto marker = preferences (s).getChildFile ("hidebotkeyboard.txt");
    marker.create();
    s.editor().postCommandMessage (sorbel::ui::toggle_bottom_keyboard);
    pump (50);
    EXPECT_FALSE (s.main().keyboard().isVisible());
    EXPECT_FALSE (s.editor().bottom_keyboard_shown);
    // The height the user chose stays, the width follows the aspect without the keyboard.
    const auto l = s.main().current_layout();
    EXPECT_EQ (l.surface.getBottom(), s.main().getHeight());
    // Without the keyboard the aspect is 2000 / (2000 / 2.7253 + 68) = 2.49420.
    EXPECT_NEAR ((double) s.editor().getWidth() / s.editor().getHeight(), 2.4942, 0.01);
    snapshot (s.editor(), "keyboard_hidden");
    marker.deleteFile();
}

TEST (EditorWindow, ReopenedOverThePatternGridTheScreenIsDrawnAtItsOwnSize)
{
    // At the usual size, but not a first start: the factory presets' question would take the clicks.
    preferencesFolder().getChildFile ("last_resized_H.txt").deleteFile();
    if (const auto marker = preferencesFolder().getChildFile ("is_version_117.txt"); ! marker.existsAsFile())
        marker.replaceWithText ("Installed");
    WindowSession s;
    pump (1200);
    auto* node = preparedNode (s);
    ASSERT_NE (node, nullptr);
    auto* window = openOn (s, *node);
    ASSERT_NE (window, nullptr);
    const auto since = s.log.taken.size();
    click (window->curve, window->curve.Create_Rect.getCentre().toInt());
    ASSERT_NE (s.await (true, RecordLog::id (cmd::pattern_grid_node), 400, since), nullptr);

    // The host closes and opens the window; the engine opens the shape editor again on the grid.
    s.reopen();
    pump (3700);
    window = s.main().shape_editor();
    ASSERT_NE (window, nullptr);
    auto& screen = window->screen;
    ASSERT_TRUE (screen.isVisible());
    screen.stopTimer();
    screen.help_on = false;
    screen.repaint();
    // The screen draws over the window's black ground.
    const auto image = snapshot (*window, "reopened_pattern_grid");
    // The honeycomb spans the screen's width: lit on the left and on the right of the middle, not
    // squeezed into the middle by layers made for another height.
    const int W = screen.getWidth(), H = screen.getHeight();
    for (const float from : { 0.08f, 0.82f })
        EXPECT_GT (brightness (image, juce::Rectangle<int> ((int) (from * W), H / 3, W / 10, H / 3) + screen.getPosition()), 20.0f) << from;
    EXPECT_EQ (screen.cached_height, H);
    screen.startTimer (5);
}
