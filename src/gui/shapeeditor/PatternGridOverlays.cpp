// The pattern-grid screen's overlays and controls, drawn over the grid while no zoom or slide runs:
// the veil of a hovered button, the help overlay, the button captions, the help banner, the seven
// buttons, the rate caption, the level title and the DONE / CANCEL control.
#include "gui/shapeeditor/PatternGridScreen.h"
#include "gui/shapeeditor/PatternGridDrawing.h"

#include "gui/kit/SharedLook.h"

#include <cmath>

namespace pg = sorbel::patterngrid;
namespace drawing = sorbel::patterngrid::drawing;

namespace
{
const juce::Colour kWhite = juce::Colours::white, kBlack = juce::Colours::black;
const juce::Colour kGrey (0xff808080), kLightGrey (0xffd3d3d3), kOrange (0xffffa500), kLightGreen (0xff90ee90),
    kDark (0xff1f1f1f), kGold (0xffffd200);

// The transform is applied to the path's points before the stroke is made, so the thickness is in
// screen units and does not grow with the fitted shape.
void fillAndOutline (juce::Graphics& g, const juce::Path& p, const juce::AffineTransform& t, juce::Colour fill,
                     juce::Colour line, float thickness)
{
    g.setColour (fill);
    g.fillPath (p, t);
    if (thickness > 0.0f)
    {
        g.setColour (line);
        g.strokePath (p, juce::PathStrokeType (thickness), t);
    }
}

// Draws one spot in the middle and four at the given spacing left, right, above and below it, so
// they form a plus.
void fiveSpots (juce::Graphics& g, juce::Point<float> centre, float spacing, float diameter)
{
    for (const auto& d : { juce::Point<float> (0, 0), { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } })
        g.fillEllipse (drawing::squareAt (centre + d * spacing, diameter));
}
}

