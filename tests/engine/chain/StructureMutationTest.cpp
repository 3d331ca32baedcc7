// A seeded random-mutation run over the built-in structure document: missing and duplicated node
// elements and indexes, links to absent nodes, cycles, levels and indexes out of range, thousands
// of nodes, extreme numbers, broken sizes and slots. After every repair the tree is consistent,
// a second rebuild changes nothing and the chain renders finite audio.
#include "support/BottomListsByHash.h"
#include "support/StructureFixture.h"
#include "support/WiringByWalk.h"

#include "resources/StructureDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <limits>
#include <random>

using sorbel_test::renders_finite;
using sorbel_test::TestChain;

namespace
{
class Mutator
{
public:
    explicit Mutator (uint32_t seed) : rng (seed) {}

    // Applies one to four random damages to the document under `all` ("ALL_FX"); the slots are
    // damaged too when `slots` is set. Returns what was done, for failure messages.
    juce::String mutate (juce::XmlElement& all, bool slots)
    {
        log.clear();
        auto* structure = all.getChildByName ("SGC")->getChildByName ("SGCHAIN")->getChildByName ("Structure");
        const int count = 1 + pick (4);
        for (int i = 0; i < count; ++i)
        {
            const int kind = pick (slots ? 14 : 13);
            switch (kind)
            {
                case 0: remove_node (*structure); break;
                case 1: duplicate_element (*structure); break;
                case 2: duplicate_identity (*structure); break;
                case 3:
                case 4: set_link (*structure); break;
                case 5: make_cycle (*structure); break;
                case 6: set_level (*structure); break;
                case 7: set_index (*structure); break;
                case 8: set_number (*structure, all); break;
                case 9: set_size (*structure); break;
                case 10: set_kind (*structure); break;
                case 11: swap_levels (*structure); break;
                case 12:
                    if (pick (6) == 0)
                        add_many (*structure);
                    else
                        set_link (*structure);
                    break;
                default: damage_slots (all); break;
            }
        }
        return log;
    }

private:
    std::mt19937 rng;
    juce::String log;

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    juce::XmlElement* any_node (juce::XmlElement& structure)
    {
        const int n = structure.getNumChildElements();
        return n > 0 ? structure.getChildElement (pick (n)) : nullptr;
    }

    int weird_int()
    {
        static const int values[] = { -1, -2, -7, 0, 1, 2, 5, 6, 15, 16, 17, 40, 180, 181, 511, 512, 600, 99999,
                                      std::numeric_limits<int>::max(), std::numeric_limits<int>::min() };
        return values[pick ((int) std::size (values))];
    }

    void note (const juce::String& what) { log << what << "; "; }

    void remove_node (juce::XmlElement& structure)
    {
        if (auto* e = any_node (structure))
        {
            note ("removed " + e->getTagName());
            structure.removeChildElement (e, true);
        }
    }

    void duplicate_element (juce::XmlElement& structure)
    {
        auto* e = any_node (structure);
        auto* other = any_node (structure);
        if (e == nullptr || other == nullptr)
            return;
        // Inserted first, so the copy wins over the element that had the name.
        auto* copy = new juce::XmlElement (*e);
        copy->setTagName (other->getTagName());
        structure.insertChildElement (copy, 0);
        note ("copied " + e->getTagName() + " as " + other->getTagName());
    }

    void duplicate_identity (juce::XmlElement& structure)
    {
        auto* e = any_node (structure);
        auto* other = any_node (structure);
        if (e == nullptr || other == nullptr)
            return;
        e->setAttribute ("B", other->getStringAttribute ("B"));
        e->setAttribute ("D", other->getStringAttribute ("D"));
        note (e->getTagName() + " takes the identity of " + other->getTagName());
    }

    void set_link (juce::XmlElement& structure)
    {
        static const char* const pairs[][2] = { { "GB", "GA" }, { "GD", "GC" } };
        auto* e = any_node (structure);
        if (e == nullptr)
            return;
        auto* target = any_node (structure);
        const bool toNode = pick (2) == 0 && target != nullptr;
        if (pick (3) == 0)
        {
            const auto role = "PT" + juce::String (pick (SG_ROLE_COUNT));
            const auto value = toNode ? target->getStringAttribute ("D", "0") : juce::String (weird_int());
            e->setAttribute (role, value);
            note (e->getTagName() + " " + role + "=" + value);
            return;
        }
        const auto& p = pairs[pick (2)];
        const auto level = toNode ? target->getStringAttribute ("B", "0") : juce::String (weird_int());
        const auto index = toNode ? target->getStringAttribute ("D", "0") : juce::String (weird_int());
        e->setAttribute (p[0], level);
        e->setAttribute (p[1], index);
        note (e->getTagName() + " " + p[0] + "." + p[1] + "=" + level + "." + index);
    }

