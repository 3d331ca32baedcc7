// A chain's lists of bottom children against the same lists made as a plain walk would make them:
// a hash map of lists by node, a hash set per list for the nodes it holds and one of the nodes
// whose list is being made, every node's list asked for in the order the repair asks (all links,
// then parent links only, node after node), so that links forming a loop end the walk at the
// same nodes.
#pragma once

#include "engine/chain/Engine_FX_Chain.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorbel_test
{
class BottomListsByHash
{
public:
    explicit BottomListsByHash (Engine_FX_Chain& c) : chain (c) {}

    const std::vector<SG*>& walk (SG* node, bool parentLinksOnly)
    {
        auto& mine = lists[parentLinksOnly ? 1 : 0][node];
        if (! mine.empty() || node->childs.empty() || visiting.count (node) != 0)
            return mine;
        visiting.insert (node);
        std::vector<SG*> result;
        std::unordered_set<const SG*> listed;
        for (const auto& link : node->childs)
        {
            if (parentLinksOnly && link.child_role != -1)
                continue;
            SG* child = chain.get_SG (0, link.child_level, link.child_effect, link.child_node);
            if (child == nullptr)
                continue;
            if (visiting.count (child) != 0)
            {
                if (listed.insert (child).second)
                    result.push_back (child);
                continue;
            }
            const std::vector<SG*> below = walk (child, parentLinksOnly);
            if (below.empty())
            {
                if (listed.insert (child).second)
                    result.push_back (child);
            }
            else
                for (SG* b : below)
                    if (listed.insert (b).second)
                        result.push_back (b);
        }
        visiting.erase (node);
        auto& stored = lists[parentLinksOnly ? 1 : 0][node];
        stored = std::move (result);
        return stored;
    }

private:
    Engine_FX_Chain& chain;
    std::unordered_map<const SG*, std::vector<SG*>> lists[2];
    std::unordered_set<const SG*> visiting;
};

struct BottomListsSeen
{
    size_t listed = 0;  // lists with a node
    size_t longest = 0; // the most nodes of one list
};

// Both kinds of list of every node of the chain as its last repair left them.
inline BottomListsSeen expect_bottom_lists_as_hashed (Engine_FX_Chain& chain, const std::string& what)
{
    SCOPED_TRACE (what);
    BottomListsByHash reference (chain);
    for (SG* n : chain.modulationChain())
    {
        reference.walk (n, false);
        reference.walk (n, true);
    }
    BottomListsSeen seen;
    for (SG* n : chain.modulationChain())
        for (const bool parentLinksOnly : { false, true })
        {
            const auto made = parentLinksOnly ? chain.find_most_bottom_child_list_STOP_AT_SGC (n)
                                              : chain.find_most_bottom_child_list (n);
            const std::vector<SG*>& expected = reference.walk (n, parentLinksOnly);
            EXPECT_EQ (std::vector<SG*> (made.begin(), made.end()), expected)
                << "node " << n->rec->ID_LV << "." << n->rec->ID_SG << (parentLinksOnly ? " (parent links)" : "");
            if (! expected.empty())
                ++seen.listed;
            seen.longest = std::max (seen.longest, expected.size());
        }
    return seen;
}
}
