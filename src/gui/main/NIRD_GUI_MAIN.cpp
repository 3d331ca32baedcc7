// The main component: construction, layout, the 5 ms tick with the fade-in veil, the bottom
// keyboard's marker file, the pack list and showing a preset.
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"

namespace
{
// The path comes back through the argument. The constructor needs it in its initialiser list
// because its body already looks for the marker file there.
juce::File preferencesFolder()
{
    juce::String path;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (path);
    return juce::File (path);
}
}

// note_display is declared before bottom_keyboard in the class and so is already built when the
// keyboard receives it. Keep that order.
NIRD_GUI_MAIN::NIRD_GUI_MAIN (juce::MidiKeyboardState& keyboardState)
    : last_tick_ms (sorbel::gui::nowMs()),
      preferences (preferencesFolder()),
      bottom_keyboard (keyboardState, note_display, juce::MidiKeyboardComponent::horizontalKeyboard),
      keyboard_state (keyboardState)
{
    focus_stealer.setVisible (false);
    addAndMakeVisible (bottom_keyboard);
    bottom_keyboard.setLowestVisibleKey (0);
    bottom_keyboard.setKeyWidth (30.0f);
    // At this point ready is still false, so the resized() inside returns at once and only
    // keyboard_shown is settled.
    update_show_bottom_keyboard();
    setOpaque (false);
    editor_node = std::make_unique<SG>();
    bottom_keyboard.setKeyPressBaseOctave (3);
    bottom_keyboard.setLowestVisibleKey (0);
    bottom_keyboard.setAvailableRange (24, 77);
    finish_construction();
}

// Surface and top bar are added hidden, and the first resized() with a positive size shows and
// enables them. The top bar is added last and so lies above the surface.
void NIRD_GUI_MAIN::finish_construction()
{
    ready = true;
    shape_editor_window.reset();
    control_surface = std::make_unique<NIRD_OPENGL_FINAL_FX>();
    addChildComponent (*control_surface);
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    preset_top_bar = std::make_unique<NIRD_GUI_PRESET> (preferences, juce::File (presets));
    addChildComponent (*preset_top_bar);
    preset_top_bar->setEnabled (false);
    // The lambda holds a plain pointer to the top bar, so it must not be called once
    // preset_top_bar has been reset or replaced.
    import_pack = [bar = preset_top_bar.get()] (const juce::File& file) { bar->import_PRESET_Pack (file.getFullPathName()); };
    startTimer (5);
    // An opaque component must cover its whole area, which paint() does by filling it with black.
    setOpaque (true);
}

// The timer stops first so that no tick meets a half-destroyed component. The shape-editor window
// was given a pointer to editor_node, so it goes before the node is handed back.
NIRD_GUI_MAIN::~NIRD_GUI_MAIN()
{
    stopTimer();
    shape_editor_window.reset();
    control_surface.reset();
    give_back_node_copy();
    preset_top_bar.reset();
}

// At 1300 x 300 with ratio 6.5 and no keyboard, the surface is 200 tall and starts at 100, while
// the top bar is capped at 1300 / 25 = 52.
sorbel::gui::MainLayout NIRD_GUI_MAIN::current_layout() const
{
    return sorbel::gui::computeMainLayout (getWidth(), getHeight(), surface_ratio, keyboard_shown);
}

void NIRD_GUI_MAIN::resized()
{
    const int W = getWidth(), H = getHeight();
    // The layout divides by these sizes, and before ready is set the children do not exist yet.
    if (W <= 0 || H <= 0 || ! ready)
        return;

    // An open shape editor hides and disables the surface and the top bar.
    const bool editorShown = shape_editor_window != nullptr && shape_editor_window->isVisible();
    if (shape_editor_window != nullptr)
        shape_editor_window->setEnabled (shape_editor_window->isVisible());
    for (juce::Component* c : { (juce::Component*) control_surface.get(), (juce::Component*) preset_top_bar.get() })
        if (c != nullptr)
        {
            c->setVisible (! editorShown);
            c->setEnabled (! editorShown);
        }

    const auto l = current_layout();
    if (control_surface != nullptr)
        control_surface->setBounds (l.surface);
    if (shape_editor_window != nullptr)
        shape_editor_window->setBounds (keyboard_shown ? l.shape_editor : getBounds());
    if (keyboard_shown)
    {
        bottom_keyboard.setBounds (l.keyboard);
        // The key width is set only when it changes, which spares the keyboard needless work on
        // repeated layouts.
        if (bottom_keyboard.getKeyWidth() != l.key_width)
            bottom_keyboard.setKeyWidth (l.key_width);
        bottom_keyboard.setVisible (true);
    }
    else
    {
        bottom_keyboard.setVisible (false);
    }
    if (preset_top_bar != nullptr)
        preset_top_bar->setBounds (l.top_bar);
}

void NIRD_GUI_MAIN::paint (juce::Graphics& g)
{
    if (getWidth() > 0 && getHeight() > 0)
        g.fillAll (juce::Colours::black);
}

