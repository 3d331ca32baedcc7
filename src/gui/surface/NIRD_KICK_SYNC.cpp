// The kick-sync panel: its layout, pointer work, prompt fades and painting.
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/kit/UiClock.h"
#include "messages/CommandIds.h"
#include "messages/KickSync.h"

#include <algorithm>
#include <cmath>

namespace
{
// Shows a captured kick and bass together so that the bass start can be dragged against the kick.
// take_capture copies the samples, and painting scales them to the panel and shifts the bass by
// how far the start has moved since. resized turns the start value into the button rectangles that
// hit tests, dragging and painting all read, so a new start needs a layout before the repaint.
// Releasing a button changes the view or posts a command upwards. The timer moves only the prompt
// and blink levels, which paint reads.
constexpr juce::uint32 kPanelBlack = 0xff0b0b0b;
constexpr float kPromptRate = 4.9f;  // prompt fades per second
constexpr float kBlinkFall = 0.17f;  // start handle blink level per second
constexpr float kKickGain = 0.547008f, kBassGain = 0.3108f;
constexpr float kSilentPeak = 0.001f;

// The order must match the button indices, since paint_buttons looks a label up by its slot.
const char* const kLabels[NIRD_KICK_SYNC::kButtons] = { "LEFT",     "RIGHT",       "L+R MONO SUM", "SEP. KICK & BASS",
                                                        "MIX KICK & BASS", "< START >", "LOAD KICK",   "EXIT" };

float clamp01 (float v) { return std::clamp (v, 0.0f, 1.0f); }

juce::Font tahoma (float height) { return juce::Font ("Tahoma", "Regular", height); }
juce::Font impact (float height) { return juce::Font ("Impact", "Regular", height); }

// Blank lines count too: the three instructions with their spacing make 5, which is the line limit
// given to drawFittedText.
int lineCount (const juce::String& text) { return juce::StringArray::fromLines (text).size(); }

juce::Rectangle<int> truncated (float x, float y, float w, float h)
{
    return { (int) x, (int) y, (int) w, (int) h };
}
}

NIRD_KICK_SYNC::NIRD_KICK_SYNC()
{
    // Being opaque obliges paint to cover the whole area, which its first fillAll does.
    setOpaque (true);
    // Set before the timer starts, so the first callback measures its step from here.
    last_tick_ms = sorbel::gui::nowMs();
    startTimer (50);
}

NIRD_KICK_SYNC::~NIRD_KICK_SYNC() { stopTimer(); }

juce::Colour NIRD_KICK_SYNC::kick_colour() { return juce::Colours::orange.interpolatedWith (juce::Colours::white, 0.6f); }

void NIRD_KICK_SYNC::take_capture (const KICK_SYNC_str& c)
{
    // A capture without its buffers or with no samples is kept as none: the instructions show.
    capture = {};
    // Each of the four buffers must hold `capacity` samples. They are copied, so the panel does
    // not need the sender's memory after this call.
    if (c.capacity > 0 && c.kick_l != nullptr && c.kick_r != nullptr && c.output_l != nullptr && c.output_r != nullptr)
    {
        const auto n = (size_t) c.capacity;
        capture.length = c.capacity;
        // A negative window becomes 0, which makes each column read the first kick sample.
        capture.window = std::max (0, c.window);
        capture.kick_l.assign (c.kick_l, c.kick_l + n);
        capture.kick_r.assign (c.kick_r, c.kick_r + n);
        capture.bass_l.assign (c.output_l, c.output_l + n);
        capture.bass_r.assign (c.output_r, c.output_r + n);
        capture.peaks = { c.kick_l_peak, c.kick_r_peak, c.output_l_peak, c.output_r_peak };
    }
    // The bass shift is measured from this value, so a fresh capture is drawn unshifted.
    start_at_capture = start;
    // Both prompts are released even when the capture was rejected; the timer then fades them out.
    kick_drop_highlight = false;
    kick_loaded_flash = false;
    repaint();
}

