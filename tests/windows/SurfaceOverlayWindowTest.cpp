// The value texts' layer and the overlays over curve displays and the whole surface in a real
// window: the central readout of a hover label, the dB scale's text boxes, the loaded-preset
// banner on the unison display, the zoom preview and the groove drop overlays. A flat grey
// "alternategui.png" makes every expected pixel a computable blend; pixels are read at computed
// places, never on text (text is only located, by the extent of what it changed), and every
// snapshot is saved for a look.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceLabels.h"
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "shapes/ShapeShort.h"
#include "windows/harness/FixtureElement.h"
#include "windows/harness/FlatSurface.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel_window;

namespace
{
const juce::Colour kGround = kFlatGround; // the flat background picture

struct Overlays : FlatSurface
{
    using FlatSurface::FlatSurface;

    juce::Rectangle<float> pixels (int i) const
    {
        const auto& e = *surface->element (i);
        return { e.x * (float) W(), e.y * (float) H(), e.w * (float) W(), e.h * (float) H() };
    }
    // Painted at once, without a timer tick between the state a test set and the paint (the
    // editor's tick would move fades and put the audio flag back to the drive's).
    juce::Image shot (const juce::String& name)
    {
        surface->audio_running = false;
        return snapshot (*surface, name);
    }
};

// An element with no modulation bar, no grid and no curve of its own.
FFX_Element* plain (int type, juce::Rectangle<float> bounds, const char* label)
{
    auto* e = fixtureElement (type, bounds, label);
    e->grid_x = e->grid_y = -1;
    e->set_all_FFX_PROPS_FINAL_LABEL();
    return e;
}

// The smallest rectangle holding every pixel of `area` that differs from `ground`, rows that
// differ almost all the way across (hairlines) left out; empty when nothing differs.
juce::Rectangle<int> changedExtent (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground)
{
    juce::Rectangle<int> extent;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int changed = 0, first = -1, last = -1;
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != ground)
            {
                ++changed;
                if (first < 0)
                    first = x;
                last = x;
            }
        if (changed == 0 || changed > area.getWidth() * 8 / 10)
            continue;
        const juce::Rectangle<int> row (first, y, last - first + 1, 1);
        extent = any ? extent.getUnion (row) : row;
        any = true;
    }
    return extent;
}
}

TEST (SurfaceOverlayWindow, AHoverLabelShowsInTheCentralReadout)
{
    // The readout element draws nothing of its own; the two knobs sit elsewhere.
    auto* gain = plain (18, { 0.62f, 0.15f, 0.08f, 0.3f }, "+GAIN:NAME_Gain::help");
    auto* chorus = plain (18, { 0.75f, 0.15f, 0.08f, 0.3f }, "+CHO:NAME_Chorus:ISCHO::help");
    for (auto* e : { gain, chorus })
    {
        FFX_copy_text (e->value_text, "1");
        FFX_copy_text (e->value_text_2, "1");
    }
    Overlays f (new std::vector<FFX_Element*> { plain (0, { 0.1f, 0.15f, 0.4f, 0.6f }, "-READOUT:ISUNISON:"), gain, chorus });
    ASSERT_EQ (f.surface->specials.unison, 0);
    auto& marks = f.surface->painter.pointer;
    const auto box = f.pixels (0);
    const float m = 0.05f * box.getHeight();
    // Left of the centred value text, in the margin the box grows by, and beyond it.
    const juce::Point<float> inside (box.getX() + 0.1f * box.getWidth(), box.getCentreY()), margin (box.getX() - 0.5f * m, box.getCentreY()),
        outside (box.getX() - 2.0f * m, box.getCentreY());
    const auto small = juce::Rectangle<float> (box.getX() + 0.011f * box.getWidth(), box.getY() + 0.72f * box.getHeight(), 0.18f * box.getWidth(),
                                               0.23f * box.getHeight());

    struct Case
    {
        const char* name;
        bool pressed, hover;
        int element;
        float expectedOpacity; // of the value text; the box is black at half of it
        bool chorusBox;
    };
    for (const auto& c : { Case { "pressed", true, false, 1, 1.0f, false }, Case { "hovered", false, true, 1, 0.7f * 0.7f, false },
                           Case { "nothing", false, false, 1, 0.0f, false }, Case { "chorus pressed", true, false, 2, 1.0f, true } })
    {
        marks.pressed = c.pressed;
        marks.knob_hover = c.hover;
        marks.knob_hover_element = c.element;
        marks.knob_hover_level = 1.0f;
        f.surface->pressed_element = c.pressed ? c.element : -1;
        f.surface->set_layer_dirty (5);
        const auto shot = f.shot (juce::String ("overlay_readout_") + juce::String (c.name).replaceCharacter (' ', '_'));

        const auto dark = over (juce::Colours::black.withAlpha (sorbel::gui::opacityByte (0.5f * c.expectedOpacity)), kGround);
        if (c.chorusBox)
        {
            const float sm = 0.05f * small.getHeight();
            expectColour (shot, { small.getX() + 0.12f * small.getWidth(), small.getCentreY() }, dark, 2, "small box");
            expectColour (shot, { small.getX() - 0.5f * sm - 0.5f, small.getCentreY() }, dark, 40, "small box margin");
            expectColour (shot, inside, kGround, 1, "no large box");
            expectColour (shot, { small.getX() - 3.0f * sm - 2.0f, small.getCentreY() }, kGround, 1, "beyond the small box");
        }
        else
        {
            expectColour (shot, inside, dark, 2, c.name);
            expectColour (shot, margin, dark, 2, juce::String (c.name) + ", margin");
            expectColour (shot, outside, kGround, 1, juce::String (c.name) + ", beyond");
        }
    }
}

