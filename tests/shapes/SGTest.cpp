// Shape-generator node: construction, copies, the morph-result cache, tempo sync, fast-path class.
#include "ShapeTestSupport.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

using shape_test::store_of;

namespace
{
// Takes ownership of the shape and makes it the node's only one. Update_Morph must follow a change
// to the list, since the morph pairs are built from it. Setting fast_code to -1 discards the
// stored class; otherwise is_in_out_fast_process would go on answering for the previous shape.
void set_single_shape (SG& node, std::unique_ptr<NIRD_SHAPE_Store> shape)
{
    node.shapes.clear();
    node.shapes.push_back (std::move (shape));
    node.Update_Morph();
    node.rec->fast_code = -1;
}

// Sets just the fields the sync tests vary. The position is in quarter notes, whatever the
// denominator of the time signature.
juce::AudioPlayHead::CurrentPositionInfo position (double bpm, int num, int den, double ppq)
{
    juce::AudioPlayHead::CurrentPositionInfo p;
    p.bpm = bpm;
    p.timeSigNumerator = num;
    p.timeSigDenominator = den;
    p.ppqPosition = ppq;
    return p;
}
}

TEST (SG, NewNodeHoldsTheDiagonal)
{
    SG node;
    ASSERT_EQ (node.shapes.size(), 1u);
    const auto& g = node.shapes[0]->segments();
    ASSERT_EQ (g.size(), 1u);
    EXPECT_EQ (g[0].x1, 0.0f);
    EXPECT_EQ (g[0].y2, 1.0f);
    ASSERT_NE (node.morphed, nullptr);
    EXPECT_EQ (node.morphed->segment_count(), 1);
    // The morph result is a separate store even with a single shape, so changing it cannot alter
    // the shape itself.
    EXPECT_NE (node.morphed.get(), node.shapes[0].get());
    EXPECT_EQ (node.morphed_count, 1);
    EXPECT_FALSE (node.morph_dirty);
    EXPECT_EQ (node.warp_revision, 1u);

    const auto& r = *node.rec;
    EXPECT_EQ (r.SG_MODE, SG_KIND_LFO);
    EXPECT_EQ (r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE], 0.81f);
    EXPECT_EQ (r.SGC_GUI_FOLLOW_OUT[SG_ROLE_R], 0.2f);
    EXPECT_EQ (r.SGC_P[SG_ROLE_MIXER], -1);
    EXPECT_EQ (r.SG_SYNC_BAR_IN_SECOND, 4.0);
    // -1 means not classified yet. The first call of is_in_out_fast_process replaces it.
    EXPECT_EQ (r.fast_code, -1);
    EXPECT_EQ (r.SG_MIDIMAP_CH, -1);

    // Without shapes the node must still provide a curve. It returns a new diagonal, which the
    // caller owns.
    node.shapes.clear();
    std::unique_ptr<NIRD_SHAPE_Store> follow (node.get_Current_Follow_Curve());
    ASSERT_EQ (follow->segment_count(), 1);
    EXPECT_EQ (follow->segments()[0].y2, 1.0f);
}

TEST (SG, NamesAndNoteTable)
{
    // The order is what matters, since roles are used as indices into the record's arrays. A role
    // added to the enum needs an entry here too, or the loop runs past the end of this table.
    const char* roles[] = { "In", "Up", "Down", "Inertia", "MORPH", "Rate", "Sync", "REC", "Retrig",
                            "Resync", "A", "D", "S", "R", "Trig", "Other", "Proc", "Mixer" };
    for (int r = 0; r < SG_ROLE_COUNT; ++r)
        EXPECT_STREQ (SG_ROLE_NAMES[r], roles[r]);
    const char* kinds[] = { "FLW", "LFO", "SEQ", "ENV", "WAV", "OUT", "MET" };
    for (int k = 0; k < SG_KIND_COUNT; ++k)
        EXPECT_STREQ (SG_KIND_NAMES[k], kinds[k]);
    // An entry is the length of eight periods of the note. Note 69 is 440 Hz and gives 8 / 440;
    // note 0 is about 8.176 Hz and gives 8 / 8.176 = 0.9785.
    EXPECT_NEAR (SG::all_Note_Second[0], 0.9785f, 1e-4f);
    EXPECT_FLOAT_EQ (SG::all_Note_Second[69], 8.0f / 440.0f);
    EXPECT_STREQ (SG::note_names[1], "C#");
}

