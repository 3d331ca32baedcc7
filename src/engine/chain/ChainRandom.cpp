// The chain's side of the patch randomizer: random mode, the seeds, and the randomize itself
// (reset, values from the rule table, shapes, level, guard, seed code), run like a preset load.
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/GrooveLock.h"
#include "engine/chain/RandomValuesJob.h"
#include "engine/chain/RandomizeJob.h"
#include "engine/chain/UserLockTable.h"
#include "engine/slot/Engine_FX.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "randomizer/RandomRules.h"
#include "randomizer/SeedCode.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// The four mutate boxes of the surface in surface units (x, y, width, height).
struct Box
{
    float x, y, w, h;
    bool holds (float px, float py) const noexcept { return px >= x && px < x + w && py >= y && py < y + h; }
};
constexpr Box kMutateBoxes[4] = {
    { 0.0f, 0.0f, 0.309f, 0.541f },
    { 0.0f, 0.541f, 0.309f, 0.459f },
    { 0.686f, 0.0f, 0.314f, 0.29f },
    { 0.3072f, 0.27f, 0.377f, 0.25f },
};
}

//==============================================================================================
// Random mode and seeds

void Engine_FX_Chain::post_random_seeds()
{
    // A plain buffer of nine seeds, freed by whoever holds the record last.
    auto* copy = static_cast<uint64_t*> (take_plain_buffer (sizeof (uint64_t) * random_sequence.seeds.size()));
    if (copy == nullptr)
        return; // no storage: dropped (and counted when the pool had none)
    std::memcpy (copy, random_sequence.seeds.data(), sizeof (uint64_t) * random_sequence.seeds.size());
    ___POST (false, sorbel::cmd::random_seeds, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f,
             random_sequence.random_mode ? 1 : 0, random_sequence.seed_category, 0, copy, nullptr);
}

void Engine_FX_Chain::SORBEL_RANDOM_fullRandom()
{
    juce::Random random;
    for (int i = 0; i < 8; ++i)
        random_sequence.seeds[(size_t) i] = (uint64_t) random.nextInt64() & sorbel::random::kSeedMask;
}

void Engine_FX_Chain::request_randomize (bool backwards, bool keepSeed)
{
    random_sequence.random_backwards = backwards;
    random_sequence.random_keep_seed = keepSeed;
    random_sequence.random_section = -1;
    random_sequence.random_gain = 1.0f;
    random_sequence.random_fade_out = true; // pending
    random_sequence.random_fade_in = false;
    random_sequence.randomize_placed = false; // the newest request is the one prepared
}

void Engine_FX_Chain::set_SORBEL_RANDOM_ENABLED (bool on, bool apply)
{
    const bool changed = on != random_sequence.random_mode;
    random_sequence.random_mode = on;
    if (! changed || ! apply)
        return;
    if (on)
        request_randomize (false, true);
    else
    {
        random_sequence.seed_category = preset_bar.preset_category - 3;
        post_random_seeds();
    }
}

//==============================================================================================
// Locks and sections

bool Engine_FX_Chain::random_kept (const NIRD_HOST_PARAM& p, const bool* userLocks) const
{
    if (p.master_index < 0 || (size_t) p.master_index >= master_list.size() || master_list[(size_t) p.master_index] == nullptr)
        return true;
    const SG& master = *master_list[(size_t) p.master_index];
    if (master_kept_by_locks (p.master_index, userLocks))
        return true;
    const juce::String label = SG_label_text (master);
    if (preset_bar.groove_lock && sorbel::groove::is_groove_host_param (p.is_choice, label))
        return true;
    // A control the surface does not let the user edit is not the randomizer's either.
    return label.containsIgnoreCase (":NOEDIT:");
}

