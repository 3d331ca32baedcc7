// A top bar on its own, in folders of its own: a parent that keeps the component messages the bar
// posts, preset files written as the engine writes them, synthetic mouse events and the records
// the bar's outboxes hold.
#pragma once

#include "engine/chain/ChainPresetText.h"
#include "gui/kit/Modifiers.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "support/ManualUiClock.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sorbel_test
{
// Writes a preset file whose trailer is name + "(" + rank + ")"; with `real` the body is a real
// encoded preset element with the header "Sorbel_PRESET", else a short placeholder.
inline juce::File writePreset (const juce::File& file, const juce::String& name, const juce::String& rank, bool real = false)
{
    file.getParentDirectory().createDirectory();
    juce::String text;
    if (real)
        text = sorbel::preset::encode (juce::XmlElement ("PRESET"), "Sorbel_PRESET", name, rank);
    else
        text = "Sorbel_PRESET:QUJD:END" + name + "(" + rank + ")";
    file.replaceWithText (text);
    return file;
}

struct MessageParent : juce::Component
{
    void handleCommandMessage (int id) override { messages.push_back (id); }
    std::vector<int> messages;
};

// Held keys for the code that reads them at the moment of an action.
struct HeldKeys
{
    explicit HeldKeys (int flags)
    {
        held = flags;
        sorbel::gui::setModifierSource ([] { return juce::ModifierKeys (held); });
    }
    ~HeldKeys() { sorbel::gui::setModifierSource (nullptr); }
    static inline int held = 0;
};

struct Posted
{
    int id, a, e, f, g;
    float x;
    juce::String text;
    bool element;
};

struct TopBarRig
{
    TopBarRig()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("topbar", "", false);
        prefs = root.getChildFile ("Preferences");
        presets = root.getChildFile ("Presets");
        prefs.createDirectory();
        presets.createDirectory();
    }
    ~TopBarRig()
    {
        bar.reset();
        root.deleteRecursively();
    }

    juce::File preset (const juce::String& key) const { return presets.getChildFile (key + ".txt"); }

    // Builds the bar (its start-up check runs then) at 1000 x 31 in the parent.
    NIRD_GUI_PRESET& open()
    {
        bar = std::make_unique<NIRD_GUI_PRESET> (prefs, presets);
        bar->setBounds (0, 0, 1000, 31);
        parent.setSize (1000, 31);
        parent.addAndMakeVisible (*bar);
        std::strcpy (bar->titles[0], "Sorbel");
        // The tests tick the timers themselves, so nothing depends on how fast the loop runs.
        bar->stopTimer();
        bar->preset_bar.stopTimer();
        return *bar;
    }

    // The bar's entries from its cache, as after the editor opened.
    NIRD_GUI_PRESET& openWithList()
    {
        open();
        bar->refresh_preset_list (nullptr);
        return *bar;
    }

    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }

    // Messages the bar and the preset bar posted (delivered through the loop).
    std::vector<int> messages()
    {
        pump();
        auto m = parent.messages;
        parent.messages.clear();
        return m;
    }

    // The records of the bar's and the preset bar's outboxes, taken.
    std::vector<Posted> posts()
    {
        std::vector<COMMAND_POST*> out;
        bar->fill_all_posts (&out);
        bar->preset_bar.fill_all_posts (&out);
        std::vector<Posted> list;
        for (auto* r : out)
        {
            list.push_back ({ r->id, r->a, r->e, r->f, r->g, r->x, r->text != nullptr ? juce::String::fromUTF8 (r->text) : juce::String(),
                              r->payload2 != nullptr });
            COMMAND_POST_delete (r);
        }
        return list;
    }

    static std::vector<int> ids (const std::vector<Posted>& list)
    {
        std::vector<int> v;
        for (const auto& p : list)
            v.push_back (p.id);
        return v;
    }

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods = {}) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 bar.get(), bar.get(), now, at, now, 1, false);
    }
    void move (float x, float y) { bar->mouseMove (event ({ x, y })); }
    void down (float x, float y, int mods = juce::ModifierKeys::leftButtonModifier)
    {
        bar->mouseDown (event ({ x, y }, juce::ModifierKeys (mods)));
        bar->mouseUp (event ({ x, y }));
    }

    juce::File root, prefs, presets;
    MessageParent parent;
    std::unique_ptr<NIRD_GUI_PRESET> bar;
};
}
