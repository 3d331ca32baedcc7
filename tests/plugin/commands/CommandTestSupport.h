// A processor with its built-in chain, two of its modulation nodes, and a way to send it command
// records through the interface-to-engine ring and read what comes back.
#pragma once

#include "support/WaitWhile.h"
#include "engine/texts/KnobValueText.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/ShapeListRoom.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <initializer_list>
#include <memory>
#include <vector>

namespace sorbel_test
{
// Records taken from the engine-to-interface ring, freed (with the payloads their ids own) when
// the holder goes.
struct Replies
{
    std::vector<COMMAND_POST*> records;
    Replies() = default;
    Replies (Replies&& other) noexcept : records (std::move (other.records)) {}
    Replies (const Replies&) = delete;
    Replies& operator= (Replies&& other) noexcept
    {
        std::swap (records, other.records);
        return *this;
    }
    ~Replies()
    {
        for (auto*& r : records)
            COMMAND_POST_delete (r);
    }
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (auto* r : records)
            out.push_back (r->id);
        return out;
    }
    const COMMAND_POST* find (int id) const
    {
        for (auto* r : records)
            if (r->id == id)
                return r;
        return nullptr;
    }
};

inline std::unique_ptr<NIRD_SHAPE_Store> line_shape (float y1, float y2, int32_t tag = 0)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    s->push_segment ({ 0.0f, y1, 0.5f, 0.5f, 1.0f, y2 });
    s->SMM = tag;
    return s;
}

// The first two modulation nodes of rack and effect 0 that the dispatcher finds by level and
// index alone (the commands that name a node that way reach them); null where there are fewer.
inline void find_command_nodes (NIRDAudioProcessor& p, SG*& node, SG*& other)
{
    node = other = nullptr;
    for (SG* n : p.chain->modulationChain())
    {
        const auto& r = *n->rec;
        if (r.ID_RK != 0 || r.ID_FX != 0 || p.COMMAND_find_node (0, r.ID_LV, 0, r.ID_SG) != n)
            continue;
        if (node == nullptr)
            node = n;
        else
        {
            other = n;
            return;
        }
    }
}

class CommandFixture : public ::testing::Test
{
public:
    NIRDAudioProcessor p;
    SG* node = nullptr;  // a modulation node the dispatcher finds by its identity
    SG* other = nullptr; // another one, on a different level or index

    void SetUp() override
    {
        ASSERT_NE (p.chain, nullptr);
        find_command_nodes (p, node, other);
        ASSERT_NE (node, nullptr);
        ASSERT_NE (other, nullptr);
        exchange ({}); // whatever the processor posted while it was built
    }

    // Gives `n`'s shape list the room the worker makes for it, as a list edit that waits for it
    // would (a command dispatched straight after then runs at once).
    void give_room (SG* n)
    {
        if (sorbel::commands::wait_for_list_room (p, *n))
            sorbel_test::waitWhile ([&] { return p.jobs_hold_chain(); }, [&] { p.COMMAND_RING_Main_POST_Routine_ENGINE (false); });
    }

    // Gives `node` shapes tagged 1 .. n in SMM (lines at level k / 10), the first current.
    void give_shapes (SG* n, int count)
    {
        n->shapes.clear();
        for (int k = 1; k <= count; ++k)
            n->shapes.push_back (line_shape (0.1f * (float) k, 0.1f * (float) k, k));
        n->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
        n->Update_Morph();
    }

    static std::vector<int> tags (const SG* n)
    {
        std::vector<int> out;
        for (const auto& s : n->shapes)
            out.push_back (s->SMM);
        return out;
    }

    // A node command for `n`, or for an identity that names no node when `n` is null.
    static COMMAND_POST* record (int id, const SG* n, int e = 0, int f = 0, int g = 0, void* payload = nullptr)
    {
        auto* r = new COMMAND_POST();
        r->sender_flag = true;
        r->id = id;
        if (n != nullptr)
        {
            r->a = n->rec->ID_RK; r->b = n->rec->ID_LV; r->c = n->rec->ID_FX; r->d = n->rec->ID_SG;
        }
        else
        {
            r->a = 0; r->b = 511; r->c = 0; r->d = 0;
        }
        r->e = e; r->f = f; r->g = g;
        r->payload = payload;
        return r;
    }

    // One exchange pass as the editor drives it: the records go through the interface-to-engine
    // ring, are executed and freed, and the replies are taken from the other ring (value texts
    // made, as the interface end makes them).
    // Work a command placed with the job worker is finished and applied before the pass returns
    // (further passes, bounded), as the next blocks would do.
    Replies exchange (std::initializer_list<COMMAND_POST*> records)
    {
        for (auto* r : records)
            EXPECT_TRUE (p.rings.toEngine.push (r));
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
        sorbel_test::waitWhile ([&] { return p.jobs_hold_chain(); }, [&] { p.COMMAND_RING_Main_POST_Routine_ENGINE (false); });
        EXPECT_FALSE (p.jobs_hold_chain());
        Replies out;
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            sorbel::completeKnobValueText (*r);
            out.records.push_back (r);
        }
        return out;
    }

    Replies send (COMMAND_POST* r) { return exchange ({ r }); }
};
}
