// The rules that turn an element record into the texts, boxes, fonts and colours the surface
// draws: caption text from the label tag string, the box a caption or value text is fitted into,
// step indices, opacity bytes, element colours, the label contrast and the math-transform colours.
#pragma once

#include "messages/FFX_Element.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::gui
{
// Index 0..n of a value 0..1 cut into n steps: n at or above 1, 0 at or below 0 (and for NaN),
// else floor((v + 0.5 / n) * n) limited to 0..n.
int stepIndex (float v, int n);

// A fade 0..1 as an alpha byte: 0 at or below 0 (and for NaN), 255 at or above 1, else rounded.
juce::uint8 opacityByte (float a);

// Colour k (0..12) of an element: channels truncated to whole numbers, masked to 8 bits; the alpha
// byte is the record's own unless `opaque`.
juce::Colour elementColour (const FFX_Element& e, int k, bool opaque = false);

// The caption a label tag string shows: empty for a tag that begins with "-"; leading "+" or "*"
// copies removed; cut before the first ":" and then before the first ";-" (any case); every other
// ";" a line feed.
juce::String captionText (const char* tag);

// A text placement of an element record: centre offset (0.5, 0.5 = the element's centre), size and
// font selector. The caption's is `label_box`, the value text's `unit_box`.
struct TextPlacement
{
    float offset_x = 0.5f, offset_y = 0.5f, size = 0.0f, font = 0.0f;
};
TextPlacement captionPlacement (const FFX_Element& e);
TextPlacement valuePlacement (const FFX_Element& e);

// The whole-pixel box a text of `characters` characters is fitted into, for an element whose
// bounds are fractions of a `width` x `height` surface. The box is 0.05 high and
// 0.05 * (0.7 * characters / aspect + 0.05) wide (surface fractions) around the placement's centre,
// then grown on each side by (3 * size - 0.42) times its own extent (shrunk when negative).
juce::Rectangle<int> textBox (const FFX_Element& e, const TextPlacement& p, int characters, int width, int height);

// The number of characters of a text up to its first ":".
int charactersBeforeColon (const juce::String& text);

// The element font for a font selector 0..1 (one of 54 faces: 18 families, the last 18 bold),
// through the shared substitution table.
juce::Font elementFont (float selector, float height);
const char* elementFontName (int index); // 0..53, else null

// The caption colour: colour 7 itself, or with contrast on black for a near-black colour, white at
// 0xe0 for one brighter than the light grey the others get.
juce::Colour captionColour (juce::Colour colour7, bool contrast);

// Draws `text` fitted into `box`, centred, at most `lines` lines, in a font of 0.95 x the box height.
void drawTextInBox (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, float fontSelector, int lines);

// The colour of a math transform: `id` 0 keeps `own`; ids above 313 are grey; the common
// transforms have colours of their own; any other id takes the colour of `category` (0..16, the
// category the transform catalogue gives it; outside that range grey). Always opaque.
juce::Colour getMathTransformColour (int id, int category, juce::Colour own);
}
