// The settings button, the settings panel and its toggles, and the gear they draw.
#include "gui/topbar/NIRD_SETTINGS.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/UiClock.h"
#include "messages/CommandIds.h"

#include <cmath>

namespace
{
constexpr int kSettingsOff = 5102, kSettingsOn = 5103, kButtonHelp = 5188, kHelpNone = 5149;

// The position in this table is the preference's number. It also serves as the toggle's command
// id, its help number and its place in kPlaces, so both tables must keep the same order.
const char* const kLabels[NIRD_SETTINGS::kCount] = {
    "ESC Exits Editor", "Fastest Anim.", "MIDI to Note", "OBS MouseClick", "MIDI Preset Load", "FULL OpenGL",
    "OpenGL Active", "MouseWheel (MW)", "Latency Compensate", "Waveform Graphic", "Mouse Hide", "Custom Export Path",
    "Glowing Point", "Fast Animation", "Half Glowing", "Auto Optimize", "MW Invert Zoom", "Show Routing",
    "Contrast Labels", "R.Click Knob Menu", "NOTE to Host", "MIDI Out(7/77)", "MW Quick Zoom Edit", "Reveal After Rec",
    "x16 Rendering", "Velocity on Load",
};

// Place of each toggle: column x as a fraction of the width and row 0..2; row -1 keeps the
// bounds (never laid out), row 3 is the one at half height.
struct Place
{
    float x;
    int row;
};
// Several toggles share a cell, such as 0, 1 and 13 at { 0.10f, 0 }. That works because resized()
// shows just those in kVisible, and these have 13 different cells.
constexpr Place kPlaces[NIRD_SETTINGS::kCount] = {
    { 0.10f, 0 }, { 0.10f, 0 }, { 0.44f, 0 }, { 0.78f, 3 }, { 0.44f, 2 }, { 0.78f, 1 }, { 0.78f, 2 },
    { 0.27f, 0 }, { 0.78f, 1 }, { 0.78f, 2 }, { 0.61f, 1 }, { 0.78f, 2 }, { 0.10f, 1 }, { 0.10f, 0 },
    { 0.10f, 2 }, { 0.61f, 0 }, { 0.27f, 1 }, { 0.78f, 2 }, { 0.78f, 0 }, { 0.61f, 2 }, { 0.44f, 1 },
    { 0.0f, -1 }, { 0.27f, 2 }, { 0.0f, -1 }, { 0.78f, 2 }, { 0.78f, 1 },
};

int rnd (float v) { return juce::roundToInt (v); }

void tellParent (juce::Component& c, int id)
{
    if (auto* parent = c.getParentComponent())
        parent->postCommandMessage (id);
}
}

namespace sorbel::gui
{
void drawGear (juce::Graphics& g, juce::Point<float> c, float r, float R, float b, juce::Colour gear, juce::Colour hole)
{
    g.setColour (gear);
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    // The hole is painted over the disc instead of cut out, so the caller has to pass the colour
    // of its own background.
    g.setColour (hole);
    const float h = 0.68f * r;
    g.fillEllipse (c.x - h, c.y - h, 2.0f * h, 2.0f * h);
    juce::Path tooth;
    tooth.addQuadrilateral (-12.0f, -10.0f, 12.0f, -10.0f, 20.0f, 10.0f, -20.0f, 10.0f);
    g.setColour (gear);
    for (int k = 0; k < 10; ++k)
    {
        const float a = (float) k * juce::MathConstants<float>::pi / 5.0f + b;
        // The tooth is drawn around the origin, so it must be scaled and turned before it is moved
        // out to distance R. The extra quarter turn points its narrow edge away from the centre:
        // for a = 0 the tooth sits on the right and its narrow edge faces right.
        const auto t = juce::AffineTransform::scale (0.01171f * r)
                           .rotated (a + juce::MathConstants<float>::halfPi)
                           .translated (c.x + R * std::cos (a), c.y + R * std::sin (a));
        g.fillPath (tooth, t);
    }
}
}

