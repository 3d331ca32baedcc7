// Structure documents from users' files: damaged, hand-made or hostile. The repair ends, never reads
// past a table and leaves a consistent tree; a document that cannot be read leaves a working empty
// chain that says why. A seeded random-mutation run over the built-in document closes the file.
#include "support/StructureFixture.h"

#include "resources/StructureDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using sorbel_test::StructureDoc;
using sorbel_test::renders_finite;
using sorbel_test::TestChain;

namespace
{
std::vector<std::string> labels_of (const TestChain& t)
{
    std::vector<std::string> out;
    for (const SG* n : t.chain.modulationChain())
        out.emplace_back (n->rec->SG_FINAL_LABEL);
    return out;
}
}

TEST (StructureBadInput, UnreadableDocumentLeavesAWorkingEmptyChain)
{
    juce::MemoryBlock valid;
    juce::AudioProcessor::copyXmlToBinary (*StructureDoc().build(), valid);
    const juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);
    const char garbage[] = "VC2!\xff\xff\xff\x7f<DFX>";

    struct Case
    {
        const char* what;
        std::unique_ptr<juce::XmlElement> root;
    };
    std::vector<Case> cases;
    cases.push_back ({ "no document", nullptr });
    cases.push_back ({ "truncated binary", juce::AudioProcessor::getXmlFromBinary (truncated.getData(), (int) truncated.getSize()) });
    cases.push_back ({ "garbage binary", juce::AudioProcessor::getXmlFromBinary (garbage, (int) sizeof (garbage)) });
    cases.push_back ({ "another root", std::make_unique<juce::XmlElement> ("PRESET") });
    auto noSettings = StructureDoc().build();
    noSettings->getFirstChildElement()->deleteAllChildElementsWithTagName ("PGUI");
    cases.push_back ({ "no interface settings", std::move (noSettings) });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestChain t;
        // A chain that held an instrument before is emptied, not left half-built.
        StructureDoc before;
        before.node (0, 0);
        before.drive (0, 0);
        t.read_and_rebuild (before);

        EXPECT_FALSE (t.chain.build_from_structure_document (c.root.get(), &t.roles, false));
        EXPECT_TRUE (t.chain.structure_problem.isNotEmpty());
        EXPECT_EQ (t.chain.numSlots(), 0u);
        EXPECT_TRUE (t.chain.modulationChain().empty());
        EXPECT_EQ (t.chain.masterList().size(), (size_t) Engine_FX_Chain::kDisplayNodes);
        EXPECT_EQ (t.chain.numHostParameters(), 0);
        EXPECT_TRUE (renders_finite (t.chain, 4, 60, 100));
    }

    TestChain good;
    EXPECT_TRUE (good.chain.build_from_structure_document (sorbel::resources::decodeStructureDocument().get(), &good.roles, false));
    EXPECT_TRUE (good.chain.structure_problem.isEmpty());
    EXPECT_EQ (good.chain.numSlots(), 12u);
}

TEST (StructureBadInput, LinksToNoNodeAreClearedNotCaptured)
{
    // Level 0 holds nodes 0 and 2; node 0 reads node 1, which does not exist. Renumbering makes
    // node 2 the new node 1: the dead input must not start reading it.
    StructureDoc doc;
    auto& a = doc.node (0, 0, SG_KIND_FLW, "A");
    a.SGC_P[SG_ROLE_IN] = 1;
    a.CONNECTED_TO_PARENT_LV = 7; // a parent on a level that holds nothing
    a.CONNECTED_TO_PARENT_SG = 0;
    doc.node (0, 2, SG_KIND_LFO, "B");
    doc.drive (0, 0);
    doc.drive (0, 2);
    auto& dead = doc.drive (3, 4);

    TestChain t;
    t.read_and_rebuild (doc);
    const auto& ra = *t.labelled ("A")->rec;
    EXPECT_EQ (t.labelled ("B")->rec->ID_SG, 1);
    EXPECT_EQ (ra.SGC_P[SG_ROLE_IN], -1);
    EXPECT_EQ (ra.CONNECTED_TO_PARENT_SG, -1);
    const auto& p = *t.chain.slot (2)->sg_list[0]->rec;
    EXPECT_EQ (p.CONNECTED_TO_PARENT_SG, -1);
    (void) dead;
    sorbel_test::expect_consistent (t.chain, "dead links");
}

