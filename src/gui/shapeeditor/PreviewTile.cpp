// The preview tile: construction, binding to a node, its shape copy and column cache, the morph-set
// play, the rating file and the browser-mode mouse.
#include "gui/shapeeditor/PreviewTile.h"
#include "gui/kit/NIRD_FX_LOAD.h"
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/ShapeEditorRules.h"
#include "gui/shapeeditor/TileRateLabel.h"
#include "gui/shapeeditor/ToolButton.h"
#include "platform/Preferences.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"

#include <cmath>
#include <cstdlib>

namespace
{
// A regular hexagon standing on a point, with centre (40, 40) and radius 40.
juce::Path hexagon()
{
    juce::Path p;
    p.startNewSubPath (40.0f, 80.0f);
    p.lineTo (74.641022f, 60.0f);
    p.lineTo (74.641014f, 19.999998f);
    p.lineTo (39.999996f, 0.0f);
    p.lineTo (5.358982f, 20.000004f);
    p.lineTo (5.3589935f, 60.000015f);
    p.closeSubPath();
    return p;
}

// A five-pointed star around the origin, listed as inner and outer corners in turn, with radii of
// about 4.23 and 10. The corner at (0, -10) is the tip that points up on screen.
juce::Path star()
{
    static constexpr float kPoints[10][2] = {
        { 0.0f, 4.23f },          { 5.8778524f, 8.0901699f },   { 4.0229692f, 1.3071418f }, { 9.5105648f, -3.0901704f },
        { 2.4863312f, -3.4221423f }, { 0.0f, -10.0f },           { -2.4863322f, -3.4221418f }, { -9.5105648f, -3.0901709f },
        { -4.0229688f, 1.3071424f }, { -5.8778496f, 8.0901728f },
    };
    juce::Path p;
    p.startNewSubPath (kPoints[0][0], kPoints[0][1]);
    for (int i = 1; i < 10; ++i)
        p.lineTo (kPoints[i][0], kPoints[i][1]);
    p.closeSubPath();
    return p;
}

bool carriesMathTag (const SG* node)
{
    return node != nullptr && SG_label_text (*node).contains (kMathNodeTag);
}
}

NIRD_SHAPE_PREVIEW_CONTAINER::NIRD_SHAPE_PREVIEW_CONTAINER (SG* node, int rack, int level, int slot, int nodeIndex, int index,
                                                            fast_Bezier* curves)
    : SG_Current (node), Bezier (curves), Tile_Index (index)
{
    SG_Ident[0] = rack;
    SG_Ident[1] = level;
    SG_Ident[2] = slot;
    SG_Ident[3] = nodeIndex;
    // Created empty here so that the column and rate code can use the tile's shape before an
    // engine shape has arrived.
    Tile_Shape = std::make_unique<NIRD_SHAPE_Store>();

    Close_Button = std::make_unique<NIRD_SG_EDITOR_CLOSE>();
    addAndMakeVisible (*Close_Button);
    // Hidden until a kHover message shows it.
    Close_Button->setVisible (false);
    Rate_Label = std::make_unique<NIRD_SHAPE_PREVIEW_CONTAINER_RATE>();
    addAndMakeVisible (*Rate_Label);
    Hex_Path = hexagon();
    Star_Path = star();
    // Index -1 marks the tile that stands for no particular shape: it carries the add button,
    // counts as selected outside browser mode, and follows the node's current shape.
    if (Tile_Index == -1)
    {
        Add_Button = std::make_unique<NIRD_FX_LOAD>();
        addAndMakeVisible (*Add_Button);
    }
    // The tile itself lets clicks through to what lies behind it, while its child buttons and the
    // rate label still receive them.
    setInterceptsMouseClicks (false, true);
    // Set before the timer starts, so the first tick measures a short interval.
    Last_Tick = sorbel::gui::nowMs();
    startTimer (kTimerMs);
}

NIRD_SHAPE_PREVIEW_CONTAINER::~NIRD_SHAPE_PREVIEW_CONTAINER() { stopTimer(); }

// Leaves 8 pixels of the width free and stays within 1 to 1024 columns: a width of 100 gives 92, a
// width of 5 gives 1.
int NIRD_SHAPE_PREVIEW_CONTAINER::columns_for_width (int width) noexcept { return juce::jlimit (9, 1032, width) - 8; }