// Paints from back to front: the veil and the help pictures lie under the captions, while the
// buttons, the title and DONE come last and stay bright above the veil. The sections are gated by
// their fades, so an idle overlay costs little.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::paint_overlays (juce::Graphics& g, const ShapeView& v)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const juce::Rectangle<float> all (0.0f, 0.0f, W, H);
    // Matches the condition in mouseDown and paint_done, so the caption names what a click will
    // do.
    const bool cancel = modifier_held || v.level == 0;

    // 1. The veil of a hovered button.
    const float m = juce::jlimit (0.0f, 1.0f,
                                  help_hover_fade + trace_hover_fade + tutorial_hover_fade + done_hover_fade
                                      + randomize_enabled_fade * randomize_hover_fade + up_enabled_fade * up_hover_fade
                                      + recall_enabled_fade * recall_hover_fade);
    // A transparent fill still walks every pixel: skipped.
    if (m > 0.0f)
    {
        // The sum is capped at 1 because two fades can overlap while the pointer goes from one
        // button to another. At full strength the black is half opaque, or 0.64 over the tutorial
        // button.
        g.setColour (kBlack.withAlpha (m * (tutorial_hover ? 0.64f : 0.5f)));
        g.fillRect (all);
    }

    // 2. The help overlay.
    if (help_hover_fade > 0.0f)
        paint_help_overlay (g, help_hover_fade);

    // 3. Captions of hovered buttons.
    auto caption = [&] (const juce::String& text, juce::Colour colour, float alpha) {
        g.setColour (colour.withAlpha (alpha));
        g.setFont (drawing::font ("Bold", 0.1f * H));
        g.drawText (juce::translate (text), all, juce::Justification::centred, true);
    };
    // Positions are fractions of the width and the height, but the side is a fraction of the
    // height alone, so the icon stays square at any window shape.
    auto mouse = [&] (float x, float y, int button, float alpha, float side) {
        ZEPH_Draw_Mouse_in_rect (g, drawing::squareAt ({ x * W, y * H }, side * H), button, alpha);
    };
    if (trace_hover_fade > 0.0f)
    {
        caption (trace_on ? "TRACE ACTIVE" : "TRACE OFF", trace_on ? kWhite : kGrey, trace_hover_fade);
        mouse (0.5f, 0.4f, 1, trace_hover_fade, 0.12f);
    }
    if (help_hover_fade > 0.0f)
        caption (help_on ? "HELP ACTIVE" : "HELP OFF", help_on ? kWhite : kGrey, help_hover_fade);
    // The product is above 0 just when the button is both enabled and hovered, so a disabled
    // button shows no caption. The caption's own strength comes from the hover fade alone.
    if (randomize_enabled_fade * randomize_hover_fade > 0.0f)
    {
        caption ("RANDOMIZE", kWhite, randomize_hover_fade);
        mouse (0.45f, 0.4f, 1, randomize_hover_fade, 0.12f);
        mouse (0.5f, 0.4f, 2, randomize_hover_fade, 0.12f);
        mouse (0.55f, 0.4f, 3, randomize_hover_fade, 0.12f);
    }
    if (up_enabled_fade * up_hover_fade > 0.0f)
    {
        caption ("UP", kWhite, up_hover_fade);
        mouse (0.5f, 0.4f, 1, up_hover_fade, 0.12f);
    }
    if (recall_enabled_fade * recall_hover_fade > 0.0f)
    {
        caption ("RECALL", kWhite, recall_hover_fade);
        mouse (0.5f, 0.4f, 1, recall_hover_fade, 0.12f);
    }
    if (tutorial_hover_fade > 0.0f)
    {
        caption (kTutorialCaption, kWhite, tutorial_hover_fade);
        mouse (0.47f, 0.4f, 1, tutorial_hover_fade, 0.12f);
        mouse (0.53f, 0.4f, 3, tutorial_hover_fade, 0.12f);
    }
    if (done_hover_fade > 0.0f)
    {
        const float a = done_hover_fade;
        // This box keeps the full height but is moved down, so text centred in it sits at about
        // 0.77 of the screen's height.
        const juce::Rectangle<float> lower (0.0f, 0.26908f * H, W, H);
        const char* exitText = cancel ? "CANCEL & EXIT EDITOR" : "\nDONE & EXIT EDITOR\nSHIFT = CANCEL";
        float yL = 0.4f;
        // Staying swaps the two texts: the exit text becomes the large one in the middle and the
        // stay text the small one below. The pairing follows the button comparison in mouseDown
        // and must change with it.
        if (stay_in_editor)
        {
            g.setColour (kWhite.withAlpha (a));
            g.setFont (drawing::font ("Bold", 0.03f * H));
            g.drawText (juce::translate (cancel ? "CANCEL & STAY IN EDITOR" : "DONE & STAY IN EDITOR"), lower,
                        juce::Justification::centred, true);
            g.setColour (kLightGrey.withAlpha (a));
            g.setFont (drawing::font ("Bold", 0.1f * H));
            g.drawFittedText (juce::translate (exitText), all.toNearestInt(), juce::Justification::centred, 2);
            // The large text may run to two lines here, so the upper mouse icon sits higher than
            // the usual 0.4.
            yL = 0.34f;
        }
        else
        {
            caption (cancel ? "CANCEL" : "DONE", kWhite, a);
            g.setColour (kLightGrey.withAlpha (a));
            g.setFont (drawing::font ("Bold", 0.03f * H));
            g.drawFittedText (juce::translate (exitText), lower.toNearestInt(), juce::Justification::centred, 2);
        }
        mouse (0.5f, yL, 1, a, 0.12f);
        mouse (0.5f, 0.68f, 3, a, 0.091f);
    }

    // 4. The help banner of the current row, bobbing while help is on.
    const float c = help_on ? 1.0f - m : 0.0f;
    const auto& banner = banner_images[(size_t) v.row];
    // The fourth root holds the banner near full strength for longer: a sine of -1 gives 1, a sine
    // of 0 gives about 0.82, and from a sine of about 0.82 on it is 0. While the intro runs the
    // strength is held at 0.
    const float u = intro > 0.0f ? 0.0f
                                 : std::sqrt (std::sqrt (juce::jlimit (0.0f, 1.0f, 1.0f - 0.55f * (std::sin (banner_angle) + 1.0f))));
    // The ramp starts at 3π/2, where the sine is -1, and is complete about 0.18 later. Together
    // with u this shows the banner from angle 4.71 to about 7.24.
    const float q = u * c * juce::jlimit (0.0f, 1.0f, (banner_angle - 4.712389f) * 5.5f);
    // At no strength the banner is not drawn: blending it at opacity 0 would still cost half a screen.
    if (q > 0.0f && banner.isValid())
    {
        // The box grows by b on every side around a fixed centre, from nothing at a sine of -1
        // towards 0.074 of the height at 1, so the banner swells as it fades.
        const float b = (std::sin (banner_angle) + 1.0f) * 0.037f * H;
        const juce::Rectangle<float> box (-b, 0.214f * H - b, juce::jmax (0.0f, W + 2.0f * b), juce::jmax (0.0f, 0.5f * H + 2.0f * b));
        const float bw = box.getWidth(), bh = box.getHeight(), d = 0.7f * 1.27f * bh;
        g.setColour (kBlack.withAlpha (0.55f * q));
        // The dark backing takes the middle 74.6% of the box's width, with 12.7% left free on each
        // side. A corner radius of half its height gives it round ends.
        g.fillRoundedRectangle ({ -b + 0.127f * bw, 0.214f * H - b - 0.05f * d, juce::jmax (0.0f, bw - 0.254f * bw), juce::jmax (0.0f, d) },
                                d / 2.0f);
        // The image takes its opacity from the graphics state, so it is set here and put back to 1
        // after the drawing, or later images would be faded too.
        g.setOpacity (juce::jlimit (0.0f, 1.0f, q));
        g.drawImageTransformed (banner, drawing::fitInto (banner.getBounds().toFloat(), box), false);
        g.setOpacity (1.0f);
    }

    // 5. The buttons, 6. the rate caption, 7. the level title, 8. DONE / CANCEL.
    paint_buttons (g);
    if (rate_caption_fade > 0.0f)
    {
        // The square root keeps the caption readable for longer: a fade of 0.25 still gives half
        // strength.
        g.setColour (kGold.withAlpha (juce::jmin (1.0f, std::sqrt (rate_caption_fade))));
        g.setFont (drawing::font ("Bold", 0.1f * H));
        // Moved down by 0.34 of the height, the full-height box puts the caption's centre at 0.84.
        // An unknown rate index gives an empty text, so nothing shows.
        g.drawText (juce::translate (pg::rateCaption (rate_index)), juce::Rectangle<float> (0.0f, 0.34f * H, W, H),
                    juce::Justification::centred, true);
    }
    // The title strip runs along the top from beside the left column of buttons to short of the
    // DONE control (the up button sits in that column too, so it cannot bound the strip).
    const float hx = help_area.getX(), hw = help_area.getWidth(), ux = done_area.getX();
    // The strip ends 0.8 help-button widths before DONE. With hx = 10, hw = 20 and ux = 500 it
    // starts at 46, is 438 wide and ends at 484.
    const juce::Rectangle<float> strip (hx + 1.8f * hw, 0.0f, juce::jmax (0.0f, ux - hx - 2.6f * hw), 0.034f * H);
    g.setFont (drawing::font ("Regular", 0.88f * 0.034f * H));
    g.setColour (drawing::level (v.row, 1.0f).interpolatedWith (kWhite, 0.5f));
    g.drawText (juce::translate (pg::levelTitle (v.level)), strip, juce::Justification::centredLeft, true);
    // The hint shares the strip and font with the title, centred where the title is left-aligned.
    if (help_hover_fade > 0.0f)
    {
        g.setColour (kWhite.withAlpha (help_hover_fade));
        g.drawText (juce::translate (pg::levelHint (v.level)), strip, juce::Justification::centred, true);
    }
    paint_done (g, v);
}

