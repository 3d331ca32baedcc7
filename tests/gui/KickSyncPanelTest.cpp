// The kick-sync panel on its own: the messages its handle and buttons post, the prompt fades by a
// clock the test moves, how the bass trace follows the handle, and the surface's hand-over of a
// capture (the record keeps and frees it, with or without a panel).
#include "gui/SurfacePointerFixture.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandExchange.h"
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "messages/KickSync.h"
#include "support/ManualUiClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
namespace ui = sorbel::ui;
namespace cmd = sorbel::cmd;

struct KickKeeper : juce::Component
{
    void handleCommandMessage (int id) override { messages.push_back (id); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    std::vector<int> messages;
    int wheels = 0;
};

void pumpKickMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

// The panel where the surface holds it: editor, main component, surface, panel. The editor and
// the surface keep what is posted to them.
struct KickPanel
{
    static constexpr int W = 400, H = 200;  // e = 80, b = 34, handle 40 px wide

    KickPanel()
    {
        editor.addAndMakeVisible (main);
        main.addAndMakeVisible (surface);
        surface.addAndMakeVisible (panel);
        panel.setBounds (0, 0, W, H);
    }

    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &panel, &panel, now, down, now, 1, at != down);
    }
    // Moves to `from`, presses, drags through `path` and releases at its last point.
    void gesture (juce::Point<float> from, std::vector<juce::Point<float>> path)
    {
        panel.mouseMove (event (from, from));
        panel.mouseDown (event (from, from));
        for (auto p : path)
            panel.mouseDrag (event (p, from));
        panel.mouseUp (event (path.empty() ? from : path.back(), from));
    }
    juce::Point<float> centre (int button) const { return panel.button_bounds (button).getCentre(); }

    // What reached the surface and the editor since the last call.
    std::pair<std::vector<int>, std::vector<int>> posted()
    {
        pumpKickMessages();
        auto out = std::make_pair (surface.messages, editor.messages);
        surface.messages.clear();
        editor.messages.clear();
        return out;
    }

    KickKeeper editor;
    juce::Component main;
    KickKeeper surface;
    NIRD_KICK_SYNC panel;
};

// A capture of 0.3 s at `rate` whose buffers are ramps (sample i holds i + base) with the given
// peaks: which sample a column reads shows in its value.
std::unique_ptr<KICK_SYNC_str> rampCapture (double rate, float peak = 1.0f)
{
    auto c = std::make_unique<KICK_SYNC_str> (rate);
    c->window = (int) std::lround (0.2 * rate);  // not left to how 0.2 × rate rounds
    for (int i = 0; i < c->capacity; ++i)
    {
        c->kick_l[i] = (float) i;
        c->kick_r[i] = (float) i + 0.5f;
        c->output_l[i] = (float) i;
        c->output_r[i] = (float) i;
    }
    c->kick_l_peak = c->kick_r_peak = c->output_l_peak = c->output_r_peak = peak;
    return c;
}
}

TEST (KickSyncPanel, HandleDragPostsWhileTheValueChanges)
{
    KickPanel p;
    ASSERT_EQ (p.panel.button_bounds (NIRD_KICK_SYNC::start_handle), (juce::Rectangle<float> (0, 166, 40, 34)));

    struct Case
    {
        float from;                 // start value before the drag
        std::vector<float> steps;   // pointer x offsets from the press, in order
        float value;                // start value after it
        int moves;                  // 5084 posted
    };
    const Case cases[] = {
        // W/2 px is the whole range; past it the clamped value no longer changes.
        { 0.0f, { 50, 100, 150, 200, 250, 300 }, 1.0f, 4 },
        { 0.0f, { -30, -80 }, 0.0f, 0 },
        { 1.0f, { 40, 90 }, 1.0f, 0 },
        // Back and forth: each change posts, a return to a value already left posts again.
        { 0.5f, { 20, 20, -20 }, 0.4f, 2 },
        // Sub-pixel motion rounds to no motion.
        { 0.25f, { 0.3f, -0.4f }, 0.25f, 0 },
    };
    for (const auto& c : cases)
    {
        p.panel.set_start_value (c.from);
        const auto from = p.centre (NIRD_KICK_SYNC::start_handle);
        std::vector<juce::Point<float>> path;
        for (float dx : c.steps)
            path.push_back ({ from.x + dx, from.y });
        p.gesture (from, path);
        EXPECT_FLOAT_EQ (p.panel.start_value(), c.value) << "from " << c.from;
        const auto [toSurface, toEditor] = p.posted();
        EXPECT_EQ (toSurface, std::vector<int> ((size_t) c.moves, ui::kick_sync_start_moved)) << "from " << c.from;
        EXPECT_TRUE (toEditor.empty());
    }
    // The layout follows: the handle sits at W/2 for the last value of 1.
    p.panel.set_start_value (1.0f);
    EXPECT_FLOAT_EQ (p.panel.button_bounds (NIRD_KICK_SYNC::start_handle).getX(), KickPanel::W / 2.0f);
}

