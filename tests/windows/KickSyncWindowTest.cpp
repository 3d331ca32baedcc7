// The kick-sync panel in a real window over the built-in surface: switched on through the surface's
// edit path, it shows the instructions until a capture arrives, then the kick and bass traces where
// their samples put them, and its prompts veil it. Pixels are read on the traces and in the open
// area between the button rows, never on text; every snapshot is saved for a look.
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "messages/KickSync.h"
#include "support/ScriptedPrompts.h"
#include "windows/harness/FlatSurface.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace sorbel_window;

namespace
{
constexpr double kKickRate = 48000.0;  // the session's rate
constexpr double kKickTwoPi = 6.283185307179586;

// Both channels of the kick a slow sine (one period over the shown 200 ms) of amplitude 0.2, with
// one sample of 0.8 past the shown part, so the peak is 0.8 and the drawn kick stays gentle
// enough for whole pixels; the bass a slower sine, of 16000 samples and amplitude 0.5.
constexpr double kKickPeriod = 9600.0, kBassPeriod = 16000.0;
constexpr float kKickAmp = 0.2f, kKickPeak = 0.8f, kBassAmp = 0.5f;

COMMAND_POST* sineCapture (float bassPeak)
{
    auto* c = new KICK_SYNC_str (kKickRate);
    for (int i = 0; i < c->capacity; ++i)
    {
        c->kick_l[i] = c->kick_r[i] = kKickAmp * (float) std::sin (kKickTwoPi * i / kKickPeriod);
        c->output_l[i] = c->output_r[i] = kBassAmp * (float) std::sin (kKickTwoPi * i / kBassPeriod);
    }
    c->kick_l[c->capacity - 1] = c->kick_r[c->capacity - 1] = kKickPeak;
    c->kick_l_peak = c->kick_r_peak = kKickPeak;
    c->output_l_peak = kBassAmp;
    c->output_r_peak = bassPeak;
    auto* r = new COMMAND_POST();
    r->id = sorbel::cmd::kick_sync_capture;
    r->payload = c;
    return r;
}

bool nearKickColour (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Pixels of colour `c` in columns [x0, x1) of the open area between the two button rows.
int countKickColour (const juce::Image& image, juce::Colour c, int x0, int x1, int b)
{
    int n = 0;
    for (int y = b + 3; y < image.getHeight() - b - 3; ++y)
        for (int x = std::max (0, x0); x < std::min (x1, image.getWidth()); ++x)
            n += nearKickColour (image.getPixelAt (x, y), c, 24) ? 1 : 0;
    return n;
}

struct KickWindow : FirstStart
{
    // A first start asks about the factory presets; answered here, no box stands over the panel.
    sorbel_test::ScriptedPrompts prompts;
    WindowSession s;
    NIRD_OPENGL_FINAL_FX* surface = nullptr;
    NIRD_KICK_SYNC* panel = nullptr;

    KickWindow()
    {
        pump (1200);
        // A tall editor: the unison control, and the panel over it, get room for their traces.
        auto& editor = s.editor();
        const double aspect = (double) editor.getWidth() / (double) editor.getHeight();
        editor.setSize ((int) (1100 * aspect), 1100);
        // Where earlier windows left room, a window this large could reach past the screen.
        editor.getTopLevelComponent()->setTopLeftPosition (0, 0);
        pump (100);
        s.main().veil_level = 0.0f;
        surface = s.main().surface();
        panel = surface->kick_sync_panel.get();
    }
    int W() const { return panel->getWidth(); }
    int H() const { return panel->getHeight(); }
    int b() const { return (int) std::lround (0.17f * (float) H()); }
    // The y a trace value reaches at a column (before the clamp, which these values never need).
    float yOf (float v) const { return (float) H() * 0.5f - v * (float) H() * 0.5f; }
};
}

TEST (KickSyncWindow, InstructionsThenTracesWhereTheSamplesPutThem)
{
    KickWindow k;
    ASSERT_NE (k.panel, nullptr);
    ASSERT_GE (k.surface->specials.kick_edit, 0);
    ASSERT_GE (k.surface->specials.start_delay, 0);
    EXPECT_FALSE (k.panel->isVisible());

    // The surface's edit path switches kick sync on: the panel shows over the unison control.
    k.surface->_____Set_Parameter_from_GUI (false, true, k.surface->specials.kick_edit, 3, 1.0f);
    pump (20);
    ASSERT_TRUE (k.panel->isShowing());
    EXPECT_EQ (k.panel->getBounds(), k.surface->kick_sync_bounds);
    ASSERT_GT (k.W(), 120);
    const auto K = NIRD_KICK_SYNC::kick_colour(), G = NIRD_KICK_SYNC::bass_colour();
    EXPECT_TRUE (nearKickColour (K, juce::Colour (0xffffda98), 2)) << K.toDisplayString (true);

    // No capture: the instructions, no trace colour in the open area.
    auto shot = snapshot (*k.panel, "kick_sync_instructions");
    EXPECT_EQ (countKickColour (shot, K, 0, k.W(), k.b()), 0);
    EXPECT_EQ (countKickColour (shot, G, 0, k.W(), k.b()), 0);
    EXPECT_GT (countKickColour (shot, juce::Colours::white, 0, k.W(), k.b()), 50);  // the text is there

    // A bass start of 0.5 (50 ms), as a drag of the handle leaves it: the handle at W/4.
    k.surface->_____Set_Parameter_from_GUI (false, true, k.surface->specials.start_delay, 3, 0.5f);
    k.panel->set_start_value (0.5f);
    const int handle = (int) k.panel->button_bounds (NIRD_KICK_SYNC::start_handle).getX();
    EXPECT_NEAR (handle, k.W() / 4, 1);

    k.s.postToInterface (sineCapture (kBassAmp));
    pump (30);
    ASSERT_TRUE (k.panel->has_capture());
    ASSERT_TRUE (k.panel->shows_waveforms());
    shot = snapshot (*k.panel, "kick_sync_traces");

    // The sum view halves the channel sum: f × kick(x) = 0.547008 × sin, sampled at x × window / W.
    const float W = (float) k.W();
    const int window = (int) (0.2 * kKickRate);
    auto kickAt = [&] (int x) {
        const int i = (int) ((float) x * (float) window / W);
        return 0.5f * (0.547008f / kKickPeak) * 2.0f * kKickAmp * (float) std::sin (kKickTwoPi * i / kKickPeriod);
    };
    // The bass was captured at this start: the handle's column reads sample 0.5 × window / 2.
    auto bassAt = [&] (int x) {
        const int i = (int) ((float) x * (float) window / W);
        return 0.5f * (0.3108f / kBassAmp) * 2.0f * kBassAmp * (float) std::sin (kKickTwoPi * i / kBassPeriod);
    };
    EXPECT_NEAR (k.panel->kick_at (handle / 2, W) * 0.5f, kickAt (handle / 2), 1e-5f);
    // Columns where the trace crosses the middle of a pixel row at a gentle slope (there the
    // 1.7 px line covers the pixel whole), in the band no text crosses.
    auto columns = [&] (int x0, int x1, auto value) {
        std::vector<int> out;
        for (int x = x0; x < x1; ++x)
        {
            const float y = k.yOf (value (x)), frac = y - std::floor (y);
            const float slope = std::max (std::abs (k.yOf (value (x + 1)) - y), std::abs (k.yOf (value (x - 1)) - y));
            if (y > 0.37f * (float) k.H() && y < 0.68f * (float) k.H() && frac > 0.3f && frac < 0.7f && slope < 1.0f)
                out.push_back (x);
        }
        return out;
    };
    const auto kickColumns = columns (1, handle - 2, kickAt), bassColumns = columns (handle + 2, k.W() - 1, bassAt);
    EXPECT_GE (kickColumns.size(), 2u);
    EXPECT_GE (bassColumns.size(), 6u);
    for (const int x : kickColumns)
        expectColour (shot, { (float) x, k.yOf (kickAt (x)) }, K, 24, "kick trace");
    for (const int x : bassColumns)
        expectColour (shot, { (float) x, k.yOf (bassAt (x)) }, G, 24, "bass trace");
    // The bass starts at the handle: nothing of it to the left, plenty to the right.
    EXPECT_EQ (countKickColour (shot, G, 0, handle - 1, k.b()), 0);
    EXPECT_GT (countKickColour (shot, G, handle + 2, k.W(), k.b()), k.W() / 4);
    EXPECT_GT (countKickColour (shot, K, 0, handle - 1, k.b()), handle / 2);

    // Mixed: one white trace, the kick alone left of the handle and kick plus bass from it on.
    k.panel->mix_view = true;
    shot = snapshot (*k.panel, "kick_sync_mixed");
    const int firstBass = (int) std::ceil (k.panel->button_bounds (NIRD_KICK_SYNC::start_handle).getX());
    auto mixAt = [&] (int x) { return kickAt (x) + (x >= firstBass ? bassAt (x) : 0.0f); };
    const auto mixLeft = columns (1, firstBass - 2, mixAt), mixRight = columns (firstBass + 2, k.W() - 1, mixAt);
    EXPECT_GE (mixLeft.size(), 2u);
    EXPECT_GE (mixRight.size(), 4u);
    for (const auto& part : { mixLeft, mixRight })
        for (const int x : part)
            expectColour (shot, { (float) x, k.yOf (mixAt (x)) }, juce::Colours::white, 24, "mixed trace");
    k.panel->mix_view = false;

    // Dragging the handle with the real pointer moves the start by px / (W/2), and the surface
    // edits the start-delay control to the panel's value.
    ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getTotalBounds (true).contains (k.panel->getScreenBounds()));
    const auto from = k.panel->button_bounds (NIRD_KICK_SYNC::start_handle).getCentre().toInt();
    const int dx = k.W() / 8;
    drag (*k.panel, from, from + juce::Point<int> (dx, 0));
    pump (50);
    EXPECT_NEAR (k.panel->start_value(), 0.5f + (float) dx / (W / 2.0f), 1e-4f);
    EXPECT_NEAR (k.surface->element (k.surface->specials.start_delay)->current_in, k.panel->start_value(), 1e-3f);
    snapshot (*k.panel, "kick_sync_dragged");

