// The main control surface's shell.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceIcons.h"
#include "gui/kit/UiClock.h"
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_MAIN_RANDOMIZER.h"
#include "shapes/ShapeShort.h"

#include <cmath>

namespace sorbel::gui
{
float surfaceValueOfChoice (float index, int n)
{
    if (n <= 0)
        return 0.0f;
    int k = (int) std::nearbyint (index);
    if (k >= n)
        k = n - 1;
    // Tested before the zero case, so that index 0 of a single choice gives 1.0. In between the
    // steps are even: index 3 of 5 gives 3 * 0.25 = 0.75.
    if (k == n - 1)
        return 1.0f;
    if (k <= 0)
        return 0.0f;
    return (float) k * (1.0f / (float) (n - 1));
}

namespace
{
constexpr juce::uint32 kLargestSide = 8192;

// Reads without a bounds check, so the caller must know that `bytes` bytes exist at p; at most 4
// fit the result. The bytes 0x01 0x02 give 258.
juce::uint32 bigEndian (const juce::uint8* p, int bytes)
{
    juce::uint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// Width and height from the header of a PNG or JPEG file; false for anything else.
bool imageSides (const juce::MemoryBlock& data, juce::uint32& width, juce::uint32& height)
{
    const auto* p = static_cast<const juce::uint8*> (data.getData());
    const size_t n = data.getSize();
    static constexpr juce::uint8 png[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    // 24 bytes cover the signature (8), the chunk length (4), the chunk type (4) and the two sides
    // (4 each).
    if (n >= 24 && std::memcmp (p, png, 8) == 0 && std::memcmp (p + 12, "IHDR", 4) == 0)
    {
        width = bigEndian (p + 16, 4);
        height = bigEndian (p + 20, 4);
        return true;
    }
    if (n >= 4 && p[0] == 0xff && p[1] == 0xd8)
    {
        // Walk the markers to the first frame header.
        size_t i = 2;
        // The furthest byte read below is p[i + 8], the low byte of the width, so this bound keeps
        // each read inside the data.
        while (i + 9 < n)
        {
            if (p[i] != 0xff)
                return false;
            const juce::uint8 marker = p[i + 1];
            // A marker may be preceded by extra 0xff fill bytes; step over them one at a time.
            if (marker == 0xff)
            {
                ++i;
                continue;
            }
            const size_t length = bigEndian (p + i + 2, 2);
            // The range 0xc0 to 0xcf holds the frame headers, except for 0xc4 (Huffman tables),
            // 0xc8 (reserved) and 0xcc (arithmetic coding conditioning).
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame)
            {
                height = bigEndian (p + i + 5, 2);
                width = bigEndian (p + i + 7, 2);
                return true;
            }
            // The length counts its own two bytes, so a smaller value is malformed.
            if (length < 2)
                return false;
            // The 2 is for the marker itself: a segment at 2 with length 16 puts the next marker
            // at 20.
            i += 2 + length;
        }
    }
    return false;
}
}

juce::Image loadUserBackground (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    juce::uint32 width = 0, height = 0;
    if (! imageSides (data, width, height) || width == 0 || height == 0 || width > kLargestSide || height > kLargestSide)
        return {};
    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}
}

NIRD_OPENGL_FINAL_FX::NIRD_OPENGL_FINAL_FX() : elements (std::make_unique<std::vector<FFX_Element*>>())
{
    // The copies the surface starts with before the editor applies every preference.
    preferences[12] = true;
    preferences[13] = true;
    element_dirty.fill (true);
    element_shown.fill (true);
    // These tables hold list positions, slots or link numbers, where 0 is a valid entry, so -1
    // stands for none.
    master_element.fill (-1);
    element_master_slot.fill (-1);
    visual_destination.fill (-1);
    visual_link.fill (-1);
    point_names.fill ({ -1, -1 });
    point_name_copies.fill (-1);
    icons[0] = sorbel::gui::trailActivityIcon();
    icons[1] = sorbel::gui::selectionIcon();

    // addChildComponent leaves both children invisible until they are explicitly shown.
    kick_sync_panel = std::make_unique<NIRD_KICK_SYNC>();
    addChildComponent (*kick_sync_panel);
    randomize_holder = std::make_unique<NIRD_MAIN_RANDOMIZER>();
    addChildComponent (*randomize_holder);

    // Both times are set before the timer starts, so no tick sees their initial 0.
    previous_call_ms = previous_work_ms = sorbel::gui::nowMs();
    startTimer (timer_period_ms);
}

NIRD_OPENGL_FINAL_FX::~NIRD_OPENGL_FINAL_FX()
{
    // No tick may run while the element records are being torn down.
    stopTimer();
    clear_and_delete_FFX_ALL_ELEMENTS();
}

void NIRD_OPENGL_FINAL_FX::paint (juce::Graphics& g)
{
    // The about screen replaces everything, layers included.
    if (about_openness > 0.0f)
    {
        painter.paint_about (g, *this);
        return;
    }
    painter.paint (g, *this);
    painter.paint_randomizer (g, *this);
    painter.paint_mutate_panel (g, *this);
}

void NIRD_OPENGL_FINAL_FX::take_host_parameters (NIRD_HOST_PARAM_LIST* list)
{
    // Stored before the null check, so passing null also forgets the previous list.
    host_params = list;
    if (list == nullptr)
        return;
    for (auto* p : *list)
    {
        // A parameter in a change gesture is skipped, so the value being dragged is not
        // overwritten.
        if (p == nullptr || p->gesture || p->parameter() == nullptr)
            continue;
        const int index = p->master_index;
        if (index < 0 || index >= (int) elements->size() || (*elements)[(size_t) index] == nullptr)
            continue;
        auto& e = *(*elements)[(size_t) index];
        if (p->is_choice)
        {
            juce::RangedAudioParameter* c = p->choice_param;
            // Goes from the normalised value to a choice index and then to the surface scale: with
            // five choices, 0.5 is index 2, which gives 2 * 0.25 = 0.5.
            const float v = sorbel::gui::surfaceValueOfChoice (c->convertFrom0to1 (c->getValue()),
                                                               p->choice_param->choices.size());
            // A choice sets all three values together, while a float parameter below sets only
            // current_in.
            if (e.current_in != v || e.current_out != v || e.follow_out != v)
                e.current_in = e.current_out = e.follow_out = v;
        }
        else
        {
            auto* f = p->float_param;
            const float v = f->getNormalisableRange().convertTo0to1 (f->get());
            if (e.current_in != v)
                e.current_in = v;
        }
    }
}

void NIRD_OPENGL_FINAL_FX::set_oscillator_preview (int i, float* values)
{
    // Ownership passes to this method even when it refuses the call, so the caller must not free
    // `values`, which has to come from new[].
    if (i < 0 || i >= kOscillatorPreviews || values == nullptr)
    {
        delete[] values;
        return;
    }
    oscillator_previews[(size_t) i].reset (values);
    auto& path = oscillator_paths[(size_t) i];
    path.clear();
    path.startNewSubPath (-1.0f, values[0]);
    // The step is 2 / 31, so the 32 points run from x = -1 to about x = 1.
    for (int j = 1; j < 32; ++j)
        path.lineTo (-1.0f + (float) j * 0.06451613f, values[j]);
}

void NIRD_OPENGL_FINAL_FX::reload_user_background (const juce::File& folder)
{
    // A missing or refused file gives an invalid image, which still replaces the previous
    // background.
    user_background = sorbel::gui::loadUserBackground (folder.getChildFile ("alternategui.png"));
    full_redraw();
    // full_redraw() returns early when there are no elements, so this call covers the empty
    // surface.
    repaint();
}

void NIRD_OPENGL_FINAL_FX::mark_dirty (int index)
{
    if (index < 0 || index >= kElements || element (index) == nullptr)
        return;
    element_dirty[(size_t) index] = true;
    repaint();
}

void NIRD_OPENGL_FINAL_FX::full_redraw()
{
    if (element_count() == 0)
        return;
    const int count = std::min (element_count(), kElements);
    for (int i = 0; i < count; ++i)
        element_dirty[(size_t) i] = true;
    layer_dirty.fill (true);
    repaint();
}

namespace
{
// Turns a layer image number into its position in layer_dirty, or -1 for a layer without a flag.
// Layers 3 and 4 have none, so layer 5 uses position 3.
int layerFlagOf (int layer)
{
    switch (layer)
    {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 5: return 3;
        case 6: return 4;
        default: return -1;
    }
}
}

void NIRD_OPENGL_FINAL_FX::set_layer_dirty (int layer)
{
    // Only the flag is set; unlike mark_dirty, this asks for no repaint.
    if (const int f = layerFlagOf (layer); f >= 0)
        layer_dirty[(size_t) f] = true;
}

bool NIRD_OPENGL_FINAL_FX::is_layer_dirty (int layer) const
{
    const int f = layerFlagOf (layer);
    // A layer without a flag reads as not dirty, and the test of f keeps -1 from being used as an
    // index.
    return f >= 0 && layer_dirty[(size_t) f];
}