// Each of the three boxes reads from left to right in thirds: a mouse with the part to use marked,
// an arrow, and a picture of the result. The rows show moving, the left button and the wheel.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::paint_help_overlay (juce::Graphics& g, float hf)
{
    const float H = (float) getHeight();
    const float outline = 0.0055f * H;
    for (int i = 0; i < 3; ++i)
    {
        const auto& box = help_boxes[(size_t) i];
        const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
        const juce::Rectangle<float> left (x, y, w / 3.0f, h);
        // The body's transform is used for the buttons, the wheel and the move mark as well.
        // Fitting each part on its own would blow it up to the whole third and lose its place on
        // the mouse.
        const auto T = drawing::fitInto (mouse_body.getBounds(), left);
        fillAndOutline (g, mouse_body, T, kWhite.withAlpha (hf), kBlack.withAlpha (hf), outline);
        g.setColour (kDark.withAlpha (hf));
        for (const auto* part : { &mouse_left, &mouse_right, &mouse_wheel })
            g.strokePath (*part, juce::PathStrokeType (0.0017f * H), T);
        const auto& marked = i == 0 ? move_icon : i == 1 ? mouse_left : mouse_wheel;
        // Filled with the dark colour that was set for the part outlines above.
        g.fillPath (marked, T);

        const auto middle = juce::Rectangle<float> (x + w / 3.0f, y, w / 3.0f, h).reduced (0.073f * w);
        fillAndOutline (g, arrow_icon, drawing::fitInto (arrow_icon.getBounds(), middle), kWhite.withAlpha (hf), kBlack.withAlpha (hf), outline);

        const juce::Rectangle<float> right (x + 2.0f * w / 3.0f, y, w / 3.0f, h);
        if (i == 0)
        {
            const auto r = right.reduced (0.043f * w);
            fillAndOutline (g, preview_icon, drawing::fitInto (preview_icon.getBounds(), r), kWhite.withAlpha (hf), kBlack.withAlpha (hf), outline);
        }
        else if (i == 1)
        {
            // The same shift moves the hexagon and its arrow, so they stay together. The arrow's
            // larger inset keeps it smaller than the cell.
            const auto shift = juce::Point<float> (-0.044f * right.getWidth(), 0.04f * w);
            const auto hexBox = right.reduced (0.064f * w) + shift;
            fillAndOutline (g, cell_hexagon, drawing::fitInto (cell_hexagon.getBounds(), hexBox), kWhite.withAlpha (hf), kBlack.withAlpha (hf), outline);
            const auto arrowBox = right.reduced (0.086f * w) + shift;
            fillAndOutline (g, select_arrow, drawing::fitInto (select_arrow.getBounds(), arrowBox), kWhite.withAlpha (hf), kDark.withAlpha (hf), outline);
        }
        else
        {
            const auto r = right.reduced (0.043f * w);
            fillAndOutline (g, help_dice, drawing::fitInto (help_dice.getBounds(), r), kWhite.withAlpha (hf), kBlack.withAlpha (hf), outline);
            const float bh = r.getHeight();
            g.setColour (kDark.withAlpha (hf));
            fiveSpots (g, r.getCentre(), 0.17f * bh, 0.11f * bh);
        }
    }
}