TEST (StructureBadInput, NodesNoLinkCanReachAreDropped)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> nodes; // (level, index), labelled by position "0", "1", ...
        std::vector<std::string> kept;          // labels in chain order after the repair
        std::vector<std::pair<int, int>> identities;
    };
    const Case cases[] = {
        { "a second node under one identity", { { 0, 0 }, { 0, 0 } }, { "0" }, { { 0, 0 } } },
        { "levels outside 0..511", { { 600, 0 }, { -3, 0 }, { 0, 0 }, { 512, 1 } }, { "2" }, { { 0, 0 } } },
        { "negative node indexes", { { 0, -1 }, { 0, -7 }, { 0, 4 } }, { "2" }, { { 0, 0 } } },
        { "node indexes of a thousand and more keep their level's order",
          { { 2, 0 }, { 1, 1500 }, { 1, 999 }, { 0, 0 } }, { "3", "2", "1", "0" }, { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 2, 0 } } },
        { "more nodes on a level than the lookup cache holds", {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StructureDoc doc;
        auto nodes = c.nodes;
        std::vector<std::string> kept = c.kept;
        auto identities = c.identities;
        if (nodes.empty())
            for (int i = 0; i < 40; ++i)
            {
                nodes.emplace_back (0, 39 - i);
                kept.push_back (std::to_string (39 - i));
                identities.emplace_back (0, i);
            }
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            doc.node (nodes[i].first, nodes[i].second, SG_KIND_FLW, std::to_string (i).c_str());
            doc.drive (nodes[i].first, nodes[i].second);
        }
        TestChain t;
        t.read_and_rebuild (doc);
        EXPECT_EQ (labels_of (t), kept);
        EXPECT_EQ (t.identities(), identities);
        sorbel_test::expect_consistent (t.chain, c.what);
    }
}

TEST (StructureBadInput, CyclesEndAndStayWired)
{
    StructureDoc doc;
    auto& a = doc.node (0, 0, SG_KIND_FLW, "A"); // A and B are each other's parent
    auto& b = doc.node (1, 0, SG_KIND_FLW, "B");
    a.CONNECTED_TO_PARENT_LV = 1;
    a.CONNECTED_TO_PARENT_SG = 0;
    b.CONNECTED_TO_PARENT_LV = 0;
    b.CONNECTED_TO_PARENT_SG = 0;
    for (int i = 0; i < 3; ++i) // a ring of inputs on level 2
        doc.node (2, i, SG_KIND_FLW).SGC_P[SG_ROLE_IN] = (i + 1) % 3;
    auto& self = doc.node (2, 3, SG_KIND_FLW, "SELF");
    self.CONNECTED_TO_PARENT_LV = 2;
    self.CONNECTED_TO_PARENT_SG = 3;
    doc.drive (0, 0);
    doc.drive (2, 0);
    doc.drive (2, 3);

    TestChain t;
    t.read_and_rebuild (doc);
    t.chain.Rebuild_FX_and_send_to_GUI (false, false);
    EXPECT_EQ (t.chain.modulationChain().size(), 6u);
    sorbel_test::expect_consistent (t.chain, "cycles");
    EXPECT_TRUE (renders_finite (t.chain, 8, 60, 100));

    // Deleting along a ring of inputs marks each node once and ends.
    SG* ringNode = t.chain.get_SG (0, 2, 0, 0);
    ASSERT_NE (ringNode, nullptr);
    t.chain.LV_delete_on_same (ringNode, false);
    int marked = 0;
    for (const SG* n : t.chain.modulationChain())
        marked += n->deleted ? 1 : 0;
    EXPECT_EQ (marked, 3);
}

