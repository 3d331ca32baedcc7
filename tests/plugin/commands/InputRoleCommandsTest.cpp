// Input-role commands: a role's value during a live child-property edit with its label sent back
// (1102), and a role's source node created or removed with its level renumbered (1103).
#include "CommandTestSupport.h"

#include "engine/texts/UnitLabel.h"
#include "shapes/SGProcessor.h"

#include <algorithm>

using sorbel_test::CommandFixture;

namespace
{
class InputRoleCommands : public CommandFixture
{
protected:
    // A level of its own above every other, with nodes numbered 0 .. count - 1 in list order. The
    // chain keeps only nodes that something names: node 0 reads every other node (in roles 10
    // and up) and the last node reads node 0 (in role 17).
    std::vector<SG*> make_level (int count)
    {
        int top = 0;
        for (const SG* n : p.chain->modulationChain())
            top = std::max (top, n->rec->ID_LV);
        std::vector<SG*> made;
        for (int k = 0; k < count; ++k)
        {
            auto* n = new SG();
            n->rec->ID_LV = top + 1;
            n->rec->ID_SG = k;
            n->rec->SG_MODE = SG_KIND_FLW;
            std::snprintf (n->rec->SG_NAME, sizeof n->rec->SG_NAME, "node %d", k);
            if (k > 0)
                made[0]->rec->SGC_P[9 + k] = k;
            p.chain->append_modulation_node (n);
            made.push_back (n);
        }
        made.back()->rec->SGC_P[SG_ROLE_MIXER] = 0;
        p.chain->Rebuild_FX_and_send_to_GUI (false, false);
        return made;
    }

    COMMAND_POST* role (int id, const SG* n, int e, int f, float x = 0.0f)
    {
        auto* r = record (id, n, e, f);
        r->x = x;
        return r;
    }

    int count_on_level (int level) const
    {
        return (int) std::count_if (p.chain->modulationChain().begin(), p.chain->modulationChain().end(),
                                    [level] (const SG* n) { return n->rec->ID_LV == level; });
    }

    void edit (const SG* n) { p.chain->Enable_SG_EDITOR_SGC_Prop (true, n->rec->ID_RK, n->rec->ID_LV, n->rec->ID_SG); }
};

juce::String label_of (const COMMAND_POST* r) { return juce::String::fromUTF8 (r->text); }

TEST_F (InputRoleCommands, SyncRoleSetsTheSyncCodeOnceAndAsksForAResync)
{
    edit (node);
    node->rec->SG_SYNC = 0;
    p.chain->block_state.resync_request = false;
    const auto r = send (role (1102, node, SG_ROLE_SYNC, 0, 0.5f));
    EXPECT_EQ (node->rec->SG_SYNC, 5); // floor ((0.5 + 1/18) x 9)
    EXPECT_TRUE (p.chain->block_state.resync_request);
    EXPECT_FLOAT_EQ (p.chain->editor_link.editor_update.role_values[SG_ROLE_SYNC], 5.0f / 9.0f);
    EXPECT_FLOAT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_SYNC], 0.5f);
    EXPECT_FLOAT_EQ (p.node_processors[SG_ROLE_SYNC]->current_in, 0.5f);
    ASSERT_EQ (r.ids(), (std::vector<int> { 582 }));
    juce::String expected ("Sync : ");
    UNIT_get_LABEL (false, expected, 5, 0.5f);
    EXPECT_EQ (label_of (r.records[0]), expected);
    EXPECT_EQ (r.records[0]->d, node->rec->ID_SG);

    p.chain->block_state.resync_request = false;
    send (role (1102, node, SG_ROLE_SYNC, 0, 0.5f));
    EXPECT_FALSE (p.chain->block_state.resync_request);
}

TEST_F (InputRoleCommands, MorphDragIsAnnouncedOncePerDrag)
{
    edit (node);
    p.chain->editor_link.editor_morph_flag = false;
    // The morph drag also moves the knob that drives the node, whose new value text (524) the
    // surface gets.
    EXPECT_EQ (send (role (1102, node, SG_ROLE_MORPH, 0, 0.3f)).ids(), (std::vector<int> { 557, 524, 582 }));
    EXPECT_EQ (send (role (1102, node, SG_ROLE_MORPH, 0, 0.4f)).ids(), (std::vector<int> { 524, 582 }));
    EXPECT_FLOAT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH], 0.4f);

    // The gesture's end (1104) closes the drag with the settled position, so the next drag is
    // announced again.
    const auto end = send (role (1104, node, SG_ROLE_MORPH, 0, 0.4f)).ids();
    EXPECT_NE (std::find (end.begin(), end.end(), 561), end.end());
    EXPECT_NE (std::find (end.begin(), end.end(), 559), end.end());
    EXPECT_FALSE (p.chain->editor_link.editor_morph_flag);
    EXPECT_EQ (send (role (1102, node, SG_ROLE_MORPH, 0, 0.5f)).ids(), (std::vector<int> { 557, 524, 582 }));
}

