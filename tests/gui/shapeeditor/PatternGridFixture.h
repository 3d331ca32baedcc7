// The pattern-grid screen on its own, inside a parent that records its component messages: a node
// copy whose current shape carries chosen pattern ints, the interface clock in the test's hand and
// the screen's timer stopped (the test ticks it), and the records the screen queued as the oracle.
#pragma once

#include "gui/kit/Modifiers.h"
#include "gui/shapeeditor/PatternGridScreen.h"
#include "messages/CommandExchange.h"
#include "shapes/SG.h"
#include "support/ManualUiClock.h"

#include <memory>
#include <vector>

namespace sorbel_test
{
struct GridRecord
{
    int id, a, e, f, g, h;
    float x;
};

// Held keys for the code that reads them at the moment of an action.
struct GridKeys
{
    explicit GridKeys (int flags)
    {
        held = flags;
        sorbel::gui::setModifierSource ([] { return juce::ModifierKeys (held); });
    }
    ~GridKeys() { sorbel::gui::setModifierSource (nullptr); }
    static inline int held = 0;
};

struct GridParent : juce::Component
{
    void handleCommandMessage (int id) override { messages.push_back (id); }
    std::vector<int> messages;
};

class GridScreen
{
public:
    static constexpr int32_t kIdent[4] = { 4, 5, 6, 7 };

    // A node of `count` shapes, the current (last) one a pattern-grid shape at `level` with the
    // pattern numbers `p0 .. p2`.
    explicit GridScreen (int level = 1, int count = 1, int p0 = 2 * 1075 + 10, int p1 = 5 * 1075 + 20, int p2 = 9 * 1075)
    {
        node = std::make_unique<SG>();
        auto& r = *node->rec;
        r.ID_RK = kIdent[0];
        r.ID_LV = kIdent[1];
        r.ID_FX = kIdent[2];
        r.ID_SG = kIdent[3];
        r.SGC_GUI_CURRENT_IN[4] = 1.0f;
        node->shapes.clear();
        for (int i = 0; i < count; ++i)
        {
            auto s = std::make_unique<NIRD_SHAPE_Store>();
            s->push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
            s->eS[20] = 1;
            s->eS[21] = level;
            s->eS[0] = p0;
            s->eS[1] = p1;
            s->eS[2] = p2;
            node->shapes.push_back (std::move (s));
        }
        screen = std::make_unique<NIRD_SG_EDITOR_MOTIFLOOM_SCREEN> (node.get());
        screen->stopTimer();
        parent.setSize (1000, 600);
        parent.addAndMakeVisible (*screen);
        parent.setVisible (true);
        screen->setBounds (0, 0, 750, 600);
        screen->ZEPH_Refresh_from_SG_Current();
        screen->render_layers();
        tick (0);
        records();
    }
    ~GridScreen()
    {
        parent.removeAllChildren();
        screen.reset();
    }

    NIRD_SHAPE_Store& shape() { return *node->shapes.back(); }

    // The clock moves by `ms` in 5 ms ticks of the screen's timer.
    void tick (juce::uint32 ms)
    {
        for (juce::uint32 t = 0; t < ms; t += 5)
        {
            ManualUiClock::now += juce::jmin<juce::uint32> (5, ms - t);
            screen->mytimerCallback();
        }
        if (ms == 0)
            screen->mytimerCallback();
    }

    std::vector<GridRecord> records()
    {
        std::vector<COMMAND_POST*> out;
        screen->fill_all_posts (&out);
        std::vector<GridRecord> list;
        for (auto* r : out)
            list.push_back ({ r->id, r->a, r->e, r->f, r->g, r->h, r->x });
        sorbel::CommandExchange::deleteAll (out);
        return list;
    }

    std::vector<int> messages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        auto m = parent.messages;
        parent.messages.clear();
        return m;
    }

    juce::MouseEvent event (juce::Point<float> at, int mods = 0) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (mods), 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, screen.get(), screen.get(), now, at, now, 1, false);
    }
    juce::Point<float> at (int cell) const { return screen->cell_point (cell).toInt().toFloat(); }
    void moveTo (juce::Point<float> p) { screen->mouseMove (event (p)); }
    void hover (int cell) { moveTo (at (cell)); }
    void press (juce::Point<float> p, int mods = juce::ModifierKeys::leftButtonModifier) { screen->mouseDown (event (p, mods)); }
    void click (int cell, int mods = juce::ModifierKeys::leftButtonModifier) { press (at (cell), mods); }
    void wheel (float dy, int mods = 0)
    {
        juce::MouseWheelDetails w {};
        w.deltaY = dy;
        screen->mouseWheelMove (event ({ 400.0f, 300.0f }, mods), w);
    }

    ManualUiClock clock { 1000 };
    GridParent parent;
    std::unique_ptr<SG> node;
    std::unique_ptr<NIRD_SG_EDITOR_MOTIFLOOM_SCREEN> screen;
};
}
