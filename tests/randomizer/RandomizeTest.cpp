// The randomize on the built-in instrument: one seed code gives one patch whatever came before,
// neighbouring seeds differ, stepping forward and back returns, locks keep their values bit for bit
// while everything else lands where the unlocked randomize puts it, a mutate section changes only
// its own controls, and the seeds reach the interface.
#include "engine/chain/PresetTestSupport.h"
#include "engine/chain/UserLockTable.h"
#include "randomizer/RandomRules.h"
#include "randomizer/SeedCode.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sorbel_test;

namespace
{
// What the patch holds for each host parameter (the node's value) and what the host was told.
struct Snapshot
{
    // Both vectors have one entry per host parameter, in the order of host_param_list, so an index
    // means the same parameter in either vector and in any snapshot of a chain with the same list.
    std::vector<float> knobs, host;
    // Knob values are compared as bits, so 0.0 and -0.0 count as different; host values use
    // ordinary float equality. The byte count comes from the left side, so both snapshots must
    // list the same parameters.
    bool operator== (const Snapshot& o) const
    {
        return std::memcmp (knobs.data(), o.knobs.data(), knobs.size() * sizeof (float)) == 0 && host == o.host;
    }
};

Snapshot snapshot (Engine_FX_Chain& c)
{
    Snapshot s;
    for (auto* p : *c.host_param_list())
    {
        // A host parameter knows its master by index, and the master's four IDs find the node that
        // holds the current value.
        const auto& m = *c.masterList()[(size_t) p->master_index]->rec;
        const SG* n = c.get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG);
        // A parameter without a node still gets an entry, -1, so later indices stay in step with
        // the host list.
        s.knobs.push_back (n != nullptr ? n->rec->SG_GUI_POS_CURRENT_IN : -1.0f);
        s.host.push_back (p->parameter()->getValue());
    }
    return s;
}

// Counts the knobs that are not exactly equal and ignores the host values. Both snapshots must
// have the same length.
int differing (const Snapshot& a, const Snapshot& b)
{
    int n = 0;
    for (size_t i = 0; i < a.knobs.size(); ++i)
        n += a.knobs[i] != b.knobs[i] ? 1 : 0;
    return n;
}

// Puts the seed into the slot of its category and randomizes with exactly that seed. The second
// argument, true here, stops the seed from stepping; the tests that step pass false there, with
// the first argument choosing back (true) or forward (false). The category indexes the seeds, so
// it must be a valid slot.
void randomize (Engine_FX_Chain& c, int category, uint64_t seed, int section = -1)
{
    c.random_sequence.seed_category = category;
    c.random_sequence.seeds[(size_t) category] = seed;
    c.SORBEL_Randomize_V1 (false, true, section, false);
}

// The seed records the chain posted (585), freed here.
std::vector<std::pair<int, std::vector<uint64_t>>> posted_seeds (Engine_FX_Chain& c)
{
    std::vector<COMMAND_POST*> records;
    // This empties the chain's queue into the list, and every record taken, whatever its id, has
    // to be deleted in the loop below.
    c.COMMAND_get_ENGINE_POST_To_GUI (&records);
    std::vector<std::pair<int, std::vector<uint64_t>>> out;
    for (auto* r : records)
    {
        if (r->id == 585 && r->payload != nullptr)
        {
            const auto* s = static_cast<const uint64_t*> (r->payload);
            // The payload holds nine seeds, one for each category 0 to 8. They are copied out
            // before the record is deleted, so the result never points into it.
            out.push_back ({ r->f, std::vector<uint64_t> (s, s + 9) });
        }
        COMMAND_POST_delete (r);
    }
    return out;
}
}

TEST (Randomize, OneSeedCodeGivesOnePatchWhateverCameBefore)
{
    for (int category : { 0, 3, 5, 8 })
    {
        SCOPED_TRACE (category);
        // New chains for each category, so nothing carries over from the category before; a keeps
        // the defaults it was built with.
        BuiltInChain a, b;
        // Two different starting patches: the defaults, and every parameter drawn at random.
        b.chain.set_PRESET_direct_parameter_random();
        randomize (a.chain, category, 0x12345ABCDEull);
        randomize (b.chain, category, 0x12345ABCDEull);
        EXPECT_TRUE (snapshot (a.chain) == snapshot (b.chain));
        EXPECT_EQ (a.chain.random_sequence.current_seed_code, SORBEL_RANDOM_encode_seed (0, category, 0x12345ABCDEull));
        EXPECT_EQ (b.chain.random_sequence.current_seed_code, a.chain.random_sequence.current_seed_code);
    }
}