TEST_F (InputRoleCommands, OutsideALiveEditOnlyTheLabelIsSent)
{
    edit (other);
    const auto before = *node->rec;
    const auto r = send (role (1102, node, SG_ROLE_IN, 0, 0.7f));
    ASSERT_EQ (r.ids(), (std::vector<int> { 582 }));
    EXPECT_TRUE (label_of (r.records[0]).startsWith ("In : "));
    EXPECT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_IN], before.SGC_GUI_CURRENT_IN[SG_ROLE_IN]);
    EXPECT_EQ (node->rec->SG_GUI_POS_CURRENT_IN, before.SG_GUI_POS_CURRENT_IN);

    // The rate label follows the node's sync type; a role outside 0 .. 17 sends nothing.
    node->rec->SG_SYNC = 2;
    const auto rate = send (role (1102, node, SG_ROLE_RATE, 0, 0.5f));
    juce::String expected ("Rate : ");
    UNIT_get_LABEL (false, expected, 1, 0.5f);
    EXPECT_EQ (label_of (rate.records[0]), expected);
    EXPECT_TRUE (send (role (1102, node, 18, 0, 0.5f)).ids().empty());
    EXPECT_TRUE (send (role (1102, node, -1, 0, 0.5f)).ids().empty());
}

TEST_F (InputRoleCommands, ANewSourceNodeSitsBesideTheEditedOne)
{
    auto level = make_level (4);
    const int lv = level[0]->rec->ID_LV;
    ASSERT_EQ (count_on_level (lv), 4);
    // Number 2 goes free, so the new node takes it.
    level[2]->rec->ID_SG = 3;
    level[3]->rec->ID_SG = 4;
    level[0]->rec->SGC_P[11] = 3;
    level[0]->rec->SGC_P[12] = 4;
    p.chain->drop_deleted_modulation_nodes(); // nothing to drop: the lookups learn the new numbers
    SG* e = level[2];
    auto& E = *e->rec;
    E.SG_GUI_X = 0.6f;
    E.SG_GUI_W = 0.1f;
    E.SG_GUI_H = 1.0f;
    E.SGC_GUI_CURRENT_IN[SG_ROLE_INERTIA] = 0.3f;
    const float scale = p.chain->levelRow (lv).proportion;

    send (role (1103, e, SG_ROLE_INERTIA, 1));
    ASSERT_EQ (count_on_level (lv), 5);
    EXPECT_EQ (E.SGC_P[SG_ROLE_INERTIA], 2);
    const SG* made = p.COMMAND_find_node (0, lv, 0, 2);
    ASSERT_NE (made, nullptr);
    const auto& n = *made->rec;
    EXPECT_FLOAT_EQ (n.SG_GUI_W, 1.0f / scale);
    EXPECT_FLOAT_EQ (n.SG_GUI_X, 0.6f + 0.1f + 1.0f / scale + 1.0f / scale); // kind 5
    EXPECT_EQ (n.SG_UNIT, 7);
    EXPECT_EQ (n.SG_MODE, SG_KIND_FLW);
    EXPECT_FLOAT_EQ (n.SG_GUI_POS_CURRENT_IN, 0.3f);
    EXPECT_FLOAT_EQ (n.SG_GUI_POS_DEFAULT, 0.0f);
    EXPECT_EQ (juce::String (n.SG_NAME), "Inertia:node 2");

    // A morph source left of a box near the edge stops at 0; the next free number is 5.
    E.SG_GUI_X = 0.02f;
    send (role (1103, e, SG_ROLE_MORPH, 1));
    ASSERT_EQ (E.SGC_P[SG_ROLE_MORPH], 5);
    EXPECT_FLOAT_EQ (p.COMMAND_find_node (0, lv, 0, 5)->rec->SG_GUI_X, 0.0f);

    // Creating again on a role with a source: the role takes the new node; the old one, which
    // nothing reads any more, goes with the chain's rebuild, and the level is numbered afresh.
    const SG* first = p.COMMAND_find_node (0, lv, 0, 2);
    send (role (1103, e, SG_ROLE_INERTIA, 1));
    EXPECT_EQ (count_on_level (lv), 6);
    const SG* second = p.COMMAND_find_node (0, lv, 0, E.SGC_P[SG_ROLE_INERTIA]);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    EXPECT_EQ (juce::String (second->rec->SG_NAME), "Inertia:node 2");
    EXPECT_NE (p.COMMAND_find_node (0, lv, 0, E.SGC_P[SG_ROLE_MORPH]), nullptr);

    // Units and start values follow the role: the rate by the sync type, the release's default.
    E.SG_SYNC = 2;
    send (role (1103, e, SG_ROLE_RATE, 1));
    const auto& rate = *p.COMMAND_find_node (0, lv, 0, E.SGC_P[SG_ROLE_RATE])->rec;
    EXPECT_EQ (rate.SG_UNIT, 1);
    EXPECT_FLOAT_EQ (rate.SG_GUI_POS_DEFAULT, 0.81f);
    send (role (1103, e, SG_ROLE_R, 1));
    EXPECT_FLOAT_EQ (p.COMMAND_find_node (0, lv, 0, E.SGC_P[SG_ROLE_R])->rec->SG_GUI_POS_DEFAULT, 0.2f);
}

