// Randomizer commands (categories, requests, seed codes, new seeds) and the parameter undo history
// with its 525 answers.
#include "CommandTestSupport.h"

#include "randomizer/SeedCode.h"

#include <iterator>

using sorbel_test::CommandFixture;

namespace
{
class RandomizerCommands : public CommandFixture
{
protected:
    COMMAND_POST* plain (int id, int e = 0, int f = 0)
    {
        auto* r = record (id, nullptr, e, f);
        r->a = r->b = r->c = r->d = -1;
        return r;
    }

    void clear_request()
    {
        auto& c = *p.chain;
        c.random_sequence.random_fade_out = false;
        c.random_sequence.random_backwards = c.random_sequence.random_keep_seed = false;
        c.random_sequence.random_section = 7;
        c.random_sequence.random_gain = 0.0f;
    }

    void expect_request (bool backwards, bool keepSeed)
    {
        const auto& c = *p.chain;
        EXPECT_TRUE (c.random_sequence.random_fade_out);
        EXPECT_EQ (c.random_sequence.random_backwards, backwards);
        EXPECT_EQ (c.random_sequence.random_keep_seed, keepSeed);
        EXPECT_EQ (c.random_sequence.random_section, -1);
        EXPECT_EQ (c.random_sequence.random_gain, 1.0f);
    }
};

TEST_F (RandomizerCommands, RandomizeNowPlacesARequestAfterTheMidiShotReset)
{
    for (int f : { 1, 0, 2 })
    {
        clear_request();
        p.midishot.shot_note = 60;
        p.preview_note_on = true;
        send (plain (1115, 0, f));
        expect_request (f == 1, false);
        EXPECT_EQ (p.midishot.shot_note, -1);
        EXPECT_FALSE (p.preview_note_on);
    }
}

TEST_F (RandomizerCommands, CategoryChoiceAnswersWithTheSeeds)
{
    for (bool mode : { false, true })
    {
        clear_request();
        p.chain->random_sequence.random_mode = mode;
        const auto r = send (plain (1119, 4));
        EXPECT_EQ (p.chain->random_sequence.seed_category, 4);
        expect_request (false, true);
        ASSERT_EQ (r.ids(), (std::vector<int> { 585 }));
        EXPECT_EQ (r.records[0]->e, mode ? 1 : 0);
        EXPECT_EQ (r.records[0]->f, 4);
        ASSERT_NE (r.records[0]->payload, nullptr);
        const auto* seeds = static_cast<const uint64_t*> (r.records[0]->payload);
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ (seeds[i], p.chain->random_sequence.seeds[i]);
    }
    send (plain (1119, 40)); // the seed record has nine categories
    EXPECT_EQ (p.chain->random_sequence.seed_category, 8);
}

TEST_F (RandomizerCommands, SeedCodesSetTheirCategorysSeed)
{
    clear_request();
    auto* r = plain (1118);
    r->text = sorbel::makeCommandText (SORBEL_RANDOM_encode_seed (0, 6, 0xABCDE12345ull).toRawUTF8());
    send (r);
    EXPECT_EQ (p.chain->random_sequence.seeds[6], 0xABCDE12345ull);
    EXPECT_EQ (p.chain->random_sequence.seed_category, 6);
    expect_request (false, true);

    // A first byte other than 0, a damaged code and an empty text change nothing.
    const auto seeds = p.chain->random_sequence.seeds;
    for (const juce::String& code : { SORBEL_RANDOM_encode_seed (1, 2, 5), juce::String ("SORBEL_00_09_0000000001"), juce::String() })
    {
        clear_request();
        auto* bad = plain (1118);
        bad->text = sorbel::makeCommandText (code.toRawUTF8());
        send (bad);
        EXPECT_EQ (p.chain->random_sequence.seeds, seeds) << code;
        EXPECT_EQ (p.chain->random_sequence.seed_category, 6) << code;
        EXPECT_FALSE (p.chain->random_sequence.random_fade_out) << code;
    }
}

TEST_F (RandomizerCommands, NewSeedsModeAndPresetCategory)
{
    p.chain->random_sequence.seed_category = 3;
    const auto seeds = p.chain->random_sequence.seeds;
    clear_request();
    send (plain (1122));
    for (size_t i = 0; i < 9; ++i)
    {
        if (i == 3)
            EXPECT_LE (p.chain->random_sequence.seeds[i], sorbel::kSeedMask);
        else
            EXPECT_EQ (p.chain->random_sequence.seeds[i], seeds[i]);
    }
    expect_request (false, true);

    clear_request();
    send (plain (1123));
    expect_request (false, true);

    // Preset category 5, then random mode off: category 2 is current.
    send (plain (1112, 5));
    EXPECT_EQ (p.chain->preset_bar.preset_category, 5);
    p.chain->random_sequence.random_mode = false;
    send (plain (1120));
    EXPECT_TRUE (p.chain->random_sequence.random_mode);
    send (plain (1121));
    EXPECT_FALSE (p.chain->random_sequence.random_mode);
    EXPECT_EQ (p.chain->random_sequence.seed_category, 2);

    // A section at once leaves the pending request as it was.
    clear_request();
    send (plain (1116, 2, 1));
    EXPECT_FALSE (p.chain->random_sequence.random_fade_out);
    EXPECT_EQ (p.chain->random_sequence.seed_category, 2);
}

namespace
{
using ValueUndo = RandomizerCommands;

struct Answer { int e; float x; int undo, redo; };

Answer answer_of (const sorbel_test::Replies& r)
{
    EXPECT_EQ (r.ids(), (std::vector<int> { 525 }));
    if (r.records.empty())
        return { -99, 0, -1, -1 };
    return { r.records[0]->e, r.records[0]->x, r.records[0]->f, r.records[0]->g };
}

void expect_answer (const Answer& a, int e, float x, int undo, int redo)
{
    EXPECT_EQ (a.e, e);
    EXPECT_FLOAT_EQ (a.x, x);
    EXPECT_EQ (a.undo, undo);
    EXPECT_EQ (a.redo, redo);
}

TEST_F (ValueUndo, UndoRedoAnswersWithTheValueToRestoreAndTheCounts)
{
    ASSERT_GT (p.chain->masterList().size(), 3u);
    auto& master3 = *p.chain->masterList()[3]->rec;
    auto push = [&] (int e, float x)
    {
        auto* r = plain (1077, e);
        r->x = x;
        return answer_of (send (r));
    };

    expect_answer (push (3, 0.25f), -1, 0.0f, 1, 0);
    SG_set_position (master3, 0.8f); // the knob moved on
    expect_answer (answer_of (send (plain (1080))), 3, 0.25f, 0, 1);
    expect_answer (answer_of (send (plain (1080))), -1, 0.0f, 0, 1);

    // Redo brings back what master 3 showed when undo ran, even after it moved again.
    SG_set_position (master3, 0.1f);
    expect_answer (answer_of (send (plain (1081))), 3, 0.8f, 1, 0);
    expect_answer (answer_of (send (plain (1081))), -1, 0.0f, 1, 0);

    // A push after an undo empties the redo list.
    send (plain (1080));
    expect_answer (push (5, 0.5f), -1, 0.0f, 1, 0);

    // 1078 pushes as 1077 does; 1079 sets the value shown now without an answer.
    auto* same = plain (1078, 3);
    same->x = 0.4f;
    expect_answer (answer_of (send (same)), -1, 0.0f, 2, 0);
    auto* holder = plain (1079, 9);
    holder->x = 0.6f;
    EXPECT_TRUE (send (holder).ids().empty());
    EXPECT_EQ (p.undo_value_shown, std::make_pair (9, 0.6f));
}

TEST_F (ValueUndo, TheUndoListHoldsAtMost169)
{
    for (int i = 0; i < 171; ++i)
    {
        auto* r = plain (1077, 3);
        r->x = (float) i / 200.0f;
        send (r);
    }
    EXPECT_EQ (p.engine_undo.undo.size(), 169u);
    EXPECT_FLOAT_EQ (p.engine_undo.undo.front().second, 2.0f / 200.0f);
}
}

namespace
{
// One step of a walk through the parameter undo: a command (1077 .. 1081) for knob k with value x,
// or the knob's shown value moved to x (id 0), repeated n times (the knob and value advancing by
// dk and dx each time). The answers of the repeats are summed: e, x and the two counts of the last.
struct UndoWalkRow
{
    int id, k;
    float x;
    int n = 1, dk = 0;
    float dx = 0.0f;
    // Expected: the sums of the answers' e and x over the repeats, and the counts of the last.
    long e_sum = 0;
    double x_sum = 0.0;
    int undo = 0, redo = 0;
};
}

// Values recorded from the list-based history this one replaced: empty steps, the shown value
// taken when an undo or redo runs (a knob with no master keeps the value held before), a push
// after an undo, and both sides filled past their 169 steps and walked back and forth.
TEST_F (ValueUndo, AWalkThroughTheHistoryAnswersAsRecorded)
{
    ASSERT_GT (p.chain->masterList().size(), 6u);
    const UndoWalkRow rows[] = {
        { 1080, 0, 0.0f, 1, 0, 0.0f, -1, 0, 0, 0 },
        { 1081, 0, 0.0f, 1, 0, 0.0f, -1, 0, 0, 0 },
        { 1079, 9, 0.6f },
        { 1077, 3, 0.25f, 1, 0, 0.0f, -1, 0, 1, 0 },
        { 0, 3, 0.8f },
        { 1078, 5, 0.5f, 1, 0, 0.0f, -1, 0, 2, 0 },
        { 0, 5, 0.9f },
        { 1080, 0, 0.0f, 1, 0, 0.0f, 5, 0.5, 1, 1 },
        { 1080, 0, 0.0f, 1, 0, 0.0f, 3, 0.25, 0, 2 },
        { 0, 3, 0.4f },
        { 1081, 0, 0.0f, 1, 0, 0.0f, 3, 0.8, 1, 1 },
        { 1077, 100000, 0.7f, 1, 0, 0.0f, -1, 0, 2, 0 },
        { 1080, 0, 0.0f, 1, 0, 0.0f, 100000, 0.7, 1, 1 },
        { 1081, 0, 0.0f, 1, 0, 0.0f, 3, 0.8, 2, 0 },
        { 1080, 0, 0.0f, 1, 0, 0.0f, 3, 0.4, 1, 1 },
        { 1079, 6, 0.125f },
        { 1081, 0, 0.0f, 1, 0, 0.0f, 3, 0.4, 2, 0 },
        { 1077, 4, 0.0f, 175, 0, 1.0f / 256.0f, -175, 0, 169, 0 },
        { 0, 4, 0.33f },
        { 1080, 0, 0.0f, 171, 0, 0.0f, 674, 59.4141, 0, 169 },
        { 0, 4, 0.66f },
        { 1081, 0, 0.0f, 100, 0, 0.0f, 400, 33, 100, 69 },
        { 1077, 2, 0.5f, 3, 1, 0.125f, -3, 0, 103, 0 },
        { 1080, 0, 0.0f, 5, 0, 0.0f, 17, 3.195, 98, 5 },
        { 1081, 0, 0.0f, 2, 0, 0.0f, 8, 1.32, 100, 3 },
    };
    auto& masters = p.chain->masterList();
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (i);
        long eSum = 0;
        double xSum = 0.0;
        Answer last { 0, 0.0f, 0, 0 };
        for (int k = 0; k < row.n; ++k)
        {
            const int knob = row.k + k * row.dk;
            const float x = row.x + (float) k * row.dx;
            if (row.id == 0)
            {
                SG_set_position (*masters[(size_t) knob]->rec, x);
                continue;
            }
            auto* r = plain (row.id, knob);
            r->x = x;
            const auto replies = send (r);
            if (row.id == 1079)
            {
                EXPECT_TRUE (replies.ids().empty());
                continue;
            }
            last = answer_of (replies);
            eSum += last.e;
            xSum += last.x;
        }
        if (row.id == 0 || row.id == 1079)
            continue;
        EXPECT_EQ (eSum, row.e_sum);
        EXPECT_NEAR (xSum, row.x_sum, 1e-3);
        EXPECT_EQ (last.undo, row.undo);
        EXPECT_EQ (last.redo, row.redo);
    }
}
} // namespace
