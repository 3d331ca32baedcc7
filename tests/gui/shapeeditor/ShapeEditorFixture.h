// The shape-editor window inside a main component without a screen, opened by the engine's 550 on a
// node copy of three shapes; the records the window queues read back (payload shapes kept), and
// the surface's tick and paint driven by the test. The window's and the surface's timers are
// stopped: tests step them on their own clock.
#pragma once

#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "messages/CommandExchange.h"
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"
#include "support/ManualUiClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
namespace cmd = sorbel::cmd;

constexpr int32_t kIdent[4] = { 0, 1, 2, 3 };

// A node copy of `count` shapes; shape k rises from 0.1 k to a peak at x 0.5 and falls to 0.2.
SG* nodeCopy (int count, int kind = SG_KIND_LFO, float morph = 0.0f)
{
    auto* n = new SG();
    auto& r = *n->rec;
    r.ID_RK = kIdent[0];
    r.ID_LV = kIdent[1];
    r.ID_FX = kIdent[2];
    r.ID_SG = kIdent[3];
    r.SG_MODE = kind;
    r.SGC_GUI_CURRENT_IN[4] = morph;
    n->shapes.clear();
    for (int k = 0; k < count; ++k)
    {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        s->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, 0.1f * (float) k, 0.5f, 0.5f, 0.5f, 0.8f });
        s->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.5f, 0.8f, 0.5f, 0.5f, 1.0f, 0.2f });
        n->shapes.push_back (std::move (s));
    }
    return n;
}

COMMAND_POST* record (int id, int e = 0, float x = 0.0f, void* payload = nullptr)
{
    auto* r = makeRecord (id, e);
    r->x = x;
    r->payload = payload;
    return r;
}

void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

struct Sent
{
    int id, a, e, f, g;
    std::unique_ptr<NIRD_SHAPE_Store> shape;
};

struct Editor
{
    Editor()
    {
        main.setSize (1000, 618);
        run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (3)) });
        // The tests run the window's and the surface's ticks themselves, whatever the load.
        window().stopTimer();
        curve().stopTimer();
    }
    ~Editor() { sorbel::CommandExchange::deleteAll (records); }

    void run (std::initializer_list<COMMAND_POST*> list)
    {
        sorbel::CommandExchange::deleteAll (records);
        records.assign (list);
        main.COMMAND_execute_GUI_POST (&records);
    }
    NIRD_SG_EDITOR_COMMON& window() { return *main.shape_editor(); }
    NIRD_SG_EDITOR_CURVE_GL& curve() { return window().curve; }
    SG& node() { return *window().edited_node(); }

    // The records the window queued since the last call (payload shapes kept).
    std::vector<Sent> sent()
    {
        pump();
        std::vector<COMMAND_POST*> out;
        window().fill_all_posts (&out);
        std::vector<Sent> list;
        for (auto* r : out)
        {
            Sent s { r->id, r->a, r->e, r->f, r->g, nullptr };
            if (r->id == cmd::take_shape_curve || r->id == cmd::replace_shape)
            {
                s.shape.reset (static_cast<NIRD_SHAPE_Store*> (r->payload));
                r->payload = nullptr;
            }
            list.push_back (std::move (s));
        }
        sorbel::CommandExchange::deleteAll (out);
        return list;
    }
    std::vector<int> sent_ids()
    {
        std::vector<int> ids;
        for (auto& s : sent())
            ids.push_back (s.id);
        return ids;
    }

    // The ids of the records the main component queued since the last call.
    std::vector<int> main_posts()
    {
        std::vector<COMMAND_POST*> out;
        main.fill_all_posts (&out);
        std::vector<int> ids;
        for (auto* r : out)
            ids.push_back (r->id);
        sorbel::CommandExchange::deleteAll (out);
        return ids;
    }

    // Plot pixels of shape point (x, value).
    juce::Point<float> plot (float x, float value) { return { x * curve().Plot_W, (1.0f - value) * curve().Plot_H }; }

    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    std::vector<COMMAND_POST*> records;
};

[[maybe_unused]] juce::File shapesFile (const char* name)
{
    juce::String path;
    _get_path_TOVEK_SHAPES (path);
    return juce::File (path).getChildFile (name);
}
// Runs the surface's tick every 5 ms of the test's clock for `ms`.
void tickFor (NIRD_SG_EDITOR_CURVE_GL& c, int ms)
{
    for (int t = 0; t < ms; t += 5)
    {
        sorbel_test::ManualUiClock::now += 5;
        c.timerCallback();
    }
}

[[maybe_unused]] juce::Image paintOf (NIRD_SG_EDITOR_CURVE_GL& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paint (g);
    return image;
}
}
