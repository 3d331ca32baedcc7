// The main control surface. This is its shell: the state the editor and the main component hand it
// (host parameters and their first values, preferences, oscillator previews, icons, the seed
// record, the host's identity and the audio state), its user background picture and the veil.
// The element drawing, mouse work and menus build on it.
#pragma once

#include "engine/chain/NIRD_HOST_PARAM.h"
#include "messages/CommandPost.h"
#include "messages/FFX_Element.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace sorbel::gui
{
// The surface value of a choice parameter at choice index `index` (rounded to the nearest, ties
// to even) among n choices: the last choice is 1.0 (also for a single choice), the first 0.
float surfaceValueOfChoice (float index, int n);

// A user background picture: the file when it holds a PNG or JPEG image whose sides are 1 to 8192
// (read from its header before anything is decoded), else an invalid image.
juce::Image loadUserBackground (const juce::File& file);
}

class NIRD_OPENGL_FINAL_FX : public juce::Component, public POST_COMMAND
{
public:
    static constexpr int kPreferences = 26;
    static constexpr int kOscillatorPreviews = 312;

    NIRD_OPENGL_FINAL_FX();
    ~NIRD_OPENGL_FINAL_FX() override;

    void paint (juce::Graphics&) override;

    // The chain's host parameters (not owned). Every parameter with an element of the list that is
    // not in a change gesture gives that element its current value, once.
    void take_host_parameters (NIRD_HOST_PARAM_LIST* list);
    NIRD_HOST_PARAM_LIST* host_parameters() const noexcept { return host_params; }

    // Keeps preference `index` (0 .. 25); other indices are ignored.
    void set_Preference (int index, bool value, bool notify);

    // Replaces oscillator preview i (0 .. 311) by `values` (32 floats, taken over) and its path.
    void set_oscillator_preview (int i, float* values);

    // Releases the user background and loads "alternategui.png" from `folder` again.
    void reload_user_background (const juce::File& folder);

    // A full redraw of the elements and layers; a plain repaint while no element exists.
    void full_redraw();

    std::vector<FFX_Element*>& element_list() noexcept { return *elements; }

    float veil_level = 0.0f;
    std::array<bool, kPreferences> preferences {};
    std::array<std::unique_ptr<float[]>, kOscillatorPreviews> oscillator_previews;
    std::array<juce::Path, kOscillatorPreviews> oscillator_paths;
    juce::Path icons[2];
    std::array<uint64_t, 9> seeds {};
    int random_category = 0;
    bool random_mode = false;
    float randomize_flash = 0.0f;
    bool audio_running = false;
    bool effects_idle = false;
    int format_code = 0;
    juce::String host_name;
    juce::Image user_background;
    bool preset_packs = false;
    std::array<bool, 4> lock_mode_flags {};
    bool midi_learn_mode = false;
    int hover_help = -1, shown_help = -1;
    bool about_open = false;
    bool mutate_panel_open = false;

private:
    std::unique_ptr<std::vector<FFX_Element*>> elements;
    NIRD_HOST_PARAM_LIST* host_params = nullptr;
};
