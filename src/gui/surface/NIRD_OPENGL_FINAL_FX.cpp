// The main control surface's shell.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"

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
    if (k == n - 1)
        return 1.0f;
    if (k <= 0)
        return 0.0f;
    return (float) k * (1.0f / (float) (n - 1));
}

namespace
{
constexpr juce::uint32 kLargestSide = 8192;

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
        while (i + 9 < n)
        {
            if (p[i] != 0xff)
                return false;
            const juce::uint8 marker = p[i + 1];
            if (marker == 0xff)
            {
                ++i;
                continue;
            }
            const size_t length = bigEndian (p + i + 2, 2);
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame)
            {
                height = bigEndian (p + i + 5, 2);
                width = bigEndian (p + i + 7, 2);
                return true;
            }
            if (length < 2)
                return false;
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
}

NIRD_OPENGL_FINAL_FX::~NIRD_OPENGL_FINAL_FX()
{
    for (auto* e : *elements)
        delete e;
}

void NIRD_OPENGL_FINAL_FX::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181b));
    if (user_background.isValid())
        g.drawImage (user_background, getLocalBounds().toFloat());
    const float veil = juce::jlimit (0.0f, 1.0f, veil_level);
    if (veil > 0.0f)
        g.fillAll (juce::Colours::black.withAlpha (veil));
}

void NIRD_OPENGL_FINAL_FX::take_host_parameters (NIRD_HOST_PARAM_LIST* list)
{
    host_params = list;
    if (list == nullptr)
        return;
    for (auto* p : *list)
    {
        if (p == nullptr || p->gesture || p->parameter() == nullptr)
            continue;
        const int index = p->master_index;
        if (index < 0 || index >= (int) elements->size() || (*elements)[(size_t) index] == nullptr)
            continue;
        auto& e = *(*elements)[(size_t) index];
        if (p->is_choice)
        {
            juce::RangedAudioParameter* c = p->choice_param;
            const float v = sorbel::gui::surfaceValueOfChoice (c->convertFrom0to1 (c->getValue()),
                                                               p->choice_param->choices.size());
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

void NIRD_OPENGL_FINAL_FX::set_Preference (int index, bool value, bool)
{
    if (index >= 0 && index < kPreferences)
        preferences[(size_t) index] = value;
}

void NIRD_OPENGL_FINAL_FX::set_oscillator_preview (int i, float* values)
{
    if (i < 0 || i >= kOscillatorPreviews || values == nullptr)
    {
        delete[] values;
        return;
    }
    oscillator_previews[(size_t) i].reset (values);
    auto& path = oscillator_paths[(size_t) i];
    path.clear();
    path.startNewSubPath (-1.0f, values[0]);
    for (int j = 1; j < 32; ++j)
        path.lineTo (-1.0f + (float) j * 0.06451613f, values[j]);
}

void NIRD_OPENGL_FINAL_FX::reload_user_background (const juce::File& folder)
{
    user_background = sorbel::gui::loadUserBackground (folder.getChildFile ("alternategui.png"));
    full_redraw();
}

void NIRD_OPENGL_FINAL_FX::full_redraw() { repaint(); }