    void make_cycle (juce::XmlElement& structure)
    {
        auto* a = any_node (structure);
        auto* b = any_node (structure);
        if (a == nullptr || b == nullptr)
            return;
        if (pick (2) == 0)
        {
            a->setAttribute ("GB", b->getStringAttribute ("B", "0"));
            a->setAttribute ("GA", b->getStringAttribute ("D", "0"));
            b->setAttribute ("GB", a->getStringAttribute ("B", "0"));
            b->setAttribute ("GA", a->getStringAttribute ("D", "0"));
            note ("parent cycle " + a->getTagName() + " " + b->getTagName());
        }
        else
        {
            // An input ring on b's level.
            a->setAttribute ("B", b->getStringAttribute ("B", "0"));
            a->setAttribute ("PT" + juce::String (pick (SG_ROLE_COUNT)), b->getStringAttribute ("D", "0"));
            b->setAttribute ("PT" + juce::String (pick (SG_ROLE_COUNT)), a->getStringAttribute ("D", "0"));
            note ("input cycle " + a->getTagName() + " " + b->getTagName());
        }
    }

    void set_level (juce::XmlElement& structure)
    {
        if (auto* e = any_node (structure))
        {
            const int v = pick (2) == 0 ? weird_int() : pick (200);
            e->setAttribute ("B", v);
            note (e->getTagName() + " level " + juce::String (v));
        }
    }

    void set_index (juce::XmlElement& structure)
    {
        if (auto* e = any_node (structure))
        {
            const int v = pick (2) == 0 ? weird_int() : pick (20);
            e->setAttribute ("D", v);
            note (e->getTagName() + " index " + juce::String (v));
        }
    }

    void set_number (juce::XmlElement& structure, juce::XmlElement& all)
    {
        static const char* const values[] = { "2147483647", "-2147483648", "0", "-1", "nan", "inf", "1e39", "-5000000", "" };
        const juce::String value = values[pick ((int) std::size (values))];
        if (pick (4) == 0)
        {
            if (auto* pgui = all.getChildByName ("PGUI"))
            {
                const auto name = "EP" + juce::String (pick (200));
                pgui->setAttribute (name, value);
                note ("PGUI " + name + "=" + value);
            }
            return;
        }
        static const char* const names[] = { "MA", "MB", "MC", "MD", "NA", "NC", "ND", "PD", "PS16", "PA", "PE", "PV", "I15", "I16" };
        if (auto* e = any_node (structure))
        {
            const juce::String name = names[pick ((int) std::size (names))];
            e->setAttribute (name, value);
            note (e->getTagName() + " " + name + "=" + value);
        }
    }

    void set_size (juce::XmlElement& structure)
    {
        static const char* const values[] = { "0", "-3", "5", "2147483647", "x", "400" };
        const juce::String value = values[pick ((int) std::size (values))];
        structure.setAttribute ("As", value);
        note ("size " + value);
    }

    void set_kind (juce::XmlElement& structure)
    {
        if (auto* e = any_node (structure))
        {
            const int mode = pick (2) == 0 ? weird_int() : pick (7);
            const int forced = pick (2) == 0 ? weird_int() : pick (18) - 1;
            e->setAttribute ("O", mode);
            e->setAttribute ("PP", forced);
            e->setAttribute ("L", pick (2));
            note (e->getTagName() + " mode " + juce::String (mode) + " forced " + juce::String (forced));
        }
    }

    void swap_levels (juce::XmlElement& structure)
    {
        auto* a = any_node (structure);
        auto* b = any_node (structure);
        if (a == nullptr || b == nullptr)
            return;
        const auto la = a->getStringAttribute ("B");
        a->setAttribute ("B", b->getStringAttribute ("B"));
        b->setAttribute ("B", la);
        note ("swapped levels of " + a->getTagName() + " and " + b->getTagName());
    }

    void add_many (juce::XmlElement& structure)
    {
        // Thousands of nodes on few levels, linked at random among themselves and to the rest.
        const int existing = structure.getNumChildElements();
        const int extra = 1500 + pick (1000);
        std::vector<juce::XmlElement*> sources;
        for (auto* c : structure.getChildIterator())
            sources.push_back (c);
        if (sources.empty())
            return;
        for (int i = 0; i < extra; ++i)
        {
            auto* copy = new juce::XmlElement (*sources[(size_t) pick ((int) sources.size())]);
            copy->setTagName ("SG" + juce::String (existing + i));
            copy->setAttribute ("B", pick (40));
            copy->setAttribute ("D", pick (60));
            copy->setAttribute ("GB", pick (40));
            copy->setAttribute ("GA", pick (3) == 0 ? pick (60) : -1);
            copy->setAttribute ("PT" + juce::String (pick (SG_ROLE_COUNT)), pick (60));
            structure.addChildElement (copy);
        }
        structure.setAttribute ("As", existing + extra);
        note ("added " + juce::String (extra) + " nodes");
    }