    // A capture with a silent buffer: the instructions again.
    k.s.postToInterface (sineCapture (0.0005f));
    pump (30);
    EXPECT_FALSE (k.panel->shows_waveforms());
    shot = snapshot (*k.panel, "kick_sync_silent_capture");
    EXPECT_EQ (countKickColour (shot, K, 0, k.W(), k.b()), 0);
    EXPECT_EQ (countKickColour (shot, G, 0, k.W(), k.b()), 0);
}

TEST (KickSyncWindow, PromptsVeilThePanel)
{
    KickWindow k;
    ASSERT_NE (k.panel, nullptr);
    k.surface->_____Set_Parameter_from_GUI (false, true, k.surface->specials.kick_edit, 3, 1.0f);
    k.s.postToInterface (sineCapture (kBassAmp));
    pump (30);
    ASSERT_TRUE (k.panel->isShowing());

    struct Prompt
    {
        bool* flag;
        float* level;
        const char* name;
    };
    for (const auto& p : { Prompt { &k.panel->kick_drop_highlight, &k.panel->drop_level, "kick_sync_drop_prompt" },
                           Prompt { &k.panel->kick_loaded_flash, &k.panel->note_level, "kick_sync_note_prompt" } })
    {
        *p.flag = true;
        pump (400);
        ASSERT_FLOAT_EQ (*p.level, 1.0f) << p.name;
        const auto shot = snapshot (*k.panel, p.name);
        // Fully veiled: the traces and the button rows are gone under 0x0b0b0b away from the texts. The
        // explanation starts 2.3 button heights down and runs past the bottom edge, so the probes stay
        // above it, at the two side edges (the titles are centred and narrower than the panel).
        const float aboveText = 2.3f * (float) k.b() - 2.0f;
        for (const auto at : { juce::Point<float> (2.0f, (float) k.b() + 3.0f), { 2.0f, aboveText },
                               { (float) k.W() - 3.0f, 3.0f }, { (float) k.W() - 3.0f, aboveText } })
            expectColour (shot, at, juce::Colour (0xff0b0b0b), 1, p.name);
        *p.flag = false;
        pump (400);
        EXPECT_FLOAT_EQ (*p.level, 0.0f) << p.name;
    }
    // The note prompt gone, the handle blinks.
    EXPECT_GT (k.panel->start_handle_flash, 0.0f);
}