int Engine_FX_Chain::random_section_of (int hostIndex) const
{
    if (host_params == nullptr || hostIndex < 0 || (size_t) hostIndex >= host_params->size())
        return -1;
    const auto* p = (*host_params)[(size_t) hostIndex];
    if (p == nullptr || p->master_index < 0 || (size_t) p->master_index >= master_list.size())
        return -1;
    const auto& m = *master_list[(size_t) p->master_index]->rec;
    // A structure that places its controls: the mutate box under the control's centre.
    const SG* node = find_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG);
    if (node != nullptr && node->rec->SG_MASTER_GUI_X > -1.0f)
    {
        const float cx = m.SG_GUI_X + 0.5f * m.SG_GUI_W, cy = m.SG_GUI_Y + 0.5f * m.SG_GUI_H;
        for (int k = 0; k < 4; ++k)
            if (kMutateBoxes[k].holds (cx, cy))
                return k;
        return -1;
    }
    // Otherwise the section the rule table gives the parameter's kind of control.
    const auto* row = sorbel::random::find_rule (p->name);
    return row != nullptr ? row->section : -1;
}

//==============================================================================================
// The randomize

float Engine_FX_Chain::random_level_gain (int category, float estimateDb) noexcept
{
    // "Global Gain" (a linear gain, 1 at most) from the oscillator's level against the calibration
    // render. The estimate hears the oscillator alone, not the filter, the warp, the effects or the
    // LFE, and over many patches it explains about half of how loud they play: so the gain follows
    // half of the estimate's distance from the category's target (a patch measured 6 dB louder gets
    // 3 dB less gain), which narrows the spread without letting one misjudged patch fall silent.
    // The gain only lowers, so each target sits where the category's typical patch plays near the
    // common loudness: plucks, whose fast decays read quietest, are only brought down when their
    // oscillator measures far above the rest; "Bass FX", pads, keys and effects, the loudest, are
    // brought down most.
    static constexpr float kTargetDb[sorbel::random::kCategories] = { -18.0f, -14.0f, -24.0f, -21.0f, -9.0f,
                                                                      -21.0f, -23.0f, -29.0f, -10.0f };
    const int c = std::clamp (category, 0, sorbel::random::kCategories - 1);
    const float db = std::isfinite (estimateDb) ? std::clamp (estimateDb, -60.0f, 40.0f) : 0.0f;
    return std::clamp (std::pow (10.0f, 0.5f * (kTargetDb[c] - db) / 20.0f), 0.05f, 1.0f);
}

void Engine_FX_Chain::SORBEL_Randomize_V1 (bool backwards, bool keepSeed, int section, bool)
{
    sorbel::RandomizeRequest request;
    if (! randomize_request (request, backwards, keepSeed, section))
        return;
    if (auto result = prepare_randomize (request))
        apply_randomize (*result);
}

bool Engine_FX_Chain::randomize_request (sorbel::RandomizeRequest& out, bool backwards, bool keepSeed, int section)
{
    namespace rnd = sorbel::random;
    int category = random_sequence.seed_category;
    if (category < 0 || category >= rnd::kCategories)
        category = preset_bar.preset_category - 3;
    if (category < 0 || category >= rnd::kCategories || host_params == nullptr || section < -1 || section > 3)
        return false;
    out = {};
    out.backwards = backwards;
    out.keep_seed = keepSeed;
    out.section = section;
    out.category = category;
    out.seed = random_sequence.seeds[(size_t) category];
    out.structure_revision = structure_revision;
    random_level_probes (out);
    return true;
}