// Answers -1 for a node without shapes, which callers have to check before using it as an index.
int NIRD_SHAPE_PREVIEW_CONTAINER::current_shape_of (const SG& node) noexcept
{
    const int n = (int) node.shapes.size();
    return n == 0 ? -1 : sorbel::shapeeditor::currentShapeIndex (n, node.rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH]);
}

bool NIRD_SHAPE_PREVIEW_CONTAINER::is_selected() const noexcept
{
    if (Browser_Mode)
        return Hover;
    if (Tile_Index < 0)
        return true;
    return SG_Current != nullptr && ! SG_Current->shapes.empty() && Tile_Index == current_shape_of (*SG_Current);
}

// A JUCE label has a text editor only while the user is typing in it, so its presence answers the
// question.
bool NIRD_SHAPE_PREVIEW_CONTAINER::rate_being_edited() const noexcept
{
    return Rate_Label != nullptr && Rate_Label->Speed_Label->getCurrentTextEditor() != nullptr;
}

// Binds the tile to a node it does not own. With `reload` the shape is copied again; without it
// only the identity and the math fields follow the node. A null node leaves the last shape in
// place.
void NIRD_SHAPE_PREVIEW_CONTAINER::update_SG_Current (SG* node, bool reload)
{
    SG_Current = node;
    if (node == nullptr)
    {
        repaint();
        return;
    }
    sorbel::shapeeditor::copyIdentity (*node, SG_Ident);
    repaint();

    const int count = (int) node->shapes.size();
    if (reload)
    {
        const int k = Tile_Index >= 0 ? Tile_Index : current_shape_of (*node);
        if (k >= 0 && k < count)
            Update_Shape_from_engine (node->shapes[(size_t) k].get());
    }
    if (carriesMathTag (node))
    {
        if (Tile_Index >= 0 && Tile_Index < count)
        {
            Math_Id = node->shapes[(size_t) Tile_Index]->SMM;
            Math_Param = node->shapes[(size_t) Tile_Index]->SMP;
        }
    }
    else
    {
        Math_Id = 0;
        Math_Param = 2048;
    }
}

// Replaces the tile's shape with a copy of its own, so later drawing does not depend on the
// engine's object.
void NIRD_SHAPE_PREVIEW_CONTAINER::Update_Shape_from_engine (const NIRD_SHAPE_Store* store)
{
    if (store == nullptr)
        return;
    Tile_Shape = std::make_unique<NIRD_SHAPE_Store> (store);
    Speed = Tile_Shape->SP;
    Rate_Label->set_CURRENT_SHAPE_SPEED (Speed, false);
    // Only a node that shows its math transforms gives the tile a badge and a math background.
    const bool math = carriesMathTag (SG_Current);
    Math_Id = math ? Tile_Shape->SMM : 0;
    Math_Param = math ? Tile_Shape->SMP : 2048;
    resized();
    // Called explicitly because resized() refills the columns only when their number changes, and
    // a new shape usually arrives at an unchanged size.
    Update_Shape_to_pixel();
}

// Takes ownership of the raw pointer, so the caller must not delete it. Shapes play in the order
// in which they are added.
void NIRD_SHAPE_PREVIEW_CONTAINER::add_Container_LFO_SHAPE (NIRD_SHAPE_Store* store)
{
    if (store == nullptr)
        return;
    if (Morph_Node == nullptr)
    {
        Morph_Node = std::make_unique<SG>();
        // Starts the set from an empty list, whatever a new node holds.
        Morph_Node->shapes.clear();
    }
    Morph_Node->shapes.push_back (std::unique_ptr<NIRD_SHAPE_Store> (store));
    Morph_Node->Update_Morph();
}