TEST (Randomize, NeighbouringSeedsDifferAndStepsReturn)
{
    BuiltInChain b;
    auto& c = b.chain;
    randomize (c, 4, 0xFFFFFFFFFFull); // the last 40-bit seed: the next one wraps to 0
    const Snapshot here = snapshot (c);
    const juce::String code = c.random_sequence.current_seed_code;

    // Steps forward before randomizing: 0xFFFFFFFFFF + 1 does not fit in 40 bits and becomes 0.
    // The expected code has byte 00 for a whole randomize, category 04 and ten zero digits.
    c.SORBEL_Randomize_V1 (false, false, -1, false);
    EXPECT_EQ (c.random_sequence.seeds[4], 0u);
    EXPECT_EQ (c.random_sequence.current_seed_code, "SORBEL_00_04_0000000000");
    // More than 20 knobs must move, so a seed that barely reaches the patch would fail even though
    // the two patches are not equal.
    EXPECT_GT (differing (here, snapshot (c)), 20);

    // Stepping back from 0 must wrap the other way, to the last 40-bit seed, and bring back the
    // same patch bit for bit.
    c.SORBEL_Randomize_V1 (true, false, -1, false);
    EXPECT_EQ (c.random_sequence.seeds[4], 0xFFFFFFFFFFull);
    EXPECT_TRUE (snapshot (c) == here);
    EXPECT_EQ (c.random_sequence.current_seed_code, code);

    // Each randomize posts the seeds for the interface, with the category it used.
    const auto posts = posted_seeds (c);
    // An assertion, because back() on an empty vector is undefined. The last record belongs to the
    // step back, so slot 4 holds the top seed again.
    ASSERT_FALSE (posts.empty());
    EXPECT_EQ (posts.back().first, 4);
    EXPECT_EQ (posts.back().second[4], 0xFFFFFFFFFFull);
}

TEST (Randomize, ChoicesLandOnTheirPositionsAndNeverRandomizedKeepTheirDefaults)
{
    BuiltInChain b;
    auto& c = b.chain;
    const char* never[] = { "Global Tune", "Pitch Bend", "Pitch Bend Range", "Root Note", "Micro Tuning", "Lock To Scale",
                            "Sync With Kick", "Sync To Host", "Keyboard", "Oversampling X16", "Global Gain" };
    // The seeds run 1, 4, 7 up to 37, so seed % 9 gives the categories 1, 4 and 7 in turn. The
    // multiplier spreads the seeds widely, and 37 times it still fits in 40 bits.
    for (uint64_t seed = 1; seed < 40; seed += 3)
    {
        // The patch is scrambled before each randomize, so the defaults expected below are not
        // simply left over from a fresh chain.
        c.set_PRESET_direct_parameter_random();
        randomize (c, (int) (seed % 9), seed * 0x9E3779B1ull);
        for (auto* p : *c.host_param_list())
        {
            const float v = knob (c, p->name);
            const bool kept = std::any_of (std::begin (never), std::end (never),
                                           [&] (const char* n) { return std::strcmp (p->name, n) == 0; });
            if (kept)
                EXPECT_EQ (v, c.masterList()[(size_t) p->master_index]->rec->SG_GUI_POS_DEFAULT) << p->name;
            else if (p->is_choice)
            {
                // Finds the nearest position and then demands its exact value. With 5 choices, 0.5
                // * 4 gives position 2; 0.51 would also round to 2, but both cannot equal
                // choice_value (2, 5).
                const int k = (int) std::lround (v * (float) (p->choice_count - 1));
                EXPECT_EQ (v, sorbel::chain::choice_value (k, p->choice_count)) << p->name;
            }
        }
    }
}

TEST (Randomize, EveryHostParameterHasARuleAndEveryRuleAParameter)
{
    BuiltInChain b;
    std::set<std::string> names;
    for (auto* p : *b.chain.host_param_list())
    {
        names.insert (p->name);
        EXPECT_NE (sorbel::random::find_rule (p->name), nullptr) << p->name;
    }
    // The other direction: a rule whose name matches no host parameter gives a count of 0. The set
    // merges equal names, so the count is never above 1.
    for (const auto& row : sorbel::random::rule_table())
        EXPECT_EQ (names.count (row.name), 1u) << row.name;
}