std::unique_ptr<sorbel::RandomizeResult> Engine_FX_Chain::prepare_randomize (const sorbel::RandomizeRequest& request, bool onWorker)
{
    namespace rnd = sorbel::random;
    auto result = std::make_unique<sorbel::RandomizeResult>();
    auto& out = *result;
    const int category = request.category;
    const int section = request.section;
    if (category < 0 || category >= rnd::kCategories || host_params == nullptr || section < -1 || section > 3)
        return nullptr;
    out.structure_revision = request.structure_revision;
    out.category = category;
    out.section = section;

    uint64_t seed = request.seed & rnd::kSeedMask;
    if (! request.keep_seed)
        seed = rnd::step_seed (seed, request.backwards);
    out.seed = seed;

    bool locks[sorbel::UserLockTable::kSize] = {};
    if (preset_bar.lock_mode == 3)
        sorbel::UserLockTable::shared().read (locks);

    const bool whole = section < 0;
    out.whole = whole;
    out.writes.reserve (4 * host_params->size() + 2);
    auto write = [&out] (SG* node, float v, bool withOut) { out.writes.push_back ({ node, v, withOut }); };

    // The node behind host parameter i and its master, when the randomizer may change it.
    auto target = [&] (size_t i, SG*& master, SG*& node)
    {
        auto* p = (*host_params)[i];
        if (p == nullptr || p->parameter() == nullptr || random_kept (*p, locks))
            return false;
        master = master_list[(size_t) p->master_index];
        node = find_SG (master->rec->ID_RK, master->rec->ID_LV, master->rec->ID_FX, master->rec->ID_SG);
        return true;
    };

    // The reset before a load knows the lock groups, the user table and the groove lock; the
    // controls the surface does not let the user edit keep their values through it as well.
    if (whole)
        for (size_t i = 0; i < host_params->size(); ++i)
        {
            SG *master = nullptr, *node = nullptr;
            if (! target (i, master, node) || node == nullptr)
                continue;
            const bool choice = (*host_params)[i]->is_choice;
            const float d = master->rec->SG_GUI_POS_DEFAULT;
            write (master, d, ! choice);
            write (node, d, ! choice);
        }

    int gain_index = -1;
    for (size_t i = 0; i < host_params->size(); ++i)
    {
        SG *master = nullptr, *node = nullptr;
        if (! target (i, master, node))
            continue;
        const auto* p = (*host_params)[i];
        if (std::strcmp (p->name, "Global Gain") == 0 && ! p->is_choice)
            gain_index = (int) i;
        if (! whole && random_section_of ((int) i) != section)
            continue;
        const auto* row = rnd::find_rule (p->name);
        if (row == nullptr)
            continue;
        float v = 0.0f;
        if (! rnd::rule_value (row->rules[(size_t) category], seed, category, row->name_key,
                               p->is_choice ? p->choice_count : 0, v)
            || node == nullptr)
            continue;
        write (master, v, ! p->is_choice);
        write (node, v, true);
    }

    random_shapes (seed, category, section, locks, out);

    // The level: "Global Gain" so the new oscillator meets the category's loudness, and the guard
    // watching it for the first seconds of sound. Both stay off when the gain is locked; with no
    // estimate the gain keeps its reset value and only the guard acts.
    if (whole && gain_index >= 0)
    {
        float gain = 0.0f;
        if (random_level_step (request, out, gain))
        {
            SG* master = master_list[(size_t) (*host_params)[(size_t) gain_index]->master_index];
            const auto& mr = *master->rec;
            if (SG* node = find_SG (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG))
            {
                write (node, gain, true);
                write (master, gain, true);
            }
        }
        out.guard_enabled = true;
        out.guard_param = gain_index;
    }

    // The strings' pages are committed ahead only off the audio thread: drawn at once, the
    // randomize applies straight away, and committing them here would gain its block nothing.
    if (onWorker)
        random_string_pages (request, out);
    out.seed_code = SORBEL_RANDOM_encode_seed (whole ? 0 : 1 + section, category, seed);
    return result;
}

bool Engine_FX_Chain::apply_randomize (sorbel::RandomizeResult& result)
{
    if (result.structure_revision != structure_revision)
        return false;
    random_sequence.seed_category = result.category;
    random_sequence.seeds[(size_t) result.category] = result.seed;
    apply_value_writes (result.writes);
    for (auto& s : result.swaps)
        s.swap_into_node();
    if (! result.swaps.empty())
        Update_Morph_TRANSFORMED();

    random_sequence.guard_enabled = result.guard_enabled;
    random_sequence.guard_param = result.guard_param;

    // A whole randomize clears the slots as its silence begins (on the job worker when there is
    // one). It changes no MIDI assignment: the map stays as it is (and is not announced again).
    // Only swapped shapes are what no value shows; a draw of values alone takes the values pass
    // the host values after a load take.
    if (result.whole)
        place_slot_clear();
    HOST_PARAM_update_all_values_after_preset_Load (false, true, true, ! result.swaps.empty());

    random_sequence.current_seed_code.swapWith (result.seed_code);
    post_random_seeds();
    return true;
}