void NIRD_KICK_SYNC::set_start_value (float v)
{
    // Clamping alone can't be relied on to stop a NaN, so a non-finite value becomes 0, an
    // infinity included. Unlike a drag, this posts nothing to the parent.
    start = std::isfinite (v) ? clamp01 (v) : 0.0f;
    resized();
    repaint();
}

bool NIRD_KICK_SYNC::shows_waveforms() const noexcept
{
    if (capture.length <= 0)
        return false;
    // One quiet channel of the four is enough to show the instructions instead. The negated test
    // also catches a NaN peak. paint draws traces only after this passes, which keeps the peaks
    // that kick_at and bass_at divide by above zero.
    for (float p : capture.peaks)
        if (! (p >= kSilentPeak))
            return false;
    return true;
}

float NIRD_KICK_SYNC::sample_at (const std::vector<float>& l, const std::vector<float>& r, int i) const
{
    // An index beyond either end holds the first or last sample, so a shifted trace runs on flat.
    // The length must be above 0 here, which both callers check.
    i = std::clamp (i, 0, capture.length - 1);
    const auto k = (size_t) i;
    if (channel_view == kLeft)
        return l[k];
    if (channel_view == kRight)
        return r[k];
    // The sum can reach twice one channel's level; paint_traces halves it.
    return l[k] + r[k];
}

float NIRD_KICK_SYNC::kick_at (int x, float w) const
{
    if (capture.length <= 0 || w <= 0.0f)
        return 0.0f;
    // Spreads the window over the width: with 24000 samples over 500 pixels, column 100 reads
    // sample 4800.
    const int i = (int) ((float) x * (float) capture.window / w);
    // Both channels share the gain of the louder one, so their balance survives. A sample at that
    // peak is drawn at 0.547 of half the height.
    const float gain = kKickGain / std::max (capture.peaks[0], capture.peaks[1]);
    return gain * sample_at (capture.kick_l, capture.kick_r, i);
}

float NIRD_KICK_SYNC::bass_at (int x, float w) const
{
    if (capture.length <= 0 || w <= 0.0f)
        return 0.0f;
    // The bass moves with the handle from where it was captured, read from the stored samples.
    const int offset = (int) ((start_at_capture - start) * 0.5f * (float) capture.window);
    const int i = std::clamp ((int) ((float) x * (float) capture.window / w), 0, capture.length - 1);
    const float gain = kBassGain / std::max (capture.peaks[2], capture.peaks[3]);
    return gain * sample_at (capture.bass_l, capture.bass_r, i + offset);
}

// ---- layout and pointer

void NIRD_KICK_SYNC::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float e = W / 5.0f, b = std::round (0.17f * H);
    for (int i = 0; i < 5; ++i)
        buttons[(size_t) i] = { (float) i * e, 0.0f, e, b };
    // The handle is half a button wide and its left edge travels 2.5 buttons. At width 500 and
    // start 1 it covers 250 to 300, ending just where the load button begins.
    buttons[start_handle] = { start * 2.5f * e, H - b, 0.5f * e, b };
    buttons[load_kick] = { 3.0f * e, H - b, e, b };
    buttons[exit] = { 4.0f * e, H - b, e, b };
    // Pixels of travel for a start change of 1, used by mouseDrag.
    drag_scale = 2.5f * e;
}

void NIRD_KICK_SYNC::hover_at (juce::Point<int> p)
{
    bool changed = false;
    for (size_t i = 0; i < (size_t) kButtons; ++i)
    {
        const auto& r = buttons[i];
        const float x = (float) p.x, y = (float) p.y;
        // Right and bottom edges are excluded, so a point on the border of two neighbours belongs
        // to one of them.
        const bool over = x >= r.getX() && y >= r.getY() && x < r.getRight() && y < r.getBottom();
        changed = changed || over != hovered[i];
        hovered[i] = over;
    }
    if (changed)
        repaint();
}

