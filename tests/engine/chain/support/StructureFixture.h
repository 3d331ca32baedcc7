// Structure documents for the chain tests, written the way the built-in one is (short codes, floats
// as integers x 100000), a top chain that reads and rebuilds them, and the checks every repaired
// tree must pass.
#pragma once

#include "engine/chain/DetachedChain.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/support/ChainFixture.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace sorbel_test
{
// A document under construction: slots with their catalogue parameters and modulation nodes whose
// records a test sets directly, written out by build().
struct StructureDoc
{
    std::vector<std::unique_ptr<Engine_FX>> slots;
    std::vector<std::unique_ptr<SG>> nodes;
    std::map<int, juce::String> level_names; // level rows to write (all four values)
    std::map<int, int> proportions;          // "EP" codes, for rows in level_names

    // A slot of effect type `type` (23 is a reserved type: one parameter, no module).
    Engine_FX& slot (int type = 23)
    {
        juce::XmlElement e ("FX");
        e.setAttribute ("A", 0);
        e.setAttribute ("B", -1);
        e.setAttribute ("C", (int) slots.size());
        e.setAttribute ("D", type);
        slots.push_back (std::make_unique<Engine_FX> (&e, 44100.0, 0, true, nullptr));
        return *slots.back();
    }

    SG_RECORD& node (int level, int index, int mode = SG_KIND_FLW, const char* label = "")
    {
        auto n = std::make_unique<SG>();
        auto& r = *n->rec;
        r.ID_LV = level;
        r.ID_SG = index;
        r.SG_MODE = mode;
        std::strncpy (r.SG_FINAL_LABEL, label, sizeof (r.SG_FINAL_LABEL) - 1);
        nodes.push_back (std::move (n));
        return r;
    }

    // A new reserved slot whose one parameter follows node (level, index).
    SG_RECORD& drive (int level, int index)
    {
        auto& r = *slot().sg_list[0]->rec;
        r.CONNECTED_TO_PARENT_LV = level;
        r.CONNECTED_TO_PARENT_SG = index;
        return r;
    }

    // The "DFX" root with "ALL_FX" holding "PGUI", "FXC" and "SGC".
    std::unique_ptr<juce::XmlElement> build() const
    {
        auto root = std::make_unique<juce::XmlElement> ("DFX");
        auto* all = root->createNewChildElement ("ALL_FX");
        auto* pgui = all->createNewChildElement ("PGUI");
        pgui->setAttribute ("SHO", 1);
        for (const auto& [level, name] : level_names)
        {
            const juce::String s (level);
            const auto p = proportions.find (level);
            pgui->setAttribute ("EP" + s, p == proportions.end() ? 1300000 : p->second);
            pgui->setAttribute ("EC" + s, 21);
            pgui->setAttribute ("ES" + s, 1);
            pgui->setAttribute ("EN" + s, name);
        }
        auto* fxchain = all->createNewChildElement ("FXC")->createNewChildElement ("FXCHAIN");
        fxchain->setAttribute ("A", (int) slots.size());
        for (size_t i = 0; i < slots.size(); ++i)
        {
            auto* e = fxchain->createNewChildElement ("FX" + juce::String ((int) i));
            e->setAttribute ("A", 0);
            e->setAttribute ("B", -1);
            e->setAttribute ("C", (int) i);
            e->setAttribute ("D", slots[i]->fx_type);
            for (size_t k = 0; k < slots[i]->sg_list.size(); ++k)
                slots[i]->sg_list[k]->fill_XML_this (e->createNewChildElement ("SG" + juce::String ((int) k)), true);
        }
        auto* structure = all->createNewChildElement ("SGC")->createNewChildElement ("SGCHAIN")->createNewChildElement ("Structure");
        structure->setAttribute ("As", (int) nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->fill_XML_this (structure->createNewChildElement ("SG" + juce::String ((int) i)), true);
        return root;
    }
};

// Elements of a document by path, for tests that damage one.
inline juce::XmlElement* fx_chain_of (juce::XmlElement& root)
{
    return root.getFirstChildElement()->getChildByName ("FXC")->getChildByName ("FXCHAIN");
}

inline juce::XmlElement* structure_of (juce::XmlElement& root)
{
    return root.getFirstChildElement()->getChildByName ("SGC")->getChildByName ("SGCHAIN")->getChildByName ("Structure");
}

// A top chain as the processor makes it, with its 18 role processors; frees the host-parameter
// list that a processor would own.
struct TestChain : sorbel::chain::DetachedChain
{
    TestChain() : DetachedChain (44100.0) {}

    ~TestChain() { chain.SG_Process_Delete(); }

    void read (const juce::XmlElement& root) { chain.load_XML_NIRD_FX (root.getFirstChildElement(), &roles); }

    void read_and_rebuild (const juce::XmlElement& root)
    {
        read (root);
        chain.Rebuild_FX_and_send_to_GUI (false, false);
    }

    void read_and_rebuild (const StructureDoc& doc) { read_and_rebuild (*doc.build()); }

    // The modulation node whose label is `label`, or null.
    const SG* labelled (const char* label) const
    {
        for (const SG* n : chain.modulationChain())
            if (std::strcmp (n->rec->SG_FINAL_LABEL, label) == 0)
                return n;
        return nullptr;
    }

    std::vector<std::pair<int, int>> identities() const
    {
        std::vector<std::pair<int, int>> out;
        for (const SG* n : chain.modulationChain())
            out.emplace_back (n->rec->ID_LV, n->rec->ID_SG);
        return out;
    }
};

// What every repaired tree satisfies, whatever document it came from: nodes on levels 0..511 with
// no empty level below the highest, sorted, indexes 0, 1, 2 ... on every level; every link names a
// node; no node without a referrer; lookups find every node; the master list and the host indexes
// point into their tables; one node processor per slot parameter.
inline void expect_consistent (Engine_FX_Chain& chain, const char* context)
{
    SCOPED_TRACE (context);
    const auto& nodes = chain.modulationChain();
    std::set<std::pair<int, int>> present;
    for (const SG* n : nodes)
        if (n != nullptr && n->rec != nullptr)
            present.emplace (n->rec->ID_LV, n->rec->ID_SG);
    const auto exists = [&present] (int level, int index) { return present.count ({ level, index }) != 0; };

    std::map<int, int> perLevel;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        ASSERT_NE (nodes[i], nullptr);
        ASSERT_NE (nodes[i]->rec, nullptr);
        const auto& r = *nodes[i]->rec;
        ASSERT_GE (r.ID_LV, 0);
        ASSERT_LT (r.ID_LV, Engine_FX_Chain::kLevels);
        ASSERT_EQ (r.ID_SG, perLevel[r.ID_LV]++) << "level " << r.ID_LV << " at chain position " << i;
        if (i > 0)
        {
            ASSERT_LE (nodes[i - 1]->rec->ID_LV, r.ID_LV) << "chain order at " << i;
        }
        EXPECT_EQ (chain.get_SG (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG), nodes[i]) << "lookup of " << r.ID_LV << "." << r.ID_SG;
        EXPECT_TRUE (r.CONNECTED_TO_PARENT_SG == -1 || exists (r.CONNECTED_TO_PARENT_LV, r.CONNECTED_TO_PARENT_SG))
            << "parent of " << r.ID_LV << "." << r.ID_SG;
        EXPECT_TRUE (r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == -1
                     || exists (r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG));
        for (int p : r.SGC_P)
            EXPECT_TRUE (p == -1 || exists (r.ID_LV, p)) << "input " << p << " of " << r.ID_LV << "." << r.ID_SG;
        for (const auto& link : nodes[i]->childs)
            EXPECT_NE (chain.get_SG (0, link.child_level, link.child_effect, link.child_node), nullptr);
    }
    if (! perLevel.empty())
    {
        EXPECT_EQ ((int) perLevel.size(), perLevel.rbegin()->first + 1) << "an empty level below the highest";
    }

    std::vector<SG*> params;
    for (size_t s = 0; s < chain.numSlots(); ++s)
        if (Engine_FX* fx = chain.slot (s))
            for (SG* p : fx->sg_list)
            {
                params.push_back (p);
                EXPECT_TRUE (p->rec->CONNECTED_TO_PARENT_SG == -1
                             || exists (p->rec->CONNECTED_TO_PARENT_LV, p->rec->CONNECTED_TO_PARENT_SG));
            }

    // No orphans, by the pairwise rule itself.
    for (const SG* n : nodes)
    {
        bool named = false;
        for (const SG* m : nodes)
            named = named || (m != n && Engine_FX_Chain::are_they_parent_and_child (n, m, nullptr) > 0);
        for (const SG* m : params)
            named = named || Engine_FX_Chain::are_they_parent_and_child (n, m, nullptr) > 0;
        EXPECT_TRUE (named) << "orphan " << n->rec->ID_LV << "." << n->rec->ID_SG;
    }

    const auto& masters = chain.masterList();
    int layers = 0;
    const int hostCount = chain.numHostParameters();
    for (size_t i = 0; i < masters.size(); ++i)
    {
        const int h = chain.masterHostIndex (i);
        EXPECT_TRUE (h >= -1 && h < hostCount) << "host index of master " << i;
        if (chain.isDisplayLayer (i))
        {
            ++layers;
            continue;
        }
        const auto& r = *masters[i]->rec;
        const SG* source = chain.get_SG (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
        ASSERT_NE (source, nullptr) << "master " << i;
        EXPECT_TRUE (source->rec->SG_IS_CONNECTED_TO_MASTER);
    }
    EXPECT_EQ (layers, Engine_FX_Chain::kDisplayNodes);
    ASSERT_NE (chain.nodeProcessors(), nullptr);
    EXPECT_EQ (chain.nodeProcessors()->size(), params.size());
}
// Renders sub-blocks of a playing chain, note `note` held from the first at MIDI velocity
// `velocity` (the nodes see velocity / 127 and the note number), and answers whether every
// sample stayed finite.
inline bool renders_finite (Engine_FX_Chain& chain, int subBlocks, int note, int velocity)
{
    SubBlock s;
    s.velocity = (float) velocity / 127.0f;
    s.note = (float) note;
    chain.disable_all_effect_for_CPU (false);
    for (int b = 0; b < subBlocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
        chain.block_state.block_flag = true;
        s.run (chain, midi);
        for (size_t i = 0; i < 64; ++i)
            if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
                return false;
    }
    return true;
}
}