// The rating sits beside the set's file under the same name: "/sets/lead_0.xml" is rated in
// "/sets/lead_0.txt". A relative or empty path gives an empty File, which write_rating treats as
// nowhere to write.
juce::File NIRD_SHAPE_PREVIEW_CONTAINER::rating_file() const
{
    const auto path = Preview_Path.upToLastOccurrenceOf (".xml", false, true) + ".txt";
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void NIRD_SHAPE_PREVIEW_CONTAINER::set_preview_Path (const juce::String& path)
{
    Preview_Path = path;
    Rating = 0;
    const auto file = rating_file();
    if (file.existsAsFile())
    {
        // Only the leading number counts; anything past five stars is five.
        juce::FileInputStream in (file);
        // Zero-filled and read one byte short of its size, so the text stays terminated however
        // long the file is.
        char text[24] = {};
        if (in.openedOk())
            in.read (text, (int) sizeof (text) - 1);
        // Text without a leading number reads as 0, and a negative number is raised to 0.
        const long v = std::strtol (text, nullptr, 10);
        Rating = (int) juce::jlimit (0L, 5L, v);
    }
    repaint();
}

// No stars means no file, which matches set_preview_Path starting from 0 when it finds none.
void NIRD_SHAPE_PREVIEW_CONTAINER::write_rating()
{
    const auto file = rating_file();
    if (file == juce::File())
        return;
    if (Rating > 0)
        // Written beside and renamed over the old file, which stays when the write fails.
        sorbel::replaceFileAtomically (file, juce::String (Rating));
    else if (file.existsAsFile())
        file.deleteFile();
}

void NIRD_SHAPE_PREVIEW_CONTAINER::delete_set_files()
{
    if (! juce::File::isAbsolutePath (Preview_Path))
        return;
    // A set's first file ends in "_0.xml": what is left ends with the underscore.
    const auto base = Preview_Path.trimCharactersAtEnd ("0.xml");
    // trimCharactersAtEnd strips a set of characters rather than a suffix, and the underscore is
    // what stops it: "lead_0.xml" becomes "lead_". The loop then tries "lead_0.xml" to
    // "lead_9.xml" and passes over numbers that do not exist.
    for (int d = 0; d <= 9; ++d)
    {
        const juce::File f (base + juce::String (d) + ".xml");
        if (f.existsAsFile())
            f.deleteFile();
    }
}

// Samples the shape at n evenly spaced columns into `out`, which must have room for n values.
// Segment starts and the final end value are placed first, and the remaining columns are computed
// from the curve. The segments must be in order of x, because the cursor only moves forward. An
// empty shape gives all zeros.
void NIRD_SHAPE_PREVIEW_CONTAINER::fill_columns (const NIRD_SHAPE_Store& shape, int n, fast_Bezier* curves, float* out)
{
    if (n <= 0)
        return;
    const auto& segs = shape.segments();
    if (segs.empty())
    {
        std::fill (out, out + n, 0.0f);
        return;
    }
    std::array<bool, kMaxColumns + 1> set {};
    std::fill (out, out + n, 0.0f);
    const auto column = [n] (float x)
    {
        const float c = std::floor (x * (float) n);
        return c >= 0.0f ? (int) juce::jmin (c, (float) (n - 1)) : 0; // NaN lands in column 0
    };
    // Segment starts first, so a jump keeps its exact values.
    for (const auto& s : segs)
    {
        // Two starts in one column would hide the jump between them, so the later one moves right:
        // with n = 100, starts at 0.500 and 0.503 both fall in column 50, and the second goes to
        // 51.
        int c = column (s.x1);
        if (set[(size_t) c])
            c = juce::jmin (c + 1, n - 1);
        out[c] = s.y1;
        set[(size_t) c] = true;
    }
    // Sampling at c / n never reaches x = 1, so the end value is written by hand, over any start
    // already placed there.
    out[n - 1] = segs.back().y2;
    set[(size_t) n - 1] = true;

    size_t cursor = 0;
    for (int c = 0; c < n; ++c)
    {
        const float x = (float) c / (float) n;
        while (cursor < segs.size() && segs[cursor].x2 <= x)
            ++cursor;
        if (cursor == segs.size())
        {
            if (! set[(size_t) c])
                out[c] = 0.5f;
            break;
        }
        if (set[(size_t) c])
            continue;
        const auto& s = segs[cursor];
        // The clamp keeps x inside the segment even when a gap before it leaves x short of x1.
        // Without a curve table the shape evaluates itself.
        out[c] = curves != nullptr
                     ? curves->get_Y_01_from_X_01_DATA (juce::jlimit (s.x1, s.x2, x), s.x1, s.x2, s.y1, s.y2, s.c1, s.c2,
                                                        s.x2 - s.x1, s.y2 - s.y1)
                     : shape.segment_list_value (x);
    }
}

// Refreshes the column cache. If the tile holds a morph set, its shape is first replaced by the
// set's blend at the current phase.
void NIRD_SHAPE_PREVIEW_CONTAINER::Update_Shape_to_pixel()
{
    if (Morph_Node != nullptr && ! Morph_Node->shapes.empty())
    {
        const int n = (int) Morph_Node->shapes.size();
        std::unique_ptr<NIRD_SHAPE_Store> source;
        if (n == 1)
            source = std::make_unique<NIRD_SHAPE_Store> (Morph_Node->shapes[0].get());
        else
        {
            // The phase runs from 0 to 2 and is folded so the set plays forwards and then back:
            // 1.5 becomes 0.5. The clamp below catches a phase still above 2 after a long pause.
            float b = Morph_Phase > 1.0f ? 2.0f - Morph_Phase : Morph_Phase;
            b = juce::jlimit (0.0f, 1.0f, b);
            const int d = n - 1;
            // Finds the shape nearest to b. With 4 shapes d is 3, and b = 0.4 gives floor(1.7) =
            // 1, at position 0.333.
            const int k = b >= 1.0f ? d : b <= 0.0f ? 0 : juce::jlimit (0, d, (int) std::floor ((0.5f / (float) d + b) * (float) d));
            const float pos = (float) k / (float) d;
            if (b == pos)
                source = std::make_unique<NIRD_SHAPE_Store> (Morph_Node->shapes[(size_t) k].get());
            else
            {
                // Picks the pair around b. Continuing the example, b lies past shape 1, so j = 2
                // and shapes 1 and 2 are mixed at 1.2 - 1 = 0.2. Both ends of the range match a
                // shape exactly and are handled above, so j - 1 does not fall below 0.
                const int j = b > pos ? k + 1 : k;
                source.reset (Morph_Node->get_Morph_Mix (j - 1, j, b * (float) d - (float) (j - 1), Morph_Node->rec->SG_SHAPE_MORPH_MODE));
            }
        }
        if (source != nullptr)
            Tile_Shape->copy_from_store (source.get());
    }
    // The count comes from the first layout with a real size, and before that there is nothing to
    // fill.
    if (Pixel_Count > 0)
        fill_columns (*Tile_Shape, Pixel_Count, Bezier, Pixel_Y.data());
    if (Browser_Mode)
        Speed = Tile_Shape->SP;
    repaint();
}

void NIRD_SHAPE_PREVIEW_CONTAINER::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return;
    const int s = juce::roundToInt (0.16f * (float) w);
    Close_Button->setBounds (juce::roundToInt (0.73f * (float) w), juce::roundToInt (0.12f * (float) h), s, s);
    // The cache depends on the width alone, so a change of height, or of a width beyond the column
    // limit, does not rebuild it.
    if (const int n = columns_for_width (w); n != Pixel_Count)
    {
        Pixel_Count = n;
        Update_Shape_to_pixel();
    }
    Rate_Label->setBounds (juce::roundToInt (0.1f * (float) w), juce::roundToInt (0.62f * (float) h), juce::roundToInt (0.8f * (float) w),
                           juce::jmin (juce::roundToInt (0.25f * (float) w), juce::roundToInt (0.26f * (float) h)));
    Rate_Label->setVisible (Tile_View);
    if (Add_Button != nullptr)
        Add_Button->setBounds (getLocalBounds());
}

