// The compiled-in pictures: the surface background decodes at the surface's shape and has panels,
// knob wells and display glass where the built-in document puts its controls; the randomize
// button's image is a light shape on transparent ground.
#include "engine/chain/PresetTestSupport.h"
#include "messages/CommandPost.h"
#include "messages/FFX_Element.h"
#include "resources/BuiltinPictures.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

using namespace sorbel_test;

namespace
{
juce::Image decode (const char* name)
{
    const auto bytes = sorbel::resources::builtinPicture (name);
    return bytes.empty() ? juce::Image() : juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
}

float brightness (juce::Colour c) { return (float) (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f; }

// The controls the built-in document shows, in surface fractions.
struct Shown
{
    int type;
    juce::Rectangle<float> r;
};

std::vector<Shown> built_in_controls (float& ratio)
{
    BuiltInChain b;
    ratio = b.chain.editor_link.lock_proportion;
    b.chain.OPENGL_Send_FFX_Data();
    std::vector<COMMAND_POST*> records;
    b.chain.COMMAND_get_ENGINE_POST_To_GUI (&records);
    std::vector<Shown> out;
    for (auto* r : records)
    {
        if (r->id == 515)
            for (const auto* e : *static_cast<std::vector<FFX_Element*>*> (r->payload))
                if (e != nullptr && e->type >= 9 && e->type <= 23)
                    out.push_back ({ e->type, { e->x, e->y, e->w, e->h } });
        COMMAND_POST_delete (r);
    }
    return out;
}
}

TEST (BuiltinPictures, SurfaceHasTheSurfaceShapeAndItsControlsGround)
{
    float ratio = 0;
    const auto controls = built_in_controls (ratio);
    ASSERT_GT (controls.size(), 100u);

    const auto image = decode ("PLUGIN_IMAGE_PNG");
    ASSERT_TRUE (image.isValid());
    const int W = image.getWidth(), H = image.getHeight();
    EXPECT_GE (W, 2000);
    // The surface draws it scaled by its width over the picture's: the heights then agree.
    EXPECT_NEAR ((float) H, (float) W / ratio, 1.0f);

    const auto at = [&] (float fx, float fy) { return image.getPixelAt ((int) (fx * (float) W), (int) (fy * (float) H)); };

    // Ground outside every panel: the left edge; the panels lift off it.
    const auto ground = at (0.001f, 0.5f);
    EXPECT_LT (brightness (ground), 24.0f);

    int knobs = 0, displays = 0;
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& c = controls[i];
        if (c.type >= 17 && c.type <= 19)
        {
            // The cap under the knob's centre is lighter than the ground; beside the well, half a
            // knob width out, the panel's face is lighter than the ground too but darker than the cap.
            const auto cap = at (c.r.getCentreX(), c.r.getCentreY());
            const auto face = at (c.r.getX() + 0.02f * c.r.getWidth(), c.r.getY() + 0.02f * c.r.getHeight());
            EXPECT_GT (brightness (cap), brightness (ground) + 10.0f) << "knob " << i;
            EXPECT_GT (brightness (face), brightness (ground) + 3.0f) << "knob " << i;
            EXPECT_GT (brightness (cap), brightness (face) + 5.0f) << "knob " << i;
            ++knobs;
        }
        else if (c.type == 9 || c.type == 10)
        {
            // Display glass, off its grid lines: darker than the panel around it.
            const auto glass = at (c.r.getX() + 0.06f * c.r.getWidth(), c.r.getY() + 0.6f * c.r.getHeight());
            const auto face = at (c.r.getX() + 0.5f * c.r.getWidth(), c.r.getY() - 4.0f / (float) H);
            EXPECT_LT (brightness (glass), brightness (face) - 5.0f) << "display " << i;
            ++displays;
        }
    }
    EXPECT_GT (knobs, 50);
    EXPECT_GT (displays, 2);
}

TEST (BuiltinPictures, RandomizeButtonIsALightShapeOnClearGround)
{
    const auto image = decode ("mainrandomizer_png");
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (image.hasAlphaChannel());
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    // The outline at the middle of the top edge is light and nearly opaque.
    const auto rim = image.getPixelAt (image.getWidth() / 2, 1);
    EXPECT_GT (rim.getAlpha(), 150);
    EXPECT_GT (brightness (rim), 200.0f);
}

TEST (BuiltinPictures, LookupByExactName)
{
    EXPECT_FALSE (sorbel::resources::builtinPicture ("PLUGIN_IMAGE_PNG").empty());
    EXPECT_TRUE (sorbel::resources::builtinPicture ("plugin_image_png").empty());
    EXPECT_TRUE (sorbel::resources::builtinPicture ("").empty());
    EXPECT_TRUE (sorbel::resources::builtinPicture (nullptr).empty());
}
