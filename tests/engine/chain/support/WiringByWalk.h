// A chain's node-processor wiring against the same wiring with every link's processor found by
// walking the processor list from its start: fresh processors for the chain's node processors,
// wired without a lookup, must make the same processors in the same order, and every link, source,
// substitute and reader must name the processor at the same place.
#pragma once

#include "engine/chain/Engine_FX_Chain.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorbel_test
{
inline void expect_wiring_as_walked (const Engine_FX_Chain& chain, const std::string& what)
{
    SCOPED_TRACE (what);
    const std::vector<SG_Processor*>* roots = chain.nodeProcessors();
    ASSERT_NE (roots, nullptr);
    const std::vector<SG_Processor*>& made = chain.modulationProcessors();
    std::vector<SG*> nodes (chain.modulationChain().begin(), chain.modulationChain().end());

    // What the wiring writes into the records, put back after it (colours of a table of zeros).
    struct Kept
    {
        SG_RECORD* r;
        int colour;
        bool dirty;
    };
    std::vector<Kept> kept;
    auto keep = [&] (SG* n) {
        if (n != nullptr && n->rec != nullptr)
            kept.push_back ({ n->rec.get(), n->rec->SG_COLOR_DEFAULT, n->rec->sync_dirty });
    };
    for (SG* n : nodes)
        keep (n);
    for (SG_Processor* p : *roots)
        if (p != nullptr)
            keep (p->node);

    std::vector<std::unique_ptr<SG_Processor>> owned;
    std::vector<SG_Processor*> walkedRoots, walkedMade, roles;
    walkedMade.reserve (made.size());
    for (SG_Processor* p : *roots)
    {
        if (p != nullptr)
            owned.push_back (std::make_unique<SG_Processor> (p->node, nullptr));
        walkedRoots.push_back (p != nullptr ? owned.back().get() : nullptr);
    }
    std::array<int, 512> colours {};
    for (SG_Processor* p : walkedRoots)
        if (p != nullptr)
            p->SG_Process_node_construct (nodes, -99, -99, -99, roles, walkedMade, colours.data());
    for (SG_Processor* p : walkedMade)
        owned.emplace_back (p);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    {
        it->r->SG_COLOR_DEFAULT = it->colour;
        it->r->sync_dirty = it->dirty;
    }

    ASSERT_EQ (made.size(), walkedMade.size());
    // Places: the roots first, then the list; -1 for none, -2 for a processor of neither.
    auto places = [] (const std::vector<SG_Processor*>& a, const std::vector<SG_Processor*>& b) {
        std::unordered_map<const SG_Processor*, int> out;
        int k = 0;
        for (const auto* list : { &a, &b })
            for (const SG_Processor* p : *list)
            {
                if (p != nullptr)
                    out.emplace (p, k);
                ++k;
            }
        return out;
    };
    const auto chainPlaces = places (*roots, made), walkedPlaces = places (walkedRoots, walkedMade);
    auto place = [] (const std::unordered_map<const SG_Processor*, int>& in, const SG_Processor* p) {
        if (p == nullptr)
            return -1;
        const auto it = in.find (p);
        return it == in.end() ? -2 : it->second;
    };
    int mismatches = 0;
    auto compare = [&] (const SG_Processor* a, const SG_Processor* b, size_t k) {
        if ((a == nullptr) != (b == nullptr))
        {
            ++mismatches;
            return;
        }
        if (a == nullptr)
            return;
        auto same = [&] (const SG_Processor* x, const SG_Processor* y, const char* field, int role) {
            const int px = place (chainPlaces, x), py = place (walkedPlaces, y);
            if (px != py && mismatches++ == 0)
                ADD_FAILURE() << "processor " << k << " " << field << " " << role << ": the chain's names place " << px
                              << ", the walk's " << py;
        };
        if (a->node != b->node && mismatches++ == 0)
            ADD_FAILURE() << "processor " << k << " evaluates another node";
        same (a->parent_link, b->parent_link, "parent", -1);
        same (a->consumer, b->consumer, "reader", -1);
        for (int r = 0; r < SG_ROLE_COUNT; ++r)
        {
            same (a->inputs[r], b->inputs[r], "source", r);
            same (a->substitutes[r], b->substitutes[r], "substitute", r);
        }
    };
    for (size_t k = 0; k < roots->size(); ++k)
        compare ((*roots)[k], walkedRoots[k], k);
    for (size_t k = 0; k < made.size(); ++k)
        compare (made[k], walkedMade[k], roots->size() + k);
    EXPECT_EQ (mismatches, 0);
}
}
