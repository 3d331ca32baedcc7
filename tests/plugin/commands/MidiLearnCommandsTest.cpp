// MIDI-learn commands 1035 .. 1042 and the 568 report.
#include "CommandTestSupport.h"

using sorbel_test::CommandFixture;
using sorbel_test::Replies;

namespace
{
using MidiLearnCommands = CommandFixture;

// Builds a record that names no node through the fixture: a and c are set to 0, and the node is
// given by its level in b and its number in d. What e, f and g mean depends on the command.
COMMAND_POST* learn (int id, int e, int f = 0, int g = 0, int b = 0, int d = 0)
{
    auto* r = CommandFixture::record (id, nullptr, e, f, g);
    r->a = r->c = 0;
    r->b = b;
    r->d = d;
    return r;
}

TEST_F (MidiLearnCommands, LearnModeAndItsReport)
{
    auto& chain = *p.chain;
    chain.arm_midi_learn (3, 1, 2);
    // Cleared by hand so the check after 1035 shows that switching learn mode on does not mark the
    // map as changed.
    chain.midi_learn.midimap_changed = false;
    Replies out = send (learn (1035, 1, 0));
    EXPECT_TRUE (p.midi_learn_mode);
    EXPECT_EQ (chain.midi_learn.learn_param, 3); // learn mode on leaves the armed parameter
    EXPECT_FALSE (chain.midi_learn.midimap_changed);
    EXPECT_TRUE (out.records.empty());

    // In 1042, e sets mpem and f sets mpeg; the report below carries this pair as x = 1 and y = 0.
    send (learn (1042, 1, 0));
    chain.midi_learn.learn_done = true;
    // A gate of -1 lets learn_done through to the report's g, while 0 holds it at 0.
    chain.midi_learn.learn_report_gate = -1;
    // With e = 0 the mode ends and the armed parameter is dropped to -1; f = 1 asks for the 568
    // report.
    out = send (learn (1035, 0, 1));
    EXPECT_FALSE (p.midi_learn_mode);
    EXPECT_EQ (chain.midi_learn.learn_param, -1);
    EXPECT_TRUE (chain.midi_learn.midimap_changed);
    const auto* report = out.find (568);
    ASSERT_NE (report, nullptr);
    EXPECT_EQ (report->e, 0);
    EXPECT_EQ (report->x, 1.0f);
    EXPECT_EQ (report->y, 0.0f);
    EXPECT_EQ (report->g, 1);
    EXPECT_NE (report->payload, nullptr);

    send (learn (1040, 0));
    // The mode is already off, yet f = 1 still brings a report.
    out = send (learn (1035, 0, 1));
    EXPECT_EQ (out.find (568)->g, 0); // the gate at 0 hides the learn-done flag
}

TEST_F (MidiLearnCommands, AssignClearAndArmOneParameter)
{
    auto& chain = *p.chain;
    const int count = chain.numHostParameters();
    // A host parameter and the modulation node behind its master.
    int index = -1;
    SG* target = nullptr;
    // Stops at the first parameter whose master's level and number lead to a node flagged as
    // connected to a master.
    for (int i = 0; i < count && target == nullptr; ++i)
    {
        const auto* h = (*chain.host_param_list())[(size_t) i];
        // A negative master_index must be skipped before it is used as an index into the master
        // list.
        if (h == nullptr || h->master_index < 0)
            continue;
        const auto& m = *chain.masterList()[(size_t) h->master_index]->rec;
        SG* n = p.COMMAND_find_node (0, m.ID_LV, 0, m.ID_SG);
        if (n != nullptr && n->rec->SG_IS_CONNECTED_TO_MASTER)
        {
            index = i;
            target = n;
        }
    }
    ASSERT_NE (target, nullptr);
    node = target;
    auto& param = *(*chain.host_param_list())[(size_t) index];
    const int lv = node->rec->ID_LV, nd = node->rec->ID_SG;

    // For 1041, e is the parameter index, f the channel and g the controller.
    send (learn (1041, index, 3, 74, lv, nd));
    EXPECT_EQ (param.midi_channel, 3);
    EXPECT_EQ (param.midi_controller, 74);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CH, 3);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CC, 74);

    // Clearing takes the assignment from the parameter and its node.
    send (learn (1036, index, 1, 0, lv, nd));
    EXPECT_EQ (param.midi_channel, 0);
    EXPECT_EQ (param.midi_controller, 0);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CC, 0);

    // In 1036, f = 1 clears and g = 1 arms. Valid indices end at count - 1, so this one leaves
    // nothing armed.
    send (learn (1036, count, 0, 1, lv, nd)); // one past the last parameter
    EXPECT_EQ (chain.midi_learn.learn_param, -1);
    send (learn (1036, index, 0, 1, lv, nd));
    EXPECT_EQ (chain.midi_learn.learn_param, index);
    EXPECT_EQ (chain.midi_learn.learn_level, lv);
    send (learn (1036, index, 0, 0));          // neither flag: disarm
    EXPECT_EQ (chain.midi_learn.learn_param, -1);

    // A channel or controller out of range assigns nothing.
    send (learn (1041, index, 17, 74, lv, nd));
    // The earlier clear left 0 here, so 0 shows that channel 17 was neither stored nor limited to
    // 16, although controller 74 was valid.
    EXPECT_EQ (param.midi_channel, 0);
    EXPECT_EQ (node->rec->SG_MIDIMAP_CH, 0);
}

TEST_F (MidiLearnCommands, ClearAllAndTheOptionFlags)
{
    auto& chain = *p.chain;
    // Makes an assignment first, so that 1037 has something to clear.
    send (learn (1041, 0, 2, 10, node->rec->ID_LV, node->rec->ID_SG));
    send (learn (1037, 0));
    for (auto* h : *chain.host_param_list())
        EXPECT_EQ (h->midi_controller, 0);
    for (SG* n : chain.modulationChain())
        EXPECT_EQ (n->rec->SG_MIDIMAP_CC, 0);

    send (learn (1038, 1));
    send (learn (1039, 1));
    send (learn (1040, 5));
    send (learn (1042, 0, 1));
    EXPECT_TRUE (chain.midi_learn.keep_midi_learn);
    EXPECT_TRUE (chain.midi_learn.learn_done);
    EXPECT_EQ (chain.midi_learn.learn_report_gate, 5);
    EXPECT_FALSE (chain.midi_learn.mpem);
    EXPECT_TRUE (chain.midi_learn.mpeg);
    // The value 2 switches the flag off again: not every nonzero e counts as on.
    send (learn (1038, 2));
    EXPECT_FALSE (chain.midi_learn.keep_midi_learn);
}
} // namespace