void NIRD_KICK_SYNC::clear_hover()
{
    // Does not repaint; the callers do that.
    hovered.fill (false);
    lit.fill (false);
}

void NIRD_KICK_SYNC::mouseMove (const juce::MouseEvent& e) { hover_at (e.getPosition()); }

void NIRD_KICK_SYNC::mouseExit (const juce::MouseEvent&)
{
    clear_hover();
    resized();
    repaint();
}

void NIRD_KICK_SYNC::mouseDown (const juce::MouseEvent& e)
{
    // The last release cleared the hover flags, so a second click without a move in between would
    // find no button unless they were worked out again.
    hover_at (e.getPosition());
    pressed_index = -1;
    for (int i = 0; i < kButtons; ++i)
        if (hovered[(size_t) i])
        {
            pressed_index = i;
            break;
        }
    if (pressed_index == start_handle)
    {
        dragging = true;
        // The drag works from the value at the press and not from the last step, so rounding
        // doesn't add up.
        drag_start_value = start;
    }
}

void NIRD_KICK_SYNC::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
    {
        // Hover follows the pointer while a button is held, which lets mouseUp cancel a press
        // released elsewhere.
        hover_at (e.getPosition());
        return;
    }
    const float moved = std::round (e.position.x - e.mouseDownPosition.x);
    // At width 500 the scale is 250, so 25 pixels add 0.1. Since the distance counts from the
    // press, a pointer pulled past the end must come back that far before the handle moves again.
    const float v = clamp01 (drag_start_value + moved / drag_scale);
    // The parent hears only of real changes, not of moves beyond either end.
    if (v != start)
    {
        start = v;
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (sorbel::ui::kick_sync_start_moved);
    }
    resized();
    repaint();
}

void NIRD_KICK_SYNC::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    // The button acts only if the pointer is still over it. This must be read before clear_hover
    // below wipes the flags.
    if (pressed_index >= 0 && pressed_index < kButtons && hovered[(size_t) pressed_index])
    {
        switch (pressed_index)
        {
            case left: channel_view = kLeft; break;
            case right: channel_view = kRight; break;
            case mono_sum: channel_view = kSum; break;
            case separate: mix_view = false; break;
            case mix: mix_view = true; break;
            case load_kick:
                // The editor holds the kick file chooser: surface, main component, editor.
                if (auto* surface = getParentComponent())
                    if (auto* main = surface->getParentComponent())
                        if (auto* editor = main->getParentComponent())
                            editor->postCommandMessage (sorbel::ui::load_kick_audio);
                break;
            case exit:
                if (auto* parent = getParentComponent())
                    parent->postCommandMessage (sorbel::ui::kick_sync_exit);
                break;
            default: break;  // the start handle only ends its drag
        }
    }
    clear_hover();
    pressed_index = -1;
    resized();
    repaint();
}

// ---- timer

void NIRD_KICK_SYNC::timerCallback()
{
    const juce::uint32 now = sorbel::gui::nowMs();
    // The unsigned difference stays right across a wrap of the 32-bit count. Using measured time
    // keeps the fades at the same speed when callbacks come late.
    const float dt = (float) (now - last_tick_ms) * 0.001f;
    last_tick_ms = now;

    auto relayout = [this] {
        resized();
        repaint();
    };

    // A drop prompt stays while the note prompt rises over it.
    if (kick_drop_highlight)
    {
        if (drop_level < 1.0f)
        {
            // At 50 ms a tick the level rises by 0.245, so a full fade takes five ticks.
            drop_level = clamp01 (drop_level + kPromptRate * dt);
            relayout();
        }
    }
    else if (! (kick_loaded_flash && note_level < 1.0f) && drop_level > 0.0f)
    {
        drop_level = clamp01 (drop_level - kPromptRate * dt);
        relayout();
    }

    if (kick_loaded_flash)
    {
        if (note_level < 1.0f)
        {
            note_level = clamp01 (note_level + kPromptRate * dt);
            relayout();
        }
    }
    else if (note_level > 0.0f)
    {
        note_level = clamp01 (note_level - kPromptRate * dt);
        relayout();
        // The exact comparison works because the clamp returns 0 itself. The branch needs a level
        // above 0 to be entered, so the blink starts once per fade.
        if (note_level == 0.0f)
            start_handle_flash = 1.0f;  // the note prompt has gone: show where to drag
    }

    if (start_handle_flash > 0.0f)
    {
        start_handle_flash = clamp01 (start_handle_flash - kBlinkFall * dt);
        // The blink changes a colour and no rectangle, so no layout is needed.
        repaint();
    }
}

