// Item drawing and font of the popup-menu style.
#include "gui/kit/PopupMenuLookAndFeel.h"
#include "gui/kit/SharedLook.h"

namespace
{
// Cuts that never leave a negative width.
juce::Rectangle<int> withoutLeft (juce::Rectangle<int> r, int amount)
{
    // jlimit needs an upper bound that is not below 0, so callers must pass a rectangle whose
    // width is already clamped.
    r.removeFromLeft (juce::jlimit (0, r.getWidth(), amount));
    return r;
}
}

PopupMenuLookAndFeel::PopupMenuLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (kBackground));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (kHighlightBackground));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (kHighlightText));
    setColour (juce::PopupMenu::textColourId, juce::Colour (kText));
}

PopupMenuLookAndFeel::~PopupMenuLookAndFeel() = default;

juce::Font PopupMenuLookAndFeel::getPopupMenuFont() { return sorbel::gui::menuFont(); }

void PopupMenuLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                              const juce::String& text, const juce::String& shortcutKeyText,
                                              const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto itemText = findColour (juce::PopupMenu::textColourId);

    if (isSeparator)
    {
        auto r = juce::Rectangle<int> (area.getX() + 5, area.getY(), juce::jmax (0, area.getWidth() - 10),
                                       juce::jmax (0, area.getHeight()));
        // Centres the one-pixel line: a height of 9 gives a drop of 4, leaving 4 rows on either
        // side. A height of 10 gives 4.5, which rounds to the even 4.
        const int drop = juce::jmin (r.getHeight(), (int) std::nearbyint ((float) r.getHeight() * 0.5f - 0.5f));
        r.removeFromTop (drop);
        g.setColour (itemText.withAlpha ((juce::uint8) 0x4c));
        g.fillRect (r.removeFromTop (juce::jmin (1, r.getHeight())));
        return;
    }

    // A colour set on the item itself takes precedence over the style's text colour, but not over
    // the highlight colour or the white of a tick.
    const auto base = textColour != nullptr ? *textColour : itemText;
    auto r = area.reduced (1);
    // Shrinking a tiny area by one pixel a side can make its size negative; the cuts below rely on
    // it being at least 0.
    r.setSize (juce::jmax (0, r.getWidth()), juce::jmax (0, r.getHeight()));

    juce::Colour drawing;
    // An inactive item gets no highlight bar even under the pointer; it is drawn like any other
    // unhighlighted item.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        drawing = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else
    {
        if (isTicked && ! hasSubMenu)
        {
            // The gradient starts a quarter of the way in. The fill still covers the whole row, so
            // the part to the left has the faint start colour throughout.
            const float startX = (float) (r.getX() + r.getWidth() / 4);
            const float y = (float) r.getY();
            g.setGradientFill (juce::ColourGradient (juce::Colour ((juce::uint32) kBandStartAlpha << 24 | kBandRgb), startX, y,
                                                     juce::Colour ((juce::uint32) kBandEndAlpha << 24 | kBandRgb),
                                                     (float) r.getRight(), y, false));
            g.fillRect (r);
        }
        // Inactive text has half its alpha: 255 becomes 127.5, rounded to 128.
        const float alpha = juce::jmin (255.0f, std::round (base.getAlpha() * (isActive ? 1.0f : 0.5f)));
        drawing = base.withAlpha ((juce::uint8) alpha);
    }

    // The side margin is 5 pixels from a width of 100 up and shrinks below that, for example to 4
    // at 80.
    const int margin = juce::jmin (5, area.getWidth() / 20);
    r = withoutLeft (r, margin);
    r.setWidth (juce::jmax (0, r.getWidth() - margin));

    auto font = getPopupMenuFont();
    // The font only ever shrinks to fit the row. An item 22 high leaves 20 after the inset, so
    // text is at most about 15.4 high.
    const float maxH = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxH)
        font.setHeight (maxH);
    g.setFont (font);

    // This column is set aside whether or not there is an icon or tick, so the texts of plain and
    // ticked items line up.
    const int iconWidth = juce::jlimit (0, r.getWidth(), juce::roundToInt (maxH));
    const auto iconArea = r.withWidth (iconWidth);
    r = withoutLeft (r, iconWidth);

    // An icon takes the place of the tick mark, so a ticked item with an icon is marked by the
    // band alone. Its text also starts half a text height further right.
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r = withoutLeft (r, juce::roundToInt (maxH * 0.5f));
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        const auto tickArea = iconArea.reduced (iconArea.getWidth() / 5, 0).toFloat();
        g.setColour (juce::Colours::white);
        // An empty target has no usable scale, so a very narrow item goes without its tick.
        if (! tickArea.isEmpty())
            g.fillPath (tick, tick.getTransformToScaleToFit (tickArea, true));
        drawing = juce::Colours::white;
    }

    g.setColour (drawing);

    if (hasSubMenu)
    {
        // The arrow is sized from the full menu font, not the one shrunk for this row. An ascent
        // of 10 gives a = 6: six pixels are cut from the text's room for an arrow 3.6 wide and 6
        // high.
        const float a = 0.6f * getPopupMenuFont().getAscent();
        const int cut = juce::jlimit (0, r.getWidth(), (int) a);
        const float x = (float) (r.getRight() - cut);
        const float y = (float) (r.getY() + r.getHeight() / 2);
        r.setWidth (r.getWidth() - cut);
        juce::Path arrow;
        arrow.startNewSubPath (x, y - a * 0.5f);
        arrow.lineTo (x + 0.6f * a, y);
        arrow.lineTo (x, y + a * 0.5f);
        g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    r.setWidth (juce::jmax (0, r.getWidth() - 3));
    // A minimum scale of 0 selects the framework's default limit for squeezing text, not unlimited
    // squeezing.
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut uses the same rectangle as the text, aligned right, at three quarters of
        // the row's font size, and is cut with an ellipsis if too long.
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}