TEST (Randomize, LocksKeepTheirValuesAndTheRestLandsAsUnlocked)
{
    BuiltInChain b;
    auto& c = b.chain;
    // Seven controls, one per lock group 0..6; "Osc Shape" locked in the user table; "Reso" shown
    // as a control the surface does not let the user edit.
    // Only these seven carry a lock group here (the built-in document gives every master one).
    for (auto* master : c.masterList())
        if (master != nullptr)
            master->rec->SG_VPG[NIRD_VPG_LOCK] = -1;
    // The place in this array is the lock group: "Filter Cutoff" is group 0 and "Delay" is group
    // 6.
    const char* grouped[7] = { "Filter Cutoff", "Adsr Attack", "Adsr Decay", "Lfo Morph", "Feedback", "Osc Category", "Delay" };
    for (int g = 0; g < 7; ++g)
        c.masterList()[(size_t) parameter (c, grouped[g])->master_index]->rec->SG_VPG[NIRD_VPG_LOCK] = g;
    auto& reso = *c.masterList()[(size_t) parameter (c, "Reso")->master_index]->rec;
    // Appended in place, so the label's buffer needs room for eight more characters and the
    // terminator.
    std::strcat (reso.SG_FINAL_LABEL, ":NOEDIT:");

    // The user table is shared by the whole process. Its contents are saved here and written back
    // at the end, otherwise later tests would find "Osc Shape" locked.
    bool saved[sorbel::UserLockTable::kSize];
    sorbel::UserLockTable::shared().read (saved);
    bool user[sorbel::UserLockTable::kSize] = {};
    user[parameter (c, "Osc Shape")->master_index] = true;
    sorbel::UserLockTable::shared().write (user);

    c.set_PRESET_direct_parameter_random();
    const Snapshot start = snapshot (c);
    // Puts every knob back to its starting value. Without this, each row would start from the
    // patch the row before it left, and kept values could not be compared with start.
    auto start_patch = [&]
    {
        for (size_t i = 0; i < start.knobs.size(); ++i)
            set_knob (c, (*c.host_param_list())[i]->name, start.knobs[i]);
    };
    // The reference for controls that are not kept: same start, category and seed as the rows,
    // with lock mode -1. "Reso" is held even here, because its label does not depend on the mode.
    c.preset_bar.lock_mode = -1;
    randomize (c, 2, 0xABCDEF0123ull);
    const Snapshot unlocked = snapshot (c);

    // Modes 0 to 2 each keep four groups: mode 0 keeps 0, 3, 4 and 6, mode 1 keeps 1, 3, 5 and 6,
    // mode 2 keeps 2, 4, 5 and 6. So groups 0 to 2 belong to one mode each, 3 to 5 to two, and 6
    // to all three. Mode 3 uses the user table instead.
    const struct { int mode; std::vector<const char*> kept; } rows[] = {
        { -1, { "Reso" } },
        { 0, { "Reso", "Filter Cutoff", "Lfo Morph", "Feedback", "Delay" } },
        { 1, { "Reso", "Adsr Attack", "Lfo Morph", "Osc Category", "Delay" } },
        { 2, { "Reso", "Adsr Decay", "Feedback", "Osc Category", "Delay" } },
        { 3, { "Reso", "Osc Shape" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("lock mode " + std::to_string (row.mode));
        start_patch();
        c.preset_bar.lock_mode = row.mode;
        randomize (c, 2, 0xABCDEF0123ull);
        c.preset_bar.lock_mode = -1;
        const Snapshot now = snapshot (c);
        // Comparing the free controls with the unlocked run also catches a lock that shifts the
        // random draws of other controls.
        for (size_t i = 0; i < now.knobs.size(); ++i)
        {
            const char* name = (*c.host_param_list())[i]->name;
            const bool kept = std::any_of (row.kept.begin(), row.kept.end(), [&] (const char* k) { return std::strcmp (k, name) == 0; });
            // Bit for bit: kept values are not rewritten at all.
            EXPECT_EQ (std::memcmp (&now.knobs[i], kept ? &start.knobs[i] : &unlocked.knobs[i], sizeof (float)), 0) << name;
        }
    }
    sorbel::UserLockTable::shared().write (saved);
}

TEST (Randomize, AMutateSectionChangesOnlyItsOwnControlsToTheWholeRandomizesValues)
{
    BuiltInChain b;
    auto& c = b.chain;
    randomize (c, 6, 777);
    // The target patch: what a whole randomize makes of seed 778, the seed each section below
    // steps to.
    const Snapshot whole_next = [&] { randomize (c, 6, 778); return snapshot (c); }();
    for (int section = 0; section < 4; ++section)
    {
        SCOPED_TRACE (section);
        // Back to the patch and seed of 777, so each section starts from the same place and its
        // step lands on 778.
        randomize (c, 6, 777);
        const Snapshot before = snapshot (c);
        c.SORBEL_Randomize_V1 (false, false, section, false); // the seed steps to 778
        const Snapshot after = snapshot (c);
        // The code's byte tells what was randomized: 0 for the whole patch, 1 + section for a
        // section, so section 3 gives 04.
        EXPECT_EQ (c.random_sequence.current_seed_code, SORBEL_RANDOM_encode_seed (1 + section, 6, 778));
        EXPECT_FALSE (c.random_sequence.guard_enabled);
        int changed = 0;
        for (size_t i = 0; i < after.knobs.size(); ++i)
        {
            const bool mine = c.random_section_of ((int) i) == section;
            EXPECT_EQ (after.knobs[i], mine ? whole_next.knobs[i] : before.knobs[i]) << (*c.host_param_list())[i]->name;
            changed += after.knobs[i] != before.knobs[i] ? 1 : 0;
        }
        // Without this, a section that owns no controls would pass the loop above.
        EXPECT_GT (changed, 0);
    }
}

TEST (Randomize, RandomModeSwitchesAndPostsTheSeeds)
{
    BuiltInChain b;
    auto& c = b.chain;
    // Drains what building the chain may have posted, so the checks below see only records from
    // the mode switches.
    posted_seeds (c);
    c.preset_bar.preset_category = 7;
    c.set_SORBEL_RANDOM_ENABLED (true, true);
    EXPECT_TRUE (c.random_sequence.random_fade_out);
    EXPECT_TRUE (c.random_sequence.random_keep_seed);
    EXPECT_EQ (c.random_sequence.random_section, -1);
    c.set_SORBEL_RANDOM_ENABLED (true, true); // unchanged: nothing
    // Nothing was drained after the first call, so this also shows that switching the mode on
    // posts no seeds; only switching it off does.
    EXPECT_TRUE (posted_seeds (c).empty());
    c.set_SORBEL_RANDOM_ENABLED (false, true);
    EXPECT_EQ (c.random_sequence.seed_category, 4);
    const auto posts = posted_seeds (c);
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].first, 4);
    EXPECT_EQ (posts[0].second, std::vector<uint64_t> (c.random_sequence.seeds.begin(), c.random_sequence.seeds.end()));

    c.SORBEL_RANDOM_fullRandom();
    // A seed code carries 40 bits, so a larger seed could not be restored from its code.
    for (int i = 0; i < 8; ++i)
        EXPECT_LE (c.random_sequence.seeds[(size_t) i], 0xFFFFFFFFFFull);
}

