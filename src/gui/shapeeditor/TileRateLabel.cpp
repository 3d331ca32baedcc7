// The tile's rate label: arrows, typed speeds, its colour sets and the "RATE" and "x" it paints.
#include "gui/shapeeditor/TileRateLabel.h"
#include "gui/kit/SharedLook.h"
#include "gui/topbar/NIRD_SG_SELECTOR_ARROW.h"

#include <cmath>

namespace
{
// The values index kSets in apply_colours, so both must keep the same order.
enum ColourSet
{
    shown,
    hidden,
    editing
};

// The command messages that handleCommandMessage takes as one step down and one step up.
constexpr int kLeft = 5116, kRight = 5117;

juce::Font tahoma (const char* style, float height)
{
    return sorbel::gui::substitutedFont ("Tahoma", style, juce::jlimit (0.1f, 10000.0f, height));
}
}

NIRD_SHAPE_PREVIEW_CONTAINER_RATE::NIRD_SHAPE_PREVIEW_CONTAINER_RATE()
{
    Speed_Label = std::make_unique<juce::Label> ("Shape_Speed_Label", juce::String (1.0));
    addAndMakeVisible (*Speed_Label);
    Speed_Label->setFont (tahoma ("Bold", 15.0f));
    Speed_Label->setJustificationType (juce::Justification::centred);
    // A double click opens the editor, a single click does not, and losing the focus keeps what
    // was typed.
    Speed_Label->setEditable (false, true, false);
    apply_colours (shown);
    Speed_Label->addListener (this);
    Left_Arrow = std::make_unique<NIRD_SG_SELECTOR_ARROW> (NIRD_SG_SELECTOR_ARROW::step, false);
    Right_Arrow = std::make_unique<NIRD_SG_SELECTOR_ARROW> (NIRD_SG_SELECTOR_ARROW::step, true);
    for (auto* a : { Left_Arrow.get(), Right_Arrow.get() })
    {
        a->setOpaque (false);
        addAndMakeVisible (*a);
    }
    // Sets the starting text and colours without a message to the parent.
    set_CURRENT_SHAPE_SPEED (1.0f, false);
    Editing_Look = false;
    startTimer (kTimerMs);
}

NIRD_SHAPE_PREVIEW_CONTAINER_RATE::~NIRD_SHAPE_PREVIEW_CONTAINER_RATE()
{
    stopTimer();
    Speed_Label->removeListener (this);
}

void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::apply_colours (int set)
{
    struct Colours
    {
        juce::uint32 background, text, outline, editorText, editorBackground, highlight;
    };
    static constexpr Colours kSets[3] = {
        { 0xbfffff00, 0xff000000, 0xff000000, 0xff000000, 0xff000000, 0xff0000ff },
        { 0, 0, 0, 0, 0, 0 },
        { 0xff000000, 0xff000000, 0xff000000, 0xffffffff, 0xff000000, 0xffffffff },
    };
    const auto& c = kSets[set];
    auto& l = *Speed_Label;
    l.setColour (juce::Label::backgroundColourId, juce::Colour (c.background));
    l.setColour (juce::Label::textColourId, juce::Colour (c.text));
    l.setColour (juce::Label::outlineColourId, juce::Colour (c.outline));
    l.setColour (juce::TextEditor::textColourId, juce::Colour (c.editorText));
    l.setColour (juce::TextEditor::backgroundColourId, juce::Colour (c.editorBackground));
    l.setColour (juce::TextEditor::highlightColourId, juce::Colour (c.highlight));
}

// Every change of speed passes through here, so that number, colours, text and message stay in
// step.
void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::set_CURRENT_SHAPE_SPEED (float x, bool notify)
{
    Speed = x >= 1.0f ? juce::jmin (x, 1000.0f) : 1.0f; // NaN fails the test and is 1
    repaint();
    if (notify)
        if (auto* p = getParentComponent())
            p->postCommandMessage (kChanged);
    // Without dontSendNotification, setting the text would call labelTextChanged and from there
    // this method again.
    Speed_Label->setText (juce::String ((double) Speed), juce::dontSendNotification);
    // At speed 1 the label is only made transparent. It stays a visible component and so can still
    // be double-clicked to type a speed.
    apply_colours (Speed > 1.0f ? shown : hidden);
    Speed_Label->setVisible (true);
}

double NIRD_SHAPE_PREVIEW_CONTAINER_RATE::typed_value (const juce::String& text)
{
    auto p = text.getCharPointer();
    const double v = juce::CharacterFunctions::readDoubleValue (p);
    // Infinity and NaN become 0, which set_CURRENT_SHAPE_SPEED then raises to 1.
    return std::isfinite (v) ? v : 0.0;
}

