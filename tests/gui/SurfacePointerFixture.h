// A small control surface for the edit-path and pointer tests: knobs, grids and displays placed
// on a 1000 x 500 surface, host parameters that report what the host hears, a parent that keeps
// the component messages, and mouse events made at surface points.
#pragma once

#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sorbel_test
{
// Keeps the component messages its children post (after a pump).
struct MessageParent : juce::Component
{
    void handleCommandMessage (int id) override { messages.push_back (id); }
    std::vector<int> messages;
};

inline void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

// What the host hears from one parameter: "begin", "end" and "v=<value>" in order.
struct HostEar : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { heard.push_back ("v=" + std::to_string (v)); }
    void parameterGestureChanged (int, bool starting) override { heard.push_back (starting ? "begin" : "end"); }
    std::vector<std::string> heard;
};

struct SurfaceBench
{
    static constexpr int W = 1000, H = 500;

    // Element i as a knob at column `slot` of the top row: centre (100 slot + 50, 100), radius 30.
    static FFX_Element* knob (const char* label, int slot, float value = 0.0f)
    {
        auto* e = new FFX_Element();
        FFX_copy_text (e->label, label);
        e->type = 17;
        e->x = 0.1f * (float) slot;
        e->y = 0.1f;
        e->w = 0.1f;
        e->h = 0.2f;
        e->current_in = e->current_out = value;
        e->level = 2;
        e->node_index = 10 + slot;
        return e;
    }
    // A button grid or display covering (x, y, w, h) in pixels.
    static FFX_Element* box (const char* label, int type, float x, float y, float w, float h)
    {
        auto* e = new FFX_Element();
        FFX_copy_text (e->label, label);
        e->type = type;
        e->x = x / W;
        e->y = y / H;
        e->w = w / W;
        e->h = h / H;
        e->level = 3;
        e->node_index = 40;
        return e;
    }

    // Takes the elements over; element i gets host parameter i (a choice of `choices` entries when
    // `choices` [i] is above 0).
    explicit SurfaceBench (std::vector<FFX_Element*> list, std::vector<int> choices = {})
    {
        parent.addAndMakeVisible (surface);
        parent.setSize (W, H);
        surface.setSize (W, H);
        auto* owned = new std::vector<FFX_Element*> (std::move (list));
        for (size_t i = 0; i < owned->size(); ++i)
        {
            auto entry = std::make_unique<NIRD_HOST_PARAM>();
            entry->master_index = (int) i;
            const int c = i < choices.size() ? choices[i] : 0;
            const auto id = juce::String ((int) i);
            if (c > 0)
            {
                juce::StringArray names;
                for (int k = 0; k < c; ++k)
                    names.add (juce::String (k));
                choice_params.push_back (std::make_unique<juce::AudioParameterChoice> (id, id, names, 0));
                entry->is_choice = true;
                entry->choice_param = choice_params.back().get();
                entry->choice_count = c;
            }
            else
            {
                float_params.push_back (std::make_unique<juce::AudioParameterFloat> (id, id, juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
                entry->float_param = float_params.back().get();
                entry->float_param->setValueNotifyingHost ((*owned)[i] != nullptr ? (*owned)[i]->current_in : 0.0f);
            }
            ears.push_back (std::make_unique<HostEar>());
            entry->parameter()->addListener (ears.back().get());
            if ((*owned)[i] != nullptr)
                (*owned)[i]->host_index = (int) i;
            entries.push_back (std::move (entry));
            hosts.push_back (entries.back().get());
        }
        EXPECT_TRUE (surface.set_FFX_List_And_Rebuilt_OPENGL (owned));
        surface.take_host_parameters (&hosts);
        surface.resized();
        clear();
    }
    ~SurfaceBench()
    {
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i]->parameter()->removeListener (ears[i].get());
    }

    // The records the surface posted since the last call (ids and copies).
    std::vector<COMMAND_POST> posts()
    {
        std::vector<COMMAND_POST*> out;
        surface.fill_all_posts (&out);
        std::vector<COMMAND_POST> copies;
        for (auto* r : out)
        {
            copies.push_back (*r);
            copies.back().text = nullptr;
            if (r->text != nullptr)
                texts.push_back (r->text);
            COMMAND_POST_delete (r);
        }
        return copies;
    }
    std::vector<int> ids()
    {
        std::vector<int> out;
        for (const auto& r : posts())
            out.push_back (r.id);
        return out;
    }
    void clear()
    {
        posts();
        texts.clear();
        for (auto& ear : ears)
            ear->heard.clear();
        pumpMessages();
        parent.messages.clear();
    }
    std::vector<int> messages()
    {
        pumpMessages();
        auto out = parent.messages;
        parent.messages.clear();
        return out;
    }

    FFX_Element& element (int i) { return *surface.element (i); }
    std::vector<std::string>& heard (int i) { return ears[(size_t) i]->heard; }

    // A mouse event at `at` on the surface, pressed at `down`.
    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &surface, &surface, now, down, now, clicks, at != down);
    }
    static juce::ModifierKeys leftButton (int extra = 0)
    {
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
    }
    static juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

    // Press at `at`, drag in `steps` events to `to`, release there.
    void dragFrom (juce::Point<float> at, juce::Point<float> to, juce::ModifierKeys mods, int steps = 1)
    {
        surface.mouseDown (event (at, at, mods));
        for (int k = 1; k <= steps; ++k)
            surface.mouseDrag (event (at + (to - at) * ((float) k / (float) steps), at, mods));
        surface.mouseUp (event (to, at, mods));
    }
    void click (juce::Point<float> at, juce::ModifierKeys mods = leftButton())
    {
        surface.mouseDown (event (at, at, mods));
        surface.mouseUp (event (at, at, mods));
    }

    MessageParent parent;
    NIRD_OPENGL_FINAL_FX surface;
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> float_params;
    std::vector<std::unique_ptr<juce::AudioParameterChoice>> choice_params;
    std::vector<std::unique_ptr<NIRD_HOST_PARAM>> entries;
    std::vector<std::unique_ptr<HostEar>> ears;
    NIRD_HOST_PARAM_LIST hosts;
    std::vector<std::string> texts;
};

inline juce::Point<float> knobCentre (int slot) { return { 100.0f * (float) slot + 50.0f, 100.0f }; }
}