// Kick audio dragged over the window while kick sync is off switches it on, so the panel that shows
// the prompts is there; the drop then asks for the root note.
TEST (KickSyncWindow, AKickDraggedInWhileKickSyncIsOffShowsThePanel)
{
    KickWindow k;
    ASSERT_NE (k.panel, nullptr);
    ASSERT_GE (k.surface->specials.kick_edit, 0);
    ASSERT_FALSE (k.panel->isVisible());

    const auto wav = juce::File::createTempFile (".wav");
    {
        juce::AudioBuffer<float> sound (1, 4410);
        for (int i = 0; i < sound.getNumSamples(); ++i)
            sound.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        std::unique_ptr<juce::OutputStream> out (wav.createOutputStream());
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        out.release(); // the writer owns the stream now
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples()));
    }
    const juce::StringArray files { wav.getFullPathName() };

    auto& editor = k.s.editor();
    ASSERT_TRUE (editor.isInterestedInFileDrag (files));
    editor.fileDragEnter (files, 0, 0);
    pump (50);
    EXPECT_TRUE (k.panel->isShowing());
    EXPECT_TRUE (k.panel->kick_drop_highlight);
    editor.filesDropped (files, 0, 0);
    pump (50);
    EXPECT_TRUE (k.panel->isShowing());
    EXPECT_FALSE (k.panel->kick_drop_highlight);
    EXPECT_TRUE (k.panel->kick_loaded_flash);
    wav.deleteFile();
}
