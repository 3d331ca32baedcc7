// The control surface's painting in the window: the background picture scaled to the width, the
// dark grey without a picture, the top line, the veil over layers and overlays, the help strip
// and the lock marks. Pixels are read at computed places, never on text.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceLabels.h"
#include "resources/BuiltinPictures.h"
#include "windows/harness/FixtureElement.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sorbel_window;

namespace
{
// Builds one element for a test's list. The pointer is raw and no test here deletes it: it goes
// into the vector that surfaceWith hands to the surface.
FFX_Element* element (int type, juce::Rectangle<float> bounds, const char* label, int kind = 0)
{
    auto* e = fixtureElement (type, bounds, label);
    e->node_kind = kind;
    e->label_box[2] = 0.14f;
    e->set_all_FFX_PROPS_FINAL_LABEL();
    return e;
}

// The surface of a fresh window with no veil and `list` taken over.
NIRD_OPENGL_FINAL_FX& surfaceWith (WindowSession& s, std::vector<FFX_Element*>* list)
{
    // The order matters: a list set before this wait would be replaced when the built-in one
    // arrives. The window and the surface hold separate veil levels, so both are cleared. The list
    // is checked with EXPECT_TRUE because gtest's ASSERT macros return void and cannot be used in
    // a function that returns a reference.
    pump (1200); // the built-in list arrives first; the fixture replaces it
    auto& surface = *s.main().surface();
    s.main().veil_level = 0.0f;
    surface.veil_level = 0.0f;
    EXPECT_TRUE (surface.set_FFX_List_And_Rebuilt_OPENGL (list));
    pump (20);
    return surface;
}

// The path inside the session's preferences folder where the tests put their picture. The tests
// that write it delete it again at their end, so it does not linger for a later one.
juce::File userPicture (WindowSession& s) { return s.main().preferences_folder().getChildFile ("alternategui.png"); }

void writePicture (const juce::File& file, const juce::Image& image)
{
    // A juce::FileOutputStream opened on an existing file writes at its end, so without the delete
    // a second picture would follow the old bytes. The stream is flushed when it goes out of
    // scope, so the file is complete on return.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Four blocks of 100 x 25: red, green (top), blue, white (bottom).
juce::Image fourBlocks()
{
    // The image is created uncleared, which is fine only because the four blocks together cover
    // all 200 x 50 pixels.
    juce::Image image (juce::Image::RGB, 200, 50, false);
    image.clear ({ 0, 0, 100, 25 }, juce::Colour (0xffff0000));
    image.clear ({ 100, 0, 100, 25 }, juce::Colour (0xff00ff00));
    image.clear ({ 0, 25, 100, 25 }, juce::Colour (0xff0000ff));
    image.clear ({ 100, 25, 100, 25 }, juce::Colour (0xffffffff));
    return image;
}

// Compares red, green and blue separately and ignores alpha. A tolerance of 0 demands the exact
// colour. A miss is recorded but does not stop the test, so the later probes still report.
void expectColour (const juce::Image& image, juce::Point<int> at, juce::Colour expected, int tolerance, const char* what)
{
    const auto c = image.getPixelAt (at.x, at.y);
    EXPECT_NEAR (c.getRed(), expected.getRed(), tolerance) << what << " at " << at.toString();
    EXPECT_NEAR (c.getGreen(), expected.getGreen(), tolerance) << what << " at " << at.toString();
    EXPECT_NEAR (c.getBlue(), expected.getBlue(), tolerance) << what << " at " << at.toString();
}

// Whether every pixel of `r` outside `except` has the colour of its first pixel.
bool uniform (const juce::Image& image, juce::Rectangle<int> r, juce::Rectangle<int> except = {})
{
    // The reference pixel is read without asking `except`, so the top left corner of `r` must lie
    // outside the excepted area. The comparison is exact, with no tolerance.
    const auto first = image.getPixelAt (r.getX(), r.getY());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (! except.contains (x, y) && image.getPixelAt (x, y) != first)
                return false;
    return true;
}

// The randomizer section's area (its zones, grown by their anti-aliased edges and the ring flash).
juce::Rectangle<int> randomizerArea (const NIRD_OPENGL_FINAL_FX& surface)
{
    // Starting from the first zone rather than an empty rectangle keeps the origin out of the
    // union; it needs at least one zone. The result is grown by 2 pixels and rounded outwards.
    auto area = surface.zones[0];
    for (const auto& z : surface.zones)
        area = area.getUnion (z);
    return area.expanded (2.0f).getSmallestIntegerContainer();
}

// The colour left under a black veil of opacity 1 - f: a channel of 200 at f 0.25 gives 50. f must
// stay within 0 to 1, or the cast to a byte would wrap.
juce::Colour scaled (juce::Colour c, float f)
{
    return juce::Colour ((juce::uint8) juce::roundToInt (c.getRed() * f), (juce::uint8) juce::roundToInt (c.getGreen() * f),
                         (juce::uint8) juce::roundToInt (c.getBlue() * f));
}

const juce::Rectangle<float> kCaptionElement { 0.4f, 0.6f, 0.2f, 0.2f };
}

// The width alone sets the scale, so the 200 x 50 picture ends at a quarter of the width: in a
// surface 1000 wide, k is 5 and the picture fills the top 250 rows. Probes are given in picture
// coordinates times k.
TEST (SurfacePaintWindow, TheUserPictureIsScaledToTheWidth)
{
    WindowSession s;
    writePicture (userPicture (s), fourBlocks());
    auto& surface = surfaceWith (s, new std::vector<FFX_Element*> { element (11, kCaptionElement, "CAPTION:NAME_x") });
    // The picture was written after the session had opened, so the surface is told to read it
    // before the snapshot is taken.
    surface.reload_user_background (s.main().preferences_folder());
    pump (20);
    const auto shot = snapshot (surface, "surface_four_blocks");
    const int W = surface.getWidth(), H = surface.getHeight();
    const float k = (float) W / 200.0f; // the picture's scale in both directions
    // Without such a band the probe for the colour below would fall on the picture or outside the
    // surface, so the test stops here.
    ASSERT_LT (50.0f * k, (float) H) << "the fixture should leave a band below the picture";

    expectColour (shot, { (int) (50 * k), (int) (12 * k) }, juce::Colour (0xffff0000), 2, "red block");
    expectColour (shot, { (int) (150 * k), (int) (12 * k) }, juce::Colour (0xff00ff00), 2, "green block");
    expectColour (shot, { (int) (50 * k), (int) (37 * k) }, juce::Colour (0xff0000ff), 2, "blue block");
    expectColour (shot, { (int) (150 * k), (int) (37 * k) }, juce::Colour (0xffffffff), 2, "white block");
    // Just inside each block's edge, where scaling by anything else would put another block.
    expectColour (shot, { (int) (98 * k), (int) (23 * k) }, juce::Colour (0xffff0000), 2, "red corner");
    // The blocks meet at (100, 25), and this probe sits 2 picture pixels to the right of that
    // corner. A horizontal scale a little over 2 percent too large would already put the blue
    // block here.
    expectColour (shot, { (int) (102 * k), (int) (27 * k) }, juce::Colour (0xffffffff), 2, "white corner");
    // Below the picture the composite's own colour shows.
    expectColour (shot, { W / 10, (int) (50 * k) + (H - (int) (50 * k)) / 2 }, juce::Colour (0xff090909), 1, "below");
    // The top line.
    expectColour (shot, { W / 2, 0 }, juce::Colour (0xff555555), 0, "top line");

    // The element's caption is drawn: its box is not one colour.
    const juce::Rectangle<int> box ((int) (0.45f * W), (int) (0.675f * H), (int) (0.1f * W), (int) (0.05f * H));
    // The box is centred on the element's middle at (0.5, 0.7). One differing pixel is enough to
    // pass, so the check does not depend on the font's shapes.
    EXPECT_FALSE (uniform (shot, box));
    userPicture (s).deleteFile();
}

TEST (SurfacePaintWindow, WithoutAPictureTheLayerIsDarkGreyWithoutCaptions)
{
    WindowSession s;
    s.main().surface()->painter.set_picture_name ("NO_SUCH_PICTURE"); // the built-in picture is missing too
    for (const juce::String kind : { "missing", "garbage", "empty", "too wide" })
    {
        const auto file = userPicture (s);
        // Clears what the previous case left; the "missing" case then simply adds nothing.
        file.deleteFile();
        if (kind == "garbage")
            file.replaceWithText ("not a picture at all, just words");
        else if (kind == "empty")
            file.create();
        else if (kind == "too wide")
            writePicture (file, juce::Image (juce::Image::RGB, 8193, 2, true));
        // Each round needs a new list and element, because the surface has taken over the previous
        // ones.
        auto& surface = surfaceWith (s, new std::vector<FFX_Element*> { element (11, kCaptionElement, "CAPTION:NAME_x") });
        surface.reload_user_background (s.main().preferences_folder());
        pump (20);
        // Four ways to have no usable picture: no file, text that is no image, a file of zero
        // length, and a well-formed PNG 8193 pixels wide, which has to be turned down for its
        // size.
        EXPECT_FALSE (surface.user_background.isValid()) << kind;
        const auto shot = snapshot (surface, "surface_no_picture_" + kind.replaceCharacter (' ', '_'));
        const int W = surface.getWidth(), H = surface.getHeight();
        // Row 0 is left out because it holds the top line. The caption element lies inside the
        // tested area, so a caption drawn without a picture would break the uniformity. The next
        // check is still needed, since a surface of one wrong colour would pass this one.
        EXPECT_TRUE (uniform (shot, { 0, 1, W, H - 1 }, randomizerArea (surface))) << kind;
        expectColour (shot, { W / 3, H / 2 }, juce::Colours::darkgrey, 0, kind.toRawUTF8());
    }
    userPicture (s).deleteFile();
}

// Paint order is what is tested here: layers, first veil, overlays, second veil. Something in the
// layers is therefore darkened twice and an overlay once. The probes use a plain grey of 200, so
// every stage is simple arithmetic.
TEST (SurfacePaintWindow, TheVeilDarkensLayersTwiceAndOverlaysOnce)
{
    WindowSession s;
    juce::Image white (juce::Image::RGB, 64, 64, false);
    white.clear (white.getBounds(), juce::Colour (0xffc8c8c8));
    writePicture (userPicture (s), white);
    // The surface gets a list with one tiny element in the top left corner, away from the points
    // read below.
    auto& surface = surfaceWith (s, new std::vector<FFX_Element*> { element (11, { 0.0f, 0.0f, 0.01f, 0.01f }, "-") });
    surface.reload_user_background (s.main().preferences_folder());
    const int W = surface.getWidth(), H = surface.getHeight();
    const juce::Point<int> layerPoint (W / 2, H / 3), stripPoint (W / 50, H - H / 24);
    const auto grey = juce::Colour (0xffc8c8c8);

    // The help strip: black at 0.88 over the layers.
    // A short help text keeps to the middle of the strip; the left end is read.
    surface.hover_help = surface.shown_help = 38;
    surface.help_fade = 1.0f;
    pump (20);
    auto shot = snapshot (surface, "surface_help_strip");
    expectColour (shot, layerPoint, grey, 1, "layers");
    // Black at 0.88 leaves 0.12 of the grey: 200 becomes 24.
    expectColour (shot, stripPoint, scaled (grey, 1.0f - 0.88f), 2, "strip");

    surface.veil_level = 0.5f;
    surface.repaint();
    pump (20);
    shot = snapshot (surface, "surface_veil_half");
    // Both veils at 0.5 leave a quarter: 200 becomes 50.
    expectColour (shot, layerPoint, scaled (grey, 0.25f), 2, "layers under two veils");
    // The first veil takes 200 to 100, the strip takes that to 12 and the second veil to 6. A
    // strip lying over unveiled layers would give 12, which is outside the tolerance.
    expectColour (shot, stripPoint, scaled (grey, 0.5f * 0.12f * 0.5f), 2, "strip between the veils");
    expectColour (shot, { W / 2, 0 }, scaled (juce::Colour (0xff555555), 0.25f), 2, "top line under two veils");

    // A drop overlay at full fade is white, then halved by the second veil only.
    surface.hover_help = surface.shown_help = -1;
    surface.help_fade = 0.0f;
    surface.painter.drop.update_version = 118;
    surface.painter.drop.update_fade = 1.0f;
    surface.repaint();
    pump (20);
    shot = snapshot (surface, "surface_veil_half_update_drop");
    // White halved once is about 128. Under both veils it would be about 64, and the bare layers
    // would show 50.
    expectColour (shot, { W / 50, H / 20 }, juce::Colour (0xff808080), 2, "overlay under one veil");

    // An update number below 101 shows no overlay, whatever the fade.
    surface.painter.drop.update_version = 100;
    surface.repaint();
    pump (20);
    shot = snapshot (surface, "surface_veil_half_old_update");
    // The fade is still 1 from the step before, so only the version number can have hidden the
    // overlay; the layers show again at 50.
    expectColour (shot, { W / 50, H / 20 }, scaled (grey, 0.25f), 2, "no overlay");
    userPicture (s).deleteFile();
}

TEST (SurfacePaintWindow, LockMarksFollowTheNodeKinds)
{
    WindowSession s;
    // One knob and one button grid per node kind 0 .. 6, and a locked grid that may not be edited.
    auto* list = new std::vector<FFX_Element*>();
    // The list index encodes the element: the knob of a kind is at 2 * kind and its grid at 2 *
    // kind + 1, so kind 3 has 6 and 7. The NOEDIT grid added after the loop is therefore 14, the
    // index the checks below single out.
    for (int kind = 0; kind <= 6; ++kind)
    {
        const float x = 0.03f + 0.13f * (float) kind;
        list->push_back (element (17, { x, 0.15f, 0.06f, 0.06f * 2.7f }, "-", kind));
        list->push_back (element (23, { x, 0.6f, 0.1f, 0.15f }, "-", kind));
    }
    list->push_back (element (23, { 0.92f, 0.6f, 0.05f, 0.15f }, "-:NOEDIT:", 6));
    auto& surface = surfaceWith (s, list);
    const int W = surface.getWidth(), H = surface.getHeight();
    const auto centre = [&] (int i) {
        const auto* e = surface.element (i);
        return juce::Point<int> ((int) ((e->x + e->w / 2) * W), (int) ((e->y + e->h / 2) * H));
    };
    // Taken before a lock mode is switched on. The expected mark is blended over the pixel found
    // here, so the test need not know what the elements themselves draw at their centres.
    const auto plain = snapshot (surface, "surface_locks_off");

    const auto fillOver = [] (juce::Colour under, juce::Colour fill) { return under.overlaidWith (fill.withAlpha ((juce::uint8) 117)); };
    const auto red = juce::Colours::red.interpolatedWith (juce::Colours::white, 0.22f);
    const auto orange = juce::Colours::orange.interpolatedWith (juce::Colours::white, 0.12f);
    // The node kinds marked in modes 0 to 2, one row per mode. Kinds 0, 1 and 2 belong to one mode
    // each, 3, 4 and 5 to two, and 6 to all three.
    static constexpr int kKinds[3][4] = { { 0, 3, 4, 6 }, { 1, 3, 5, 6 }, { 2, 4, 5, 6 } };

    for (int mode = 0; mode < 4; ++mode)
    {
        surface.lock_mode_flags.fill (false);
        surface.lock_mode_flags[(size_t) mode] = true;
        surface.painter.lock_highlight.fill (0.0f);
        surface.painter.lock_highlight[(size_t) mode] = 1.0f;
        surface.user_locks.fill (false);
        // Locks elements 0, 3, 6, 9, 12 and 14. This is done in modes 0 to 2 as well, where the
        // locks must make no difference.
        for (int i = 0; i < (int) list->size(); ++i)
            surface.user_locks[(size_t) i] = i % 3 == 0 || i == 14;
        // The state above was written straight into the fields, so the layer has to be marked for
        // repainting by hand.
        surface.set_layer_dirty (6);
        pump (20);
        const auto shot = snapshot (surface, "surface_locks_mode_" + juce::String (mode));
        for (int i = 0; i < (int) list->size(); ++i)
        {
            const int kind = surface.element (i)->node_kind;
            // Modes 0 to 2 go by node kind alone, mode 3 by the user's locks alone. Element 14
            // shows the difference: being of kind 6 it is marked in the first three modes, but in
            // mode 3 it stays unmarked although its lock is set.
            const bool marked = mode < 3 ? std::find (std::begin (kKinds[mode]), std::end (kKinds[mode]), kind) != std::end (kKinds[mode])
                                         : surface.user_locks[(size_t) i] && i != 14;
            const auto under = plain.getPixelAt (centre (i).x, centre (i).y);
            const auto expected = marked ? fillOver (under, mode < 3 ? red : orange) : under;
            expectColour (shot, centre (i), expected, 2, ("mode " + juce::String (mode) + " element " + juce::String (i)).toRawUTF8());
        }
    }
}

TEST (SurfacePaintWindow, TheBuiltInListOnTheBuiltInPicture)
{
    forgetEditorFiles();
    WindowSession s;
    const auto opened = s.main().last_tick_ms;
    // Waits until 3600 ms after the recorded tick, less the time already gone: with 200 ms elapsed
    // it pumps 3400. By then the opening veil must have reached exactly 0, which is checked below.
    pump (3600 - (VirtualClock::now() - opened));
    auto& surface = *s.main().surface();
    ASSERT_GT (surface.element_count(), 100);
    EXPECT_EQ (surface.veil_level, 0.0f);
    const auto shot = snapshot (surface, "surface_built_in");
    const int W = surface.getWidth(), H = surface.getHeight();
    expectColour (shot, { W / 3, 0 }, juce::Colour (0xff555555), 0, "top line");

    // The picture as the surface scales it, read where it is plain and no text of an element lies.
    const auto data = sorbel::resources::builtinPicture ("PLUGIN_IMAGE_PNG");
    const auto picture = juce::ImageFileFormat::loadFrom (data.data(), data.size());
    ASSERT_TRUE (picture.isValid());
    // Picture pixels per surface pixel, the inverse of the factor in the four-block test. One
    // value serves both axes because the picture is scaled by the width.
    const double k = (double) picture.getWidth() / W;
    // Accepts a point only if the 13 x 13 pixels around it are equal, so that smoothing during
    // scaling mixes nothing but that colour. It reads 6 pixels each way, so the caller must keep
    // that far from the picture's edges.
    const auto plainAround = [&] (int px, int py) {
        const auto c = picture.getPixelAt (px, py);
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                if (picture.getPixelAt (px + dx, py + dy) != c)
                    return false;
        return true;
    };
    // Tests the caption and value boxes of each element, grown by 4 pixels, whether or not the
    // element has text to show. That can only cost probes, not let text into one.
    const auto nearText = [&] (juce::Point<int> p) {
        for (int i = 0; i < surface.element_count(); ++i)
            if (const auto* e = surface.element (i))
                for (const auto& placement : { sorbel::gui::captionPlacement (*e), sorbel::gui::valuePlacement (*e) })
                    if (sorbel::gui::textBox (*e, placement, 30, W, H).expanded (4).contains (p))
                        return true;
        return false;
    };
    // Elements of the drawn families and the randomizer section cover the picture.
    const auto covered = [&] (juce::Point<int> p) {
        if (randomizerArea (surface).contains (p))
            return true;
        for (int i = 0; i < surface.element_count(); ++i)
            if (const auto* e = surface.element (i); e != nullptr && (e->type == 9 || e->type == 10 || (e->type >= 17 && e->type <= 19) || e->type == 23))
            {
                auto r = juce::Rectangle<float> (e->x * (float) W, e->y * (float) H, e->w * (float) W, e->h * (float) H);
                // The union is the bounding box of the knob and its copy moved left and up, so it
                // also shuts out the corners between them. That gives away some probes but keeps
                // the rest clear.
                if (e->type == 17 || e->type == 18 || e->type == 19) // knobs, with the preview boxes above them
                    r = r.getUnion (r.translated (-0.08f * (float) W, -0.105f * (float) H));
                if (r.expanded (4.0f).contains (p.toFloat()))
                    return true;
            }
        return false;
    };
    int probes = 0;
    // Starts half a step in and walks a grid of roughly 10 rows by 40 columns, so about 400
    // candidates spread over the whole surface.
    for (int y = H / 20; y < H; y += H / 10)
        for (int x = W / 80; x < W; x += W / 40)
        {
            const int px = (int) (x * k), py = (int) (y * k);
            // The bounds come first, so that plainAround runs only where its 6 pixel reach stays
            // inside the picture. They also drop points that lie below the picture's end.
            if (px < 6 || py < 6 || px >= picture.getWidth() - 6 || py >= picture.getHeight() - 6 || ! plainAround (px, py)
                || nearText ({ x, y }) || covered ({ x, y }))
                continue;
            expectColour (shot, { x, y }, picture.getPixelAt (px, py), 2, "picture");
            ++probes;
        }
    // Without a minimum the test would pass if the filters rejected every candidate.
    EXPECT_GE (probes, 20);
}
