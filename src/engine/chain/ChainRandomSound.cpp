// The randomizer's shapes and level: wave-shape sets for the Dyna display and random shapes for
// the unison display, chosen by the seed; and the loudness estimate that sets "Global Gain".
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/RandomValuesJob.h"
#include "engine/chain/RandomizeJob.h"
#include "engine/slot/Engine_FX.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "randomizer/RandomRules.h"
#include "randomizer/SORBEL_RSG.h"
#include "randomizer/SORBEL_RandomLevelEstimator.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "shapes/WaveShapeSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
namespace rnd = sorbel::random;

constexpr const char* kDynaTag = ":ISDYNA:";
constexpr const char* kUnisonDisplayTag = ":SLAVE3:ISUNISON:MORPHMENUDST4::";
constexpr int kMaxShapes = 10; // a node holds at most ten shapes

bool has_tag (const SG& node, const char* tag, bool ignoreCase)
{
    const auto& r = *node.rec;
    const juce::String label = juce::String::fromUTF8 (r.SG_FINAL_LABEL, (int) strnlen (r.SG_FINAL_LABEL, sizeof (r.SG_FINAL_LABEL)));
    return ignoreCase ? label.containsIgnoreCase (tag) : label.contains (tag);
}

// A key per display node, so two displays of one kind draw apart.
uint64_t display_key (const char* what, const SG& node)
{
    const auto& r = *node.rec;
    return rnd::name_hash (what) ^ rnd::mix64 (((uint64_t) (uint32_t) r.ID_LV << 20) ^ (uint64_t) (uint32_t) r.ID_SG);
}

// The wave-shape sets by family (numbered as the built-in folder holds them) and which families
// suit each category: pulse 1-60, harmonics 61-130, fold 131-190, sync 191-250, fm 251-320,
// saturate 321-370, chebyshev 371-425, random 426-505.
struct SetBand { int first, last; };
constexpr SetBand kPulse { 1, 60 }, kHarmonics { 61, 130 }, kFold { 131, 190 }, kSync { 191, 250 }, kFm { 251, 320 },
                  kSaturate { 321, 370 }, kChebyshev { 371, 425 }, kRandom { 426, 505 };

struct DynaRule
{
    float chance;
    SetBand bands[4];
    int count;
};
constexpr DynaRule kDyna[rnd::kCategories] = {
    { 0.3f, { kHarmonics, kSaturate, kChebyshev }, 3 },       // Bass Low
    { 0.6f, { kPulse, kFold, kSync, kSaturate }, 4 },         // Bass Electro
    { 0.8f, { kFold, kSync, kFm, kRandom }, 4 },              // Bass FX
    { 0.5f, { kPulse, kSync, kHarmonics, kSaturate }, 4 },    // Lead
    { 0.5f, { kHarmonics, kFm, kChebyshev }, 3 },             // Pluck
    { 0.5f, { kHarmonics, kChebyshev, kRandom }, 3 },         // Pad
    { 0.4f, { kHarmonics, kFm, kChebyshev }, 3 },             // Key
    { 0.8f, { kFold, kFm, kRandom, kSync }, 4 },              // Sfx / Riser
    { 0.5f, { kPulse, kHarmonics, kFm }, 3 },                 // Arpeggio
};

// The detune curves of the unison display: how many shapes may morph (1..3) and the chance of a
// new set at all; basses mostly keep the even spread.
constexpr float kUnisonShapeChance[rnd::kCategories] = { 0.1f, 0.3f, 0.6f, 0.4f, 0.3f, 0.6f, 0.2f, 0.8f, 0.3f };
constexpr int32_t kUnisonShapeTypes[] = { SORBEL_RSG::smooth_random, SORBEL_RSG::random_walk, SORBEL_RSG::exponential,
                                          SORBEL_RSG::random_lines, SORBEL_RSG::stair_ramp };

// The shape a driving node shows at `position` when it holds `shapes`: a scratch node, so the
// live node is only read.
std::unique_ptr<NIRD_SHAPE_Store> shape_at (const SG_SHAPE_LIST& shapes, int morphMode, float position)
{
    if (shapes.empty())
        return nullptr;
    SG scratch;
    scratch.shapes.clear();
    for (const auto& s : shapes)
        scratch.shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
    scratch.rec->SG_SHAPE_MORPH_MODE = morphMode;
    scratch.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = position;
    scratch.Update_Morph();
    return std::unique_ptr<NIRD_SHAPE_Store> (scratch.get_Current_Morph_Mix());
}

