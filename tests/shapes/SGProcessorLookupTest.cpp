// The wiring's lookup from node to processor: for any list, filled before or after the pass is
// begun, with nulls, substitutes and several processors of one node, it names the processor the
// walk from the list's start names; one lookup over pass after pass keeps nothing of the last.
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A list written as tokens: a number is a processor of that node of the pool, "s" a substitute,
// "n" an empty entry. `before` entries are in the list when the pass begins, the rest appended.
struct ListCase
{
    const char* name;
    std::vector<std::string> entries;
    size_t before;
    size_t nodes_hint;
};

std::vector<std::string> many_distinct (int count, int repeats)
{
    std::vector<std::string> out;
    for (int r = 0; r < repeats; ++r)
        for (int i = 0; i < count; ++i)
        {
            out.push_back (std::to_string ((i * 7 + r) % count));
            if (i % 5 == 0)
                out.push_back ("s");
        }
    return out;
}
}

TEST (SGProcessorLookup, NamesTheProcessorTheWalkFromTheStartNames)
{
    constexpr int kPool = 120;
    std::vector<std::unique_ptr<SG>> pool;
    for (int i = 0; i < kPool; ++i)
        pool.push_back (std::make_unique<SG>());

    const std::vector<ListCase> cases = {
        { "distinct nodes", { "0", "1", "2", "3" }, 0, 4 },
        { "a node twice: the first", { "0", "1", "0", "2", "1" }, 0, 3 },
        { "substitutes and empty entries among them", { "s", "n", "1", "s", "s", "0", "n", "1" }, 0, 2 },
        { "the list filled before the pass", { "3", "2", "3", "s", "4" }, 5, 3 },
        { "some before, the same node appended again", { "5", "s", "6", "5", "6", "7" }, 3, 3 },
        { "no room asked for", { "8", "9", "10", "8", "11", "12", "13", "9" }, 0, 0 },
        { "more nodes than the room made", many_distinct (kPool, 2), 10, 4 },
        { "an empty pass", {}, 0, 8 },
        { "nodes of the first case again, others' processors", { "2", "1", "0", "0" }, 1, 4 },
    };

    // One lookup for every pass, as a chain keeps one between rebuilds.
    SG_ProcessorLookup lookup;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::unique_ptr<SG_Processor>> owned;
        auto make = [&] (const std::string& token) -> SG_Processor* {
            if (token == "n")
                return nullptr;
            SG* node = token == "s" ? nullptr : pool[(size_t) std::stoi (token)].get();
            owned.push_back (std::make_unique<SG_Processor> (node, nullptr));
            return owned.back().get();
        };
        std::vector<SG_Processor*> list;
        list.reserve (c.entries.size());
        for (size_t i = 0; i < c.before; ++i)
            list.push_back (make (c.entries[i]));
        lookup.begin (list, c.nodes_hint);

        // Asked for every node of the pool after each entry, as the links of a wiring ask
        // between the processors it appends.
        int mismatches = 0;
        for (size_t i = c.before; i <= c.entries.size(); ++i)
        {
            for (int k = 0; k <= kPool; ++k)
            {
                const SG* node = k < kPool ? pool[(size_t) k].get() : nullptr;
                SG_Processor* expected = SG_ProcessorLookup::find_by_walk (node, list);
                if (lookup.find (node) != expected && mismatches++ == 0)
                    ADD_FAILURE() << "node " << k << " after " << list.size() << " entries";
            }
            if (i < c.entries.size())
                list.push_back (make (c.entries[i]));
        }
        EXPECT_EQ (mismatches, 0);
    }
}
