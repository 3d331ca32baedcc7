// Reading structure documents and repairing what they describe: missing elements, level rows,
// renumbering, orphan removal, level compaction and the placement of the master list.
#include "support/StructureFixture.h"

#include <gtest/gtest.h>

using sorbel_test::StructureDoc;
using sorbel_test::TestChain;

// A slot is read by its index up to the stored count, so taking FX0 out neither shortens the chain
// nor moves FX1 down into its place.
TEST (StructureReading, MissingSlotElementStillBuildsItsSlot)
{
    StructureDoc doc;
    doc.slot (23);
    doc.slot (23);
    auto root = doc.build();
    auto* fxchain = sorbel_test::fx_chain_of (*root);
    // The true makes the parent delete the detached element; with false the test would own it and
    // leak it.
    fxchain->removeChildElement (fxchain->getChildByName ("FX0"), true);

    TestChain t;
    t.read (*root);
    ASSERT_EQ (t.chain.numSlots(), 2u);
    EXPECT_EQ (t.chain.slot (0)->fx_type, 0); // built without an element: the defaults
    EXPECT_EQ (t.chain.slot (1)->fx_type, 23);
}

// The size limits which indexes are looked up, and the element name decides the index. Chain order
// therefore follows the number in the name, not the place in the document. An index without an
// element is skipped, and the nodes after it are still read: size 3 with SG0 and SG2 gives two
// nodes.
TEST (StructureReading, NodeElementsByIndexUpToTheSize)
{
    struct Case
    {
        const char* what;
        juce::String size;
        std::vector<const char*> tags; // element names, each labelled with its own name
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        { "SG1 missing from three", "3", { "SG0", "SG2" }, { "SG0", "SG2" } },
        { "elements beyond the size", "2", { "SG0", "SG1", "SG2" }, { "SG0", "SG1" } },
        { "document order does not matter", "3", { "SG2", "SG0", "SG1" }, { "SG0", "SG1", "SG2" } },
        { "letter case ignored, leading zero not", "4", { "sg1", "SG01", "Sg3" }, { "sg1", "Sg3" } },
        { "first of two with one name", "2", { "SG0", "SG1", "SG1" }, { "SG0", "SG1" } },
        { "a huge size with foreign children", "2147483647", { "SG0", "SGX", "FOO", "SG-1" }, { "SG0" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StructureDoc doc;
        auto root = doc.build();
        auto* structure = sorbel_test::structure_of (*root);
        // Replaces the size that build() wrote for a document without nodes. It is set as text, so
        // the largest int goes in as a file would hold it.
        structure->setAttribute ("As", c.size);
        int k = 0;
        for (const char* tag : c.tags)
        {
            SG n;
            // Each node gets an identity of its own, so none can be dropped as a duplicate of
            // another.
            n.rec->ID_SG = k++;
            // The longest tag has four characters, so the copy always ends in a zero within the 16
            // bytes.
            std::strncpy (n.rec->SG_FINAL_LABEL, tag, 16);
            n.fill_XML_this (structure->createNewChildElement (tag), true);
        }
        TestChain t;
        // Only read, without the rebuild: no slot parameter names these nodes, so the repair would
        // remove them as orphans.
        t.read (*root);
        std::vector<std::string> labels;
        for (const SG* n : t.chain.modulationChain())
            labels.emplace_back (n->rec->SG_FINAL_LABEL);
        EXPECT_EQ (labels, std::vector<std::string> (c.expected.begin(), c.expected.end()));
    }
}

TEST (StructureReading, LevelRowProportionInFixedPoint)
{
    // Short-code floats are integers x 100000, and -1 keeps the default.
    const std::pair<int, float> cases[] = { { -1, 13.0f }, { 1500000, 15.0f }, { 272530, 2.7253f } };
    for (const auto& [code, proportion] : cases)
    {
        StructureDoc doc;
        doc.node (0, 0);
        doc.level_names[0] = "ROW";
        doc.proportions[0] = code;
        TestChain t;
        // The built document lives only until the end of this statement, so the checks below also
        // need the chain to keep nothing that points into it.
        t.read (*doc.build());
        EXPECT_FLOAT_EQ (t.chain.levelRow (0).proportion, proportion) << code;
        EXPECT_STREQ (t.chain.levelRow (0).name, "ROW");
        EXPECT_FLOAT_EQ (t.chain.levelRow (1).proportion, 13.0f); // above the highest level: default
    }
}

// Only the index within a level changes here, since levels 0 and 1 are both in use. A link to (1,
// 3) must become (1, 0) and one to (1, 7) must become (1, 1), whichever field holds it: parent,
// follow link or input.
TEST (StructureRepair, RenumberingCarriesEveryLinkAlong)
{
    // Level 1 holds nodes 3 and 7 only: they become 0 and 1, and every link that named them follows.
    StructureDoc doc;
    auto& a = doc.node (0, 0, SG_KIND_FLW, "A");
    a.CONNECTED_TO_PARENT_LV = 1;
    a.CONNECTED_TO_PARENT_SG = 3;
    a.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = 1;
    a.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = 3;
    // B has no slot parameter of its own; the links from A and C are what keep it from being
    // removed as an orphan.
    doc.node (1, 3, SG_KIND_LFO, "B");
    auto& c = doc.node (1, 7, SG_KIND_FLW, "C");
    c.SGC_P[SG_ROLE_IN] = 3;
    c.SGC_P[SG_ROLE_MORPH] = 7; // its own input stays its own
    auto& pa = doc.drive (0, 0);
    pa.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = 1;
    pa.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = 3;
    auto& pc = doc.drive (1, 7);

    TestChain t;
    t.read_and_rebuild (doc);
    const auto& ra = *t.labelled ("A")->rec;
    const auto& rb = *t.labelled ("B")->rec;
    const auto& rc = *t.labelled ("C")->rec;
    EXPECT_EQ (rb.ID_SG, 0);
    EXPECT_EQ (rc.ID_SG, 1);
    EXPECT_EQ (std::make_pair (ra.CONNECTED_TO_PARENT_LV, ra.CONNECTED_TO_PARENT_SG), std::make_pair (1, 0));
    EXPECT_EQ (std::make_pair (ra.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, ra.CONNECTED_TO_CHILD_GUI_FOLLOW_SG), std::make_pair (1, 0));
    EXPECT_EQ (rc.SGC_P[SG_ROLE_IN], 0);
    EXPECT_EQ (rc.SGC_P[SG_ROLE_MORPH], 1);
    // Slots stand in the order of the drive calls, and the first entry of a slot's sg_list is the
    // parameter that names the driven node.
    const auto& p0 = *t.chain.slot (0)->sg_list[0]->rec;
    const auto& p1 = *t.chain.slot (1)->sg_list[0]->rec;
    EXPECT_EQ (std::make_pair (p0.CONNECTED_TO_PARENT_LV, p0.CONNECTED_TO_PARENT_SG), std::make_pair (0, 0));
    EXPECT_EQ (std::make_pair (p0.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, p0.CONNECTED_TO_CHILD_GUI_FOLLOW_SG), std::make_pair (1, 0));
    EXPECT_EQ (std::make_pair (p1.CONNECTED_TO_PARENT_LV, p1.CONNECTED_TO_PARENT_SG), std::make_pair (1, 1));
    (void) pc;
    sorbel_test::expect_consistent (t.chain, "renumbered");
}

// Removing O leaves Q with nobody naming it, so Q must go too; a single pass over the links as
// they were read would keep it. P stays because K still names it. A link from a node to itself
// does not count, so S goes, while U and V hold each other without any slot parameter.
TEST (StructureRepair, OrphanRemovalCascadesToItsParent)
{
    StructureDoc doc;
    doc.node (0, 0, SG_KIND_LFO, "P");
    doc.node (0, 1, SG_KIND_LFO, "Q");        // named only by O
    auto& k = doc.node (1, 0, SG_KIND_FLW, "K"); // named by a slot parameter
    k.CONNECTED_TO_PARENT_LV = 0;
    k.CONNECTED_TO_PARENT_SG = 0;
    auto& o = doc.node (1, 1, SG_KIND_FLW, "O"); // named by nobody
    o.CONNECTED_TO_PARENT_LV = 0;
    o.CONNECTED_TO_PARENT_SG = 1;
    auto& s = doc.node (1, 2, SG_KIND_FLW, "S"); // names only itself
    s.SGC_P[SG_ROLE_IN] = 2;
    auto& u = doc.node (2, 0, SG_KIND_FLW, "U"); // U and V name each other: both stay
    u.SGC_P[SG_ROLE_OTHER] = 1;
    auto& v = doc.node (2, 1, SG_KIND_FLW, "V");
    v.SGC_P[SG_ROLE_IN] = 0;
    // The only slot parameter in the document: K is kept by it directly, and P through K.
    doc.drive (1, 0);

    TestChain t;
    t.read_and_rebuild (doc);
    std::vector<std::string> labels;
    for (const SG* n : t.chain.modulationChain())
        labels.emplace_back (n->rec->SG_FINAL_LABEL);
    // Chain order is by level and then by index, which puts P first and the pair on level 2 last.
    EXPECT_EQ (labels, (std::vector<std::string> { "P", "K", "U", "V" }));
    sorbel_test::expect_consistent (t.chain, "orphans removed");
}

TEST (StructureRepair, EmptyLevelMovesTheLevelsAboveDown)
{
    // Nodes on levels 0 to 3, 5 and 6; level 4 is empty.
    StructureDoc doc;
    // One slot per node in this order, so slots 0 to 5 drive N0, N1, N2, N3, N5 and N6. UP is
    // driven afterwards and gets slot 6.
    for (int level : { 0, 1, 2, 3, 5, 6 })
    {
        doc.node (level, 0, SG_KIND_FLW, ("N" + juce::String (level)).toRawUTF8());
        doc.drive (level, 0);
    }
    auto& up = doc.node (5, 1, SG_KIND_FLW, "UP"); // a link across the gap
    up.CONNECTED_TO_PARENT_LV = 6;
    up.CONNECTED_TO_PARENT_SG = 0;
    auto& upParam = doc.drive (5, 1);
    upParam.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = 6; // a parameter's follow link moves with the level
    upParam.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = 0;
    for (int level = 0; level <= 6; ++level)
        doc.level_names[level] = "ROW" + juce::String (level);

    TestChain t;
    t.read_and_rebuild (doc);
    // Level 5 becomes 4 and level 6 becomes 5, while the indexes within a level stay: UP goes from
    // (5, 1) to (4, 1).
    EXPECT_EQ (t.identities(), (std::vector<std::pair<int, int>> { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 4, 1 }, { 5, 0 } }));
    EXPECT_EQ (t.labelled ("N5")->rec->ID_LV, 4);
    EXPECT_EQ (t.labelled ("N6")->rec->ID_LV, 5);
    EXPECT_EQ (t.labelled ("UP")->rec->CONNECTED_TO_PARENT_LV, 5);
    // Every slot parameter still follows the node it followed.
    const char* followed[] = { "N0", "N1", "N2", "N3", "N5", "N6", "UP" };
    // Stops the test on a wrong count, because the loop below uses the slot number as an index
    // into the seven names.
    ASSERT_EQ (t.chain.numSlots(), 7u);
    for (size_t s = 0; s < t.chain.numSlots(); ++s)
    {
        const auto& p = *t.chain.slot (s)->sg_list[0]->rec;
        // Compares the node itself, not its numbers: a parameter left on the old level would find
        // nothing or a different node.
        EXPECT_EQ (t.chain.get_SG (0, p.CONNECTED_TO_PARENT_LV, 0, p.CONNECTED_TO_PARENT_SG), t.labelled (followed[s])) << s;
    }
    const auto& follow = *t.chain.slot (6)->sg_list[0]->rec;
    EXPECT_EQ (t.chain.get_SG (0, follow.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, 0, follow.CONNECTED_TO_CHILD_GUI_FOLLOW_SG),
               t.labelled ("N6"));
    // Row settings move with their level, so ROW4 disappears with the empty level. The top row
    // must be cleared after the move, or ROW6 would show up twice.
    const char* rows[] = { "ROW0", "ROW1", "ROW2", "ROW3", "ROW5", "ROW6", "" };
    for (int level = 0; level < 7; ++level)
        EXPECT_STREQ (t.chain.levelRow (level).name, rows[level]) << level;
    sorbel_test::expect_consistent (t.chain, "compacted");
}

TEST (MasterList, DrawingOrderAndPlacementByChainPosition)
{
    // 24 nodes on levels 0 to 3, each followed by a slot parameter; the one at chain position 23
    // is a master LFO without a master placement.
    StructureDoc doc;
    // Nodes are added level by level, so position is level * 6 + index: 23 is (3, 5), 6 is (1, 0)
    // and 0 is (0, 0). Nothing is orphaned or renumbered, so the positions still hold after the
    // rebuild.
    for (int level = 0; level < 4; ++level)
        for (int index = 0; index < 6; ++index)
        {
            doc.node (level, index, SG_KIND_FLW);
            doc.drive (level, index);
        }
    auto& lfo = *doc.nodes[23]->rec;
    lfo.SG_MODE = SG_KIND_LFO;
    lfo.SG_IS_CONNECTED_TO_MASTER = true;
    auto& knob = *doc.nodes[6]->rec; // kind 0, placed, a host parameter
    knob.SG_IS_CONNECTED_TO_MASTER = true;
    knob.SG_MASTER_GUI_X = 0.25f;
    knob.SG_VPG[NIRD_VPG_VST] = 5;
    std::strcpy (knob.SG_FINAL_LABEL, "+KNOB:NAME_Knob:");
    auto& layer = *doc.nodes[0]->rec; // forced to kind 7: never a master
    layer.SG_IS_CONNECTED_TO_MASTER = true;
    layer.SG_GUI_SHOWS_AS_FORCED = 7;

    TestChain t;
    t.read_and_rebuild (doc);
    const auto& masters = t.chain.masterList();
    // Nine entries are display nodes that the chain adds itself, and the LFO and the knob bring it
    // to eleven. The layer adds none although it is connected to the master.
    ASSERT_EQ (masters.size(), 11u);
    // BACK, SUPERFORM 1 to 5, PLAQUE 1 and 2, kind 5, kind 0, FRONT.
    const int kinds[] = { 7, 12, 13, 14, 16, 17, 9, 10, 5, 0, 8 };
    // The list is ordered by kind, not by chain position: the LFO from position 23 comes before
    // the knob from position 6, and both lie between the plaques and FRONT.
    for (size_t i = 0; i < masters.size(); ++i)
        EXPECT_EQ (masters[i]->rec->SG_GUI_SHOWS_AS, kinds[i]) << i;

    // The entry keeps the identity of node (3, 5), but its flags are those of a master. Its
    // rectangle was not in the document; it is worked out from the chain position.
    const auto& m = *masters[8]->rec;
    EXPECT_EQ (std::make_pair (m.ID_LV, m.ID_SG), std::make_pair (3, 5));
    EXPECT_TRUE (m.SG_IS_MASTER);
    EXPECT_FALSE (m.SG_IS_CONNECTED_TO_MASTER);
    EXPECT_FLOAT_EQ (m.SG_GUI_X, 0.3f);
    EXPECT_FLOAT_EQ (m.SG_GUI_Y, 0.0f);
    EXPECT_FLOAT_EQ (m.SG_GUI_W, 0.1f);
    EXPECT_FLOAT_EQ (m.SG_GUI_H, 0.5f);
    // The knob brought its own master placement, so that value is used in place of a computed one.
    EXPECT_FLOAT_EQ (masters[9]->rec->SG_GUI_X, 0.25f);

    ASSERT_EQ (t.chain.numHostParameters(), 1);
    // The two lookups must agree in both directions: host parameter 0 names master 9, and master 9
    // leads back to host parameter 0.
    EXPECT_EQ ((*t.chain.host_param_list())[0]->master_index, 9);
    EXPECT_EQ (t.chain.masterHostIndex (9), 0);
    EXPECT_EQ (t.chain.masterHostIndex (8), -1); // no host parameter names it
    sorbel_test::expect_consistent (t.chain, "master list");
}