TEST_F (InputRoleCommands, RemovingASourceRenumbersTheLevel)
{
    auto level = make_level (5);
    const int lv = level[0]->rec->ID_LV;
    ASSERT_EQ (count_on_level (lv), 5);
    // Node 1 (read by node 0 in role 10) is fed by node 2: both go.
    level[1]->rec->SGC_P[0] = 2;
    p.chain->Rebuild_FX_and_send_to_GUI (false, false);

    send (role (1103, level[0], 10, 0));
    ASSERT_EQ (count_on_level (lv), 3);
    EXPECT_EQ (level[0]->rec->SGC_P[10], -1);
    EXPECT_EQ (level[0]->rec->SGC_P[11], -1); // node 2 went with node 1
    EXPECT_EQ (level[0]->rec->SGC_P[12], 1);  // node 3 is number 1 now
    EXPECT_EQ (level[0]->rec->SGC_P[13], 2);  // node 4 is number 2
    EXPECT_EQ (level[3]->rec->ID_SG, 1);
    EXPECT_EQ (level[4]->rec->ID_SG, 2);
    EXPECT_EQ (level[4]->rec->SGC_P[SG_ROLE_MIXER], 0);
    EXPECT_EQ (p.COMMAND_find_node (0, lv, 0, 1), level[3]);
    EXPECT_EQ (p.COMMAND_find_node (0, lv, 0, 2), level[4]);

    // A role outside 0 .. 17 is not handled; a role without a source removes nothing.
    send (role (1103, level[0], 18, 0));
    send (role (1103, level[0], 18, 1));
    send (role (1103, level[3], 9, 0));
    EXPECT_EQ (count_on_level (lv), 3);
    EXPECT_EQ (level[0]->rec->SGC_P[13], 2);
}

TEST_F (InputRoleCommands, RemovingASourceRenumbersNodeNumbersPastFiveHundredAndEleven)
{
    // Node numbers are not bounded by 512: a level numbered 0, 700, 900 renumbers without
    // reading past any table.
    auto level = make_level (3);
    const int lv = level[0]->rec->ID_LV;
    level[1]->rec->ID_SG = 700;
    level[2]->rec->ID_SG = 900;
    level[0]->rec->SGC_P[10] = 700;
    level[0]->rec->SGC_P[11] = 900;
    p.chain->Rebuild_FX_and_send_to_GUI (false, false);
    ASSERT_EQ (count_on_level (lv), 3);

    send (role (1103, level[0], 10, 0));
    ASSERT_EQ (count_on_level (lv), 2);
    EXPECT_EQ (level[0]->rec->SGC_P[10], -1);
    EXPECT_EQ (level[0]->rec->SGC_P[11], 1);
    EXPECT_EQ (level[2]->rec->ID_SG, 1);
    EXPECT_EQ (level[2]->rec->SGC_P[SG_ROLE_MIXER], 0);
}
}