TEST (SG, CopyIsIndependent)
{
    SG source;
    set_single_shape (source, store_of ({ { 0.0f, 0.2f, 0.7f, 0.1f, 0.5f, 0.9f }, { 0.5f, 0.9f, 0.5f, 0.5f, 1.0f, 0.3f } }));
    source.shapes.push_back (std::unique_ptr<NIRD_SHAPE_Store> (NIRD_SHAPE_Store::make_default()));
    // Two shapes make one morph pair. It is built before copying so that the copy has a pair to
    // take over.
    source.Update_Morph();
    std::strcpy (source.rec->SG_NAME, "Cutoff");
    source.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.4f;
    source.add_child (1, 2, 3, SG_ROLE_MORPH, 0.5f, true);
    source.deleted = true;
    // Stores the morph position 0.4 in the source, which the copy is checked for below. The
    // changed flag is optional, so null is accepted.
    source.Update_SG_LFO_SHAPE_MORPHED (nullptr, false);

    SG copy (&source);
    // The copy gets its own id and starts again at revision 1, so data kept for the source cannot
    // be taken for the copy's.
    EXPECT_NE (copy.warp_source_id, source.warp_source_id);
    EXPECT_EQ (copy.warp_revision, 1u);
    // Compares the record as raw bytes, including the name and the morph value set above. The
    // child links live outside the record and are not copied.
    EXPECT_EQ (0, std::memcmp (copy.rec.get(), source.rec.get(), sizeof (SG_RECORD)));
    EXPECT_TRUE (copy.deleted);
    EXPECT_TRUE (copy.childs.empty());
    ASSERT_EQ (copy.shapes.size(), 2u);
    EXPECT_NE (copy.shapes[0].get(), source.shapes[0].get());
    EXPECT_EQ (copy.shapes[0]->segments()[0].c1, 0.7f);
    EXPECT_EQ (copy.morph_a.size(), 1u);
    EXPECT_EQ (copy.morphed_position, 0.4f);

    // Edits the source after the copy was made. A shared store would show 0 in the copy instead of
    // 0.2.
    source.shapes[0]->segments_for_edit()[0].y1 = 0.0f;
    EXPECT_EQ (copy.shapes[0]->segments()[0].y1, 0.2f);

    // Ids keep rising as nodes are created, whether by copying or from nothing.
    SG second;
    EXPECT_GT (second.warp_source_id, copy.warp_source_id);
}

TEST (SG, MorphResultIsRebuiltOnlyWhenNeeded)
{
    SG node;
    node.shapes.push_back (std::unique_ptr<NIRD_SHAPE_Store> (NIRD_SHAPE_Store::make_default()));
    // Needed because a shape was added directly to the list; the pairs must match the list before
    // a morph is computed.
    node.Update_Morph();
    node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.5f;

    bool changed = false;
    NIRD_SHAPE_Store* first = node.Update_SG_LFO_SHAPE_MORPHED (&changed, false);
    EXPECT_FALSE (changed); // not a displayed node
    NIRD_SHAPE_Store* again = node.Update_SG_LFO_SHAPE_MORPHED (&changed, false);
    EXPECT_EQ (first, again);
    EXPECT_FALSE (changed);
    // The second argument asks for a report even though nothing moved. The same pointer must come
    // back.
    again = node.Update_SG_LFO_SHAPE_MORPHED (&changed, true);
    EXPECT_EQ (first, again); // reported, not rebuilt
    EXPECT_TRUE (changed);

    // These two settings make the node count as displayed, so a rebuild now raises the flag. The
    // move from 0.5 to 0.6 is what causes the rebuild.
    node.rec->SG_IS_CONNECTED_TO_MASTER = true;
    node.rec->SG_GUI_SHOWS_AS = 5;
    node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.6f;
    changed = false;
    node.Update_SG_LFO_SHAPE_MORPHED (&changed, false);
    EXPECT_TRUE (changed);
    EXPECT_EQ (node.morphed_position, 0.6f);

    node.Update_Morph(); // marks the result dirty
    // Cleared by hand so that a true value can come only from the next call. The morph position is
    // still 0.6, which leaves the dirty mark as the reason for the rebuild.
    changed = false;
    node.Update_SG_LFO_SHAPE_MORPHED (&changed, false);
    EXPECT_TRUE (changed);
}