// ---- the button ----

NIRD_PREFERENCE_SHOW::NIRD_PREFERENCE_SHOW() : last_tick (sorbel::gui::nowMs()) { setOpaque (true); }

NIRD_PREFERENCE_SHOW::~NIRD_PREFERENCE_SHOW() { stopTimer(); }

void NIRD_PREFERENCE_SHOW::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    tellParent (*this, kButtonHelp);
    repaint();
    startTimer (30);
}

void NIRD_PREFERENCE_SHOW::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
    stopTimer();
    tellParent (*this, kHelpNone);
}

void NIRD_PREFERENCE_SHOW::mouseDown (const juce::MouseEvent&)
{
    const bool wasOpen = open;
    open = ! open;
    // Clearing hover shows the new state in its plain colours at once; the timer keeps the gear
    // turning until the mouse leaves.
    hover = false;
    tellParent (*this, wasOpen ? kSettingsOff : kSettingsOn);
    repaint();
}

void NIRD_PREFERENCE_SHOW::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    // The cast keeps the elapsed time right when the 32-bit millisecond counter wraps. At 2.5
    // units of pi / 10 per second the gear turns 45 degrees per second.
    gear_angle += (float) (juce::uint32) (now - last_tick) * 0.001f * kTurnRate;
    last_tick = now;
    repaint();
}

void NIRD_PREFERENCE_SHOW::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    const float W = (float) w;
    const auto background = open ? juce::Colour (0xff808080) : juce::Colours::black;
    g.fillAll (background);
    g.setColour (juce::Colour (0xff303030));
    // The rectangle reaches past the component at the left, top and bottom, so just its right edge
    // is seen.
    g.drawRect (-1, -1, w + 1, h + 2, 1);
    const auto gear = open ? (hover ? juce::Colour (0xfff8f8f8) : juce::Colour (0xffd3d3d3))
                           : (hover ? juce::Colour (0xff808080) : juce::Colour (0xff555555));
    sorbel::gui::drawGear (g, { W / 2.0f, (float) h / 2.0f }, 0.3f * W, 0.33f * W,
                           gear_angle * juce::MathConstants<float>::pi / 10.0f, gear, background);
}

// ---- the panel ----

NIRD_SETTINGS::NIRD_SETTINGS()
{
    for (int i = 0; i < kCount; ++i)
    {
        // The index is the command id, so a click on toggle i arrives in handleCommandMessage() as
        // id i. Its help ids, 5150 to 5175, fall in the range forwarded there.
        auto t = std::make_unique<NIRD_SG_SELECTOR> (i, NIRD_SG_SELECTOR::toggle_mode);
        t->entries.clear();
        t->add_selection (kLabels[i], {});
        t->help_number = i;
        addAndMakeVisible (*t);
        toggles[(size_t) i] = std::move (t);
    }
}

NIRD_SETTINGS::~NIRD_SETTINGS() { stopTimer(); }

const char* NIRD_SETTINGS::label (int index) { return juce::isPositiveAndBelow (index, kCount) ? kLabels[index] : ""; }

// Changes the display without posting anything, so applying the engine's answer does not trigger
// another request.
void NIRD_SETTINGS::set_on (int index, bool on)
{
    if (! juce::isPositiveAndBelow (index, kCount))
        return;
    auto& t = *toggles[(size_t) index];
    if (t.on != on)
    {
        t.on = on;
        t.repaint();
    }
}

void NIRD_SETTINGS::start_opening()
{
    opening = 0.0f;
    last_tick = sorbel::gui::nowMs();
    startTimer (30);
}