TEST (SurfaceOverlayWindow, TheDbScaleWritesItsTextsInsideTheirBoxes)
{
    Overlays f (new std::vector<FFX_Element*> { plain (9, { 0.1f, 0.1f, 0.5f, 0.8f }, "-LEVEL:SHOWDBVISU:") });
    f.surface->full_redraw();
    const auto shot = f.shot ("overlay_db_scale");
    const auto r = f.pixels (0);
    const float a = 0.5f * r.getHeight(), cy = r.getY() + a, inset = 0.02f * a;

    // The hairlines: light grey at 0x2b at the five offsets above the centre and four below. A
    // line between two pixel rows shares its cover between them, so the rows around it together
    // differ from the ground by one full line.
    const int line = over (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0x2b), kGround).getGreen() - kGround.getGreen();
    for (const float o : { a, 0.75f * a, 0.5f * a, 0.25f * a, 0.0f, -0.25f * a, -0.5f * a, -0.75f * a })
    {
        const int y = (int) std::floor (cy - o);
        int cover = 0;
        for (int d = -1; d <= 1; ++d)
            cover += shot.getPixelAt ((int) r.getCentreX(), y + d).getGreen() - kGround.getGreen();
        EXPECT_NEAR (cover, line, 3) << "line at offset " << o;
    }
    EXPECT_EQ (shot.getPixelAt ((int) r.getCentreX(), (int) (cy - 0.125f * a)), kGround) << "between the lines";

    // "0 dB" four times, between the outer lines and the next ones: the upper texts start at the
    // upper line, the lower ones end at the lower line, all inside the edges' insets.
    const int L = (int) std::floor (r.getX()), R = (int) std::ceil (r.getRight());
    const int upperTop = (int) std::floor (cy - a) + 1, upperBottom = (int) std::floor (cy - 0.75f * a);
    const int lowerTop = (int) std::floor (cy + 0.75f * a) + 1, lowerBottom = (int) std::floor (cy + a);
    const int half = (int) (0.5f * r.getWidth());
    struct Box
    {
        const char* what;
        juce::Rectangle<int> area;
        bool left, upper;
    };
    for (const auto& b : { Box { "upper left", { L - 2, upperTop, half, upperBottom - upperTop }, true, true },
                           Box { "upper right", { R - half, upperTop, half + 2, upperBottom - upperTop }, false, true },
                           Box { "lower left", { L - 2, lowerTop, half, lowerBottom - lowerTop }, true, false },
                           Box { "lower right", { R - half, lowerTop, half + 2, lowerBottom - lowerTop }, false, false } })
    {
        const auto text = changedExtent (shot, b.area, kGround);
        ASSERT_FALSE (text.isEmpty()) << b.what;
        if (b.left)
            EXPECT_GE (text.getX(), (int) std::floor (r.getX() + inset)) << b.what;
        else
            EXPECT_LE (text.getRight(), (int) std::ceil (r.getRight() - inset)) << b.what;
        if (b.upper)
            EXPECT_LE (text.getY() - upperTop, (int) std::ceil (0.06f * a)) << b.what << ": top-aligned under its line";
        else
            EXPECT_LE (lowerBottom - text.getBottom(), (int) std::ceil (0.06f * a)) << b.what << ": bottom-aligned on its line";
        // About one line of the 0.1 a font.
        EXPECT_LE (text.getHeight(), (int) std::ceil (0.14f * a)) << b.what;
    }
}

TEST (SurfaceOverlayWindow, TheLoadedPresetBannerDarkensTheUnisonDisplayAsItFades)
{
    auto* voices = plain (10, { 0.1f, 0.1f, 0.5f, 0.8f }, "-VOICES:ISUNISON:");
    Overlays f (new std::vector<FFX_Element*> { voices });
    f.surface->element_shapes[0] = voiceShape ({ 0.05f, 0.95f }, 0.95f, 0.2f);

    // The banner text arrives as the engine's record; its fade is then set directly.
    auto* record = makeRecord (sorbel::cmd::loaded_preset_text);
    record->text = sorbel::makeCommandText ("Deep Sub_=_=_Bass");
    std::vector<COMMAND_POST*> records { record };
    f.s.main().COMMAND_execute_GUI_POST (&records);
    COMMAND_POST_delete (record);
    EXPECT_EQ (f.surface->preset_name_line, "Deep Sub");
    EXPECT_EQ (f.surface->preset_category_line, "Bass");

    const auto r = f.pixels (0);
    // Beside the centred name and below the category line's top: left of centre, a quarter down.
    const juce::Point<float> probe (r.getX() + 0.08f * r.getWidth(), r.getY() + 0.25f * r.getHeight());
    const auto dark = over (juce::Colours::black.withAlpha ((juce::uint8) 0x5e), kGround);
    for (const float fade : { 1.0f, 0.2f, 0.0f })
    {
        f.surface->loaded_preset_fade = fade;
        f.surface->full_redraw();
        const auto shot = f.shot ("overlay_preset_banner_" + juce::String (fade, 1));
        const float banner = juce::jlimit (0.0f, 1.0f, 2.3f * fade);
        const auto expected = banner > 0.0f ? over (juce::Colours::black.withAlpha (sorbel::gui::opacityByte (0.62f * banner)), dark) : dark;
        expectColour (shot, probe, expected, 2, "banner at fade " + juce::String (fade));
    }
}