TEST (SG, FastPathClasses)
{
    struct Case { std::initializer_list<shape_test::Seg> segs; int code; float a, b; };
    // Codes 1 to 6 are fixed lines: x, 1 - x, x / 2, and the constants 0, 1 and 0.5. Code 7 is any
    // other straight line, here 0.6 * x + 0.2. Code 8 is two joined lines and code 9 a step
    // between two levels. Controls of 0.3 and 0.3 still pass as straight, while 0.7 and 0.5 give
    // 0, the answer for no fast path.
    const Case cases[] = {
        { { { 0, 0, 0.5f, 0.5f, 1, 1 } }, 1, 1, 0 },
        { { { 0, 1, 0.3f, 0.3f, 1, 0 } }, 2, 1, 0 },
        { { { 0, 0, 0.5f, 0.5f, 1, 0.5f } }, 3, 1, 0 },
        { { { 0, 0, 0.5f, 0.5f, 1, 0 } }, 4, 1, 0 },
        { { { 0, 1, 0.5f, 0.5f, 1, 1 } }, 5, 1, 0 },
        { { { 0, 0.5f, 0.5f, 0.5f, 1, 0.5f } }, 6, 1, 0 },
        { { { 0, 0.2f, 0.5f, 0.5f, 1, 0.8f } }, 7, 0.6f, 0.2f },
        { { { 0, 0.2f, 0.7f, 0.5f, 1, 0.8f } }, 0, 1, 0 },
        { { { 0, 0, 0.5f, 0.5f, 0.25f, 0.5f }, { 0.25f, 0.5f, 0.5f, 0.5f, 1, 1 } }, 8, 2, 0 },
        { { { 0, 0.1f, 0.5f, 0.5f, 0.4f, 0.12f }, { 0.4f, 0.12f, 0.5f, 0.5f, 0.4f, 0.9f }, { 0.4f, 0.9f, 0.5f, 0.5f, 1, 0.88f } }, 9, 0.1f, 0.88f },
    };
    for (const auto& c : cases)
    {
        SG node;
        // The kind has to be set, because a new node is an LFO and would get 0 for any of these
        // shapes.
        node.rec->SG_MODE = SG_KIND_FLW;
        auto store = std::make_unique<NIRD_SHAPE_Store>();
        for (const auto& g : c.segs)
            store->push_segment ({ g.x1, g.y1, g.c1, g.c2, g.x2, g.y2 });
        set_single_shape (node, std::move (store));
        EXPECT_EQ (node.is_in_out_fast_process(), c.code);
        // The coefficients are compared from code 7 on; for lower codes the a and b in the table
        // are not checked. In the step case the levels drift by 0.02, and a and b are the first
        // start height and the last end height, 0.1 and 0.88.
        if (c.code >= 7)
        {
            EXPECT_FLOAT_EQ (node.rec->fast_a, c.a) << c.code;
            EXPECT_FLOAT_EQ (node.rec->fast_b, c.b) << c.code;
        }
    }
    SG step;
    step.rec->SG_MODE = SG_KIND_FLW;
    set_single_shape (step, store_of ({ { 0, 0, 0.5f, 0.5f, 0.25f, 0.5f }, { 0.25f, 0.5f, 0.5f, 0.5f, 1, 1 } }));
    EXPECT_EQ (step.is_in_out_fast_process(), 8);
    // The second line rises from 0.5 to 1 between x = 0.25 and x = 1, so its slope c is 0.5 / 0.75
    // and k is the x of the joint. Its offset d is then 1 - c, about 0.333, which the last check
    // confirms at x = 1.
    EXPECT_FLOAT_EQ (step.rec->fast_c, 0.5f / 0.75f);
    EXPECT_FLOAT_EQ (step.rec->fast_k, 0.25f);
    EXPECT_FLOAT_EQ (step.rec->fast_d + step.rec->fast_c * 1.0f, 1.0f);
}

