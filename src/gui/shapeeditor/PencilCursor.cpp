/*
 * Builds the drawing cursor in two layers: a picture that is painted once and kept for the life of
 * the program, and a cursor object wrapped around that picture on each call. The pencil is laid
 * out flat along the x axis with its tip at the origin, then a single transform turns and places
 * every part. The transform's offset and the cursor's hot spot describe the same point, so they
 * have to change together.
 */
#include "gui/shapeeditor/PencilCursor.h"

namespace sorbel::shapeeditor
{
const juce::Image& pencilCursorImage()
{
    static const juce::Image image = []
    {
        juce::Image im (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
        juce::Graphics g (im);
        // A pencil lying from the tip at (0, 19) up to the right: lead, wooden cone, body, eraser.
        const auto along = juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f).translated (0.5f, 19.0f);
        juce::Path body;
        body.addRectangle (6.0f, -2.6f, 12.0f, 5.2f);
        juce::Path cone;
        cone.addTriangle (0.0f, 0.0f, 6.0f, -2.6f, 6.0f, 2.6f);
        juce::Path eraser;
        eraser.addRectangle (18.0f, -2.6f, 4.0f, 5.2f);
        g.setColour (juce::Colours::black);
        // The outlines go first, so the fills that follow cover the inner half of the 1.6 stroke
        // and leave a thin black rim.
        for (auto* p : { &body, &cone, &eraser })
            g.strokePath (*p, juce::PathStrokeType (1.6f), along);
        g.setColour (juce::Colour (0xffffd200));
        g.fillPath (body, along);
        g.setColour (juce::Colour (0xffe8c89a));
        g.fillPath (cone, along);
        g.setColour (juce::Colour (0xffe08080));
        g.fillPath (eraser, along);
        juce::Path lead;
        lead.addTriangle (0.0f, 0.0f, 2.2f, -1.0f, 2.2f, 1.0f);
        g.setColour (juce::Colours::black);
        g.fillPath (lead, along);
        return im;
    }();
    return image;
}

juce::MouseCursor pencilCursor() { return juce::MouseCursor (pencilCursorImage(), 0, 19); }
}