void NIRD_SETTINGS::handleCommandMessage (int id)
{
    if (id >= 5149 && id <= 5217)
    {
        tellParent (*this, id);
        return;
    }
    if (! juce::isPositiveAndBelow (id, kCount))
        return;
    // The toggle flips itself before it posts, so this is already the state the user wants.
    const bool on = toggles[(size_t) id]->on;
    // Switching the export path on needs a folder first; switching it off is posted like the other
    // preferences.
    if (id != kExportPath || ! on)
    {
        post_preference (id, on, {});
        return;
    }
    // The chooser may answer after the panel is gone; the safe pointer is then null and the answer
    // is dropped.
    juce::Component::SafePointer<NIRD_SETTINGS> self (this);
    sorbel::gui::Prompts::current().chooseFolder (
        juce::translate ("Set export directory"), juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
        [self] (const juce::File& chosen) {
            if (self == nullptr)
                return;
            // Only an existing folder whose path fits the engine's buffer is passed on; otherwise
            // the engine stores the desktop and answers "off", which the toggle then shows.
            const auto path = chosen.getFullPathName();
            // The UTF-8 byte count leaves out the terminating zero, so the path has to be strictly
            // shorter than the buffer.
            const bool usable = path.isNotEmpty() && chosen.isDirectory()
                                && path.getNumBytesAsUTF8() < (size_t) sorbel::kCommandTextBytes;
            self->post_preference (kExportPath, true, usable ? path : juce::String());
        });
}

void NIRD_SETTINGS::post_preference (int index, bool on, const juce::String& folder)
{
    ___POST (true, sorbel::cmd::set_preference, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, index, on ? 1 : 0, 0, nullptr,
             folder.isNotEmpty() ? sorbel::makeCommandText (folder.toRawUTF8()) : nullptr);
}

void NIRD_SETTINGS::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    const float dt = (float) (juce::uint32) (now - last_tick);
    last_tick = now;
    if (opening < 1.0f)
    {
        // The rate falls from 0.5 per second at 0 to 0.02 per second at 1, which gives a quick
        // start and a slow finish of about 6.7 seconds in all. As 5.0 exceeds 4.8, the rate is
        // still positive at 1, so the end is reached and the timer stops.
        opening += (5.0f - 4.8f * opening) * dt * 0.0001f;
        if (opening >= 1.0f)
        {
            opening = 1.0f;
            stopTimer();
        }
    }
    repaint();
}

void NIRD_SETTINGS::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    const float W = (float) w, H = (float) h;
    const int tw = rnd (0.17f * W), th = rnd (0.4f * H);
    // For H = 100 the rows start at 1, 30 and 59. A toggle is 40 high, so neighbouring rows
    // overlap by 11 and the last one ends at 99.
    const int row0 = rnd (0.01f * H), step = rnd (0.29f * H);
    for (int i = 0; i < kCount; ++i)
    {
        const auto& p = kPlaces[i];
        auto& t = *toggles[(size_t) i];
        if (p.row >= 0 && p.row <= 2)
            t.setBounds (rnd (p.x * W), row0 + p.row * step, tw, th);
        else if (p.row == 3)
            t.setBounds (rnd (p.x * W), rnd (0.5f * H), tw, th);
        t.setVisible (false);
        t.setEnabled (false);
    }
    for (const int i : kVisible)
    {
        toggles[(size_t) i]->setVisible (true);
        toggles[(size_t) i]->setEnabled (true);
    }
}

void NIRD_SETTINGS::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    const float H = (float) h;
    g.fillAll (juce::Colours::black);
    // The centre lies near the bottom left corner, so just the upper part of the gear is in view.
    // The angle runs from 0 to 126 degrees, and the square root puts half of that turn into the
    // first quarter of the opening.
    sorbel::gui::drawGear (g, { 0.21f * H, 0.95f * H }, 0.69f * H, 0.759f * H,
                           std::sqrt (opening) * 0.7f * juce::MathConstants<float>::pi, juce::Colour (0xffadadad),
                           juce::Colours::black);
    g.setColour (juce::Colour (0xff303030));
    g.drawRect (-1, -1, w + 1, h + 1, 1);
}