// Restarting the clock keeps time from before the flash out of its first fade step.
void NIRD_SHAPE_PREVIEW_CONTAINER::flash()
{
    Flash = 0.8f;
    Last_Tick = sorbel::gui::nowMs();
    repaint();
}

// The message is posted, not called: the parent handles it after the current handler has returned.
// Without a parent nothing happens.
void NIRD_SHAPE_PREVIEW_CONTAINER::post_to_parent (int id)
{
    if (auto* p = getParentComponent())
        p->postCommandMessage (id);
}

void NIRD_SHAPE_PREVIEW_CONTAINER::post_to_grandparent (int id)
{
    if (auto* p = getParentComponent())
        if (auto* g = p->getParentComponent())
            g->postCommandMessage (id);
}

void NIRD_SHAPE_PREVIEW_CONTAINER::handleCommandMessage (int id)
{
    switch (id)
    {
        case kCross:
            if (Browser_Mode)
            {
                delete_set_files();
                post_to_grandparent (kSetDeleted);
            }
            else
            {
                // Set before the post, so the flag is already up when the grandparent handles the
                // message.
                Delete_Pending = true;
                post_to_grandparent (kDelete);
            }
            return;
        case kAddPress:
            post_to_parent (Browser_Mode ? Add_Id : kAddPress);
            flash();
            return;
        case 5284:
        case 5285:
            post_to_parent (id);
            flash();
            return;
        case kRateChanged:
            Speed = Rate_Label->Speed;
            post_to_grandparent (kRateChanged);
            // Posting is asynchronous, so this flag is also set by the time the message is
            // handled.
            Speed_Changed = true;
            return;
        case kHover:
        case kLeave:
            Close_Button->setVisible (id == kHover);
            repaint();
            return;
        default:
            return;
    }
}

