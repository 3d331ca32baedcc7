// The surface's display records made on the job worker (cmd::send_display_list): beside an
// instance that makes them in its command pass (no worker), block for block from the same start,
// the records posted, the value texts after them, the master list left and the sound after are
// the same, record by record; the commands after it wait for the records; a list given up by a
// cancel, or one the copy's room does not hold, is made at once.
#include "engine/chain/DisplayListJob.h"
#include "engine/texts/KnobValueText.h"
#include "platform/EngineClock.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "support/WaitWhile.h"
#include "support/InPlaceJobs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <memory>
#include <vector>

namespace display_list_job
{
namespace cmd = sorbel::cmd;
constexpr int kBlock = 64;

// An instance played at 64-sample blocks with a chord held, keeping what the engine posts.
struct Instance
{
    // The engine's clock, moved with the blocks: two instances meet the same times.
    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    std::vector<COMMAND_POST*> posts;
    std::vector<int> post_block; // the block each post came in
    std::vector<float> sound;

    explicit Instance (bool worker)
    {
        p.setClock (clock);
        p.editor_open = true;
        if (! worker)
            sorbel_test::do_jobs_in_place (p);
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
    }

    ~Instance() { forget(); }

    void forget()
    {
        for (auto*& r : posts)
            NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
        posts.clear();
        post_block.clear();
    }

    void block()
    {
        if (b % 200 == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        ++b;
        clock.advance (b % 3 == 0 ? 2 : 1);
        buffer.clear();
        p.processBlock (buffer, midi);
        midi.clear();
        for (int c = 0; c < 2; ++c)
            sound.insert (sound.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + kBlock);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            posts.push_back (r);
            post_block.push_back (b);
        }
    }

    void play (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            block();
    }

    void command (COMMAND_POST* r) { ASSERT_TRUE (p.rings.toEngine.push (r)); }

    bool waiting() const { return p.jobs != nullptr && p.jobs->pending (NIRDAudioProcessor::kDisplayListJob); }

    // The worker's result awaited without a block (so the block after the command's is the one
    // that takes it, however fast the worker), then blocks until the command's work is done.
    void finish()
    {
        sorbel_test::waitWhile ([this] { return p.jobs != nullptr && p.jobs->busy (NIRDAudioProcessor::kDisplayListJob); }, [] {});
        for (int k = 0; k < 100 && waiting(); ++k)
            block();
        EXPECT_FALSE (waiting());
    }