// The buttons share one scheme: about half strength at rest and full strength when hovered or
// switched on. Up, recall and randomize are skipped entirely once their enabled fade reaches 0.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::paint_buttons (juce::Graphics& g)
{
    const float H = (float) getHeight();
    const float t0 = 0.0037f * H;

    if (up_enabled_fade > 0.0f)
    {
        // An enabled button has strength 0.5 without the pointer and 1 with it. The outline's
        // alpha is also multiplied by the hover fade, so it appears under the pointer alone.
        const float a = 0.5f * (up_enabled_fade + up_hover_fade);
        const float x = up_area.getX(), y = up_area.getY(), w = up_area.getWidth(), h = up_area.getHeight();
        // Insets are measured in the button's width on both axes. The two boxes share the
        // horizontal centre x + 0.456w, and the chevron's top edge lies exactly one width above
        // the hexagon's.
        const juce::Rectangle<float> hexBox (x + 0.02f * w, y + 0.284f * w, juce::jmax (0.0f, w - 0.128f * w), juce::jmax (0.0f, h - 0.128f * w));
        const juce::Rectangle<float> chevronBox (x + 0.12f * w, y - 0.716f * w, juce::jmax (0.0f, w - 0.328f * w), juce::jmax (0.0f, h - 0.328f * w));
        for (const auto& [path, box] : { std::pair { &cell_hexagon, hexBox }, std::pair { &up_chevron, chevronBox } })
            fillAndOutline (g, *path, drawing::fitInto (path->getBounds(), box), kWhite.withAlpha (a), kWhite.withAlpha (a * up_hover_fade), t0);
    }

    {
        // Trace being on and hovering each add a half to the resting 0.5. Both together would make
        // 1.5, hence the clamp.
        const float a = juce::jlimit (0.0f, 1.0f, 0.5f * trace_fade + 0.5f * trace_hover_fade + 0.5f);
        // The icon alone is moved left; the mouse tests use trace_area unshifted.
        const auto box = trace_area - juce::Point<float> (0.044f * up_area.getWidth(), 0.0f);
        fillAndOutline (g, trace_icon, drawing::fitInto (trace_icon.getBounds(), box), kWhite.withAlpha (a),
                        kWhite.withAlpha (0.777f * trace_hover_fade * a), 0.37f * t0);
    }

    if (recall_enabled_fade > 0.0f)
    {
        const float a = 0.5f * (recall_enabled_fade + recall_hover_fade);
        g.setColour (kWhite.withAlpha (a));
        drawing::strokeFitted (g, recall_icon, recall_area.reduced (0.1f * recall_area.getHeight()), 0.73f * t0);
    }

    {
        // The tutorial button: a ring with a play triangle, filled white while hovered.
        const float hover = juce::jlimit (0.0f, 1.0f, tutorial_hover_fade);
        // The ring and triangle follow the learning fade, from half strength at 0 to full at 1.
        const float ring = 0.5f * learning_fade + 0.5f;
        g.setColour (kWhite.withAlpha (hover));
        g.fillEllipse (tutorial_area);
        g.setColour (kWhite.withAlpha (ring));
        g.drawEllipse (tutorial_area, t0);
        const auto r = tutorial_area.reduced (0.3f * tutorial_area.getHeight()) + juce::Point<float> (0.017f * tutorial_area.getHeight(), 0.0f);
        juce::Path play;
        play.addTriangle (r.getX() + 0.1f * r.getWidth(), r.getY(), r.getRight(), r.getCentreY(), r.getX() + 0.1f * r.getWidth(), r.getBottom());
        // The triangle turns black as the disc behind it fills with white, otherwise it would
        // vanish on hover.
        g.setColour (kWhite.withAlpha (ring).interpolatedWith (kBlack, hover));
        g.fillPath (play);
    }

    if (randomize_enabled_fade > 0.0f)
    {
        const float a = 0.5f * (randomize_enabled_fade + randomize_hover_fade);
        fillAndOutline (g, dice_icon, drawing::fitInto (dice_icon.getBounds(), randomize_area), kWhite.withAlpha (a),
                        kWhite.withAlpha (a * randomize_hover_fade), 0.73f * t0);
        const float h = randomize_area.getHeight();
        // The spots depend on the enabled fade alone, so they keep their darkness while the die
        // brightens under the pointer.
        g.setColour (kBlack.withAlpha (0.8f * randomize_enabled_fade));
        fiveSpots (g, randomize_area.getCentre(), 0.23f * h, 0.15f * h);
    }

    {
        // The disc fills on hover and stays filled while help is on. The question mark takes the
        // opposite shade below, so it can be read in both states.
        const float fill = juce::jlimit (0.0f, 1.0f, help_hover_fade + help_fade);
        const float ring = 0.5f * help_fade + 0.5f;
        g.setColour (kWhite.withAlpha (fill));
        g.fillEllipse (help_area);
        g.setColour (kWhite.withAlpha (ring));
        g.drawEllipse (help_area, t0);
        g.setColour (kWhite.withAlpha (ring).interpolatedWith (kBlack, fill));
        g.setFont (drawing::font ("Bold", help_area.getHeight()));
        g.drawText ("?", help_area + juce::Point<float> (0.02f, -0.01f) * help_area.getHeight(), juce::Justification::centred, true);
    }
}

