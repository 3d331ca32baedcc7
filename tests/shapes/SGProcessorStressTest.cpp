// Modulation stress: random wiring of every node kind and Proc operator, extreme stored values,
// audio, tempi and block lengths for many sub-blocks; every stream must stay finite.
#include "shapes/support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace node_test;

namespace
{
// Thirteen of the 25 equally likely picks give a plain draw from 0 to 1 and the other twelve each
// give one listed special, so a special comes up 12 times in 25, or 48%.
float extreme_value (std::mt19937& rng)
{
    static const float specials[] = { 0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 1.0e30f, -1.0e30f,
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN(), 1.0e-30f, 0.9999999f };
    std::uniform_int_distribution<int> pick (0, 2 * static_cast<int> (std::size (specials)));
    const int k = pick (rng);
    if (k < static_cast<int> (std::size (specials)))
        return specials[k];
    return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng);
}

// Replaces the node's shape with up to five joined segments, each starting where the one before
// ended, so the curve has no gaps from x = 0 to x = 1.
void random_shape (SG* n, std::mt19937& rng)
{
    std::uniform_int_distribution<int> count (0, 5);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    const int segs = count (rng);
    if (segs == 0)
    {
        // An empty shape is a case of its own and skips everything below, including the closing of
        // the curve at x = 1.
        set_shape (n, {});
        return;
    }
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    float x = 0.0f, y = u (rng);
    for (int k = 0; k < segs; ++k)
    {
        // The last segment is forced to end at 1. An earlier one may get there first: from x = 0.8
        // a draw of 0.9 gives 1.25, cut to 1.0, and the segments after it then have no width.
        const float x2 = (k == segs - 1) ? 1.0f : std::min (1.0f, x + u (rng) * 0.5f);
        const float y2 = u (rng);
        s->push_segment ({ x, y, u (rng), u (rng), x2, y2 });
        x = x2;
        y = y2;
    }
    s->SP = (u (rng) < 0.3f) ? static_cast<float> (1 + static_cast<int> (u (rng) * 4)) : 1.0f;
    s->ST = (u (rng) < 0.3f) ? u (rng) : 0.0f;
    n->shapes.clear();
    n->shapes.push_back (std::move (s));
    // The second store is built from the first, so the first must already be in the list.
    // Update_Morph comes after, when the list has its final one or two stores.
    if (u (rng) < 0.3f)
        n->shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (n->shapes.front().get()));
    n->Update_Morph();
    n->rec->fast_code = -1;
}
}