TEST (KickSyncPanel, ReleasesActOnlyOverThePressedButton)
{
    KickPanel p;
    using B = NIRD_KICK_SYNC;
    struct Case
    {
        int pressed;
        juce::Point<float> release;  // where the pointer ends
        std::vector<int> surface, editor;
        int channel;
        bool mix;
    };
    const auto exitAt = p.centre (B::exit), loadAt = p.centre (B::load_kick), middle = juce::Point<float> (200, 100);
    const Case cases[] = {
        { B::exit, exitAt, { ui::kick_sync_exit }, {}, NIRD_KICK_SYNC::kSum, false },
        { B::load_kick, loadAt, {}, { ui::load_kick_audio }, NIRD_KICK_SYNC::kSum, false },
        { B::load_kick, exitAt, {}, {}, NIRD_KICK_SYNC::kSum, false },   // moved off: nothing
        { B::exit, middle, {}, {}, NIRD_KICK_SYNC::kSum, false },
        { B::left, p.centre (B::left), {}, {}, NIRD_KICK_SYNC::kLeft, false },
        { B::right, p.centre (B::right), {}, {}, NIRD_KICK_SYNC::kRight, false },
        { B::mix, p.centre (B::mix), {}, {}, NIRD_KICK_SYNC::kSum, true },
        { B::start_handle, p.centre (B::start_handle), {}, {}, NIRD_KICK_SYNC::kSum, false },
    };
    for (const auto& c : cases)
    {
        p.panel.channel_view = NIRD_KICK_SYNC::kSum;
        p.panel.mix_view = false;
        const auto at = p.centre (c.pressed);
        p.gesture (at, { c.release });
        const auto [toSurface, toEditor] = p.posted();
        EXPECT_EQ (toSurface, c.surface) << "button " << c.pressed;
        EXPECT_EQ (toEditor, c.editor) << "button " << c.pressed;
        EXPECT_EQ (p.panel.channel_view, c.channel) << "button " << c.pressed;
        EXPECT_EQ (p.panel.mix_view, c.mix) << "button " << c.pressed;
        for (int i = 0; i < NIRD_KICK_SYNC::kButtons; ++i)
            EXPECT_FALSE (p.panel.is_hovered (i));  // a release clears the hover
    }
    // A press on the waveform area presses nothing; the wheel does not reach the surface below.
    p.gesture (middle, {});
    p.panel.mouseWheelMove (p.event (middle, middle), juce::MouseWheelDetails { 0.0f, 0.5f, false, false, false });
    const auto [toSurface, toEditor] = p.posted();
    EXPECT_TRUE (toSurface.empty());
    EXPECT_TRUE (toEditor.empty());
    EXPECT_EQ (p.surface.wheels, 0);
}