TEST (SG, FastPathGuards)
{
    SG knob;
    // An ID_LV of -1 gives code 1 at once: the shape is bent and the kind is still LFO, and
    // neither is allowed to matter.
    knob.rec->ID_LV = -1;
    set_single_shape (knob, store_of ({ { 0, 0.2f, 0.9f, 0.1f, 1, 0.7f } }));
    EXPECT_EQ (knob.is_in_out_fast_process(), 1);

    SG lfo; // kind LFO
    EXPECT_EQ (lfo.is_in_out_fast_process(), 0);

    SG shown;
    shown.rec->SG_MODE = SG_KIND_FLW;
    // A displayed master gets no fast path, although its shape is the plain diagonal that would
    // otherwise be code 1.
    shown.rec->SG_IS_MASTER = true;
    shown.rec->SG_GUI_SHOWS_AS = 4;
    EXPECT_EQ (shown.is_in_out_fast_process(), 0);

    SG phase;
    phase.rec->SG_MODE = SG_KIND_FLW;
    // A non-zero ST is enough to rule out the fast path, even for a straight line.
    phase.shapes[0]->ST = 0.25f;
    EXPECT_EQ (phase.is_in_out_fast_process(), 0);

    SG cached;
    cached.rec->SG_MODE = SG_KIND_FLW;
    EXPECT_EQ (cached.is_in_out_fast_process(), 1);
    // Code that edits a shape in place must set fast_code back to -1, as set_single_shape does,
    // before the new form is noticed.
    cached.shapes[0]->segments_for_edit()[0].c1 = 0.9f; // not looked at again
    EXPECT_EQ (cached.is_in_out_fast_process(), 1);
}

TEST (SG, BarSyncUsesTheTimeSignaturesBar)
{
    struct Case { int num, den; double ppq; float rate; double bar; double cycles_per_bar; };
    // At 120 BPM a quarter note lasts 0.5 s and a bar has num * 4 / den of them: 7/8 is 3.5
    // quarters, or 1.75 s. The rates 0 and 1 are the ends of the range, from a cycle of four bars
    // to 16 cycles per bar.
    const Case cases[] = {
        { 4, 4, 6.0, 1.0f, 2.0, 16.0 },    // 120 BPM 4/4: 2 s, 16 cycles per bar
        { 3, 4, 6.0, 1.0f, 1.5, 16.0 },    // 3/4: three quarter notes
        { 6, 8, 6.0, 0.0f, 1.5, 0.25 },    // 6/8: three quarter notes as well
        { 7, 8, 3.5, 0.3f, 1.75, 1.0 },    // rate 0.3 selects step 7: one cycle per bar
        { 4, 4, 1.0, 0.3125f, 2.0, 4.0 / 3.0 }, // step 8: a cycle of 3/4 bar
    };
    for (const auto& c : cases)
    {
        SG node;
        node.rec->SG_SYNC = 2;
        auto pos = position (120.0, c.num, c.den, c.ppq);
        node.update_Sync (c.rate, &pos, false, 48000.0, nullptr, 64, 1.0f);
        const auto& r = *node.rec;
        EXPECT_DOUBLE_EQ (r.SG_SYNC_BAR_IN_SECOND, c.bar) << c.num << "/" << c.den;
        // The phase moves by cycles per sample. In the first case that is 16 / (2 * 48000), or
        // 1/6000.
        EXPECT_DOUBLE_EQ (r.phase_step, c.cycles_per_bar / (c.bar * 48000.0)) << c.num << "/" << c.den;
        // The phase counts bars of the same length: bars elapsed times cycles per bar.
        EXPECT_DOUBLE_EQ (r.sync_phase, c.ppq / (c.bar * 2.0) * c.cycles_per_bar) << c.num << "/" << c.den;
        EXPECT_EQ (r.sync_phase, r.host_phase);
    }
}