// Draws the word and a cross beside it in one colour, which goes from orange to light green with
// the hover. The word changes to CANCEL under the same condition mouseDown uses for the value it
// posts.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::paint_done (juce::Graphics& g, const ShapeView& v)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float x = done_area.getX(), y = done_area.getY(), w = done_area.getWidth(), h = done_area.getHeight();
    const auto colour = kOrange.interpolatedWith (kLightGreen, done_hover_fade);
    g.setFont (sorbel::gui::substitutedFont ("Impact", "Regular", juce::jlimit (0.1f, 10000.0f, 0.64f * h)));
    if (modifier_held || v.level == 0)
    {
        g.setColour (colour);
        // The box is widened by a quarter of w on each side, leaving the longer word centred on
        // the area. It starts 0.97h above the area and the text is aligned to its top, which is
        // why inDone moves the hit box up.
        g.drawText (juce::translate ("CANCEL"), juce::Rectangle<float> (x - 0.25f * w, y - 0.97f * h, 1.5f * w, h + 1.94f * h),
                    juce::Justification::centredTop, true);
    }
    else
    {
        if (done_pulse > 0.0f)
        {
            // As the pulse falls from 1 to 0 the glow widens from 0.07 to 0.197 of the height
            // while its alpha drops from 0.55 to 0, so it spreads and dissolves.
            const float p = done_pulse;
            const auto glow = kOrange.interpolatedWith (kLightGreen, 0.5f * p).interpolatedWith (kWhite, 0.5f);
            g.setColour (glow.withAlpha (0.55f * p));
            g.fillEllipse (drawing::squareAt ({ 0.982f * W, 0.034f * W }, ((1.0f - p) * 0.127f + 0.07f) * H));
        }
        g.setColour (colour);
        g.drawText (juce::translate ("DONE"), juce::Rectangle<float> (x - 0.125f * w, y - 0.97f * h, 1.25f * w, h + 1.94f * h),
                    juce::Justification::topRight, true);
    }
    g.setColour (colour);
    // The cross is a square of side e centred on the area's top edge, 0.2e left of its right end.
    // With h = 100 it is 37 wide and its strokes are about 6.3 thick.
    const float e = 0.37f * h;
    g.drawLine (x + w - 0.7f * e, y - 0.5f * e, x + w + 0.3f * e, y + 0.5f * e, 0.17f * e);
    g.drawLine (x + w + 0.3f * e, y - 0.5f * e, x + w - 0.7f * e, y + 0.5f * e, 0.17f * e);
}