void Engine_FX_Chain::set_PRESET_direct_parameter_random()
{
    juce::Random random;
    set_PRESET_direct_parameter_random (random);
}

void Engine_FX_Chain::set_PRESET_direct_parameter_random (juce::Random& random)
{
    if (host_params == nullptr)
        return;
    for (auto* p : *host_params)
        if (p != nullptr && p->parameter() != nullptr)
            set_random_value (*p, random_value (*p, random.nextFloat()));
}

float Engine_FX_Chain::random_value (const NIRD_HOST_PARAM& p, float v) noexcept
{
    if (p.is_choice && p.choice_count > 1)
    {
        // n choices sit at k / (n - 1): rounding over n - 1 steps never passes the last one.
        const int steps = p.choice_count - 1;
        const int k = std::clamp ((int) std::floor ((v + 0.5f / (float) steps) * (float) steps), 0, steps);
        v = k == steps ? 1.0f : (float) k * (1.0f / (float) steps);
    }
    return v;
}

void Engine_FX_Chain::set_random_value (NIRD_HOST_PARAM& p, float v)
{
    if (p.master_index >= 0 && (size_t) p.master_index < master_list.size())
    {
        SG& master = *master_list[(size_t) p.master_index];
        SG_set_position (*master.rec, v);
        if (SG* node = host_param_node (p, master))
        {
            node->rec->SG_GUI_POS_CURRENT_OUT = node->rec->SG_GUI_POS_FOLLOW_OUT = v;
            SG_set_position (*node->rec, v);
            note_node_changed (*node);
        }
    }
    sorbel::chain::hand_value_to_host (p, v);
}

void Engine_FX_Chain::random_values_request (sorbel::RandomValuesRequest& out, bool planPages)
{
    out = {};
    out.structure_revision = structure_revision;
    // The oscillator the randomize reads, and the strings its sounding voices would start should
    // the draw switch its bow on.
    random_level_probes (out.oscillator);
    Engine_FX* s = slot (0);
    Vorlo_FX_RingMod* osc = s != nullptr ? s->get_ringmod() : nullptr;
    if (planPages && osc != nullptr && out.oscillator.probe_count > 0)
    {
        out.planned_strings = osc->plan_bow_switch_pages();
        out.strings = out.planned_strings > 0 ? osc : nullptr;
    }
}

std::unique_ptr<sorbel::RandomValuesResult> Engine_FX_Chain::prepare_random_values (const sorbel::RandomValuesRequest& request)
{
    auto result = std::make_unique<sorbel::RandomValuesResult>();
    result->structure_revision = request.structure_revision;
    juce::Random random;
    if (request.seeded)
        random.setSeed (request.seed);
    // The nodes' values once the draw is applied, as a randomize's writes, for the oscillator's
    // reading of them.
    sorbel::RandomizeResult drawn;
    if (host_params != nullptr)
    {
        result->values.reserve (host_params->size());
        drawn.writes.reserve (host_params->size());
        for (const auto* p : *host_params)
        {
            if (p == nullptr || p->parameter() == nullptr)
                continue;
            const float v = random_value (*p, random.nextFloat());
            result->values.push_back (v);
            if (p->master_index >= 0 && (size_t) p->master_index < master_list.size())
            {
                // A host parameter without a node writes nothing the probes could read.
                const auto& mr = *master_list[(size_t) p->master_index]->rec;
                if (SG* node = find_SG (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG))
                    drawn.writes.push_back ({ node, v, true });
            }
        }
    }
    // The bow comes on with the new values: its strings' pages are committed before they apply.
    random_values_string_pages (request, drawn);
    return result;
}

bool Engine_FX_Chain::apply_random_values (const sorbel::RandomValuesResult& result)
{
    if (host_params == nullptr || result.structure_revision != structure_revision)
        return false;
    size_t k = 0;
    for (auto* p : *host_params)
        if (p != nullptr && p->parameter() != nullptr && k < result.values.size())
            set_random_value (*p, result.values[k++]);
    return true;
}