// Draws the veil above the children. Levels over 1 are clamped to solid black, so a start at 10
// holds the screen black until the level falls below 1.
void NIRD_GUI_MAIN::paintOverChildren (juce::Graphics& g)
{
    if (! (veil_level > 0.0f))
        return;
    const float alpha = juce::jlimit (0.0f, 1.0f, veil_level);
    // The first veil covers the whole component; later ones spare the bottom keyboard and cover
    // just the surface when the keyboard is shown.
    const bool first = first_paint;
    first_paint = false;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
    if (keyboard_shown && ! first && control_surface != nullptr)
        g.fillRect (control_surface->getBounds());
    else
        g.fillAll();
}

void NIRD_GUI_MAIN::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    // Real elapsed time drives the fade, so late or merged ticks do not slow it down.
    const float dt = (float) (now - last_tick_ms);
    last_tick_ms = now;

    // The counter starts at 3, so the first check falls on the third tick and then on every fifth,
    // about 25 ms apart. It catches a changed ratio or keyboard state that came without a resize.
    if (tick_counter++ % 5 == 0 && control_surface != nullptr && preset_top_bar != nullptr)
    {
        // The top bar is compared against its capped height, so a capped bar causes no layout.
        const auto l = current_layout();
        if (control_surface->getBounds() != l.surface || preset_top_bar->getBounds() != l.top_bar)
            resized();
    }

    // Repeated on each tick so that the keyboard cannot hold on to key focus, even through one of
    // its children.
    bottom_keyboard.setWantsKeyboardFocus (false);
    if (bottom_keyboard.hasKeyboardFocus (true))
        bottom_keyboard.giveAwayKeyboardFocus();

    if (veil_level > 0.0f)
    {
        // The level drops by 3 a second: a 5 ms tick takes off 0.015, and a start at 10 needs
        // about 3.3 seconds. The tick that reaches 0 still runs the rest of the block, so the
        // children receive the 0 and repaint without a veil.
        veil_level = juce::jlimit (0.0f, kVeilStart, veil_level + dt * 0.001f * -3.0f);
        const float shown = juce::jlimit (0.0f, 1.0f, veil_level);
        if (control_surface != nullptr)
        {
            control_surface->veil_level = shown;
            control_surface->repaint();
        }
        if (shape_editor_window != nullptr)
        {
            shape_editor_window->curve.veil_level = shown;
            shape_editor_window->tools.veil_level = shown;
            shape_editor_window->curve.repaint();
            shape_editor_window->tools.repaint();
        }
        if (preset_top_bar != nullptr)
        {
            preset_top_bar->veil_level = shown;
            preset_top_bar->repaint();
        }
        repaint();
    }
}

bool NIRD_GUI_MAIN::update_show_bottom_keyboard()
{
    // Only a file hides the keyboard; a folder of that name, or a path that cannot be examined,
    // leaves it shown.
    keyboard_shown = ! preferences.getChildFile ("hidebotkeyboard.txt").existsAsFile();
    resized();
    return keyboard_shown;
}

bool NIRD_GUI_MAIN::REFRESH_PRESET_PACK()
{
    // Cleared before the folder test, so a missing folder leaves an empty list and the answer is
    // false.
    pack_list.clear();
    juce::String path, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (path, unused);
    const juce::File folder (path);
    if (folder.isDirectory())
    {
        for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false))
            pack_list.add (sub.getFileName());
        // Sorting comes before the insertion, which keeps "All Presets" on top whatever the packs
        // are called. Two pack folders give three entries and true; none gives one entry and
        // false.
        pack_list.sort (true);
        pack_list.insert (0, "All Presets");
    }
    return pack_list.size() > 1;
}

void NIRD_GUI_MAIN::set_PRESET (juce::String name, bool modified, bool flag1, bool flag2, int number, int lockMode,
                                bool midiLearn, bool favourite)
{
    if (preset_top_bar != nullptr)
        preset_top_bar->set_PRESET (name, modified, flag1, flag2, number, lockMode, midiLearn, favourite);

    auto& s = *control_surface;
    // A lock ends learn before it is set, but midiLearn has the last word: with lockMode 2 and
    // midiLearn true, learn goes off and then on again, with a layout each time.
    if (lockMode > 0 && s.midi_learn_mode)
    {
        s.midi_learn_mode = false;
        s.resized();
    }
    s.set_lock_mode (lockMode);
    if (midiLearn != s.midi_learn_mode)
    {
        s.midi_learn_mode = midiLearn;
        s.resized();
    }
}

// Does nothing when a window exists. The node and curve tables are passed as plain pointers, so
// set_curve_tables() has to come first and both must outlive the window.
void NIRD_GUI_MAIN::make_shape_editor_window()
{
    if (shape_editor_window != nullptr)
        return;
    shape_editor_window = std::make_unique<NIRD_SG_EDITOR_COMMON> (editor_node.get(), 0, 0, 0, 0, curve_tables);
    // The window starts with no size and gets its bounds from resized(), which also hides the
    // surface and top bar while it is visible.
    addAndMakeVisible (*shape_editor_window);
    for (int i = 0; i < 26; ++i)
        apply_preference (i, stored_preferences[(size_t) i]);
}

// Without a window the value is dropped here; a window made later takes its settings from
// stored_preferences.
void NIRD_GUI_MAIN::apply_preference (int index, bool value)
{
    // Only indices 0 .. 22 reach the shape editor.
    if (shape_editor_window != nullptr && index >= 0 && index <= 22)
        shape_editor_window->apply_Preference (index, value);
}