TEST (SG, SyncTypesAndTriggers)
{
    auto pos = position (120.0, 4, 4, 10.0);
    SG off;
    // The sync type is left as the constructor set it, and in that state the call must not touch
    // the phase.
    off.rec->sync_phase = 0.3;
    off.update_Sync (0.5f, &pos, false, 44100.0, nullptr, 0, 1.0f);
    EXPECT_EQ (off.rec->sync_phase, 0.3);

    // None of these types follows the host bar or the note list, and both phases must be put back
    // to 0.
    for (int type : { 1, 4, 9 })
    {
        SG free;
        free.rec->SG_SYNC = type;
        free.rec->sync_phase = free.rec->host_phase = 0.3;
        free.update_Sync (0.5f, &pos, false, 44100.0, nullptr, 0, 1.0f);
        EXPECT_EQ (free.rec->sync_phase, 0.0) << type;
        EXPECT_EQ (free.rec->host_phase, 0.0) << type;
    }

    // A trigger entry says how many samples ago the note started, with -1 for no note. A 0 in the
    // list marks a start, and its index is reported. The phase is cleared when no entry has a
    // note; a start leaves it at 0.7 and just records where it happened.
    struct Case { std::vector<long long> triggers; bool dirty; int index; bool reset; };
    const Case cases[] = {
        { { 5, 6, 7, 8 }, false, -1, false },       // note already running
        { { 0, 1, 2, 3 }, true, 0, false },         // note starts at the first sample
        { { -1, -1, -1, -1 }, false, -1, true },    // no note
        { { -1, -1, 0, 1 }, true, 2, false },       // starts inside the block
        { { -1, -1, -1, 0 }, true, 3, false },      // starts at the last sample
        { { 0, 1, -1, -1 }, true, 0, false },       // starts and ends inside the block (gated)
        { { -1, 0, 1, 2 }, true, 1, false },
    };
    for (const auto& c : cases)
    {
        SG node;
        node.rec->SG_SYNC = 3;
        node.rec->sync_phase = 0.7;
        auto triggers = c.triggers;
        node.update_Sync (1.0f, &pos, false, 44100.0, triggers.data(), static_cast<int> (triggers.size()), 0.8f);
        const auto& r = *node.rec;
        EXPECT_EQ (r.sync_dirty, c.dirty);
        EXPECT_EQ (r.sync_trigger_index, c.index);
        EXPECT_EQ (r.sync_phase, c.reset ? 0.0 : 0.7);
        if (c.dirty)
        {
            EXPECT_EQ (r.sync_trigger_level, 0.8f);
        }
        // The bar length is also worked out for type 3, whichever triggers came in.
        EXPECT_DOUBLE_EQ (r.SG_SYNC_BAR_IN_SECOND, 2.0);
    }
    SG no_list;
    no_list.rec->SG_SYNC = 3;
    no_list.rec->sync_phase = 0.7;
    // A null list with a sample count of 64 must be treated like a block without notes and not be
    // read.
    no_list.update_Sync (1.0f, &pos, false, 44100.0, nullptr, 64, 1.0f);
    EXPECT_EQ (no_list.rec->sync_phase, 0.0);
}

