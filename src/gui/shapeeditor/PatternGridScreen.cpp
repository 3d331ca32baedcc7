// The pattern-grid screen's state: construction with its marker files, the refresh from each node
// copy, the engine's reports, recall, the learning record, the layout with its help banners, and the
// 5 ms timer that moves every fade and sends the debounced previews.
#include "gui/shapeeditor/ShapeEditorRules.h"
#include "gui/shapeeditor/PatternGridScreen.h"
#include "gui/shapeeditor/PatternGridDrawing.h"

#include "gui/kit/Modifiers.h"
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/PatternGridLearning.h"
#include "messages/CommandIds.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cmath>

namespace pg = sorbel::patterngrid;
namespace drawing = sorbel::patterngrid::drawing;
namespace cmd = sorbel::cmd;

namespace
{
// Upper limit of a cell's seen value, which grows while the mouse rests on the cell.
constexpr float kSeenMax = 1.147f;

juce::File markerFile (const char* name)
{
    juce::String folder;
    _get_path_TOVEK_SHAPES_MOTIFLOOM (folder);
    return juce::File (folder + juce::translate (name));
}

// A value that rises at `up` per second while `on`, else falls at `down`, kept within 0..1.
void follow (float& v, bool on, float up, float down, float dt)
{
    // Rates are per second and dt is in seconds: at 4.6 up, a full rise takes about 0.22 s however
    // the ticks fall.
    v = juce::jlimit (0.0f, 1.0f, on ? v + up * dt : v - down * dt);
}
}

NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::NIRD_SG_EDITOR_MOTIFLOOM_SCREEN (SG* n)
{
    set_node (n);
    // The markers do not all point the same way: HELP and DEEPLEARN switch their feature off by
    // being there, TRACE switches it on. With no files at all, help and learning are on and trace
    // is off.
    help_on = ! markerFile ("HELP.txt").existsAsFile();
    learning_enabled = ! markerFile ("DEEPLEARN.txt").existsAsFile();
    trace_on = markerFile ("TRACE.txt").existsAsFile();
    word_mark = _GET_PATH_LOGO_MOTIFLOOM (false);
    // Set before the timer starts, so that the first tick measures a short step and not the time
    // since some arbitrary zero.
    last_tick = sorbel::gui::nowMs();
    startTimer (5);
}

NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::~NIRD_SG_EDITOR_MOTIFLOOM_SCREEN()
{
    // The timer goes first, so no tick can come in while the pending state is being released.
    stopTimer();
    release_pending();
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::set_node (SG* n)
{
    node = n;
    // With a null node the last identity is kept, so post() goes on addressing the node that was
    // shown before.
    if (n != nullptr)
        sorbel::shapeeditor::copyIdentity (*n, ident);
}

const NIRD_SHAPE_Store* NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::current_shape() const
{
    return pg::currentShape (node);
}

NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::ShapeView NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::view() const
{
    ShapeView v;
    const auto* s = current_shape();
    if (s == nullptr)
        return v;
    // Every value within its range, so that a bad copy never reaches past a table.
    static_cast<pg::GridState&> (v) = pg::readState (*s);
    v.count = (int) node->shapes.size();
    v.index = pg::currentShapeIndexOf (node);
    return v;
}

// Sends a command addressed by the copied identity, so the node pointer is not needed here.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::post (int id, int e, int f, int g)
{
    ___POST (true, id, false, ident[0], ident[1], ident[2], ident[3], 0.0f, 0.0f, 0.0f, e, f, g, nullptr, nullptr);
}

// Wipes the given level and those after it; 0 or a negative number wipes them all.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::clear_seen (int fromLevel)
{
    for (int k = juce::jmax (0, fromLevel); k < pg::kLevels; ++k)
        std::fill (std::begin (seen[k]), std::end (seen[k]), 0.0f);
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::clear_hovers()
{
    // Flags and fades are both reset: with the flags alone the old glow would still fade out over
    // the next view.
    help_hover = tutorial_hover = trace_hover = randomize_hover = recall_hover = up_hover = done_hover = false;
    help_hover_fade = tutorial_hover_fade = trace_hover_fade = randomize_hover_fade = recall_hover_fade = up_hover_fade
        = done_hover_fade = 0.0f;
}

juce::Point<float> NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::cell_point (int cell) const
{
    return pg::cellCentre (cell).transformedBy (grid_transform);
}

bool NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::live() const
{
    const auto* parent = getParentComponent();
    // Looks at this component and its direct parent only; a parent further up that is hidden does
    // not count.
    return isVisible() && isEnabled() && (parent == nullptr || parent->isVisible());
}

//==================================================================================================
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::ZEPH_Refresh_from_SG_Current()
{
    const auto v = view();
    if (current_shape() != nullptr)
    {
        // A stored 0 means not set and leaves the value shown before. The rate is stored one
        // higher than its step, so 5 gives step 4.
        if (v.tempo > 0)
            tempo_value = (float) v.tempo;
        if (v.rate > 0)
            rate_step = v.rate - 1;

        if (v.transition != 0)
        {
            // The same transition is already running, so this copy must not restart it. Returning
            // here also leaves the hover cell, the buttons and the layout as they are.
            if (v.transition == transition_kind)
                return;
            transition_kind = v.transition;
            transition_cell = v.transition_cell;
            // Centre and radius are fixed in screen units at the start, so the animation keeps its
            // origin even if the grid transform changes while it runs.
            const auto c = pg::cellCentre (transition_cell).transformedBy (grid_transform);
            transition_centre[0] = c.x;
            transition_centre[1] = c.y;
            transition_centre[2] = pg::kCellRadius * grid_transform.mat00;
            transition_progress = 0.01f;
            const float W = (float) getWidth(), H = (float) getHeight();
            // The inverse of "enlarge 29 times about the cell, then move the cell to the middle".
            // It takes the middle of the screen back to the cell's point, and a point 29 pixels to
            // the right of the middle to 1 pixel right of the cell.
            zoom_transform = juce::AffineTransform::scale (29.0f, 29.0f, c.x, c.y)
                                 .translated (W / 2.0f - c.x, H / 2.0f - c.y)
                                 .inverted();
            clear_hovers();
            // The fades drop to 0 here while the flags are set again below, so the buttons fade in
            // afresh after each transition.
            randomize_enabled = up_enabled = false;
            randomize_enabled_fade = up_enabled_fade = 0.0f;
            recall_enabled = recall_memory[0] + recall_memory[1] + recall_memory[2] != 0;
            recall_enabled_fade = 0.0f;
            banner_angle = kBannerStart;
            // Kinds 1, 8 and 9 forget the seen cells of every level; other kinds keep them.
            if (v.transition == 1 || v.transition == 8 || v.transition == 9)
                clear_seen (0);
            if (v.level > 0)
                recall_enabled = false;
            // Read once as the transition starts; a key pressed later does not change
            // add_indicator here.
            const auto mods = sorbel::gui::currentModifiers();
            add_indicator = mods.isAltDown() || mods.isCommandDown();
        }

        hover_cell = v.remembered;
        // Kind 1 plays the intro instead of the zoom. The clock is reset so that time already
        // spent is not taken off the first step, and the kind returns to 0 so that the timer
        // advances no transition.
        if (transition_kind == 1)
        {
            intro = 2.0f;
            last_tick = sorbel::gui::nowMs();
            transition_kind = 0;
        }
        // There is a level to go back to only above 0, and a row left to randomize only below 3.
        up_enabled = v.level > 0;
        randomize_enabled = v.level < 3;
    }
    repaint();
    resized();
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::take_recall_record (int e, int f, int g, int h)
{
    recall_memory[0] = e;
    recall_memory[1] = f;
    recall_memory[2] = g;
    recall_memory[3] = h;
    // Widened before adding, because three pattern numbers of up to about 2.1 billion each would
    // overflow an int.
    recall_enabled = (long long) e + f + g != 0;
    repaint();
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::set_stay_in_editor (bool stay)
{
    stay_in_editor = stay;
    repaint();
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::show_rate (int rateIndex)
{
    rate_index = rateIndex;
    // The timer lowers this by 0.7 per second, so the caption is gone after about 1.4 s unless the
    // rate is shown again.
    rate_caption_fade = 1.0f;
    repaint();
}

// Posts three pattern numbers and a row for the engine to restore, taken from the current shape
// or, with useRecallMemory, from the recall record. The second argument is not used.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::ZEPH_Recall (bool useRecallMemory, bool)
{
    if (node == nullptr)
        return;
    const bool shift = sorbel::gui::currentModifiers().isShiftDown();
    // With shift held and ten or more shapes present nothing is posted and the recall record stays
    // intact; only the notice and the message to the parent go out.
    if (shift && node->shapes.size() >= 10)
    {
        slots_full_fade = 1.0f;
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (5049);
        return;
    }
    int numbers[3] = { 0, 0, 0 };
    int h = 0;
    if (current_shape() != nullptr)
    {
        const auto v = view();
        std::copy (v.patterns.begin(), v.patterns.end(), numbers);
        // -1 says that nothing is chosen yet: level 0 with a pattern on cell 0. Pattern 1075 is
        // such a case, while 1080 is cell 5 and gives row 0.
        h = v.level > 0 || numbers[0] % pg::kCells != 0 ? v.row : -1;
    }
    clear_seen (0);
    if (useRecallMemory)
    {
        std::copy (recall_memory, recall_memory + 3, numbers);
        h = recall_memory[3];
    }
    ___POST_4VALUE (true, cmd::pattern_recall, false, ident[0], ident[1], ident[2], ident[3], shift ? 1.0f : 0.0f, 0.0f,
                    0.0f, 0.0f, numbers[0], numbers[1], numbers[2], juce::jmin (h, 2), nullptr, nullptr, nullptr);
    // A recall uses up the record: it is zeroed and the button goes dark until
    // take_recall_record() brings a new one.
    recall_enabled = false;
    std::fill (std::begin (recall_memory), std::end (recall_memory), 0);
    repaint();
}

juce::String NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::ZEPH_Add_DEEP_LEARN (const NIRD_SHAPE_Store* shape, int Q, float tempo, int rateStep)
{
    // The records are composed but kept nowhere: no learning log exists, so the re-layout that
    // writing one forced is not needed either.
    last_learning_record = shape != nullptr ? pg::learningRecord (*shape, Q, tempo, rateStep) : juce::String();
    return last_learning_record;
}

//==================================================================================================
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::set_marker (const char* name, bool present, const char* text)
{
    // A folder in the marker's place, or a file that cannot be written or deleted, changes nothing
    // on disk; the switch has changed all the same.
    const auto file = markerFile (name);
    // Written only when absent, so the contents of an existing marker are left alone.
    if (present && ! file.existsAsFile() && ! file.isDirectory())
    {
        juce::FileOutputStream out (file, 16384);
        // The flags ask for UTF-8 without a byte order mark, and the null leaves line endings as
        // they are.
        if (out.openedOk())
            out.writeText (juce::translate (text), false, false, nullptr);
    }
    else if (! present && file.existsAsFile())
    {
        file.deleteFile();
    }
}

// Also called from each refresh that runs to its end, so costly work is done only on the first
// real size or when the size changes.
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    // Sits after the size test, so the paths stay marked as needed until the screen first has an
    // area.
    if (paths_needed)
    {
        paths_needed = false;
        Create_Pathes_if_needed();
    }
    const float w = (float) W, h = (float) H;
    // The layers are drawn for both sides of the screen: a change of height alone would leave the
    // honeycomb squeezed into pictures made for the old one.
    if (W != cached_width || H != cached_height)
    {
        cached_width = W;
        cached_height = H;
        const float b = 0.055f * h;
        // At 1600 by 1000, b is 55 and the area starts at (1528, 91.15) with a size of 55 by 49.5.
        done_area = { w - b - 0.017f * h, 0.05f * b + 0.0884f * h, juce::jmax (0.0f, b), juce::jmax (0.0f, 0.9f * b) };
        make_banners (W, H);
        // Emptied here because these pictures belong to the old size.
        grid_mask = {};
        level0_mask = {};
        for (auto& layer : region_layers)
            layer = {};
    }
    const float bw = 0.28f * w, bh = 0.28f * h;
    // Four boxes, each 28% of both sides, in a cross: top, left, right and bottom, with the middle
    // left free.
    help_boxes[0] = { 0.36f * w + 0.00231f * h, 0.03f * h, bw, bh };
    help_boxes[1] = { 0.0285f * w + 0.02331f * h, 0.36f * h, bw, bh };
    help_boxes[2] = { 0.6915f * w + 0.02331f * h, 0.36f * h, bw, bh };
    help_boxes[3] = { 0.36f * w + 0.00231f * h, 0.69f * h, bw, bh };

    // The icon column scales with the width alone. At width 1000, a is 20 and the pitch s is 30.8:
    // the tutorial and recall icons hang from the top, the others stack upward from the bottom,
    // with the up icon eight steps above help.
    const float a = 0.02f * w, s = 1.54f * a, x = 0.37f * a;
    tutorial_area = { x, 0.3f * a, a, a };
    recall_area = { x, 0.3f * a + s, a, a };
    help_area = { x, h - 1.36f * a, a, a };
    trace_area = { x, h - 1.36f * a - s, a, a };
    randomize_area = { x, h - 1.36f * a - 2.0f * s, a, a };
    up_area = { x, h - 1.36f * a - 8.0f * s, a, a };
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::make_banners (int W, int H)
{
    const float w = (float) W, h = 0.5f * (float) H;
    for (int i = 0; i < 3; ++i)
    {
        auto& image = banner_images[(size_t) i];
        // At a height of 1 the half is 0 pixels, for which no image can be made; the slot is left
        // empty.
        if (H / 2 < 1)
        {
            image = {};
            continue;
        }
        // The image starts fully transparent, so only the white text and mouse pictures are laid
        // over what lies behind.
        image = juce::Image (juce::Image::ARGB, W, H / 2, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (drawing::font ("Bold", 0.17f * h));
        // The box is a full h tall but moved up, so the centred title sits around 0.09 h. Below it
        // follow the large mouse at 0.37 h, the caption near 0.52 h, the second line at 0.61 h and
        // the small mouse at 0.73 h.
        g.drawText (juce::translate (pg::bannerFirstLine (i)), juce::Rectangle<float> (0.0f, -0.41f * h, w, h),
                    juce::Justification::centred, true);
        g.setFont (drawing::font ("Regular", 0.37f * 0.17f * h));
        g.drawText (juce::translate (kTutorialCaption), juce::Rectangle<float> (0.0f, 0.017f * h, w, h),
                    juce::Justification::centred, true);
        g.setFont (drawing::font ("Regular", 0.28f * 0.17f * h));
        g.drawText (juce::translate (pg::bannerSecondLine (i)), juce::Rectangle<float> (0.0f, 0.47f * h, w, 0.28f * h),
                    juce::Justification::centred, true);
        ZEPH_Draw_Mouse_in_rect (g, { 0.0f, 0.23f * h, w, 0.28f * h }, 1, 1.0f);
        ZEPH_Draw_Mouse_in_rect (g, { 0.0f, 0.653f * h, w, 0.154f * h }, 3, 1.0f);
    }
}

//==================================================================================================
void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::timerCallback()
{
    if (! live())
    {
        // Once hidden or disabled the timer stops itself, so showing the screen again needs a new
        // startTimer().
        stopTimer();
        return;
    }
    mytimerCallback();
}

void NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::mytimerCallback()
{
    // Tested again here so that a direct call while hidden does nothing either.
    if (! live())
        return;
    const auto now = sorbel::gui::nowMs();
    // Steps follow the measured time and not the nominal 5 ms, so late ticks do not slow the
    // animations.
    const float dt = (float) (now - last_tick) * 0.001f;
    last_tick = now;

    // 1. At most one preview per debounce; a burst of moves sends the latest request.
    if (preview_debounce > 0.0f)
    {
        // From 1 at 10.7 per second this takes about 93 ms. Sending is in the else branch, so it
        // waits for the tick after the count has reached 0.
        preview_debounce = juce::jlimit (0.0f, 1.0f, preview_debounce - 10.7f * dt);
    }
    else if (preview_pending)
    {
        preview_pending = false;
        // Uses the identity stored with the request, so a preview still goes to the node it was
        // asked for if set_node() has run since.
        ___POST (true, cmd::pattern_preview_cell, false, preview_ident[0], preview_ident[1], preview_ident[2],
                 preview_ident[3], 0.0f, 0.0f, 0.0f, preview_level, preview_pattern, preview_flag, nullptr, nullptr);
        preview_debounce = 1.0f;
    }
    follow (hover_fade, hover_cell > 0, 2.6f, 2.6f, dt);
    follow (add_modifier_fade, add_indicator && mouse_inside, 3.0f, 3.7f, dt);
    if (intro > 0.0f)
    {
        // Runs from 2 to 0 in about 1.6 s, and the banner starts over from its first angle when
        // the intro ends.
        intro = juce::jlimit (0.0f, 2.0f, intro - 1.27f * dt);
        if (intro <= 0.0f)
            banner_angle = kBannerStart;
    }
    if (slots_full_fade > 0.0f)
        slots_full_fade = juce::jmax (0.0f, slots_full_fade - dt);
    if (transition_kind != 0)
    {
        // From 0.01 to 1 at 2.17 per second, a transition lasts a little under half a second.
        transition_progress += 2.17f * dt;
        if (transition_progress >= 1.0f)
        {
            transition_progress = 1.0f;
            // Going back (kinds 5 to 7) sets the marker and choosing (2 to 4) clears it; other
            // kinds leave it alone.
            if (transition_kind >= 5 && transition_kind <= 7)
                back_marker = true;
            else if (transition_kind >= 2 && transition_kind <= 4)
                back_marker = false;
            transition_kind = 0;
        }
    }
    follow (help_fade, help_on, 4.6f, 3.6f, dt);
    follow (help_hover_fade, help_hover, 2.6f, 2.6f, dt);
    if (help_on)
        banner_angle = transition_kind == 0 ? juce::jmin (8.0f, banner_angle + 0.37f * dt) : juce::jmin (8.0f, banner_angle);
    link_alpha = 1.0f;
    link_dash_phase += 1.7f * dt;
    // Keeps just the fraction, so the phase stays within 0..1 and loses no precision over time:
    // 1.065 becomes 0.065.
    link_dash_phase -= std::floor (link_dash_phase);
    hover_dash_phase += 3.7f * dt;
    hover_dash_phase -= std::floor (hover_dash_phase);
    if (add_flight > 0.0f)
    {
        add_flight -= 1.7f * dt;
        if (add_flight <= 0.0f)
        {
            add_flight = 0.0f;
            done_pulse = 1.0f;
            // Sent once, when the flight ends: add_flight is now 0, so later ticks skip this
            // block. The identity of four -1 values names no particular node.
            ___POST (true, cmd::pattern_announce, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        }
    }
    if (done_pulse > 0.0f)
        done_pulse = juce::jmax (0.0f, done_pulse - 0.7f * dt);
    // Rises more slowly than it falls, so a quick pass of the mouse barely lights the button.
    follow (done_hover_fade, done_hover, 1.7f, 4.6f, dt);
    if (rate_caption_fade > 0.0f)
        rate_caption_fade = juce::jmax (0.0f, rate_caption_fade - 0.7f * dt);
    follow (up_hover_fade, up_hover, 4.6f, 4.6f, dt);
    follow (trace_hover_fade, trace_hover, 4.6f, 4.6f, dt);
    follow (learning_fade, learning_enabled, 4.6f, 3.6f, dt);
    follow (up_enabled_fade, up_enabled, 4.6f, 3.6f, dt);
    follow (trace_fade, trace_on, 4.6f, 3.6f, dt);
    follow (randomize_enabled_fade, randomize_enabled, 4.6f, 3.6f, dt);
    follow (randomize_hover_fade, randomize_hover, 4.6f, 3.6f, dt);
    follow (recall_enabled_fade, recall_enabled, 4.6f, 3.6f, dt);
    follow (recall_hover_fade, recall_hover, 4.6f, 3.6f, dt);
    follow (tutorial_hover_fade, tutorial_hover, 4.6f, 4.6f, dt);
    // The range test guards the second index of seen, and the clamped row from view() guards the
    // first.
    if (hover_cell >= 1 && hover_cell <= pg::kLastCell)
    {
        const auto v = view();
        if (v.grid)
        {
            float& s = seen[v.row][hover_cell];
            // At 0.22 per second a cell reaches the cap after about 5.2 s of hovering, added up
            // over separate visits until clear_seen() runs.
            s = juce::jmin (kSeenMax, s + 0.22f * dt);
        }
    }
    repaint();
}