// A note each category is typically played at.
constexpr int kCategoryNote[rnd::kCategories] = { 33, 36, 36, 69, 64, 60, 60, 60, 64 };

// The oscillator's settings as the slot will read them once the draw is applied (false: no probes
// in the request).
bool random_render_params (const sorbel::RandomizeRequest& request, const sorbel::RandomizeResult& drawn,
                           SORBEL_RandomLevelEstimator::RenderParams& p)
{
    if (request.probe_count < request.kProbes)
        return false;
    const uint64_t seed = drawn.seed;
    const int category = drawn.category;
    // The value each parameter settles at once the draw is applied: the last write to its node.
    auto v = [&] (int i)
    {
        const auto& probe = request.probes[i];
        float value = probe.value;
        for (auto w = drawn.writes.rbegin(); w != drawn.writes.rend(); ++w)
            if (w->node == probe.node)
            {
                value = w->value;
                break;
            }
        if (! probe.limited)
            return value;
        return std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f;
    };
    auto on = [&] (int i) { return v (i) > 0.5f; };
    auto steps = [&] (int i, int n) { return SG_quantise (v (i), n); };

    // The slot's reading of its parameters (see the ring/amp-mod slot), from the values just set.
    p = {};
    p.wave_index = 39 * steps (24, 7) + steps (2, 38);
    p.zidure = on (65);
    p.on = on (7);
    p.legato = false;
    p.pitch = v (1);
    p.pitch_bend = 0.5f;
    p.unison_freq = v (32);
    p.volume = v (10);
    p.slide_up = p.slide_down = 0.0f;
    p.phase = v (25);
    p.unison_count = 2 + steps (29, 53);
    p.random_pitch = v (36);
    p.seed = rnd::draw_seed (seed, category, rnd::name_hash ("level estimate"), 0);
    p.warp_mode = steps (55, 15);
    p.curve_on = on (66);
    p.curve_mode = steps (67, 28);
    p.unison_depth = v (45);
    p.sym = on (56);
    p.flip = on (47);
    p.bow = on (73);
    p.harmonic_snap = on (74);
    p.blend = v (30);
    p.random_phase = v (44);
    p.scale = steps (8, 37);
    p.wet_gain = v (13);
    p.partner_osc = on (54);
    p.ofx = steps (40, 4);
    p.noise = v (28);
    p.morph_mix = v (46);
    p.morph_f = v (72);
    p.dry_wet = v (6);
    p.v2a_level = v (20);
    p.fine_post = v (11);
    p.pitch_post = v (12);
    p.post_spread = on (62);
    p.pitch_crossfade = on (63);
    p.microtuning = steps (64, 54);
    p.unison_lock = v (35) != 0.0f;
    p.osc_note = on (14);
    p.ow6db = on (76);
    p.bass_crossover = on (75);
    p.ratio_3_2 = on (57);
    p.ratio_2 = on (58);
    p.ratio_4 = on (59);
    p.ratio_div = on (60);
    p.ratio_alt = on (61);
    p.note = kCategoryNote[(size_t) category];
    return true;
}

// Whether the oscillator bows once `drawn` is applied, with the pitch of its voices, their count
// and legato as the level estimate reads them (false too without probes).
bool random_bow_pitch (const sorbel::RandomizeRequest& request, const sorbel::RandomizeResult& drawn,
                       Vorlo_FX_RingMod::StringPitch& pitch, int& unison, bool& legato)
{
    SORBEL_RandomLevelEstimator::RenderParams p;
    if (! random_render_params (request, drawn, p) || ! p.bow)
        return false;
    // The voices' pitch beside their note, read as the slot reads it at its last sample (pitch
    // bend left out), and the furthest the unison detunes a voice below it (a harmonic snap may
    // move it up to half the widest step further).
    pitch.offset = (p.osc_note ? 0.0 : 96.0 * p.pitch - 48.0) + 4.0 * (p.fine_post - 0.5) + 24.0 * (p.pitch_post - 0.5);
    const double depth = std::clamp (p.unison_depth, 0.0f, 1.0f);
    pitch.detune = p.harmonic_snap ? 24.0 * depth + 6.0 : 2.0 * depth * depth;
    pitch.microtuning = p.microtuning;
    pitch.curve_on = p.curve_on;
    pitch.curve_mode = p.curve_mode;
    unison = p.unison_count;
    legato = p.legato; // as the estimate renders: more groups than a legato patch plays
    return true;
}
}