    void damage_slots (juce::XmlElement& all)
    {
        auto* fxchain = all.getChildByName ("FXC")->getChildByName ("FXCHAIN");
        const int n = fxchain->getNumChildElements();
        auto* fx = n > 0 ? fxchain->getChildElement (pick (n)) : nullptr;
        switch (pick (4))
        {
            case 0:
                if (fx != nullptr)
                {
                    note ("removed " + fx->getTagName());
                    fxchain->removeChildElement (fx, true);
                }
                break;
            case 1:
                if (fx != nullptr)
                {
                    static const int types[] = { -1, 23, 59, 91, 92, 1000 };
                    const int type = types[pick ((int) std::size (types))];
                    fx->setAttribute ("D", type);
                    note (fx->getTagName() + " type " + juce::String (type));
                }
                break;
            case 2:
                if (fx != nullptr && fx->getNumChildElements() > 0)
                {
                    auto* param = fx->getChildElement (pick (fx->getNumChildElements()));
                    const int level = pick (2) == 0 ? weird_int() : pick (180);
                    const int index = pick (2) == 0 ? weird_int() : pick (6);
                    param->setAttribute ("GB", level);
                    param->setAttribute ("GA", index);
                    note (fx->getTagName() + " parameter parent " + juce::String (level) + "." + juce::String (index));
                }
                break;
            default:
            {
                static const char* const sizes[] = { "0", "-1", "3", "300" };
                const juce::String size = sizes[pick ((int) std::size (sizes))];
                fxchain->setAttribute ("A", size);
                note ("slot count " + size);
                break;
            }
        }
    }
};

std::vector<std::tuple<int, int, juce::String>> snapshot (const Engine_FX_Chain& chain)
{
    std::vector<std::tuple<int, int, juce::String>> out;
    for (const SG* n : chain.modulationChain())
        out.emplace_back (n->rec->ID_LV, n->rec->ID_SG, juce::String (n->rec->SG_FINAL_LABEL));
    return out;
}

// Document `d`: the built-in document's nodes (and its slot chains where `slots`) in `root`,
// damaged by `mutator`; what was done to them.
juce::String damaged_document (juce::XmlElement& root, const juce::XmlElement& original, Mutator& mutator, int d,
                               bool slots)
{
    auto* all = root.createNewChildElement ("ALL_FX");
    for (auto* c : original.getFirstChildElement()->getChildIterator())
        if (slots || ! c->hasTagName ("FXC"))
            all->addChildElement (new juce::XmlElement (*c));
    return "document " + juce::String (d) + ": " + mutator.mutate (*all, slots);
}
}

TEST (StructureMutation, DamagedBuiltInDocumentsRepairToConsistentTrees)
{
    const auto original = sorbel::resources::decodeStructureDocument();
    ASSERT_NE (original, nullptr);
    Mutator mutator (20261217u);

    // The slots are built once and kept: most documents leave "FXC" out, which keeps the slots
    // (and the links their parameters carry from earlier repairs). Every eighth document damages
    // the slots too and is read into a fresh chain.
    TestChain kept;
    kept.read_and_rebuild (*original);
    // The links of the kept slots' parameters, put back before each document so that damage from
    // one document does not thin out the tree the next one is tested on.
    std::vector<std::array<int32_t, 4>> paramLinks;
    for (size_t s = 0; s < kept.chain.numSlots(); ++s)
        for (const SG* p : kept.chain.slot (s)->sg_list)
            paramLinks.push_back ({ p->rec->CONNECTED_TO_PARENT_LV, p->rec->CONNECTED_TO_PARENT_SG,
                                    p->rec->CONNECTED_TO_CHILD_GUI_FOLLOW_LV, p->rec->CONNECTED_TO_CHILD_GUI_FOLLOW_SG });
    constexpr int kDocuments = 48;
    for (int d = 0; d < kDocuments; ++d)
    {
        const bool slots = d % 8 == 7;
        size_t k = 0;
        for (size_t s = 0; s < kept.chain.numSlots(); ++s)
            for (SG* p : kept.chain.slot (s)->sg_list)
            {
                auto& r = *p->rec;
                std::tie (r.CONNECTED_TO_PARENT_LV, r.CONNECTED_TO_PARENT_SG, r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV,
                          r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG) = std::tie (paramLinks[k][0], paramLinks[k][1],
                                                                          paramLinks[k][2], paramLinks[k][3]);
                ++k;
            }
        juce::XmlElement root ("DFX");
        const juce::String what = damaged_document (root, *original, mutator, d, slots);
        SCOPED_TRACE (what);

        std::unique_ptr<TestChain> fresh;
        TestChain& t = slots ? *(fresh = std::make_unique<TestChain>()) : kept;
        t.read_and_rebuild (root);
        sorbel_test::expect_consistent (t.chain, "after the repair");

        // The repair is a fixed point: a second rebuild moves nothing.
        const auto before = snapshot (t.chain);
        t.chain.Rebuild_FX_and_send_to_GUI (false, false);
        EXPECT_EQ (snapshot (t.chain), before);

        // The host list was made from another master list: its entries must still be safe to read.
        t.chain.HOST_PARAM_update_from_host (true, true);
        EXPECT_TRUE (renders_finite (t.chain, 6, 48, 127));
        if (HasFailure())
            break;
    }
}