// ---- painting

void NIRD_KICK_SYNC::paint_traces (juce::Graphics& g, float handleX) const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // Brings the sum of two channels back to the range of one.
    const float f = channel_view == kSum ? 0.5f : 1.0f;
    const int columns = getWidth();
    // 0 lies at mid height, 1 at the top and -1 at the bottom; larger values are held at the edge.
    auto yOf = [H] (float v) { return H * 0.5f - std::clamp (v, -1.0f, 1.0f) * H * 0.5f; };
    const juce::PathStrokeType stroke (1.7f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt);
    // The first whole column not left of the handle: 12.4 gives 13.
    const int firstBass = std::max (0, (int) std::ceil (handleX));

    juce::Path trace;
    // A path stores three floats for each point, a marker and the two coordinates.
    trace.preallocateSpace (3 * columns + 3);
    if (mix_view)
    {
        for (int x = 0; x < columns; ++x)
        {
            // Left of the handle the mix is the kick alone. At their peaks the two add up to about
            // 0.547 + 0.311 = 0.858, which stays inside the range.
            const float v = kick_at (x, W) + (x >= firstBass ? bass_at (x, W) : 0.0f);
            const juce::Point<float> p ((float) x, yOf (f * v));
            x == 0 ? trace.startNewSubPath (p) : trace.lineTo (p);
        }
        g.setColour (juce::Colours::white);
        g.strokePath (trace, stroke);
        return;
    }

    for (int x = 0; x < columns; ++x)
    {
        const juce::Point<float> p ((float) x, yOf (f * kick_at (x, W)));
        x == 0 ? trace.startNewSubPath (p) : trace.lineTo (p);
    }
    g.setColour (kick_colour());
    g.strokePath (trace, stroke);

    // The path is reused, and the bass goes over the kick that has already been stroked.
    trace.clear();
    for (int x = firstBass; x < columns; ++x)
    {
        const juce::Point<float> p ((float) x, yOf (f * bass_at (x, W)));
        x == firstBass ? trace.startNewSubPath (p) : trace.lineTo (p);
    }
    g.setColour (bass_colour());
    g.strokePath (trace, stroke);
}

void NIRD_KICK_SYNC::paint_texts (juce::Graphics& g, float handleX, bool waves) const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float b = buttons[start_handle].getHeight();
    if (! waves)
    {
        const auto text = juce::translate ("1. Drag & drop a kick render here.\n\n2. Play your bass root note\n\n3. Adjust phase "
                                           "alignment between the two");
        g.setColour (juce::Colours::white);
        g.setFont (tahoma (0.64f * b));
        g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, lineCount (text));
        return;
    }

    g.setFont (tahoma (0.5f * b));
    g.setColour (kick_colour());
    g.drawText (juce::translate ("KICK"), truncated (0.3f * b, H - 1.7f * b, 2.0f * W / 5.0f, b), juce::Justification::topLeft);
    // The cast selects the 0 to 255 form of withAlpha and not the 0 to 1 form; 0x47 is 71, about
    // 28 %.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x47));
    g.drawText (juce::translate ("AMPLITUDES ARE INDICATIVE ONLY TO HELP WITH PHASE ALIGNMENT"),
                truncated (0.0f, H - 1.7f * b, 0.99f * W, b), juce::Justification::topRight);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x3b));
    g.setFont (impact (0.13f * H));
    g.drawText (juce::translate ("KICK/BASS PHASE SYNC"), truncated (0.0f, 0.0f, 99.0f * W / 100.0f, H / 2.0f),
                juce::Justification::centredRight);
    // The title left its large font set, so the label's font has to be chosen again.
    g.setFont (tahoma (0.5f * b));

    g.setColour (bass_colour());
    g.drawLine (handleX, 1.1f * b, handleX, H - b);
    g.drawLine (handleX, 1.1f * b, handleX + 0.5f * b, 1.1f * b);
    // The full range of start reads as 100 ms: 0.25 shows "25.0 ms".
    const auto label = juce::translate ("BASS (STARTS AT ") + juce::String (start * 100.0f, 1) + " ms" + ")";
    g.drawText (label, truncated (handleX + 0.2f * b, 1.1f * b, 2.0f * W / 5.0f, b), juce::Justification::topLeft);
}