void Engine_FX_Chain::random_shapes (uint64_t seed, int category, int section, const bool* userLocks,
                                     sorbel::RandomizeResult& out) const
{
    auto kept = [&] (const SG& node)
    {
        const auto& r = *node.rec;
        return master_kept_by_locks (find_in_list (master_list, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, true), userLocks);
    };
    // The new shapes with the morph pairs the node needs, made here so that the swap is all the
    // audio thread does.
    auto take = [this, &out] (SG* node, SG_SHAPE_LIST shapes)
    {
        out.swaps.push_back (sorbel::ShapeSwap::make (node, std::move (shapes), morph_reading (node)));
    };

    for (SG* node : sg_chain)
    {
        if (node == nullptr || node->rec == nullptr || kept (*node))
            continue;
        if (has_tag (*node, kDynaTag, true) && (section < 0 || section == 3))
        {
            const uint64_t key = display_key ("Dyna set", *node);
            const auto& rule = kDyna[(size_t) category];
            if (rnd::draw (seed, category, key, 0) >= (double) rule.chance)
                continue;
            const auto& band = rule.bands[(size_t) std::min (rule.count - 1, (int) (rnd::draw (seed, category, key, 1) * rule.count))];
            const int set = band.first + std::min (band.last - band.first,
                                                   (int) (rnd::draw (seed, category, key, 2) * (band.last - band.first + 1)));
            // A missing or damaged set leaves the node as it was.
            if (auto shapes = sorbel::load_wave_shape_set (set, kMaxShapes); ! shapes.empty())
                take (node, std::move (shapes));
        }
        else if (has_tag (*node, kUnisonDisplayTag, false) && (section < 0 || section == 0))
        {
            const uint64_t key = display_key ("Unison shapes", *node);
            if (rnd::draw (seed, category, key, 0) >= (double) kUnisonShapeChance[(size_t) category])
                continue;
            SORBEL_RSG::OPTIONS o;
            o.shape_count = 1 + std::min (2, (int) (rnd::draw (seed, category, key, 1) * 3.0));
            o.point_count = 17;
            o.type = kUnisonShapeTypes[std::min ((int) std::size (kUnisonShapeTypes) - 1,
                                                 (int) (rnd::draw (seed, category, key, 2) * (double) std::size (kUnisonShapeTypes)))];
            o.vary = 1;
            o.range_low = 0.0f;
            o.range_high = 1.0f;
            o.curved = true;
            o.normalise = true;
            auto made = SORBEL_RSG::generate (o, rnd::draw_seed (seed, category, key, 3), nullptr);
            SG_SHAPE_LIST shapes;
            for (auto* s : made)
                if (s != nullptr && s->segment_count() > 0 && (int) shapes.size() < kMaxShapes)
                    shapes.emplace_back (s);
                else
                    delete s;
            if (! shapes.empty())
                take (node, std::move (shapes));
        }
    }
}

