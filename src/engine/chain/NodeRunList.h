// The node processors a sub-block has to call between the chain's set-up passes. A set-up pass
// decides which processors must be evaluated until the next one; of the rest, only the slot knobs
// without a parent do anything (their stream mirrors the knob's position), and only when that
// position moved. Of 350-odd knob processors a few need work: the list keeps those, in the
// chain's order, and watches the resting knobs' positions, so a quiet sub-block costs one dense
// pass over the watched positions and a short walk over the evaluated ones.
// After a restart or a re-sync pulse every processor is evaluated until the next set-up pass, most
// of them to find that nothing they read has moved: such a processor stops being called (it is
// dropped), with the chain of parents it reads (held at rest with it), and the list watches what
// their evaluations would read instead, calling every dropped one again from the first sub-block
// in which any of that moves.
#pragma once

#include "shapes/SGProcessor.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class NodeRunList
{
public:
    // Room for `processors` entries; allocates, so it is called where the processors are made.
    void reserve (size_t processors);

    // Forgets every processor (they are about to be deleted): until the next build nothing is run.
    void clear() noexcept;

    bool built() const noexcept { return is_built; }

    // The forms of the watches' compares (16- or 32-byte; `avx` only where the processor has it).
    enum class Compare { sse2, avx };

    // What an evaluation that stops at rest reads of its sub-block's call besides what stays the
    // same between set-up passes: the shape editor's live edit and the node it edits, the
    // read-ahead flag, and the records' generation (a record made anew). Not the note trigger
    // list: its address moves with each sub-block's place in the host block, and nothing before
    // the stop reads it (a bar- or trigger-synced node never stops so).
    // The processors held while their kept steps hold (see run) read more: the sub-block's key
    // (its length, the read-ahead flag, whether every step runs), the bar length, the retrigger
    // switch; and an envelope or a trigger-synced node among them the note trigger list (whose
    // address moves with each sub-block's place in the host block: not compared), a
    // trigger-synced node the host's tempo and time signature (which the list takes itself, see
    // run; compared with the tempo share the node holds, not with the inputs it was held with).
    struct CallInputs
    {
        uint64_t record_generation = 0;
        int edit_rack = 0, edit_level = 0, edit_node = 0;
        bool live_edit = false, readahead = false;
        uint32_t kept_key = 0;
        uint64_t bar_bits = 0;
        bool no_retrigger = false;
        const long long* triggers = nullptr;
        SG_CallTempo tempo;

        bool operator== (const CallInputs& o) const noexcept
        {
            return same_at_rest (o) && kept_key == o.kept_key && bar_bits == o.bar_bits && no_retrigger == o.no_retrigger;
        }
        // What an evaluation that stops at rest reads (not the others).
        bool same_at_rest (const CallInputs& o) const noexcept
        {
            return record_generation == o.record_generation && edit_rack == o.edit_rack && edit_level == o.edit_level
                   && edit_node == o.edit_node && live_edit == o.live_edit && readahead == o.readahead;
        }
    };

    // After a set-up pass that called every processor: keeps, in order, those that need an
    // evaluation and the parentless slot knobs with the position each now mirrors. Allocates
    // nothing while the list stays within its reserve; beyond it, it stays unbuilt.
    void build (const std::vector<SG_Processor*>& processors) noexcept;

    // The walk of a set-up pass that set up every processor: calls, in the chain's order, each one
    // that has work (those build keeps), and makes the list from the same decisions as it goes,
    // while each processor's lines are still at hand. A processor the list would leave out is not
    // called at all: its call would return at once. Beyond the reserve it stays unbuilt.
    // `every_one_evaluated`: the pass set every processor for processing (a restart, a re-sync
    // pulse), so each is evaluated here, met cold after a quiet spell: the lines its evaluation
    // reads (not only those its set-up read) are asked for a few processors ahead, and arrive side
    // by side instead of one after another. Other passes call few of them and ask only for what
    // deciding that reads.
    // With `inputs_now` (see run) too, a processor whose evaluation here found it at rest (a pulse's
    // evaluations can: see SG_Processor::rests_after_call) is dropped here, as the next sub-block
    // would drop it after evaluating it again to find it so.
    template <typename Call>
    void build_running (const std::vector<SG_Processor*>& processors, Call&& call, bool every_one_evaluated = false)
    {
        build_running (processors, call, every_one_evaluated, [] { return CallInputs {}; }, false);
    }
    template <typename Call, typename Inputs>
    void build_running (const std::vector<SG_Processor*>& processors, Call&& call, bool every_one_evaluated,
                        Inputs&& inputs_now, bool drops = true)
    {
        wake_kept();
        clear();
        const bool room = processors.size() <= entries.capacity() && processors.size() <= merged.capacity();
        // Asked once, at the first processor found at rest.
        CallInputs inputs;
        bool inputs_made = false;
        const auto visit = [&] (SG_Processor* p, size_t index) {
            Entry e;
            if (set_up_entry (p, (uint32_t) index, call, e) && room)
            {
                entries.push_back (e);
                if (! may_be_dropped (e))
                    return;
                may_drop = true;
                if (drops && p->rests_after_call())
                {
                    if (! inputs_made)
                    {
                        inputs = inputs_now();
                        inputs_made = true;
                    }
                    drop (entries.back(), inputs);
                }
            }
        };
        if (every_one_evaluated && walks_ahead)
            SG_for_each_prefetched_for_evaluation (processors, visit);
        else
            SG_for_each_prefetched (processors, visit);
        is_built = room;
        index_entries();
    }

    // Whether the list holds what build would make from the processors as they stand (allocates:
    // for tests).
    bool matches_rebuilt (const std::vector<SG_Processor*>& processors) const;

    // Calls `call (processor)` for each processor that has work in this sub-block, in the chain's
    // order: every evaluated one, and each resting knob whose position differs from the one it
    // mirrors.
    //
    // A processor evaluated in this sub-block that the evaluation found at rest (see
    // SG_Processor::rests_after_call), each of its parents up to one held already at rest too, is
    // dropped, and its parents held: not called in the sub-blocks that follow (a held parent is
    // evaluated only by a reader still called, and then rests) while `inputs` (the arguments of
    // the sub-block's calls that such an evaluation reads) stay those of the sub-block they were
    // dropped in, and the head of each one's record and its timing roles' values stay as they
    // were left. Otherwise every dropped one is called again, and none is held. `inputs_now`
    // makes the inputs; it is asked only where a processor of the list can be dropped (one that a
    // restart or a pulse set for processing), so a quiet sub-block walks the list as it is.
    //
    // Between a set-up pass that set nothing for processing by a restart or a pulse and the next,
    // a processor the sub-block evaluated whose evaluation left its own steps out as kept (see
    // SG_Processor::kept_in_pass), with every processor its evaluation reaches (its parent and
    // the sources it walks, theirs in turn) either resting, kept so too, or evaluated in full
    // holding one value (a moving source: still called, before the held visits, its value
    // checked against the one its reader's kept steps read, and what it reaches kept apart from
    // what they write; where it moved, every held one runs in full for the rest of the sub-block
    // and all come back after it), is held, with what it reaches, from the sub-block after it
    // was found so (and, while some are held, others as they
    // come to be so). While `inputs` and the records of all held processors (their first line,
    // first twelve role values and the In and Other values the kept steps compare) and of the
    // resting ones they read (their first line: all that their calls and their readers' held
    // steps read of them) stay as they were, and what their kept
    // steps read beyond them holds (SG_Processor::held_steps_hold), none of them can move in the
    // sub-block: each is still called where it is called, by the list or by its readers, and its
    // evaluation replays what it would write (SG_Processor::replay_held), in the order its
    // evaluation visits what it reaches. Otherwise all come back before the sub-block's calls.
    template <typename Call, typename Inputs>
    void run (Call&& call, Inputs&& inputs_now)
    {
        if (! may_drop)
        {
            // Looked for while some are held too: a processor whose kept steps become valid
            // later than the others' (a try waits up to 256 evaluations) is held as it comes,
            // looked for once the last try seen to keep some processor's steps was left out long
            // enough to count as kept (a look that holds nothing then waits for the next such try).
            if (! kept_held_list.empty() && SG_Processor::kept_steps_made() != kept_made_seen)
            {
                kept_made_seen = SG_Processor::kept_steps_made();
                kept_wait = kLookAfterTry;
            }
            const bool look = kept_wait == 0 && keeps_out;
            if (kept_wait != 0)
                --kept_wait;
            CallInputs inputs;
            if (look || ! kept_held_list.empty())
            {
                inputs = inputs_now();
                // The tempo of the calls the chain made for this sub-block, before it runs the list.
                inputs.tempo = SG_Processor::call_tempo();
                if (! kept_held_list.empty()
                    && ! (inputs == kept_with && kept_watches_hold() && held_steps_hold (inputs)))
                    wake_kept();
            }
            // Most sub-blocks move no resting knob: the evaluated entries alone are called, as
            // the walk over every entry would call them, after one dense pass over the watched
            // positions.
            if (mirrors_hold())
            {
                for (const uint32_t k : evaluated_entries)
                    call (entries[k].processor);
            }
            else
            {
                for (auto& e : entries)
                    run_entry (e, call);
                index_entries();
            }
            // A held evaluation found a moving source's value moved: each held one ran in full
            // from there on, its kept steps no longer those it was held with.
            if (! kept_held_list.empty() && SG_Processor::held_missed())
                wake_kept();
            if (look)
                hold_kept (inputs);
            return;
        }
        const CallInputs inputs = inputs_now();
        if (watch_count != 0 && (! inputs.same_at_rest (dropped_with) || ! watches_hold()))
            restore_dropped();
        // With none dropped yet (the first sub-block after the set-up pass, or after all came
        // back) most of the list is evaluated, each processor met cold: the lines an evaluation
        // reads are asked for a few entries ahead, the record's once its address is at hand. Once
        // most are dropped, the walk stays as light as it was.
        if (dropped_count != 0 || ! walks_ahead)
        {
            for (auto& e : entries)
            {
                if (e.dropped)
                    continue;
                run_entry (e, call);
                if (e.position == nullptr && e.processor->rests_after_call())
                    drop (e, inputs);
            }
            return;
        }
        constexpr size_t kAhead = 4;
        const size_t count = entries.size();
        // (None is dropped but the one just called.)
        for (size_t i = 0; i < count; ++i)
        {
            if (i + 2 * kAhead < count)
                entries[i + 2 * kAhead].processor->prefetch_evaluation();
            if (i + kAhead < count)
                entries[i + kAhead].processor->prefetch_evaluation_record();
            Entry& e = entries[i];
            run_entry (e, call);
            if (e.position == nullptr && e.processor->rests_after_call())
                drop (e, inputs);
        }
    }

    // Whether this thread's restart and pulse set-up walks (see build_running) and the first
    // sub-block after them ask ahead for what their evaluations read; on by default. For tests
    // that run those walks both ways.
    static void set_walks_ahead (bool on) noexcept { walks_ahead = on; }

    // Whether this thread's lists, once their watched positions were found holding, take the
    // count of position writes staying put (SG_position_writes) for their holding still; on by
    // default. Off, every sub-block compares every watched position. For tests and benchmarks
    // that run both ways.
    static void set_counts_writes (bool on) noexcept { counts_writes = on; }

    // Processors dropped or held now, dropped ones among them, whether one is held (dropped
    // included), and the times they were all brought back (for tests and benchmarks).
    size_t held() const noexcept { return watch_count; }
    size_t dropped() const noexcept { return dropped_count; }
    bool holds (const SG_Processor& p) const noexcept { return p.held_stamp == stamp; }
    uint64_t restores() const noexcept { return restore_count; }
    // Processors held while their kept steps hold (see run), the records watched for them (held
    // ones and resting ones they read), and the times they were all brought back.
    size_t kept_held() const noexcept { return kept_held_list.size(); }
    size_t kept_watched() const noexcept { return kept_watch_count + rest_watch_count; }
    uint64_t kept_wakes() const noexcept { return kept_wake_count; }
    // Whether each of those processors' records holds what its watch keeps (what run asks first).
    bool kept_watches_hold() const noexcept;
    // The same in the form named (see watches_hold_as): for tests.
    bool kept_watches_hold_as (Compare form) const noexcept
    {
        return form == Compare::avx ? kept_watches_hold_avx() : kept_watches_hold_sse2();
    }
    // Whether this thread's lists hold processors whose kept steps hold; on by default. For tests
    // and benchmarks that run both ways.
    static void set_keeps_out (bool on) noexcept { keeps_out = on; }
    // Whether each dropped processor's record holds what its watch keeps (what run asks first).
    bool watches_hold() const noexcept;
    bool watches_hold_as (Compare form) const noexcept
    {
        return form == Compare::avx ? watches_hold_avx() : watches_hold_sse2();
    }

    // A sub-block in which the processors at `visited` (ascending positions in `processors`, the
    // list the run list was built from) were set up again and the rest were not: calls each
    // visited processor, as a set-up pass calls every one, and runs the others' entries, all in
    // the chain's order; the visited ones' entries are then made again from what their set-up
    // decided. Allocates nothing (the list stays within its reserve).
    template <typename Call>
    void run_visiting (const std::vector<SG_Processor*>& processors, const std::vector<uint32_t>& visited, Call&& call)
    {
        restore_dropped();
        wake_kept();
        merged.clear();
        size_t v = 0;
        const auto visit = [&] (uint32_t index)
        {
            Entry e;
            if (set_up_entry (processors[index], index, call, e))
            {
                merged.push_back (e);
                may_drop |= may_be_dropped (e);
            }
        };
        for (auto& e : entries)
        {
            while (v < visited.size() && visited[v] < e.index)
                visit (visited[v++]);
            if (v < visited.size() && visited[v] == e.index)
            {
                visit (visited[v++]);
                continue;
            }
            run_entry (e, call);
            merged.push_back (e);
        }
        while (v < visited.size())
            visit (visited[v++]);
        entries.swap (merged);
        index_entries();
    }

private:
    struct Entry
    {
        SG_Processor* processor = nullptr;
        const float* position = nullptr; // the knob's position (a watched knob), null: evaluate
        uint32_t mirrored = 0;           // bits of the position the knob's stream holds
        uint32_t index = 0;              // position in the list the run list was built from
        bool dropped = false;            // not called: see run
    };

    // A dropped processor's record as its last evaluation left it: the first line (identity, kind,
    // sync, bar length, the three shown values, fast class, forced processing; not the flags
    // after those, which only the display and passes with a mark read) and the first twelve role
    // values (the timing roles, In and Up among them).
    static constexpr size_t kHeadBytes = 57;
    static constexpr size_t kRoleBytes = 48;
    struct alignas (16) Watch
    {
        unsigned char head[64];
        unsigned char roles[kRoleBytes];
        const SG_RECORD* record = nullptr;
        uint32_t entry = kNoEntry; // its position in entries (a held parent has none)
    };
    static constexpr uint32_t kNoEntry = ~0u;

    enum class Work
    {
        none,      // resting: a call returns at once
        evaluate,  // evaluated in every sub-block until the next set-up
        mirror     // a parentless knob at rest: its stream follows its position
    };

    static uint32_t mirrored_bits (const SG_Processor& p) noexcept;
    // What a set-up processor has to do until its next set-up; the same before and after its own
    // call (which changes none of what decides it).
    static Work work_of (const SG_Processor* p) noexcept
    {
        // The test a call begins with, on the record address the processor keeps (its node's
        // lines stay unread). A processor without a node does nothing when called.
        const SG_RECORD* const record = p != nullptr ? p->record() : nullptr;
        if (record == nullptr)
            return Work::none;
        const auto& r = *record;
        if (p->needs_processing || r.force_processing)
            return Work::evaluate;
        return r.ID_LV < 0 && r.CONNECTED_TO_PARENT_SG == -1 ? Work::mirror : Work::none;
    }
    static void fill_entry (SG_Processor* p, uint32_t index, Work work, Entry& e) noexcept;
    // An entry that evaluates a processor a restart or a pulse set for processing.
    static bool may_be_dropped (const Entry& e) noexcept { return e.position == nullptr && e.processor->rest_watch; }
    // The entry of a processor the set-up pass just called; false: it has nothing to do.
    static bool make_entry (SG_Processor* p, uint32_t index, Entry& e) noexcept;

    // A processor just set up: called where it has work (and then given its entry), left alone
    // where its call would do nothing.
    template <typename Call>
    static bool set_up_entry (SG_Processor* p, uint32_t index, Call& call, Entry& e)
    {
        const Work work = work_of (p);
        if (work == Work::none)
            return false;
        call (p);
        fill_entry (p, index, work, e);
        return true;
    }

    template <typename Call>
    static void run_entry (Entry& e, Call& call)
    {
        if (e.position != nullptr)
        {
            const uint32_t now = std::bit_cast<uint32_t> (*e.position);
            if (now == e.mirrored)
                return;
            call (e.processor);
            e.mirrored = mirrored_bits (*e.processor);
            return;
        }
        call (e.processor);
    }

    // The watched knobs' positions and the bits each mirrors, and the evaluated entries, in the
    // entries' order: made again wherever the entries or a mirrored value change.
    void index_entries() noexcept;
    // Whether every watched knob's position holds the bits its stream mirrors: compared only
    // where a position was written since they last held (a write of the same value, or of a
    // knob not watched, still gives the answer of the compare).
    bool mirrors_hold() noexcept;
    void drop (Entry& e, const CallInputs& inputs) noexcept;
    bool watches_hold_sse2() const noexcept;
    bool watches_hold_avx() const noexcept;
    bool kept_watches_hold_sse2() const noexcept;
    bool kept_watches_hold_avx() const noexcept;
    void watch (const SG_Processor& p, uint32_t entry) noexcept;
    // Every dropped processor called again from now on.
    void restore_dropped() noexcept;

    // ---- processors held while their kept steps hold (see run)
    // A held or read processor's record as the pass that held it left it: what the watch above
    // keeps, and the In role's shown and handed-on values and the Other role's handed-on value.
    struct alignas (16) KeptWatch
    {
        unsigned char head[64];
        unsigned char roles[kRoleBytes];
        uint32_t in_other[3] = {};
        const SG_RECORD* record = nullptr;
    };
    using HeldVisit = SG_Processor::HeldVisit;
    // Whether the pass just run evaluated p's whole evaluation kept or at rest (mark: the pass).
    bool kept_tree (SG_Processor* p, uint64_t mark, int depth) noexcept;
    // Holds the kept evaluations in what p's evaluation reaches (p's own where it is one); false:
    // no room.
    bool hold_below (SG_Processor* p, uint64_t mark, int depth) noexcept;
    // Appends the visits of p's kept evaluation, holds and watches what it reaches; false: no room.
    // reader, role: the record of the processor whose walk reaches p and p's role there (none:
    // p is reached as a parent or is the root).
    bool add_visits (SG_Processor* p, uint64_t mark, int depth, SG_RECORD* reader, int role) noexcept;
    bool watch_kept (const SG_Processor& p) noexcept;
    // The watch of a resting processor a held one reads; false: no room.
    bool watch_resting (SG_Processor& p) noexcept;
    // A source the pass (mark) evaluated in full that a held evaluation may still call, its one
    // value checked (see SG_Processor::replay_held).
    static bool checked_source (const SG_Processor& p, uint64_t mark) noexcept;
    // Whether nothing the moving sources called by the visits from first_visit on reach (their
    // parents and sources, theirs in turn) is written by those visits: the calls are made
    // ahead of the visits.
    bool moving_reach_apart (size_t first_visit) noexcept;
    // After a sub-block's calls: holds what was found so (and paces the next look).
    void hold_kept (const CallInputs& inputs) noexcept;
    // Whether what the held processors' kept steps read beyond their records holds.
    bool held_steps_hold (const CallInputs& inputs) const noexcept;
    // Every held processor evaluated again from now on.
    void wake_kept() noexcept;
    static bool at_rest (const SG_Processor& p) noexcept
    {
        const SG_RECORD* r = p.record();
        return r == nullptr || (! p.needs_processing && ! r->force_processing);
    }

    static inline thread_local bool keeps_out = true;
    std::vector<KeptWatch> kept_watches;
    size_t kept_watch_count = 0;
    // A resting processor's record as the pass that held its readers left it: its first line
    // alone (what its call reads: whether it rests, and a slot knob's position; its readers read
    // its values from the processor, its record no further while their kept steps hold).
    struct alignas (16) RestWatch
    {
        unsigned char head[64];
        const SG_RECORD* record = nullptr;
        SG_Processor* processor = nullptr;
    };
    std::vector<RestWatch> rest_watches;
    size_t rest_watch_count = 0;
    std::vector<HeldVisit> kept_visits;
    std::vector<SG_Processor*> kept_held_list;
    // The held processors whose kept steps read more than their records.
    std::vector<SG_Processor*> kept_more;
    CallInputs kept_with;
    uint64_t kept_visit = 0, kept_root = 0;
    // The pass a look holds from, and the stamp of its walks over what moving sources reach.
    uint64_t look_pass = 0, reach_stamp = 0;
    uint64_t kept_wake_count = 0;
    // Sub-blocks to let pass before the next look (longer each time a look holds nothing), and
    // the count of kept tries the last look saw (see SG_Processor::kept_steps_made).
    uint16_t kept_wait = 0, kept_backoff = 1;
    uint64_t kept_made_seen = 0;
    // The sub-blocks after the one in which a try was seen keeping steps before they count as kept
    // (SG_Processor::kept_in_pass asks them to be left out four times).
    static constexpr uint16_t kLookAfterTry = 3;

    static inline thread_local bool walks_ahead = true;
    static inline thread_local bool counts_writes = true;

    std::vector<Entry> entries, merged;
    std::vector<const float*> mirror_positions;
    std::vector<uint32_t> mirror_bits, evaluated_entries;
    // The count of position writes read before the last compare of the watched positions, and
    // whether that compare found them holding (false wherever they or their bits were made again).
    uint32_t writes_seen = 0;
    bool mirrors_held = false;
    // One per dropped or held processor: the first watch_count (made to their full length where
    // the list is reserved, so holding one writes only what it keeps).
    std::vector<Watch> watches;
    size_t watch_count = 0;
    CallInputs dropped_with;    // the sub-block's inputs when the first of them was dropped
    // A processor is held while its held_stamp is this: a new stamp lets go of every one at once,
    // without touching them (when the list is cleared they may be gone).
    uint64_t stamp = 1;
    size_t dropped_count = 0;
    // Some entry evaluates a processor that a restart or a pulse set for processing (what its
    // set-up decided when the entry was made).
    bool may_drop = false;
    uint64_t restore_count = 0;
    bool is_built = false;
};