void NIRD_SHAPE_PREVIEW_CONTAINER::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    if (! isEnabled() || ! isVisible())
    {
        // Keeps the clock current while the tile is hidden or disabled, so the animations do not
        // leap ahead when it returns.
        Last_Tick = now;
        return;
    }
    // 250 ms count as 1, so a flash of 0.8 falling by 0.37 per unit fades in a little over half a
    // second.
    const float dt = (float) (now - Last_Tick) * 0.004f;
    Last_Tick = now;
    advance (dt);
}

void NIRD_SHAPE_PREVIEW_CONTAINER::advance (float dt)
{
    const auto fall = [this] (float& level, float rate)
    {
        if (level > 0.0f)
        {
            level = juce::jmax (0.0f, level - rate);
            repaint();
        }
    };
    fall (Flash, 0.37f * dt);
    fall (Flash_Green, 0.1f * dt);
    fall (Flash_Violet, 0.17f * dt);
    if (Morph_Playing)
    {
        // A full pass forwards and back takes two seconds.
        Morph_Phase += 0.25f * dt;
        if (Morph_Phase > 2.0f)
            Morph_Phase -= 2.0f;
        // One subtraction does not undo a long stall: a phase of 8 is still 6 here and starts over
        // at 0.
        if (Morph_Phase > 5.0f)
            Morph_Phase = 0.0f;
        Update_Shape_to_pixel();
    }
}

// Answers 1 to 5 for the star under the point, or 0. On a 120 x 100 tile the star centres are 20
// apart and the squares 24.5 wide, so star 1 covers x from 7.75 to 32.25 and star 2 begins at
// 27.75; in the overlap the lower number wins.
int NIRD_SHAPE_PREVIEW_CONTAINER::star_at (juce::Point<int> p) const noexcept
{
    const float b = (float) juce::roundToInt ((float) getWidth() / 6.0f);
    const float z = 0.7f * (float) juce::roundToInt (0.35f * (float) getHeight());
    const float y0 = 0.88f * b - z / 2.0f;
    const float x = (float) p.x, y = (float) p.y;
    for (int k = 1; k <= 5; ++k)
        if ((float) k * b - z / 2.0f <= x && x < (float) k * b + z / 2.0f && y0 <= y && y < y0 + z)
            return k;
    return 0;
}

void NIRD_SHAPE_PREVIEW_CONTAINER::mouseEnter (const juce::MouseEvent&)
{
    if (! Browser_Mode)
        return;
    Hover = true;
    if (Morph_Node != nullptr)
    {
        Morph_Phase = 0.0f;
        Morph_Playing = true;
    }
    repaint();
}

void NIRD_SHAPE_PREVIEW_CONTAINER::mouseExit (const juce::MouseEvent&)
{
    if (! Browser_Mode)
        return;
    Hover = false;
    if (Morph_Node != nullptr)
    {
        Morph_Phase = 0.0f;
        Morph_Playing = false;
        // Needed here because the timer refreshes the columns only while the set is playing; this
        // puts the first shape back on show.
        Update_Shape_to_pixel();
    }
    repaint();
}

void NIRD_SHAPE_PREVIEW_CONTAINER::mouseDown (const juce::MouseEvent& e)
{
    if (! Browser_Mode)
        return;
    if (Preview_Path.length() >= 3)
        if (const int k = star_at (e.getPosition()); k > 0)
        {
            // Clicking the star that equals the present rating clears it: with 3 stars, a click on
            // the third gives 0 and write_rating removes the file.
            Rating = k == Rating ? 0 : k;
            write_rating();
            repaint();
            return;
        }
    post_to_parent (Press_Id);
    flash();
}

void NIRD_SHAPE_PREVIEW_CONTAINER::mouseUp (const juce::MouseEvent&)
{
    if (! Browser_Mode)
        return;
    post_to_parent (kRelease);
    repaint();
}

void NIRD_SHAPE_PREVIEW_CONTAINER::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Two quick clicks on a star are rating clicks and must not add the shape as well.
    if (! Browser_Mode || star_at (e.getPosition()) > 0)
        return;
    post_to_parent (Add_Id);
    flash();
}
