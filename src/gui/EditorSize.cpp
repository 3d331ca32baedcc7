// The editor window's size rules: a fixed aspect taken from the control surface's ratio (with the
// area of the top bar added), a minimum size, and an opening size from the display and from the
// height the user last chose.
#include "gui/PluginEditor.h"
#include "gui/main/NIRD_GUI_MAIN.h"

namespace sorbel::gui
{
EditorSizeRules computeEditorSize (float surfaceRatio, bool keyboardShown, int displayWidth, int stored)
{
    const int W = juce::jmax (400, displayWidth);
    float s = surfaceRatio;
    if (keyboardShown)
        s = s * 0.71f; // the area below the top bar becomes taller

    EditorSizeRules rules;
    rules.aspect = 2000.0 / (2000.0 / (double) s + 68.0);
    const double a = rules.aspect;
    rules.min_width = (int) (200.0 * a);
    rules.min_height = 200;

    if (stored < 30 || stored > 1000)
    {
        rules.width = (int) (0.55 * W);
        rules.height = (int) (0.55 * W / a);
        return rules;
    }
    // A stored height whose window would be wider than 77.7 % of the display gives the widest
    // window of that aspect that fits.
    const double B = 0.777 * W;
    if (stored > (int) (B / a) || a * stored > (double) (int) B)
    {
        rules.width = (int) B;
        rules.height = (int) (B / a);
    }
    else
    {
        rules.width = (int) (a * stored);
        rules.height = stored;
    }
    return rules;
}

int readStoredHeight (const juce::File& folder)
{
    const auto file = folder.getChildFile ("last_resized_H.txt");
    if (! file.existsAsFile())
        return 0;
    // The leading integer, saturated: a number too long for an int is still out of range.
    const auto text = file.loadFileAsString();
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    int64_t value = 0;
    bool digits = false;
    while (p.isDigit())
    {
        digits = true;
        value = juce::jmin<int64_t> (value * 10 + (p.getAndAdvance() - '0'), 1 << 30);
    }
    if (! digits)
        return 0;
    return (int) (negative ? -value : value);
}
}

void NIRDAudioProcessorEditor::reset_constrainer (float s)
{
    // The display whose user area is tallest (the first of equals) sets the reference width.
    int displayWidth = 0, tallest = -1;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (display.userArea.getHeight() > tallest)
        {
            tallest = display.userArea.getHeight();
            displayWidth = display.totalArea.getWidth();
        }

    const int stored = main != nullptr ? sorbel::gui::readStoredHeight (main->preferences_folder()) : 0;
    const auto rules = sorbel::gui::computeEditorSize (s, bottom_keyboard_shown, displayWidth, stored);

    constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    constrainer->setFixedAspectRatio (rules.aspect);
    constrainer->setMinimumSize (rules.min_width, rules.min_height);
    constrainer->setMinimumOnscreenAmounts (1, 1, 1, 1);
    setConstrainer (constrainer.get());
    setResizable (true, true);

    // Set directly: the opening size may lie below the minimum, which binds only later resizes.
    setBounds (getX(), getY(), rules.width, rules.height);
}
