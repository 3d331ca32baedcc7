// The hidden randomize button holder.
#include "gui/surface/NIRD_MAIN_RANDOMIZER.h"
#include "messages/CommandIds.h"
#include "resources/BuiltinPictures.h"

NIRD_MAIN_RANDOMIZER::NIRD_MAIN_RANDOMIZER()
{
    button.setButtonText (juce::translate ("BASS LOW"));
    addAndMakeVisible (button);
    button.addListener (this);
    setBounds (0, 0, 600, 400);
    // The setBounds call above has already run resized(), so this placement holds only until the
    // holder's next size change, which puts the button back at 10, 10.
    button.setBounds (120, 224, 100, 24);

    // The button shows the built-in die picture from the start; set_image can replace it.
    const auto png = sorbel::resources::builtinPicture ("mainrandomizer_png");
    if (! png.empty())
        set_image (juce::ImageFileFormat::loadFrom (png.data(), png.size()));
}

NIRD_MAIN_RANDOMIZER::~NIRD_MAIN_RANDOMIZER() { button.removeListener (this); }

void NIRD_MAIN_RANDOMIZER::set_image (const juce::Image& image)
{
    // The first overlay colour has zero alpha, so the normal state stays untinted; the final 0
    // makes the button's full rectangle clickable, see-through pixels included.
    button.setImages (false, true, true, image, 0.5f, juce::Colour (0x00BC6E6E), image, 1.0f, juce::Colour (0xFF3415DF),
                      image, 1.0f, juce::Colour (0xFF00FF2D), 0.0f);
}

void NIRD_MAIN_RANDOMIZER::resized() { button.setBounds (10, 10, getWidth() / 5, 24); }

void NIRD_MAIN_RANDOMIZER::buttonClicked (juce::Button* b)
{
    // The command is posted, so the parent handles it after this callback has returned.
    if (b == &button)
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (sorbel::ui::randomize_category_first);
}