void NIRD_KICK_SYNC::paint_buttons (juce::Graphics& g) const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float b = buttons[start_handle].getHeight();
    const auto K = kick_colour();
    g.setFont (tahoma (0.5f * b));
    for (int i = 0; i < kButtons; ++i)
    {
        const auto slot = (size_t) i;
        const auto r = buttons[slot];
        const bool pressedHere = pressed_index == i;
        if (i < 5)
        {
            const float inset = 0.17f * r.getHeight();
            // Limiting the inset to half of each side lets a tiny button shrink to nothing without
            // its bar turning inside out.
            const auto bar = r.reduced (std::min (inset, r.getWidth() * 0.5f), std::min (inset, r.getHeight() * 0.5f));
            const float corner = bar.getHeight() * 0.5f;
            if (lit[slot])
            {
                g.setColour (K.withAlpha ((juce::uint8) 0x47));
                g.fillRoundedRectangle (bar, corner);
                g.setColour (K.withAlpha ((juce::uint8) 0x2b));
                g.fillRoundedRectangle (bar, corner);
            }
            // Hover and press each add one layer of this colour over the lit layers, so a button
            // that is both looks stronger.
            g.setColour (K.withAlpha ((juce::uint8) 0x2b));
            if (hovered[slot])
                g.fillRoundedRectangle (bar, corner);
            if (pressedHere)
                g.fillRoundedRectangle (bar, corner);
        }
        else
        {
            g.setColour (K.withAlpha ((juce::uint8) 0x2b));
            if (hovered[slot])
                g.fillRect (r.toNearestInt());
            if (pressedHere)
                g.fillRect (r.toNearestInt());
        }

        g.setColour (K.withAlpha ((juce::uint8) 0xb2));
        // Top dividers stand only after the third and fifth buttons, parting the channel choice
        // from the view choice. Below, slots 5, 6 and 7 give lines at 3/5, 4/5 and the full width;
        // the first marks the end of the handle's track, not the moving handle.
        if (i == 2 || i == 4)
            g.drawLine ((float) (i + 1) * W / 5.0f, 1.0f, (float) (i + 1) * W / 5.0f, b - 2.0f);
        else if (i >= 5)
            g.drawLine ((float) (i - 2) * W / 5.0f, H - b + 1.0f, (float) (i - 2) * W / 5.0f, H - 2.0f);

        // The mix label is white like the mixed trace, whether or not it is lit.
        if (i == mix)
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xeb));
        else if (lit[slot])
            g.setColour (K.interpolatedWith (juce::Colours::white, 0.55f));
        else
            g.setColour (K.withAlpha ((juce::uint8) 0xc6));
        g.drawText (juce::translate (kLabels[slot]), r.toNearestInt(), juce::Justification::centred, true);
    }
}