    // The posts from the display list on: the list and what followed it in its block's pass.
    const COMMAND_POST* display_list() const
    {
        for (auto* r : posts)
            if (r->id == cmd::display_list)
                return r;
        return nullptr;
    }
};

COMMAND_POST* command_record (int id)
{
    auto* r = new COMMAND_POST();
    r->sender_flag = true;
    r->id = id;
    r->a = r->b = r->c = r->d = -1;
    return r;
}

const std::vector<FFX_Element*>& elements (const COMMAND_POST& r)
{
    return *static_cast<const std::vector<FFX_Element*>*> (r.payload);
}

// Every byte of an element but its shape's address, and the shape's segments.
void expect_same_element (const FFX_Element& a, const FFX_Element& b, size_t i)
{
    SCOPED_TRACE (i);
    const auto* pa = reinterpret_cast<const unsigned char*> (&a);
    const auto* pb = reinterpret_cast<const unsigned char*> (&b);
    const size_t shapeAt = offsetof (FFX_Element, shape);
    EXPECT_EQ (std::memcmp (pa, pb, shapeAt), 0) << a.label;
    const size_t after = shapeAt + sizeof (a.shape);
    EXPECT_EQ (std::memcmp (pa + after, pb + after, sizeof (FFX_Element) - after), 0) << a.label;
    ASSERT_EQ (a.shape == nullptr, b.shape == nullptr) << a.label;
    if (a.shape == nullptr)
        return;
    const auto& sa = a.shape->segments();
    const auto& sb = b.shape->segments();
    ASSERT_EQ (sa.size(), sb.size()) << a.label;
    EXPECT_EQ (std::memcmp (sa.data(), sb.data(), sa.size() * sizeof (sa[0])), 0) << a.label;
}

void expect_same_records (const COMMAND_POST& made, const COMMAND_POST& inPlace)
{
    EXPECT_EQ (made.x, inPlace.x);
    EXPECT_EQ (made.e, inPlace.e);
    EXPECT_EQ (made.g, inPlace.g);
    const auto& a = elements (made);
    const auto& b = elements (inPlace);
    ASSERT_EQ (a.size(), b.size());
    ASSERT_GT (a.size(), 20u);
    for (size_t i = 0; i < a.size(); ++i)
        expect_same_element (*a[i], *b[i], i);
}

// The value texts the list's pass posted after it: the identity, position and text of each.
std::vector<std::string> texts_after_list (const Instance& s)
{
    std::vector<std::string> out;
    int block = -1;
    for (size_t i = 0; i < s.posts.size(); ++i)
    {
        auto* r = s.posts[i];
        if (r->id == cmd::display_list && block < 0)
            block = s.post_block[i];
        else if (block >= 0 && s.post_block[i] == block && r->id == cmd::knob_value_text)
        {
            sorbel::completeKnobValueText (*r);
            out.push_back (juce::String::formatted ("%d %d %d %d %d %d ", r->a, r->b, r->c, r->d, r->e, r->f).toStdString()
                           + (r->text != nullptr ? r->text : ""));
        }
    }
    return out;
}

void expect_same_masters (Engine_FX_Chain& a, Engine_FX_Chain& b)
{
    const auto& ma = a.masterList();
    const auto& mb = b.masterList();
    ASSERT_EQ (ma.size(), mb.size());
    for (size_t i = 0; i < ma.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (std::memcmp (ma[i]->rec.get(), mb[i]->rec.get(), sizeof (SG_RECORD)), 0) << ma[i]->rec->SG_NAME;
        EXPECT_EQ (ma[i]->shapes.size(), mb[i]->shapes.size());
        EXPECT_EQ (a.masterHostIndex (i), b.masterHostIndex (i));
        EXPECT_EQ (a.isDisplayLayer (i), b.isDisplayLayer (i));
    }
    // The MIDI map the list is learnt into.
    ASSERT_EQ (a.numHostParameters(), b.numHostParameters());
    for (int k = 0; k < a.numHostParameters(); ++k)
    {
        const auto* pa = (*a.host_param_list())[(size_t) k];
        const auto* pb = (*b.host_param_list())[(size_t) k];
        ASSERT_EQ (pa == nullptr, pb == nullptr);
        if (pa != nullptr)
        {
            EXPECT_TRUE (pa->midi_channel == pb->midi_channel && pa->midi_controller == pb->midi_controller) << k;
        }
    }
}

struct Case
{
    const char* name;
    int blocks_before;     // blocks played before the command
    uint32_t worker_delay; // microseconds before the worker starts (the command's block renders first)
    bool edited;           // a control marked as the one edited on the surface
};

const Case kListCases[] = {
    { "at once after the start", 4, 20000, false },
    { "a chord sounding", 300, 20000, false },
    { "a chord sounding, a control edited", 300, 20000, true },
};
}

TEST (DisplayListJob, TheRecordsTheTextsTheMastersAndTheSoundAreThoseOfTheListMadeInTheCommandPass)
{
    using namespace display_list_job;
    for (const auto& c : kListCases)
    {
        SCOPED_TRACE (c.name);
        Instance made (true), inPlace (false);
        made.p.command_job_delay_us = c.worker_delay;
        for (auto* s : { &made, &inPlace })
        {
            if (c.edited)
                s->p.chain->editor_link.currently_edited = 7;
            // A controller assigned to a control's node, which the list's rebuild learns.
            for (SG* n : s->p.chain->modulationChain())
                if (n->rec->SG_IS_CONNECTED_TO_MASTER && n->rec->SG_VPG[NIRD_VPG_VST] != -1)
                {
                    n->rec->SG_MIDIMAP_CH = 2;
                    n->rec->SG_MIDIMAP_CC = 21;
                    break;
                }
            s->play (c.blocks_before);
            s->forget();
        }
        {
            SCOPED_TRACE ("before the command");
            expect_same_masters (*made.p.chain, *inPlace.p.chain);
        }

        made.command (command_record (cmd::send_display_list));
        inPlace.command (command_record (cmd::send_display_list));
        made.play (1);
        inPlace.play (1);
        // Placed with the worker: nothing posted yet where it is late.
        if (c.worker_delay > 0)
        {
            EXPECT_TRUE (made.waiting());
            EXPECT_EQ (made.display_list(), nullptr);
        }
        const int before = made.b;
        made.finish();
        inPlace.play (made.b - before);
        EXPECT_EQ (made.b - before, 1); // the block after the command's moved the values first

        const auto* a = made.display_list();
        const auto* b = inPlace.display_list();
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        expect_same_records (*a, *b);
        EXPECT_EQ (texts_after_list (made), texts_after_list (inPlace));
        expect_same_masters (*made.p.chain, *inPlace.p.chain);

        // The sound from here on.
        made.sound.clear();
        inPlace.sound.clear();
        made.play (200);
        inPlace.play (200);
        EXPECT_TRUE (made.sound == inPlace.sound);
    }
}