TEST (KickSyncPanel, PromptsFadeByTheClockThenTheHandleBlinks)
{
    sorbel_test::ManualUiClock clock (1000);
    NIRD_KICK_SYNC panel;
    panel.setSize (400, 200);
    auto tick = [&] (juce::uint32 ms) {
        sorbel_test::ManualUiClock::now += ms;
        panel.timerCallback();
    };
    tick (0);

    // A kick hovers: the drop prompt rises at 4.9 per second.
    panel.kick_drop_highlight = true;
    tick (100);
    EXPECT_NEAR (panel.drop_level, 0.49f, 1e-4f);
    tick (150);
    EXPECT_FLOAT_EQ (panel.drop_level, 1.0f);

    // Dropped and sent: the note prompt rises over the drop prompt, which waits for it.
    panel.kick_drop_highlight = false;
    panel.kick_loaded_flash = true;
    tick (100);
    EXPECT_NEAR (panel.note_level, 0.49f, 1e-4f);
    EXPECT_FLOAT_EQ (panel.drop_level, 1.0f);
    tick (200);
    EXPECT_FLOAT_EQ (panel.note_level, 1.0f);
    tick (100);
    EXPECT_NEAR (panel.drop_level, 0.51f, 1e-4f);
    tick (200);
    EXPECT_FLOAT_EQ (panel.drop_level, 0.0f);

    // A capture arrives: both flags go off, the note prompt falls, and once it is gone the
    // start handle blinks, falling at 0.17 per second.
    auto capture = rampCapture (1000.0);
    panel.take_capture (*capture);
    EXPECT_FALSE (panel.kick_loaded_flash);
    EXPECT_FALSE (panel.kick_drop_highlight);
    tick (100);
    EXPECT_NEAR (panel.note_level, 0.51f, 1e-4f);
    EXPECT_FLOAT_EQ (panel.start_handle_flash, 0.0f);
    tick (150);
    EXPECT_FLOAT_EQ (panel.note_level, 0.0f);
    EXPECT_NEAR (panel.start_handle_flash, 1.0f - 0.17f * 0.15f, 1e-4f);
    tick (1000);
    EXPECT_NEAR (panel.start_handle_flash, 1.0f - 0.17f * 1.15f, 1e-4f);
    tick (6000);
    EXPECT_FLOAT_EQ (panel.start_handle_flash, 0.0f);
}

TEST (KickSyncPanel, BassFollowsTheHandleFromTheCapturedStart)
{
    // 1 kHz: a window of 200 samples over W = 400 columns (two columns a sample), 300 captured.
    NIRD_KICK_SYNC panel;
    panel.setSize (400, 200);
    const float W = 400.0f;
    panel.set_start_value (0.5f);
    auto capture = rampCapture (1000.0, 300.0f);  // gains 0.547008 / 300 and 0.3108 / 300
    panel.take_capture (*capture);
    ASSERT_TRUE (panel.shows_waveforms());
    const float gk = 0.547008f / 300.0f, gb = 0.3108f / 300.0f;

    // At the captured start the handle (x = W/4) reads sample v × window / 2 = 50.
    panel.channel_view = NIRD_KICK_SYNC::kLeft;
    EXPECT_FLOAT_EQ (panel.bass_at (100, W), gb * 50.0f);
    EXPECT_FLOAT_EQ (panel.kick_at (100, W), gk * 50.0f);
    // Moving the handle by W/4 px (0.5) moves the trace with it: the handle's column reads the same.
    panel.set_start_value (1.0f);
    EXPECT_FLOAT_EQ (panel.button_bounds (NIRD_KICK_SYNC::start_handle).getX(), 200.0f);
    EXPECT_FLOAT_EQ (panel.bass_at (200, W), gb * 50.0f);
    EXPECT_FLOAT_EQ (panel.kick_at (200, W), gk * 100.0f);  // the kick stays put
    // Reads before the first sample are clamped to it.
    panel.set_start_value (0.0f);
    EXPECT_FLOAT_EQ (panel.bass_at (0, W), gb * 50.0f);
    panel.set_start_value (1.0f);
    EXPECT_FLOAT_EQ (panel.bass_at (0, W), 0.0f);

    // The sum view adds the channels (the painting halves it); right reads the right buffer.
    panel.set_start_value (0.5f);
    panel.channel_view = NIRD_KICK_SYNC::kSum;
    EXPECT_FLOAT_EQ (panel.kick_at (100, W), gk * (50.0f + 50.5f));
    panel.channel_view = NIRD_KICK_SYNC::kRight;
    EXPECT_FLOAT_EQ (panel.kick_at (100, W), gk * 50.5f);

    // Silence in any buffer: the instructions instead of the waveforms.
    capture->output_r_peak = 0.0009f;
    panel.take_capture (*capture);
    EXPECT_FALSE (panel.shows_waveforms());
}