void NIRD_KICK_SYNC::paint_prompts (juce::Graphics& g) const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float b = buttons[start_handle].getHeight();
    // Covers the panel in its own background colour, so a level of 1 hides all that was drawn
    // before. The prompt text that follows has full strength at each level above 0; only the veil
    // fades.
    auto veil = [&] (float level) {
        g.setColour (juce::Colour (kPanelBlack).withAlpha ((juce::uint8) std::lround (255.0f * clamp01 (level))));
        g.fillRect (getLocalBounds());
    };
    auto explain = [&] (const juce::String& text) {
        g.setFont (tahoma (0.64f * b));
        g.drawFittedText (text, truncated (0.0f, 2.3f * b, W, H), juce::Justification::centred, lineCount (text));
    };

    if (drop_level > 0.0f)
    {
        veil (drop_level);
        g.setColour (kick_colour());
        g.setFont (impact (0.13f * H));
        g.drawText (juce::translate ("DROP to Load KICK"), getLocalBounds(), juce::Justification::centred);
        explain (juce::translate ("The loaded kick is not played,\nit's only used as a reference to adjust the phase "
                                  "relative to the bass."));
    }
    // Drawn after the drop prompt so that it covers it while both levels are above 0.
    if (note_level > 0.0f)
    {
        veil (note_level);
        g.setColour (bass_colour());
        g.setFont (impact (0.13f * H));
        g.drawText (juce::translate ("PLAY ROOT NOTE"), truncated (0.0f, 0.0f, W, 2.0f * H / 3.0f), juce::Justification::centred);
        explain (juce::translate (
            "Once played, the screen will display both signals.\n\nImportant note: The amplitudes shown in the next screen "
            "are normalized and for reference only,\nto help you adjust the phases accurately.\n\nUse the Phase Mix control "
            "at the top right to blend both signals and view their actual phase relationship."));
    }
}

void NIRD_KICK_SYNC::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float b = buttons[start_handle].getHeight();
    const auto K = kick_colour(), G = bass_colour();
    g.fillAll (juce::Colour (kPanelBlack));

    // Lit buttons follow the views (the handle, the loader and "EXIT" are never lit).
    lit.fill (false);
    // Two buttons are lit, one view and one channel, so the mixed sum lights `mix` and the third
    // button. This relies on channel values 0 to 2 matching the first three slots, and must come
    // before paint_buttons reads the flags.
    lit[mix_view ? (size_t) mix : (size_t) separate] = true;
    lit[(size_t) std::clamp (channel_view, 0, 2)] = true;

    const float handleX = buttons[start_handle].getX();
    const bool waves = shows_waveforms();
    if (waves)
        paint_traces (g, handleX);

    // Traces use the full height, so the two button rows are blacked out over them.
    g.setColour (juce::Colour (kPanelBlack));
    g.fillRect (0.0f, 0.0f, W, b);
    g.fillRect (0.0f, H - b, W, b);

    auto handleFill = G.withAlpha ((juce::uint8) 0x47);
    if (start_handle_flash > 0.0f)
    {
        // As the level falls from 1 to 0 the angle runs down from about 32.2 radians, roughly five
        // flashes in 5.9 s. At level 0 the cosine is 1 and t is 0, so the blink ends without a
        // jump.
        const float t = clamp01 ((1.0f - std::cos (start_handle_flash * 10.25f * 3.14f)) * 0.5f);
        handleFill = handleFill.interpolatedWith (juce::Colours::white.withAlpha ((juce::uint8) 0xc4), t);
    }
    g.setColour (handleFill);
    g.fillRect (buttons[start_handle]);
    g.setColour (G);
    g.drawRect (buttons[start_handle], 1.0f);

    paint_texts (g, handleX, waves);

    g.setColour (K);
    g.drawLine (0.0f, b, W, b);
    g.drawLine (0.0f, 0.0f, W, 0.0f);
    g.drawLine (0.0f, 0.0f, 0.0f, b);
    g.drawLine (0.0f, H - b, 0.0f, H);
    g.drawLine (0.0f, H - b, W, H - b);
    g.drawLine (0.0f, H, W, H);

    paint_buttons (g);
    // Comes last so that the veils also cover the buttons and their labels.
    paint_prompts (g);
}