// Each seed builds its own harness with 42 nodes on three levels and 60 knobs, wires it once, then
// runs 400 blocks and checks the outputs after each one.
TEST (SGProcessorStress, RandomWiringAndExtremeInputsKeepEveryStreamFinite)
{
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        // All randomness comes from this generator, so the seed and block in a failure message are
        // enough to repeat the run with the same standard library.
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        NodeChainHarness h;
        constexpr int kLevels = 3, kPerLevel = 14;
        std::vector<SG*> mods;
        for (int level = 0; level < kLevels; ++level)
        {
            for (int i = 0; i < kPerLevel; ++i)
            {
                // The modulo keeps the kind in range should the float product round up to
                // SG_KIND_COUNT.
                SG* n = h.add_node (level, i, static_cast<int> (u (rng) * static_cast<float> (SG_KIND_COUNT)) % SG_KIND_COUNT);
                auto& r = *n->rec;
                random_shape (n, rng);
                for (int role = 0; role < SG_ROLE_COUNT; ++role)
                {
                    set_role (n, role, u (rng) < 0.3f ? extreme_value (rng) : u (rng));
                    if (u (rng) < 0.35f)
                        r.SGC_P[role] = static_cast<int> (u (rng) * kPerLevel); // cycles included
                }
                // Set after the role loop so that this value is the one that stands: one of 48
                // steps, k / 47. A draw of 0.5 gives 24 / 47, about 0.51.
                set_role (n, SG_ROLE_PROC, static_cast<float> (static_cast<int> (u (rng) * 48)) / 47.0f);
                if (u (rng) < 0.3f)
                {
                    // Links are plain numbers, so they may name the node itself or one not added
                    // yet; wire() runs only when all nodes exist.
                    r.CONNECTED_TO_PARENT_LV = static_cast<int> (u (rng) * kLevels);
                    r.CONNECTED_TO_PARENT_SG = static_cast<int> (u (rng) * kPerLevel);
                }
                SG_set_position (r, u (rng) < 0.2f ? extreme_value (rng) : u (rng));
                r.SG_GENERATES_NIRD_TRIGS = u (rng) < 0.3f;
                r.SG_GRID_X = static_cast<int> (u (rng) * 33); // 0 included
                r.SG_GRID_SNAP = u (rng) < 0.5f ? 1 : 0;
                r.SG_GUI_SHOWS_AS = static_cast<int> (u (rng) * 6);
                r.SG_IS_CONNECTED_TO_MASTER = u (rng) < 0.3f;
                if (u (rng) < 0.2f)
                {
                    r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = static_cast<int> (u (rng) * kPerLevel);
                    r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = static_cast<int> (u (rng) * kLevels);
                }
                if (u (rng) < 0.1f)
                    std::snprintf (r.SG_FINAL_LABEL, sizeof (r.SG_FINAL_LABEL), "%s", u (rng) < 0.5f ? ":ISLFE:" : ":READAHEAD:");
                mods.push_back (n);
            }
        }
        for (int k = 0; k < 60; ++k)
        {
            SG* knob = h.add_param (k % 8, k);
            SG_set_position (*knob->rec, u (rng));
            // About three knobs in ten stay without a parent.
            if (u (rng) < 0.7f)
                NodeChainHarness::link_parent (knob, mods[static_cast<size_t> (u (rng) * mods.size()) % mods.size()]);
            h.root (knob);
        }
        for (int k = 0; k < 6; ++k)
            h.root (mods[static_cast<size_t> (u (rng) * mods.size()) % mods.size()]);
        h.edit_rack = 0;
        h.edit_level = 1;
        h.edit_node = 3;
        // Comes after the last node, link and root. The block loop below changes inputs and stored
        // positions, not the wiring.
        h.wire();

        for (int block = 0; block < 400; ++block)
        {
            // One block in five has a random length from 1 to 64; a draw of 0.5 gives 33.
            const int n = (u (rng) < 0.8f) ? 64 : 1 + static_cast<int> (u (rng) * 64) % 64;
            for (int i = 0; i < n; ++i)
            {
                h.left[i] = u (rng) < 0.05f ? extreme_value (rng) : u (rng) * 2.0f - 1.0f;
                h.right[i] = u (rng) < 0.05f ? extreme_value (rng) : u (rng) * 2.0f - 1.0f;
            }
            // The tempo changes in about one block in twenty and holds in between. Three changes
            // in ten go to 0 or 1.0e6, the others to between 20 and 300.
            if (u (rng) < 0.05f)
                h.bpm = (u (rng) < 0.3f) ? (u (rng) < 0.5f ? 0.0 : 1.0e6) : 20.0 + u (rng) * 280.0;
            if (u (rng) < 0.05f)
                h.playing = ! h.playing;
            if (u (rng) < 0.03f)
            {
                h.looping = true;
                h.ppq = u (rng) < 0.5f ? 0.0 : u (rng) * 64.0;
            }
            if (u (rng) < 0.05f)
                h.note_on (u (rng), static_cast<int> (u (rng) * 128));
            else if (u (rng) < 0.04f)
                h.note_off();
            // These flags are drawn afresh for each block, unlike the tempo and sample rate, which
            // keep their value until a rare change.
            h.one_shot = u (rng) < 0.1f;
            h.readahead = u (rng) < 0.3f;
            h.no_retrigger = u (rng) < 0.2f;
            h.gui.live_edit = u (rng) < 0.1f;
            h.refresh_pulse = u (rng) < 0.02f;
            h.restart = u (rng) < 0.02f;
            if (u (rng) < 0.02f)
                h.sample_rate = u (rng) < 0.5f ? 44100.0 : 96000.0;
            if (u (rng) < 0.05f)
            {
                SG* m = mods[static_cast<size_t> (u (rng) * mods.size()) % mods.size()];
                // Puts a possibly infinite or NaN position into a node of the running chain, so
                // bad values also arrive after processing has started.
                SG_set_position (*m->rec, extreme_value (rng));
            }
            h.block (n);

            for (const auto* list : { &h.chain, &h.extra })
            {
                for (const SG_Processor* p : *list)
                {
                    if (p->node == nullptr)
                        continue;
                    // A processor with a stride is checked from out[0] to out[n] inclusive, 65
                    // values for a block of 64; with stride 0 only out[0] is checked.
                    const int last = p->stride != 0 ? n : 0;
                    for (int i = 0; i <= last; ++i)
                        ASSERT_TRUE (std::isfinite (p->out[i]))
                            << "seed " << seed << " block " << block << " kind " << p->node->rec->SG_MODE << " proc "
                            << p->proc_index << " at " << i;
                    ASSERT_TRUE (std::isfinite (p->follow_out)) << "seed " << seed << " block " << block;
                }
            }
        }
    }
}
