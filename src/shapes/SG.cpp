// SG: construction, copy, child links, the morph-result cache, tempo sync and the fast-path class.
#include "shapes/SG.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

static_assert (std::is_trivially_copyable_v<SG_RECORD>, "the record is copied as one block");

std::atomic<uint64_t> SORBEL_next_warp_source_id { 1 };
std::atomic<uint64_t> SG_record_generation { 1 };

namespace
{
std::atomic<uint64_t> next_morphed_stamp { 1 };
}

const char* const SG_ROLE_NAMES[SG_ROLE_COUNT] = { "In", "Up", "Down", "Inertia", "MORPH", "Rate",
                                                   "Sync", "REC", "Retrig", "Resync", "A", "D", "S",
                                                   "R", "Trig", "Other", "Proc", "Mixer" };
const char* const SG_KIND_NAMES[SG_KIND_COUNT] = { "FLW", "LFO", "SEQ", "ENV", "WAV", "OUT", "MET" };

const char* const SG::note_names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

namespace
{
std::array<float, SG::kMaxNoteTable> make_note_seconds()
{
    std::array<float, SG::kMaxNoteTable> t {};
    for (int n = 0; n < SG::kMaxNoteTable; ++n)
        t[static_cast<size_t> (n)] = static_cast<float> (8.0 / (440.0 * std::pow (2.0, (n - 69) / 12.0)));
    return t;
}
}

const std::array<float, SG::kMaxNoteTable> SG::all_Note_Second = make_note_seconds();

// Cycles per bar of the bar-synced rates: the reciprocals of 4, 3, 2.5, 2, 5/3, 1.5, 4/3, 1, 3/4,
// 2/3, 1/2, 1/3 ... 1/16 bars.
const double SG_mult_values_INV[SG_SYNC_RATE_STEPS] = {
    1.0 / 4.0, 1.0 / 3.0, 1.0 / 2.5, 1.0 / 2.0, 3.0 / 5.0, 1.0 / 1.5, 3.0 / 4.0, 1.0, 4.0 / 3.0, 3.0 / 2.0,
    2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0
};

// ---------------------------------------------------------------------------------------------
// Construction

void SG::take_next_warp_id() noexcept
{
    warp_source_id = SORBEL_next_warp_source_id.fetch_add (1, std::memory_order_relaxed);
    warp_revision = 1;
}

SG::SG()
{
    take_next_warp_id();
    init_SG();
}

SG::SG (const SG* source)
{
    take_next_warp_id();
    init_SG();
    if (source == nullptr)
        return;

    std::memcpy (rec.get(), source->rec.get(), sizeof (SG_RECORD));
    SG_positions_written();
    deleted = source->deleted;
    shapes.clear();
    shapes.reserve (source->shapes.size());
    for (const auto& s : source->shapes)
        if (s != nullptr)
            shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
    Update_Morph();
    rec->fast_code = source->rec->fast_code; // the same shapes: the copy keeps the class
    delete_childs();
    morphed_position = source->morphed_position;
    morphed_count = source->morphed_count;
    morph_dirty = source->morph_dirty;
    warp_revision = 1; // a copy starts its own history
}

void SG::copy_in_place (const SG& source, SG_SHAPE_LIST& spares)
{
    if (&source == this)
        return;
    take_next_warp_id();
    std::memcpy (rec.get(), source.rec.get(), sizeof (SG_RECORD));
    SG_positions_written();
    published_morph_position.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    published_morph_mode.store (0, std::memory_order_relaxed);
    sync_timing = {};
    extra_shapes.reset();
    edit_shape.reset();
    edit_shape_posted = false;
    deleted = source.deleted;

    // The first result a new node makes: its one default shape, the rising diagonal.
    if (morphed == nullptr)
        morphed = std::make_unique<NIRD_SHAPE_Store>();
    morphed->reset_in_place();
    morphed->push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
    morphed_stamp = next_morphed_stamp.fetch_add (1, std::memory_order_relaxed);

    size_t n = 0;
    for (const auto& s : source.shapes)
        if (s != nullptr)
            ++n;
    while (shapes.size() > n)
    {
        if (shapes.back() != nullptr)
            spares.push_back (std::move (shapes.back()));
        shapes.pop_back();
    }
    size_t k = 0;
    for (const auto& s : source.shapes)
    {
        if (s == nullptr)
            continue;
        if (k == shapes.size())
        {
            if (spares.empty())
                shapes.push_back (std::make_unique<NIRD_SHAPE_Store>());
            else
            {
                shapes.push_back (std::move (spares.back()));
                spares.pop_back();
            }
        }
        else if (shapes[k] == nullptr)
            shapes[k] = std::make_unique<NIRD_SHAPE_Store>();
        // As a fresh copy: nothing of the store's last use stays.
        shapes[k]->reset_in_place();
        shapes[k]->copy_from_store (s.get());
        ++k;
    }
    Update_Morph_from (source);
    rec->fast_code = source.rec->fast_code; // the same shapes: the copy keeps the class
    delete_childs();
    morphed_position = source.morphed_position;
    morphed_count = source.morphed_count;
    morph_dirty = source.morph_dirty;
    warp_revision = 1;
}