// A command behind the list waits for it: its reply comes after the records.
TEST (DisplayListJob, ACommandBehindTheListRunsAfterTheRecordsArePosted)
{
    using namespace display_list_job;
    Instance s (true);
    s.play (8);
    s.forget();
    s.p.command_job_delay_us = 20000;
    s.command (command_record (cmd::send_display_list));
    auto* label = command_record (cmd::send_master_label);
    label->e = 3;
    s.command (label);
    s.play (1);
    EXPECT_TRUE (s.waiting());
    s.finish();
    s.play (2);
    size_t list = s.posts.size(), reply = s.posts.size();
    for (size_t i = 0; i < s.posts.size(); ++i)
    {
        if (s.posts[i]->id == cmd::display_list && list == s.posts.size())
            list = i;
        // The label's reply: master 3's value text, flashed.
        if (s.posts[i]->id == cmd::knob_value_text && s.posts[i]->e == 3 && s.posts[i]->f == 1 && reply == s.posts.size())
            reply = i;
    }
    ASSERT_LT (list, s.posts.size());
    ASSERT_LT (reply, s.posts.size());
    EXPECT_LT (list, reply);
}

// Without room for the chain's masters, or when a cancel gives the list up, it is made at once;
// room that only just holds them is made larger by the worker.
TEST (DisplayListJob, AListTheRoomDoesNotHoldOrACancelGivesUpIsMadeAtOnce)
{
    using namespace display_list_job;
    {
        Instance s (true);
        s.play (8);
        s.forget();
        s.p.display_snapshot = std::make_unique<sorbel::DisplaySnapshot> (4);
        s.command (command_record (cmd::send_display_list));
        s.play (1);
        EXPECT_FALSE (s.waiting());
        ASSERT_NE (s.display_list(), nullptr);
        EXPECT_GT (elements (*s.display_list()).size(), 4u);
    }
    {
        // Room for the chain just: placed, and the result brings room for more.
        Instance s (true);
        s.play (8);
        s.forget();
        const size_t masters = s.p.chain->masterList().size();
        s.p.display_snapshot = std::make_unique<sorbel::DisplaySnapshot> (s.p.chain->modulationChain().size() + 9);
        s.command (command_record (cmd::send_display_list));
        s.play (1);
        s.finish();
        ASSERT_NE (s.display_list(), nullptr);
        EXPECT_EQ (elements (*s.display_list()).size(), masters);
        EXPECT_GE (s.p.display_snapshot->entries.size(), 2 * s.p.chain->modulationChain().size());
    }
    {
        Instance s (true);
        s.play (8);
        s.forget();
        s.p.command_job_delay_us = 200000;
        s.command (command_record (cmd::send_display_list));
        s.play (1);
        ASSERT_TRUE (s.waiting());
        s.p.cancel_jobs();
        EXPECT_FALSE (s.waiting());
        s.play (1);
        ASSERT_NE (s.display_list(), nullptr);
        EXPECT_GT (elements (*s.display_list()).size(), 20u);
    }
}

namespace display_list_job
{
// A node command for the node at `place` in the modulation chain.
COMMAND_POST* node_record (Instance& s, size_t place, int id, int e, int f)
{
    const SG* n = s.p.chain->modulationChain()[place];
    auto* r = command_record (id);
    r->a = n->rec->ID_RK; r->b = n->rec->ID_LV; r->c = n->rec->ID_FX; r->d = n->rec->ID_SG;
    r->e = e;
    r->f = f;
    return r;
}

// The last display list each posted, the master lists, every node's record and the sound after.
void expect_same_after (Instance& made, Instance& inPlace)
{
    const COMMAND_POST* a = nullptr;
    const COMMAND_POST* b = nullptr;
    for (auto* r : made.posts)
        if (r->id == cmd::display_list)
            a = r;
    for (auto* r : inPlace.posts)
        if (r->id == cmd::display_list)
            b = r;
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    expect_same_records (*a, *b);
    expect_same_masters (*made.p.chain, *inPlace.p.chain);
    const auto& na = made.p.chain->modulationChain();
    const auto& nb = inPlace.p.chain->modulationChain();
    ASSERT_EQ (na.size(), nb.size());
    for (size_t i = 0; i < na.size(); ++i)
        EXPECT_EQ (std::memcmp (na[i]->rec.get(), nb[i]->rec.get(), sizeof (SG_RECORD)), 0) << i << ' ' << na[i]->rec->SG_NAME;
    made.sound.clear();
    inPlace.sound.clear();
    made.play (100);
    inPlace.play (100);
    EXPECT_TRUE (made.sound == inPlace.sound);
}

void run_both (Instance& made, Instance& inPlace, size_t place, int id, int e, int f)
{
    made.forget();
    inPlace.forget();
    made.command (node_record (made, place, id, e, f));
    inPlace.command (node_record (inPlace, place, id, e, f));
    made.play (1);
    inPlace.play (1);
    const int before = made.b;
    made.finish();
    inPlace.play (made.b - before);
}
}

