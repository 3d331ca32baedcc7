// The level meter: taking peaks, their fall and hold, and the drawing.
#include "gui/topbar/NIRD_VUMETER.h"
#include "gui/kit/SharedLook.h"
#include "gui/kit/UiClock.h"

#include <cmath>

namespace
{
// The meter index is added to the first two ids: meter 0 posts 5184 on entry and 5286 on a click,
// meter 1 posts 5185 and 5287.
constexpr int kEnterFirst = 5184, kHelpNone = 5149, kClickFirst = 5286;
constexpr float kInfDb = -60.0f;

// Zero has no logarithm, so it maps to the silence floor; 0.5 gives about -6.0 dB.
float toDb (float v) { return v > 0.0f ? 20.0f * std::log10 (v) : NIRD_VUMETER::kSilentDb; }

juce::Font tahoma (const char* style, float height)
{
    return sorbel::gui::substitutedFont ("Tahoma", style, juce::jlimit (0.1f, 10000.0f, height));
}
}

// Starting last_tick at the current time keeps the first callback from seeing a huge step. The
// meter may be opaque because paint fills its whole area first.
NIRD_VUMETER::NIRD_VUMETER (int meterIndex) : index (meterIndex), last_tick (sorbel::gui::nowMs())
{
    setOpaque (true);
    startTimer (16);
}

NIRD_VUMETER::~NIRD_VUMETER() { stopTimer(); }

// Values only rise here; timerCallback alone lets them fall. A repaint is asked for only when
// something rose.
void NIRD_VUMETER::set_input_Levels (float left, float right)
{
    bool changed = false;
    const float in[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        float v = std::abs (in[c]);
        if (! std::isfinite (v))
            v = 0.0f;
        // Tested before the limit to 1 below, which would hide the overload. A light that is
        // already fading jumps back to full.
        if (v > 1.0f && clip[c] < 1.0f)
            clip[c] = 1.0f, changed = true;
        const float bar = juce::jmin (v, 1.0f);
        if (bar > peak[c])
            peak[c] = bar, changed = true;
        // The readout takes the unlimited value, so an input of 2.0 shows about +6.0 dB while the
        // bar stops at full width.
        const float db = toDb (v);
        if (db > hold[c])
        {
            hold[c] = db;
            hold_time[c] = kHoldSeconds;
            changed = true;
        }
    }
    if (changed)
        repaint();
}

void NIRD_VUMETER::set_stopped (bool isStopped)
{
    if (stopped == isStopped)
        return;
    stopped = isStopped;
    repaint();
}

void NIRD_VUMETER::reset_for_stopped_host()
{
    bool changed = false;
    for (int c = 0; c < 2; ++c)
    {
        if (peak[c] < 0.0f)
            peak[c] = 0.0f, changed = true;
        if (hold[c] < kSilentDb)
            hold[c] = kSilentDb, hold_time[c] = kHoldSeconds, changed = true;
    }
    if (changed)
        repaint();
}

void NIRD_VUMETER::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    // The unsigned difference survives the wrap of the millisecond counter: from 0xfffffff0 to
    // 0x10 it still gives 32 ms, or 0.032 s.
    const float dt = (float) (juce::uint32) (now - last_tick) * 0.001f;
    last_tick = now;
    bool changed = false;

    // A full fade takes 1 / 1.8, about 0.56 s. Being selected keeps the details shown without the
    // pointer.
    const float fade = juce::jlimit (0.0f, 1.0f, hover_fade + (hovered || selected ? kHoverRate : -kHoverRate) * dt);
    if (fade != hover_fade)
        hover_fade = fade, changed = true;

    // The factor depends on elapsed time, so the fall keeps its speed when callbacks come late: 16
    // ms gives about 0.967, or 0.29 dB, and a whole second 18 dB.
    const float decay = std::pow (10.0f, -kFallDbPerSecond * dt / 20.0f);
    for (int c = 0; c < 2; ++c)
    {
        // One unit per second: a clip light goes out a second after the last overload.
        if (clip[c] > 0.0f)
            clip[c] = juce::jlimit (0.0f, 1.0f, clip[c] - dt), changed = true;
        if (peak[c] > 0.0f)
        {
            peak[c] *= decay;
            // A multiplied value would hardly ever reach 0. Cutting it at -100 dB ends the fall,
            // and with it the repaints.
            if (peak[c] < 0.00001f)
                peak[c] = 0.0f;
            changed = true;
        }
        // The lower limit makes the exact comparison with 0 valid. Once the hold has run out, the
        // readout follows the peak just lowered above, until a higher input starts a new hold.
        hold_time[c] = juce::jmax (0.0f, hold_time[c] - dt);
        if (hold_time[c] == 0.0f)
            hold[c] = toDb (peak[c]);
    }
    if (changed)
        repaint();
}