// A load's values pass keeps the node each host parameter's master stands for: after every
// rebuild (which renumbers and drops nodes, and may leave the list made from another master list)
// it is the node the chain's lookup finds now, never the one an earlier structure had there.
TEST (StructureMutation, HostParameterNodesFollowEveryRebuild)
{
    const auto original = sorbel::resources::decodeStructureDocument();
    ASSERT_NE (original, nullptr);
    Mutator mutator (20261220u);
    TestChain t;
    t.read_and_rebuild (*original);
    const auto* list = t.chain.host_param_list();
    ASSERT_NE (list, nullptr);
    auto expect_current = [&] (const juce::String& what)
    {
        SCOPED_TRACE (what);
        int looked = 0;
        for (NIRD_HOST_PARAM* p : *list)
        {
            if (p == nullptr || p->master_index < 0 || (size_t) p->master_index >= t.chain.masterList().size())
                continue;
            const SG* master = t.chain.masterList()[(size_t) p->master_index];
            if (master == nullptr || master->rec == nullptr)
                continue;
            const auto& r = *master->rec;
            SG* now = t.chain.get_SG (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
            // Asked twice: the first may look up, the second reads what the entry kept.
            EXPECT_EQ (t.chain.host_param_node (*p, *master), now) << p->name;
            EXPECT_EQ (t.chain.host_param_node (*p, *master), now) << p->name;
            ++looked;
        }
        return looked;
    };
    EXPECT_EQ (expect_current ("built-in document"), (int) list->size());
    int moved = 0;
    for (int d = 0; d < 24; ++d)
    {
        // The nodes the entries kept, to count the documents that moved one.
        std::vector<const SG*> before;
        for (NIRD_HOST_PARAM* p : *list)
            before.push_back (p != nullptr ? p->node : nullptr);
        juce::XmlElement root ("DFX");
        const juce::String what = damaged_document (root, *original, mutator, d, false);
        t.read_and_rebuild (root);
        expect_current (what);
        for (size_t i = 0; i < list->size(); ++i)
            moved += (*list)[i] != nullptr && (*list)[i]->node != before[i] ? 1 : 0;
        if (HasFailure())
            break;
    }
    // The documents moved nodes under the kept entries, or the test would show nothing.
    EXPECT_GT (moved, 0);
}

// The host entries keep a node by chain address and structure revision: a chain made where a
// deleted one lay (slot chains are rebuilt with each structure) must not take over the deleted
// chain's revisions, or an entry would hand out a node of the deleted tree.
TEST (StructureMutation, NoTwoChainsShareAStructureRevision)
{
    const auto original = sorbel::resources::decodeStructureDocument();
    ASSERT_NE (original, nullptr);
    uint64_t first = 0;
    {
        TestChain a;
        a.read_and_rebuild (*original);
        first = a.chain.structure_revision;
    }
    TestChain b;
    EXPECT_NE (b.chain.structure_revision, first);
    b.read_and_rebuild (*original);
    EXPECT_NE (b.chain.structure_revision, first);
}

// The wiring finds a linked node's processor through the chain's lookup, kept from rebuild to
// rebuild: over damaged documents (duplicated identities, cycles, thousands of nodes), each read
// into the same chain and rebuilt twice, it wires what the walk of the processor list wires.
TEST (StructureMutation, WiringByLookupWiresWhatTheWalkWires)
{
    const auto original = sorbel::resources::decodeStructureDocument();
    ASSERT_NE (original, nullptr);
    Mutator mutator (20261221u);
    TestChain t;
    t.read_and_rebuild (*original);
    sorbel_test::expect_wiring_as_walked (t.chain, "built-in document");
    int wired = 0; // documents whose rebuild made processors (a broken one may leave none)
    for (int d = 0; d < 24; ++d)
    {
        juce::XmlElement root ("DFX");
        const juce::String what = damaged_document (root, *original, mutator, d, false);
        t.read_and_rebuild (root);
        sorbel_test::expect_wiring_as_walked (t.chain, what.toStdString());
        wired += t.chain.modulationProcessors().empty() ? 0 : 1;
        t.chain.Rebuild_FX_and_send_to_GUI (false, false);
        sorbel_test::expect_wiring_as_walked (t.chain, (what + " (rebuilt again)").toStdString());
        if (HasFailure())
            break;
    }
    EXPECT_GT (wired, 12);
}

// The repair's lists of bottom children, kept in flat tables from repair to repair: over damaged
// documents (cycles of parent links and of inputs, duplicated identities, thousands of nodes),
// each read into the same chain and rebuilt twice, every node's lists are those a walk with a
// hash table of lists makes, node for node and in order.
TEST (StructureMutation, BottomListsAreThoseOfTheHashedWalk)
{
    const auto original = sorbel::resources::decodeStructureDocument();
    ASSERT_NE (original, nullptr);
    Mutator mutator (20261222u);
    TestChain t;
    t.read_and_rebuild (*original);
    sorbel_test::BottomListsSeen seen = sorbel_test::expect_bottom_lists_as_hashed (t.chain, "built-in document");
    EXPECT_GT (seen.listed, 10u);
    EXPECT_GT (seen.longest, 1u);
    size_t listed = 0;
    for (int d = 0; d < 32; ++d)
    {
        juce::XmlElement root ("DFX");
        const juce::String what = damaged_document (root, *original, mutator, d, false);
        t.read_and_rebuild (root);
        listed += sorbel_test::expect_bottom_lists_as_hashed (t.chain, what.toStdString()).listed;
        t.chain.Rebuild_FX_and_send_to_GUI (false, false);
        sorbel_test::expect_bottom_lists_as_hashed (t.chain, (what + " (rebuilt again)").toStdString());
        if (HasFailure())
            break;
    }
    EXPECT_GT (listed, 32u * 5u);
}

// Links that loop and join, each in a small document: the lists every node's walk makes are
// those of the hashed walk, where which node ends a loop depends on the order the children's
// lists are made in. (Every document keeps a loop through the repair: some node lists itself.)
TEST (StructureMutation, BottomListsOfLinksThatLoopAreThoseOfTheHashedWalk)
{
    struct Input
    {
        int node, role, reads; // on level 1: `node` reads `reads` in input `role`
    };
    struct Case
    {
        const char* what;
        int below;             // nodes on level 1, each linked to the one node of level 0
        std::vector<Input> inputs;
    };
    const Case cases[] = {
        { "two siblings reading each other", 2, { { 0, 1, 1 }, { 1, 2, 0 } } },
        { "a ring of three", 3, { { 0, 1, 1 }, { 1, 1, 2 }, { 2, 1, 0 } } },
        { "a ring of three, read the other way round", 3, { { 0, 1, 2 }, { 2, 1, 1 }, { 1, 1, 0 } } },
        { "one node read twice by each of a loop", 3, { { 0, 1, 2 }, { 0, 2, 2 }, { 1, 1, 0 }, { 1, 2, 0 }, { 2, 3, 1 } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        sorbel_test::StructureDoc doc;
        doc.node (0, 0);
        std::vector<SG_RECORD*> level1;
        for (int i = 0; i < c.below; ++i)
        {
            auto& r = doc.node (1, i);
            r.CONNECTED_TO_PARENT_LV = 0;
            r.CONNECTED_TO_PARENT_SG = 0;
            level1.push_back (&r);
        }
        for (const Input& in : c.inputs)
            level1[(size_t) in.node]->SGC_P[in.role] = in.reads;
        TestChain t;
        t.read_and_rebuild (doc);
        ASSERT_EQ (t.chain.modulationChain().size(), (size_t) c.below + 1);
        sorbel_test::expect_bottom_lists_as_hashed (t.chain, c.what);
        bool looped = false;
        for (SG* n : t.chain.modulationChain())
        {
            const auto list = t.chain.find_most_bottom_child_list (n);
            looped = looped || std::find (list.begin(), list.end(), n) != list.end();
        }
        EXPECT_TRUE (looped);
    }
}