void Engine_FX_Chain::random_level_probes (sorbel::RandomizeRequest& out)
{
    out.probe_count = 0;
    Engine_FX* osc = slot (0);
    if (level_estimator == nullptr || osc == nullptr || osc->fx_type != 7 || osc->sg_list.size() < (size_t) out.kProbes)
        return;
    // The value a slot parameter settles at: the knob of the node that drives it, following "In"
    // inputs to the knob behind them; the parameter's own value when nothing drives it.
    for (int i = 0; i < out.kProbes; ++i)
    {
        auto& probe = out.probes[i];
        const SG* param = osc->sg_list[(size_t) i];
        if (param == nullptr)
            continue;
        const auto& pr = *param->rec;
        if (pr.CONNECTED_TO_PARENT_LV < 0)
        {
            probe = { param, pr.SG_GUI_POS_CURRENT_IN, false };
            continue;
        }
        const SG* node = get_SG (0, pr.CONNECTED_TO_PARENT_LV, 0, pr.CONNECTED_TO_PARENT_SG);
        for (int depth = 0; node != nullptr && depth < 8; ++depth)
        {
            const int in = node->rec->SGC_P[SG_ROLE_IN];
            if (in < 0)
                break;
            const SG* next = get_SG (0, node->rec->ID_LV, 0, in);
            if (next == nullptr || next == node)
                break;
            node = next;
        }
        probe = node != nullptr ? sorbel::RandomizeRequest::Probe { node, node->rec->SG_GUI_POS_CURRENT_IN, true }
                                : sorbel::RandomizeRequest::Probe { param, pr.SG_GUI_POS_CURRENT_IN, true };
    }
    // The shapes of the nodes that drive the unison (33) and the curve (68) displays.
    const int driven[2] = { 33, 68 };
    for (int k = 0; k < 2; ++k)
    {
        const SG* param = osc->sg_list[(size_t) driven[k]];
        out.shapes[k] = {};
        if (param == nullptr || param->rec->CONNECTED_TO_PARENT_LV < 0)
            continue;
        if (const SG* node = get_SG (0, param->rec->CONNECTED_TO_PARENT_LV, 0, param->rec->CONNECTED_TO_PARENT_SG))
            out.shapes[k] = { node, node->morph_position() };
    }
    out.probe_count = out.kProbes;
    out.note_count = 0;
    if (const Vorlo_FX_RingMod* engine = osc->get_ringmod())
        for (int i = 0; i < engine->notes.count() && out.note_count < out.kNotes; ++i)
            out.notes[out.note_count++] = (int8_t) std::clamp (engine->notes.note_at (i), 0, 127);
}

void Engine_FX_Chain::random_values_string_pages (const sorbel::RandomValuesRequest& request,
                                                  const sorbel::RandomizeResult& drawn) const
{
    // Only whether the bow comes on is read: the strings are committed for the longest lines.
    SORBEL_RandomLevelEstimator::RenderParams p;
    if (request.strings != nullptr && random_render_params (request.oscillator, drawn, p) && p.bow)
        request.strings->commit_bow_switch_pages (request.planned_strings);
}

void Engine_FX_Chain::random_string_pages (const sorbel::RandomizeRequest& request, const sorbel::RandomizeResult& drawn) const
{
    // A section randomize leaves the strings as they are.
    Engine_FX* osc = slot (0);
    const Vorlo_FX_RingMod* engine = osc != nullptr ? osc->get_ringmod() : nullptr;
    Vorlo_FX_RingMod::FreshStrings layout;
    if (engine == nullptr || ! drawn.whole || request.note_count <= 0
        || ! random_bow_pitch (request, drawn, layout.pitch, layout.unison, layout.legato))
        return;
    layout.notes = request.notes;
    layout.count = request.note_count;
    engine->commit_fresh_strings (layout);
}

bool Engine_FX_Chain::random_level_step (const sorbel::RandomizeRequest& request, const sorbel::RandomizeResult& drawn,
                                         float& gain) const
{
    SORBEL_RandomLevelEstimator::RenderParams p;
    if (level_estimator == nullptr || ! random_render_params (request, drawn, p))
        return false;

    // The shape each driving node shows once the draw is applied, at its morph position now.
    std::unique_ptr<NIRD_SHAPE_Store> shown[2];
    for (int k = 0; k < 2; ++k)
    {
        const auto& probe = request.shapes[k];
        if (probe.node == nullptr)
            continue;
        const SG_SHAPE_LIST* shapes = &probe.node->shapes;
        for (const auto& swap : drawn.swaps)
            if (swap.node == probe.node)
                shapes = &swap.shapes;
        shown[k] = shape_at (*shapes, probe.node->rec->SG_SHAPE_MORPH_MODE, probe.position);
    }
    float db = 0.0f;
    if (! level_estimator->estimate_db (p, shown[0].get(), shown[1].get(), db))
        return false;
    gain = random_level_gain (drawn.category, db);
    return true;
}
