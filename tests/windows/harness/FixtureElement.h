// A surface element for a window-test fixture list: its type, its bounds as fractions of the
// surface, its label and every colour white. Tests add what their case needs and then let the
// element take its label's properties (`set_all_FFX_PROPS_FINAL_LABEL`).
#pragma once

#include "messages/FFX_Element.h"

#include <juce_graphics/juce_graphics.h>

namespace sorbel_window
{
inline FFX_Element* fixtureElement (int type, juce::Rectangle<float> bounds, const char* label)
{
    auto* e = new FFX_Element();
    e->type = type;
    e->x = bounds.getX();
    e->y = bounds.getY();
    e->w = bounds.getWidth();
    e->h = bounds.getHeight();
    FFX_copy_text (e->label, label);
    for (int c = 0; c < 13; ++c)
        for (int k = 0; k < 4; ++k)
            e->colours[c][k] = 255.0f;
    return e;
}
}