void NIRD_VUMETER::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (kEnterFirst + index);
}

void NIRD_VUMETER::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (kHelpNone);
}

void NIRD_VUMETER::mouseDown (const juce::MouseEvent&)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (kClickFirst + index);
}

juce::String NIRD_VUMETER::readout_text (float db)
{
    return db <= kInfDb ? juce::String ("-inf.") : juce::String (db, 1) + " dB";
}

// A column spans the fractions x/w to (x+1)/w, and a tick needs the whole dB to change across it.
// At width 100, column 70 runs from 3.10 to 2.97 dB, so 3 becomes 2 and the tick is { 70, 3 }.
// Near the left edge one column spans several dB, so some multiples of 3 get no tick.
std::vector<NIRD_VUMETER::Tick> NIRD_VUMETER::scale_ticks (int width)
{
    std::vector<Tick> ticks;
    const double w = (double) width;
    // Column `width` lies just outside the meter.
    for (int x = 0; x < width; ++x)
    {
        const auto a = (int) std::floor (-20.0 * std::log10 ((double) x / w));
        const auto b = (int) std::floor (-20.0 * std::log10 ((double) (x + 1) / w));
        // Column 0 lies at minus infinity: no value to mark.
        if (x > 0 && a != b && a % 3 == 0)
            ticks.push_back ({ x, a });
    }
    return ticks;
}

void NIRD_VUMETER::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    const float W = (float) w, H = (float) h;
    g.fillAll (juce::Colours::black);

    // Opacity rises with the hover fade from 38 to 115 of 255.
    const auto grey = juce::Colour (0xffe0e0e0).withAlpha ((juce::uint8) juce::roundToInt (0x26 + (0x73 - 0x26) * hover_fade));
    for (int c = 0; c < 2; ++c)
    {
        auto colour = grey;
        if (clip[c] > 0.0f)
            colour = colour.interpolatedWith (juce::Colour (0xccff0000), clip[c]);
        g.setColour (colour);
        // Bar length is linear in amplitude, not in dB: a peak of 0.5 fills half the width, which
        // matches the place of the 6 dB tick.
        g.fillRect (juce::Rectangle<float> (0.7f, 0.7f + (c == 1 ? H / 2.0f : 0.0f), (W - 1.4f) * peak[c], H / 2.0f - 1.4f));
    }

    if (hover_fade > 0.0f)
    {
        g.setFont (tahoma ("Italic", 0.33f * H));
        // The starting colour is fully transparent, so the text fades in rather than popping up.
        g.setColour (juce::Colour (0x00e0e0e0).interpolatedWith (juce::Colours::white, hover_fade));
        const juce::Rectangle<int> box (0, 2, w - 6, h - 4);
        g.drawFittedText (readout_text (hold[0]), box, juce::Justification::topRight, 1, 0.5f);
        g.drawFittedText (readout_text (hold[1]), box, juce::Justification::bottomRight, 1, 0.5f);

        if (W / H >= 3.0f)
        {
            const auto ticks = scale_ticks (w);
            g.setColour (juce::Colours::white.withAlpha (0.9f * hover_fade));
            for (const auto& t : ticks)
                g.drawLine ((float) t.x, 0.0f, (float) t.x, H, 0.3f);
            const float lh = 0.31f * H;
            g.setFont (tahoma ("Italic", 0.75f * lh));
            g.setColour (juce::Colours::white.withAlpha (0.7f * hover_fade));
            // Each tick carries its own value.
            for (const auto& t : ticks)
                if (labelled (t.db))
                    g.drawFittedText ("-" + juce::String (t.db) + "dB", t.x + 2, 0, (int) (4.0f * lh), (int) lh,
                                      juce::Justification::centredLeft, 1, 0.5f);
        }
    }

    g.setColour (juce::Colour (0xff303030));
    // The rectangle starts outside the meter, so only its right and bottom edges, at w - 1 and h -
    // 1, are visible.
    g.drawRect (-2, -1, w + 2, h + 1, 1);

    if (stopped && index == 0)
    {
        g.setFont (tahoma ("Regular", H / 2.0f));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xa3));
        g.drawFittedText ("BYPASS (Host Stopped)", 2, 2, juce::jmax (4, w - 4), juce::jmax (4, h - 4),
                          juce::Justification::centred, 1, 0.5f);
    }
    // This must stay last, as it dims everything drawn before it.
    if (index == 1)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
}