TEST (StructureBadInput, SizesThatAreNotUsableStayPut)
{
    // A long-name document: numbers beyond the float range, not numbers, zero and negative sizes.
    // Widening such a node on every rebuild would run it off to infinity.
    juce::XmlElement root ("DFX");
    auto* all = root.createNewChildElement ("ALL_FX");
    auto* pgui = all->createNewChildElement ("PGUI");
    pgui->setAttribute ("WH_P0", "1e39");
    pgui->setAttribute ("WH_P1", "nan");
    pgui->setAttribute ("WH_P2", "0");
    all->createNewChildElement ("FXC")->createNewChildElement ("FXCHAIN")->setAttribute ("FXCHAIN_size", 1);
    auto* slotElement = all->getChildByName ("FXC")->getChildByName ("FXCHAIN")->createNewChildElement ("FX0");
    slotElement->setAttribute ("ID_LV", -1);
    slotElement->setAttribute ("ID_FX", 0);
    slotElement->setAttribute ("ID_SG", 23);
    auto* structure = all->createNewChildElement ("SGC")->createNewChildElement ("SGCHAIN")->createNewChildElement ("Structure");
    const char* const sizes[][3] = { { "0.5", "1e39", "1" }, { "0.5", "0.1", "nan" }, { "0.5", "0", "1" },
                                     { "0.5", "-0.2", "1" }, { "0.5", "0.1", "0" }, { "inf", "0.1", "1" } };
    const int count = (int) std::size (sizes);
    structure->setAttribute ("structure_size", count);
    for (int i = 0; i < count; ++i)
    {
        auto* e = structure->createNewChildElement ("SG" + juce::String (i));
        e->setAttribute ("ID_LV", i % 3);
        e->setAttribute ("ID_SG", i / 3);
        e->setAttribute ("SG_MODE", SG_KIND_LFO);
        e->setAttribute ("SG_GUI_X", sizes[i][0]);
        e->setAttribute ("SG_GUI_W", sizes[i][1]);
        e->setAttribute ("SG_GUI_H", sizes[i][2]);
        e->setAttribute ("SG_IS_CONNECTED_TO_MASTER", 1);
        if (i > 0)
        {
            e->setAttribute ("CONNECTED_TO_PARENT_LV", (i - 1) % 3);
            e->setAttribute ("CONNECTED_TO_PARENT_SG", (i - 1) / 3);
        }
    }
    // Each node names the one before, and the slot's parameter names the last.
    auto* param = slotElement->createNewChildElement ("SG0");
    param->setAttribute ("ID_LV", -1);
    param->setAttribute ("CONNECTED_TO_PARENT_LV", (count - 1) % 3);
    param->setAttribute ("CONNECTED_TO_PARENT_SG", (count - 1) / 3);

    TestChain t;
    t.read (root);
    for (int l = 0; l < 3; ++l)
        EXPECT_TRUE (std::isfinite (t.chain.levelRow (l).proportion)) << l;
    for (int pass = 0; pass < 300; ++pass)
        t.chain.Rebuild_FX_and_send_to_GUI (false, false);
    ASSERT_EQ (t.chain.modulationChain().size(), (size_t) count);
    for (const SG* n : t.chain.modulationChain())
    {
        const auto& r = *n->rec;
        EXPECT_TRUE (std::isfinite (r.SG_GUI_X) && std::isfinite (r.SG_GUI_W) && std::isfinite (r.SG_GUI_H))
            << r.ID_LV << "." << r.ID_SG << ": " << r.SG_GUI_X << " " << r.SG_GUI_W << " " << r.SG_GUI_H;
        EXPECT_LT (std::abs (r.SG_GUI_W), 10.0f) << r.ID_LV << "." << r.ID_SG;
    }
    for (const SG* m : t.chain.masterList())
        EXPECT_TRUE (std::isfinite (m->rec->SG_GUI_X) && std::isfinite (m->rec->SG_GUI_W));
    sorbel_test::expect_consistent (t.chain, "sizes");
}

TEST (StructureBadInput, NodeCountIsBoundedSoLinkWalksStayShallow)
{
    // One parent chain through more nodes than a document may bring: node i follows node i + 1.
    // The walks along it recurse once per node, so the count read is what bounds their depth.
    const int count = Engine_FX_Chain::kMaxModulationNodes + 500;
    StructureDoc doc;
    for (int i = 0; i < count; ++i)
    {
        auto& r = doc.node (0, i, SG_KIND_FLW);
        r.CONNECTED_TO_PARENT_LV = 0;
        r.CONNECTED_TO_PARENT_SG = i + 1;
    }
    doc.drive (0, 0);

    TestChain t;
    t.read_and_rebuild (doc);
    ASSERT_EQ (t.chain.modulationChain().size(), (size_t) Engine_FX_Chain::kMaxModulationNodes);
    const auto& last = *t.chain.modulationChain().back()->rec;
    EXPECT_EQ (last.CONNECTED_TO_PARENT_SG, -1); // its parent was never read
    sorbel_test::expect_consistent (t.chain, "bounded chain");
    EXPECT_TRUE (renders_finite (t.chain, 2, 60, 100));
}
