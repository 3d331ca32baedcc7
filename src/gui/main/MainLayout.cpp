// The main component's layout.
#include "gui/main/MainLayout.h"

namespace sorbel::gui
{
int surfaceTop (int W, int H, float ratio, bool keyboardShown)
{
    const int surfH = (int) ((float) W / ratio);
    return keyboardShown ? (int) (0.031f * (float) W) : H - surfH;
}

MainLayout computeMainLayout (int W, int H, float ratio, bool keyboardShown)
{
    MainLayout l;
    const int surfH = (int) ((float) W / ratio);
    const int top = surfaceTop (W, H, ratio, keyboardShown);
    l.surface = { 0, top, W, surfH };
    l.shape_editor = keyboardShown ? juce::Rectangle<int> (0, 0, W, top + surfH) : juce::Rectangle<int> (0, 0, W, H);
    if (keyboardShown)
    {
        const int m = (int) (0.01f * (float) H);
        l.keyboard = { m, top + surfH + m, (int) ((float) W - 2.0f * (float) m), H - (top + surfH + m) };
        l.key_width = (float) (W - 2 * m) / 31.94f;
    }
    // The top bar is at most W / 25 tall.
    // A top of 0 divides to infinity and keeps the height 0.
    const int barH = (float) W / (float) top < 25.0f ? (int) ((float) W / 25.0f) : top;
    l.top_bar = { 0, 0, W, barH };
    return l;
}
}