bool NIRD_SHAPE_PREVIEW_CONTAINER_RATE::shows_multiplier() const noexcept
{
    return Speed > 1.0f && Speed < 100.0f && Speed == std::floor (Speed);
}

void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::handleCommandMessage (int id)
{
    if (id != kLeft && id != kRight)
        return;
    const double v = (double) Speed + (id == kLeft ? -1.0 : 1.0);
    // Rounding brings a typed fraction back to whole speeds: from 2.5 the right arrow gives 4 and
    // the left one 2. At speed 1 the left arrow stays at 1 but still posts the message.
    set_CURRENT_SHAPE_SPEED ((float) std::round (v), true);
}

void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::labelTextChanged (juce::Label* label)
{
    if (label == Speed_Label.get())
        set_CURRENT_SHAPE_SPEED ((float) typed_value (label->getText()), true);
}

// Also reached when an edit is closed without a change, which gives the label its normal colours
// back after the editing set.
void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::editorHidden (juce::Label* label, juce::TextEditor&)
{
    if (label == Speed_Label.get())
        set_CURRENT_SHAPE_SPEED ((float) typed_value (label->getText()), true);
}

void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    const float fw = (float) w;
    // The three parts are shares of the width: at 150 pixels the arrows are 28 wide, the number
    // 89, and the right arrow starts at 122, ending flush with the edge.
    const int side = juce::roundToInt (0.1867f * fw);
    Left_Arrow->setBounds (0, 0, side, h);
    Speed_Label->setBounds (side, 0, juce::roundToInt (0.5933f * fw), h);
    Right_Arrow->setBounds (juce::roundToInt (0.8133f * fw), 0, side, h);
    const int fh = juce::roundToInt (0.93f * (float) h);
    Speed_Label->setFont (tahoma ("Regular", fh > 0 ? (float) fh : 0.1f));
}

void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // timerCallback stops the timer while the control is disabled or hidden; being painted again
    // is the sign to restart it.
    if (! isTimerRunning())
        startTimer (kTimerMs);
    // "RATE" stands in for the number only at speed 1, and not while a number is being typed.
    if (Speed > 1.0f || Speed_Label->getCurrentTextEditor() != nullptr)
        return;
    // Light text with a one-pixel black outline.
    const int e = h / 7, hh = juce::jmax (h - 2 * e, 0);
    // The text keeps a seventh of the height free above and below: at 28 pixels it gets 20, with a
    // font height of 18.
    g.setFont (tahoma ("Regular", 0.9f * (float) hh));
    g.setColour (juce::Colours::black);
    for (const auto& d : { juce::Point<int> (-1, -1), { 1, -1 }, { 1, 1 }, { -1, 1 } })
        g.drawText ("RATE", d.x, e + d.y, w, hh, juce::Justification::centredTop, false);
    g.setColour (juce::Colours::lightgrey);
    g.drawText ("RATE", 0, e, w, hh, juce::Justification::centredTop, false);
}

// Drawn after the children because the label is one of them and its background would cover the
// "x".
void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::paintOverChildren (juce::Graphics& g)
{
    if (Speed_Label->getCurrentTextEditor() != nullptr || ! shows_multiplier())
        return;
    const auto l = Speed_Label->getBounds();
    // The indent is a percentage of the label's height, smaller for two digits because they reach
    // further left: at 20 pixels it is 6 for speed 5 and 5 for speed 12.
    const int p = Speed < 10.0f ? 33 : 26;
    g.setColour (juce::Colours::black);
    g.setFont (tahoma ("Regular", 0.9f * (float) l.getHeight()));
    g.drawText ("x", l.getX() + p * l.getHeight() / 100, l.getY(), l.getWidth(), l.getHeight(), juce::Justification::centredLeft, false);
}

void NIRD_SHAPE_PREVIEW_CONTAINER_RATE::timerCallback()
{
    if (! isEnabled() || ! isShowing())
    {
        stopTimer();
        return;
    }
    const bool open = Speed_Label->getCurrentTextEditor() != nullptr;
    // An open editor is noticed by polling, so its colours can come up to about 300 ms late.
    // Editing_Look makes sure they are applied once per edit and not at every tick.
    if (open && ! Editing_Look)
    {
        apply_colours (editing);
        Editing_Look = true;
    }
    else if (! open)
        Editing_Look = false;
}