TEST (Randomize, ACategoryWithoutAUsableCodeChangesNothing)
{
    BuiltInChain b;
    auto& c = b.chain;
    c.set_PRESET_direct_parameter_random();
    const Snapshot before = snapshot (c);
    const auto seeds = c.random_sequence.seeds;
    // Each pair joins a category outside 0 to 8 with a preset category code that cannot replace
    // it.
    for (const auto& [category, code] : { std::pair { 9, 1 }, std::pair { -1, 14 }, std::pair { 12, 2 } })
    {
        c.random_sequence.seed_category = category;
        c.preset_bar.preset_category = code;
        // Asks for a step, so a seed moved before the category is checked would show up in the
        // comparison of the seeds.
        c.SORBEL_Randomize_V1 (false, false, -1, false);
        EXPECT_TRUE (snapshot (c) == before);
        EXPECT_EQ (c.random_sequence.seeds, seeds);
        EXPECT_TRUE (c.random_sequence.current_seed_code.isEmpty());
    }
    // A usable category code stands in for a bad category.
    c.random_sequence.seed_category = 40;
    // Category 40 has no slot, so code 8 is used and gives seed category 5, just as code 7 gave 4
    // in the test above.
    c.preset_bar.preset_category = 8;
    c.SORBEL_Randomize_V1 (false, true, -1, false);
    EXPECT_EQ (c.random_sequence.seed_category, 5);
    EXPECT_FALSE (snapshot (c) == before);
}