// A role's source node made and removed again, with the shape editor open on the node or closed:
// the display records the rebuild sends are made on the worker, and the records, the chain's
// nodes and the sound after are those of the rebuild that sends them in the command pass.
TEST (DisplayListJob, ARoleSourceMadeOrRemovedSendsTheRecordsTheRebuildInTheCommandPassSends)
{
    using namespace display_list_job;
    for (const bool editor : { false, true })
    {
        SCOPED_TRACE (editor ? "editor open" : "editor closed");
        Instance made (true), inPlace (false);
        made.p.command_job_delay_us = 20000;
        // The first node the dispatcher finds by its identity.
        size_t place = 0;
        for (const auto& n : made.p.chain->modulationChain())
        {
            const auto& r = *n->rec;
            if (r.ID_RK == 0 && r.ID_FX == 0 && made.p.COMMAND_find_node (0, r.ID_LV, 0, r.ID_SG) == n)
                break;
            ++place;
        }
        ASSERT_LT (place, made.p.chain->modulationChain().size());
        made.play (20);
        inPlace.play (20);
        if (editor)
            for (auto* s : { &made, &inPlace })
            {
                auto* open = node_record (*s, place, cmd::open_shape_editor, 0, 0);
                open->y = 1.0f;
                s->command (open);
                s->play (8);
            }
        const size_t nodes = made.p.chain->modulationChain().size();
        run_both (made, inPlace, place, cmd::role_source, SG_ROLE_UP, 1);
        EXPECT_EQ (made.p.chain->modulationChain().size(), nodes + 1);
        expect_same_after (made, inPlace);
        run_both (made, inPlace, place, cmd::role_source, SG_ROLE_UP, 0);
        EXPECT_EQ (made.p.chain->modulationChain().size(), nodes);
        expect_same_after (made, inPlace);
    }
}

namespace display_list_job
{
// A master's knob positions (in, out, follow).
void set_positions (SG& master, float v)
{
    auto& r = *master.rec;
    r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT = v;
    SG_set_position (r, v);
}
}

// A knob position a block writes into a master while the list is made, back to exactly the value
// the master held at the copy (which its source node did not hold): the master the list leaves
// holds it, as the master the list made in the command pass holds the same write.
TEST (DisplayListJob, APositionWrittenBackToItsCopyTimeValueIsCarriedOver)
{
    using namespace display_list_job;
    Instance made (true), inPlace (false);
    made.p.command_job_delay_us = 20000;
    made.play (8);
    inPlace.play (8);
    // Masters of nodes (no display layers) whose positions the test writes.
    std::vector<size_t> chosen;
    const auto& masters = made.p.chain->masterList();
    for (size_t i = 0; i < masters.size() && chosen.size() < 8; ++i)
        if (! made.p.chain->isDisplayLayer (i) && i % 3 == 0)
            chosen.push_back (i);
    ASSERT_FALSE (chosen.empty());
    const auto stale = [] (size_t i) { return 0.125f + 0.0625f * (float) (i % 8); };
    for (auto* s : { &made, &inPlace })
    {
        s->forget();
        // Held by the masters at the copy, unlike their sources.
        for (const size_t i : chosen)
        {
            SG* source = s->p.chain->get_SG (masters[i]->rec->ID_RK, masters[i]->rec->ID_LV, masters[i]->rec->ID_FX, masters[i]->rec->ID_SG);
            ASSERT_NE (source, nullptr);
            set_positions (*source, stale (i) + 0.5f);
            set_positions (*s->p.chain->masterList()[i], stale (i));
        }
        s->command (command_record (cmd::send_display_list));
        s->play (1);
        // Written again by a block after the copy, with that value (every other one: the rest
        // not written, holding what the new copies are made with).
        for (size_t k = 0; k < chosen.size(); k += 2)
            set_positions (*s->p.chain->masterList()[chosen[k]], stale (chosen[k]));
    }
    EXPECT_TRUE (made.waiting());
    const int before = made.b;
    made.finish();
    ASSERT_EQ (made.b - before, 1);
    for (size_t k = 0; k < chosen.size(); ++k)
    {
        const size_t i = chosen[k];
        SCOPED_TRACE (i);
        const auto& a = *made.p.chain->masterList()[i]->rec;
        const auto& b = *inPlace.p.chain->masterList()[i]->rec;
        if (k % 2 == 0)
        {
            EXPECT_EQ (a.SG_GUI_POS_CURRENT_IN, stale (i));
        }
        EXPECT_EQ (a.SG_GUI_POS_CURRENT_IN, b.SG_GUI_POS_CURRENT_IN);
        EXPECT_EQ (a.SG_GUI_POS_CURRENT_OUT, b.SG_GUI_POS_CURRENT_OUT);
        EXPECT_EQ (a.SG_GUI_POS_FOLLOW_OUT, b.SG_GUI_POS_FOLLOW_OUT);
    }
}
