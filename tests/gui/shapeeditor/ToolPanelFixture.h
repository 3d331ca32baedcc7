// The tool panel on its own, inside a parent that keeps the component messages the panel sends the
// window, with the records of the panel's outbox read back as copies. The panel's timer is stopped:
// tests tick it themselves, with the held keys a test installs.
#pragma once

#include "gui/kit/Modifiers.h"
#include "gui/shapeeditor/ToolPanel.h"
#include "gui/topbar/NIRD_HELP.h"
#include "messages/CommandExchange.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sorbel_test
{
struct PanelRecord
{
    int id;
    bool sender;
    int a, e, f, g;
    float x;
    std::vector<int> order; // the payload of a reorder
};

// A node of `count` shapes named `name`; shape k is one rising segment.
inline SG* toolNode (int count, const char* name = "LFO 1_3", int kind = SG_KIND_LFO)
{
    auto* n = new SG();
    auto& r = *n->rec;
    r.ID_RK = 0;
    r.ID_LV = 1;
    r.ID_FX = 2;
    r.ID_SG = 3;
    r.SG_MODE = kind;
    std::snprintf (r.SG_NAME, sizeof (r.SG_NAME), "%s", name);
    n->shapes.clear();
    for (int k = 0; k < count; ++k)
    {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        s->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, 0.1f * (float) k, 0.5f, 0.5f, 1.0f, 1.0f });
        n->shapes.push_back (std::move (s));
    }
    return n;
}

// Keys "held" for the code that reads them at the moment of an action.
struct ToolKeys
{
    explicit ToolKeys (int flags = 0)
    {
        held = flags;
        sorbel::gui::setModifierSource ([] { return juce::ModifierKeys (held); });
    }
    ~ToolKeys() { sorbel::gui::setModifierSource (nullptr); }
    static inline int held = 0;
};

struct ToolWindow : juce::Component
{
    explicit ToolWindow (int shapes = 4, const char* name = "LFO 1_3")
        : node (toolNode (shapes, name)), panel (node.get(), 0, 0, 0, 0, nullptr)
    {
        setSize (400, 600);
        addAndMakeVisible (panel);
        panel.setBounds (0, 0, 300, 600);
        panel.stopTimer();
        panel.update_SG_Current (node.get());
        drain();
    }
    void handleCommandMessage (int id) override { got.push_back (id); }

    // Messages, menus and boxes answer one after another: a few rounds of the loop.
    static void pump()
    {
        for (int i = 0; i < 4; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // The messages that reached the window since the last call.
    std::vector<int> messages()
    {
        pump();
        auto out = got;
        got.clear();
        return out;
    }
    // The records the panel queued since the last call.
    std::vector<PanelRecord> records()
    {
        pump();
        std::vector<COMMAND_POST*> out;
        panel.fill_all_posts (&out);
        std::vector<PanelRecord> list;
        for (auto* r : out)
        {
            PanelRecord c { r->id, r->sender_flag, r->a, r->e, r->f, r->g, r->x, {} };
            if (r->id == 1071 && r->payload != nullptr)
                c.order.assign (static_cast<const int*> (r->payload), static_cast<const int*> (r->payload) + r->e);
            list.push_back (c);
        }
        sorbel::CommandExchange::deleteAll (out);
        return list;
    }
    void drain()
    {
        messages();
        records();
    }
    // A press and release of tool button i.
    void click (int i, bool right = false)
    {
        panel.button (i).press (right, sorbel::gui::currentModifiers());
        panel.button (i).release();
        pump();
    }

    std::unique_ptr<SG> node;
    NIRD_SG_EDITOR_PROPS panel;
    std::vector<int> got;
};
}