SG::~SG() = default;

void SG::init_SG()
{
    // Only a record that replaces one moves the stamp: a node's first record has no reader yet.
    // The nodes made for a moment elsewhere (a job's scratch node on the worker, another
    // instance's load plan) would otherwise send every chain's readers back to their nodes, and
    // wake the processors a run list holds at rest, at a moment another thread chooses.
    const bool replaces = rec != nullptr;
    rec = std::make_unique<SG_RECORD>();
    if (replaces)
        SG_record_generation.fetch_add (1, std::memory_order_release);
    shapes.clear();
    morph_a.clear();
    morph_b.clear();
    childs.clear();
    child_nodes.clear();
    linked_nodes.clear();
    extra_shapes.reset();
    morphed.reset();
    edit_shape.reset();
    deleted = false;
    shapes.emplace_back (NIRD_SHAPE_Store::make_default());
    morphed_position = -1.0f;
    morphed_count = -1;
    bool ignored = false;
    Update_SG_LFO_SHAPE_MORPHED (&ignored, true);
}

// ---------------------------------------------------------------------------------------------
// Children

void SG::add_child (int level, int effect, int node, int role, float gui_x, bool flag)
{
    SG_CHILD_LINK link;
    link.child_level = level;
    link.child_effect = effect;
    link.child_node = node;
    link.child_role = role;
    link.child_gui_x = gui_x;
    link.child_flag = flag;
    childs.push_back (link);
}

void SG::delete_childs()
{
    childs.clear();
    child_nodes.clear();
    linked_nodes.clear();
}

// ---------------------------------------------------------------------------------------------
// Shapes

NIRD_SHAPE_Store* SG::get_Current_Follow_Curve() const
{
    if (shapes.empty() || shapes.front() == nullptr)
        return NIRD_SHAPE_Store::make_default();
    return new NIRD_SHAPE_Store (shapes.front().get());
}

NIRD_SHAPE_Store* SG::remake_morphed (bool* changed, bool force, float position, int count)
{
    // Built in the spare store, which then trades places with the result it replaces.
    if (morph_spare == nullptr)
        morph_spare = std::make_unique<NIRD_SHAPE_Store>();
    Current_Morph_Mix_into (*morph_spare);
    install_morphed (morph_spare, position);
    if (changed != nullptr && shows_morph_on_knob())
        *changed = true;
    if (force && changed != nullptr)
        *changed = true;
    morph_dirty = false;
    morphed_position = position;
    morphed_count = count;
    return morphed.get();
}

void SG::install_morphed (std::unique_ptr<NIRD_SHAPE_Store>& result, float position) noexcept
{
    morphed.swap (result);
    morphed_stamp = next_morphed_stamp.fetch_add (1, std::memory_order_relaxed);
    morphed_position = position;
    morphed_count = static_cast<int> (shapes.size());
    morph_dirty = false;
}

bool SG::shows_morph_on_knob() const noexcept
{
    return ! shapes.empty() && rec->SG_IS_CONNECTED_TO_MASTER && rec->SG_GUI_SHOWS_AS == 5;
}

// ---------------------------------------------------------------------------------------------
// Tempo sync

void SG::update_Sync (float rate, juce::AudioPlayHead::CurrentPositionInfo* position, bool,
                      double sample_rate, long long* triggers, int count, float trigger_level)
{
    auto& r = *rec;
    const int type = r.SG_SYNC;
    if (type == 0)
        return;
    if (type != 2 && type != 3)
    {
        r.sync_phase = r.host_phase = 0.0;
        return;
    }
    if (position == nullptr)
        return;

    // The tempo's share is a function of the rate, the tempo, the time signature and the sample
    // rate alone: made again only where one of them differs in its bits from the last time.
    SyncTiming& t = sync_timing;
    const uint32_t rate_bits = std::bit_cast<uint32_t> (rate);
    const uint64_t bpm_bits = std::bit_cast<uint64_t> (position->bpm);
    const uint64_t sample_rate_bits = std::bit_cast<uint64_t> (sample_rate);
    if (! (t.valid && t.rate_bits == rate_bits && t.bpm_bits == bpm_bits && t.sample_rate_bits == sample_rate_bits
           && t.numerator == position->timeSigNumerator && t.denominator == position->timeSigDenominator))
    {
        int k = 0;
        if (rate >= 1.0f)
            k = SG_SYNC_RATE_STEPS - 1;
        else if (rate > 0.0f)
            k = std::clamp (static_cast<int> (std::floor ((rate + 1.0f / 48.0f) * 24.0f)), 0, SG_SYNC_RATE_STEPS - 1);
        t.cycles_per_bar = SG_mult_values_INV[k];
        // One bar of the host's time signature, in quarter notes: the stored bar length and the
        // phase count the same bars, so a 3/4 or 6/8 node keeps its rate and does not jump at a
        // resync.
        t.quarters = SG_bar_in_quarter_notes (position->timeSigNumerator, position->timeSigDenominator);
        t.bar_seconds = SG_bar_seconds (position->bpm, position->timeSigNumerator, position->timeSigDenominator);
        t.steps = sample_rate > 0.0;
        if (t.steps)
            t.phase_step = t.cycles_per_bar / (t.bar_seconds * sample_rate);
        t.rate_bits = rate_bits;
        t.bpm_bits = bpm_bits;
        t.sample_rate_bits = sample_rate_bits;
        t.numerator = position->timeSigNumerator;
        t.denominator = position->timeSigDenominator;
        t.valid = true;
    }
    const double m = t.cycles_per_bar;
    const double quarters = t.quarters;
    r.SG_SYNC_BAR_IN_SECOND = t.bar_seconds;
    if (t.steps)
        r.phase_step = t.phase_step;

    if (type == 2)
    {
        const double ppq = std::isfinite (position->ppqPosition) ? position->ppqPosition : 0.0;
        r.sync_phase = r.host_phase = ppq / quarters * m;
        return;
    }

    // Type 3 restarts at the first note-on of the sub-block.
    if (triggers == nullptr || count <= 0)
    {
        r.sync_phase = r.host_phase = 0.0;
        return;
    }
    const long long first = triggers[0];
    const long long last = triggers[count - 1];
    if (first > 0)
        return; // a note struck before this sub-block runs on
    if (first < 0 && last < 0)
    {
        r.sync_phase = r.host_phase = 0.0;
        return;
    }
    // A note starts here, at the first entry of 0 or more; the last sample counts too, as the next
    // sub-block would see its note running already and never restart for it.
    int start = 0;
    while (start < count - 1 && triggers[start] < 0)
        ++start;
    r.sync_dirty = true;
    r.sync_trigger_level = trigger_level;
    r.sync_trigger_index = start;
}