TEST (KickSyncPanel, TheCaptureRowHandsACopyToThePanelAndTheRecordFreesIt)
{
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    main.setSize (1000, 618);
    auto* panel = main.surface()->kick_sync_panel.get();
    ASSERT_NE (panel, nullptr);
    panel->kick_loaded_flash = true;

    std::vector<COMMAND_POST*> records;
    auto* r = makeRecord (cmd::kick_sync_capture);
    r->payload = rampCapture (48000.0).release();
    records.push_back (r);
    main.COMMAND_execute_GUI_POST (&records);
    EXPECT_TRUE (panel->has_capture());
    EXPECT_FALSE (panel->kick_loaded_flash);
    EXPECT_FALSE (records[0]->valid);
    EXPECT_NE (records[0]->payload, nullptr);  // the record frees it (the sanitizer run sees a leak)
    sorbel::CommandExchange::deleteAll (records);

    // Without a panel the capture is freed all the same.
    main.surface()->removeChildComponent (panel);
    main.surface()->kick_sync_panel.reset();
    r = makeRecord (cmd::kick_sync_capture);
    r->payload = rampCapture (48000.0).release();
    records.assign ({ r });
    main.COMMAND_execute_GUI_POST (&records);
    sorbel::CommandExchange::deleteAll (records);
}

TEST (KickSyncPanel, TheKickPathRowKeepsThePathAndAsksTheEditorToReload)
{
    KickKeeper editor;
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    editor.addAndMakeVisible (main);

    std::vector<COMMAND_POST*> records;
    auto* r = makeRecord (cmd::kick_file_path);
    r->text = new char[512] {};
    std::strcpy (r->text, "/home/u/Kicks/Kick \xc3\xa9t\xc3\xa9.wav");
    records.push_back (r);
    main.COMMAND_execute_GUI_POST (&records);
    EXPECT_EQ (main.kick_file_path, juce::String::fromUTF8 ("/home/u/Kicks/Kick \xc3\xa9t\xc3\xa9.wav"));
    sorbel::CommandExchange::deleteAll (records);
    pumpKickMessages();
    EXPECT_EQ (editor.messages, std::vector<int> { ui::reload_kick_audio });
}

TEST (KickSyncPanel, TheSurfaceShowsPlacesAndFeedsIt)
{
    sorbel_test::SurfaceBench b ({ sorbel_test::SurfaceBench::box ("KICK:KICKEDIT(1)", 23, 0, 0, 50, 50),
                                   sorbel_test::SurfaceBench::knob ("SD:NAME_START SHIFT:", 3),
                                   sorbel_test::SurfaceBench::box ("VOICES:ISUNISON", 23, 600, 200, 300, 200) });
    auto& s = b.surface;
    s.specials.kick_edit = 0;
    s.specials.start_delay = 1;
    s.specials.unison = 2;
    auto& panel = *s.kick_sync_panel;
    s.resized();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), (juce::Rectangle<int> (598, 198, 304, 204)));

    // The engine's updates: kick edit on shows the panel, the start delay moves its handle.
    s.set_FFX_UPDATE_OPENGL (0, -1, -1, 0, 1.0f, 1.0f, 0.0f, false, nullptr, nullptr);
    EXPECT_TRUE (panel.isVisible());
    s.set_FFX_UPDATE_OPENGL (1, -1, -1, 0, 0.4f, 0.4f, 0.0f, false, nullptr, nullptr);
    EXPECT_FLOAT_EQ (panel.start_value(), 0.4f);
    EXPECT_FLOAT_EQ (panel.button_bounds (NIRD_KICK_SYNC::start_handle).getX(), 0.4f * 304.0f / 2.0f);

    // The about screen and the MIDI-learn panel hide it while they are open.
    for (bool* open : { &s.about_open, &s.midi_learn_mode })
    {
        *open = true;
        s.resized();
        EXPECT_FALSE (panel.isVisible());
        *open = false;
        s.resized();
        EXPECT_TRUE (panel.isVisible());
    }
    // Kick edit off through the edit path hides it.
    s.handleCommandMessage (ui::kick_sync_exit);
    EXPECT_FALSE (panel.isVisible());
}