TEST (SurfaceOverlayWindow, TheZoomPreviewTintsItsRectangleWhileTheZoomPeakLasts)
{
    Overlays f (new std::vector<FFX_Element*> { plain (9, { 0.1f, 0.1f, 0.5f, 0.8f }, "-LFO:ISZOOMABLE:") });
    const auto r = f.pixels (0);
    const juce::Rectangle<float> preview (r.getX() + 0.3f * r.getWidth(), r.getY() + 0.2f * r.getHeight(), 0.2f * r.getWidth(), 0.5f * r.getHeight());
    f.surface->zoom_preview = preview;
    // Inside the rectangle, clear of the magnifier (which keeps 0.32 of the width off each side).
    const juce::Point<float> probe (preview.getX() + 0.1f * preview.getWidth(), preview.getY() + 3.0f);
    const auto tint = juce::Colours::orange.interpolatedWith (juce::Colours::yellow, 0.55f);
    struct Case
    {
        const char* what;
        float peak;
        bool active, kickSync, tinted;
    };
    for (const auto& c : { Case { "peak 0.49", 0.49f, true, false, true }, Case { "peak 0.04", 0.04f, true, false, true },
                           Case { "no peak", 0.0f, true, false, false }, Case { "inactive display", 0.49f, false, false, false },
                           Case { "kick sync", 0.49f, true, true, false } })
    {
        f.surface->zoom_peak = c.peak;
        f.surface->element_active[0] = c.active;
        f.surface->kick_sync_on = c.kickSync;
        f.surface->full_redraw();
        const auto shot = f.shot (juce::String ("overlay_zoom_preview_") + juce::String (c.what).replaceCharacter (' ', '_'));
        const float a = juce::jlimit (0.0f, 1.0f, std::sqrt (c.peak) - 0.05f);
        // An inactive display lies under its dark veil.
        const auto below = c.active ? kGround : over (juce::Colours::black.withAlpha ((juce::uint8) 0xba), kGround);
        const auto expected = c.tinted ? over (tint.withAlpha (sorbel::gui::opacityByte (0.32f * a)), below) : below;
        expectColour (shot, probe, expected, 2, c.what);
    }
    f.surface->kick_sync_on = false;
}

TEST (SurfaceOverlayWindow, AGrooveDropVeilsTheSurfaceAndTheAboutScreenOnlyForAFile)
{
    Overlays f (new std::vector<FFX_Element*> { plain (17, { 0.4f, 0.3f, 0.1f, 0.3f }, "-K") });
    const auto groove = f.s.main().preferences_folder().getChildFile ("overlay_groove.mid");
    ASSERT_TRUE (groove.replaceWithText ("MThd"));
    auto& drop = f.surface->painter.drop;
    // Above the message's box (0, H/2, W, H/6) and clear of the knob.
    const juce::Point<float> probe (0.1f * (float) f.W(), 0.2f * (float) f.H());

    drop.groove = true;
    drop.groove_fade = 0.5f;
    for (const auto& path : { groove.getFullPathName(), groove.getSiblingFile ("missing.mid").getFullPathName(), juce::String() })
    {
        drop.groove_path = path;
        const auto shot = f.shot ("overlay_groove_drop_" + juce::String (path.isEmpty() ? "none" : juce::File (path).getFileNameWithoutExtension()));
        expectColour (shot, probe, over (juce::Colours::white.withAlpha ((juce::uint8) 128), kGround), 2, "white veil for \"" + path + "\"");
    }

    // On the about screen only an existing file gets its veil, 0x9d9f96 at the groove fade.
    f.surface->about_openness = 0.625f;
    drop.groove_path = groove.getSiblingFile ("missing.mid").getFullPathName();
    const auto underneath = f.shot ("overlay_about_groove_missing");
    drop.groove_path = groove.getFullPathName();
    const auto veiled = f.shot ("overlay_about_groove_file");
    const juce::Point<float> corner (0.02f * (float) f.W(), 0.35f * (float) f.H());
    expectColour (veiled, corner, over (juce::Colour (0xff9d9f96).withAlpha ((juce::uint8) 128), underneath.getPixelAt ((int) corner.x, (int) corner.y)), 2,
                  "about-screen groove veil");
    f.surface->about_openness = 0.0f;
    drop.groove = false;
    groove.deleteFile();
}