TEST (SG, TheTempoShareKeptBetweenSyncCallsIsWhatEachCallsOwnInputsMakeToTheBit)
{
    // One node through a long run of calls whose inputs mostly repeat and now and then change one
    // at a time (a rate a unit away or of the other zero's sign, tempos that are not usable, odd
    // time signatures, sample rates of 0 and below), types 2 and 3, with and without a note; a
    // twin made fresh for every call from the same record must leave every byte of it the same.
    juce::Random random (36);
    const float rates[] = { 0.0f, -0.0f, 0.3f, std::nextafter (0.3f, 1.0f), 0.3125f, 1.0f, 2.0f, -0.5f,
                            std::numeric_limits<float>::quiet_NaN() };
    const double tempos[] = { 120.0, std::nextafter (120.0, 200.0), 97.3, 0.0, -60.0, 3.0, 20000.0,
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    const int signatures[][2] = { { 4, 4 }, { 3, 4 }, { 6, 8 }, { 7, 8 }, { 0, 4 }, { 65, 2 }, { 4, 0 }, { -3, 16 } };
    const double sample_rates[] = { 48000.0, 44100.0, 96000.0, 0.0, -1.0 };
    std::vector<long long> running (64), starting (64, -1), none (64, -1);
    for (int i = 0; i < 64; ++i)
        running[static_cast<size_t> (i)] = 900 + i;
    for (int i = 20; i < 64; ++i)
        starting[static_cast<size_t> (i)] = i - 20;
    // nextInt (n) returns 0 to n - 1, so the whole table is within reach and its end is not
    // passed.
    const auto pick = [&] (const auto& table) { return table[random.nextInt (static_cast<int> (std::size (table)))]; };

    SG node;
    float rate = 0.3f;
    auto pos = position (120.0, 4, 4, 0.0);
    double sample_rate = 48000.0;
    int changes = 0;
    for (int call = 0; call < 4000; ++call)
    {
        // Four of the twelve outcomes change an input, so about two calls in three repeat the
        // tempo inputs of the call before, which is the situation where a kept result could be
        // reused.
        switch (random.nextInt (12))
        {
            case 0: rate = pick (rates); ++changes; break;
            case 1: pos.bpm = pick (tempos); ++changes; break;
            case 2:
            {
                // Replaces one half of the signature with either number of the pair, so mixtures
                // such as 65/4 or 4/0 arise that are not in the table.
                const auto& sig = pick (signatures);
                (random.nextBool() ? pos.timeSigNumerator : pos.timeSigDenominator) = sig[random.nextInt (2)];
                ++changes;
                break;
            }
            case 3: sample_rate = pick (sample_rates); ++changes; break;
            default: break;
        }
        pos.ppqPosition += random.nextDouble();
        node.rec->SG_SYNC = random.nextInt (4) == 0 ? 3 : 2;
        std::vector<long long>& triggers = random.nextBool() ? running : (random.nextBool() ? starting : none);

        SG fresh;
        // Has to happen before either update, while the node's record still shows the state both
        // calls start from. A byte copy also carries over padding, which the comparison below
        // includes.
        std::memcpy (fresh.rec.get(), node.rec.get(), sizeof (SG_RECORD));
        fresh.update_Sync (rate, &pos, false, sample_rate, triggers.data(), 64, 0.8f);
        node.update_Sync (rate, &pos, false, sample_rate, triggers.data(), 64, 0.8f);
        // Bytes are compared because == would call 0.0 and -0.0 equal and would reject a NaN that
        // matches itself.
        ASSERT_EQ (std::memcmp (fresh.rec.get(), node.rec.get(), sizeof (SG_RECORD)), 0)
            << "call " << call << " rate " << rate << " bpm " << pos.bpm << " " << pos.timeSigNumerator << "/"
            << pos.timeSigDenominator << " at " << sample_rate;
    }
    // Guards the test itself: about a third of 4000 calls, some 1333, should draw a change. A much
    // lower count would mean the inputs hardly varied.
    EXPECT_GT (changes, 1000);
}

TEST (SG, ChildLinks)
{
    SG node;
    node.add_child (2, 0, 5, SG_ROLE_RATE, 0.25f, true);
    ASSERT_EQ (node.childs.size(), 1u);
    const auto& c = node.childs[0];
    EXPECT_EQ (c.child_level, 2);
    EXPECT_EQ (c.child_node, 5);
    EXPECT_EQ (c.child_role, SG_ROLE_RATE);
    EXPECT_EQ (c.child_gui_x, 0.25f);
    EXPECT_TRUE (c.child_flag);
    // This node lives on the stack, so delete_childs may drop the pointer but must not delete what
    // it points to.
    SG other;
    node.child_nodes.push_back (&other);
    node.delete_childs();
    EXPECT_TRUE (node.childs.empty());
    EXPECT_TRUE (node.child_nodes.empty());
}