double SG_bar_in_quarter_notes (int numerator, int denominator) noexcept
{
    const int n = std::clamp (numerator, 1, 64);
    const int d = denominator >= 1 ? std::min (denominator, 64) : 4;
    return static_cast<double> (n) * 4.0 / static_cast<double> (d);
}

double SG_bar_seconds (double bpm, int numerator, int denominator) noexcept
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        bpm = 120.0;
    bpm = std::clamp (bpm, 5.0, 10000.0);
    return SG_bar_in_quarter_notes (numerator, denominator) * 60.0 / bpm;
}

// ---------------------------------------------------------------------------------------------
// Fast-path class

int SG::is_in_out_fast_process()
{
    auto& r = *rec;
    if (r.fast_code != -1)
        return r.fast_code;

    const auto classify = [&]() -> int
    {
        if (r.ID_LV < 0)
            return 1; // a knob of an effect slot passes its position through
        if (r.SG_MODE != SG_KIND_FLW)
            return 0;
        if ((r.SG_IS_MASTER || r.SG_IS_CONNECTED_TO_MASTER) && r.SG_GUI_SHOWS_AS > 3)
            return 0;
        if (shapes.size() != 1 || shapes.front() == nullptr)
            return 0;
        const auto& shape = *shapes.front();
        if (shape.ST != 0.0f || shape.SP != 1.0f)
            return 0;
        const auto& segs = shape.segments();

        if (segs.size() == 1)
        {
            const auto& s = segs[0];
            if (s.c1 != s.c2)
                return 0;
            if (s.x1 == 0.0f)
            {
                struct Known { float y1, x2, y2; int code; };
                constexpr Known known[] = { { 0, 1, 1, 1 }, { 1, 1, 0, 2 }, { 0, 1, 0.5f, 3 },
                                            { 0, 1, 0, 4 }, { 1, 1, 1, 5 }, { 0.5f, 1, 0.5f, 6 } };
                for (const auto& c : known)
                    if (s.y1 == c.y1 && s.x2 == c.x2 && s.y2 == c.y2)
                        return c.code;
            }
            r.fast_a = s.y2 - s.y1;
            r.fast_b = s.y1;
            return 7;
        }
        if (segs.size() == 2)
        {
            const auto& a = segs[0];
            const auto& b = segs[1];
            const float k = a.x2;
            if (a.c1 == a.c2 && b.c1 == b.c2 && k > 0.0f && b.x1 < 1.0f)
            {
                r.fast_a = (a.y2 - a.y1) / k;
                r.fast_b = a.y1;
                r.fast_c = (b.y2 - a.y2) / (1.0f - k);
                r.fast_d = a.y2 - k * r.fast_c;
                r.fast_k = k;
                return 8;
            }
            return 0;
        }
        if (segs.size() == 3)
        {
            const auto& a = segs[0];
            const auto& m = segs[1];
            const auto& b = segs[2];
            if (m.x1 == m.x2 && std::fabs (a.y1 - a.y2) < 0.05f && std::fabs (b.y1 - b.y2) < 0.05f)
            {
                r.fast_a = a.y1;
                r.fast_b = b.y2;
                r.fast_k = m.x1;
                return 9;
            }
        }
        return 0;
    };

    r.fast_code = static_cast<int16_t> (classify());
    return r.fast_code;
}
