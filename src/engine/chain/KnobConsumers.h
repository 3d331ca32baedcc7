// Which slot knobs a stored node value reaches. A knob reads the chain's nodes through its parent
// link, and each node through its parent link and role inputs; a value stored in a node can only
// change the knobs whose sources lead to it. Made where the processors are wired, so after a knob
// set the audio thread sets up and evaluates those knobs alone instead of all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class SG;
class SG_Processor;

class KnobConsumers
{
public:
    using ByNode = std::vector<std::pair<const SG*, SG_Processor*>>;

    // knobs: the chain's knob processors, in the order the chain calls them; by_node: its
    // modulation processors sorted by node (the keys note_set takes). Builds in the room its last
    // build left, and allocates only where that is short (a larger structure).
    void build (const std::vector<SG_Processor*>& knobs, const ByNode& by_node);

    // Forgets everything (the processors are about to be deleted).
    void clear() noexcept;

    // The processor at by_node[entry] had a value stored (or its shape replaced): the knobs it
    // reaches are visited by the next pass. No allocation; an entry beyond the wired ones (there
    // is none unless the lists are stale) makes the next pass visit every knob.
    void note_set (size_t entry) noexcept;

    // The knobs the values noted since the last call reach, as ascending positions in the knob
    // list, and with them every knob of a resting slot whose evaluation would run a node of its
    // own accord (see resting_runs); forgets the noted values. The list lives until the next call.
    const std::vector<uint32_t>& take_visits() noexcept;

    // Forgets the noted values (a pass that sets up every knob has followed them).
    void forget() noexcept;

    size_t knob_count() const noexcept { return knobs; }

    // The values noted since the last pass came with a host-values pass, which hands every
    // processor its node's values again: the knobs they reach are set up as a restart sets them
    // up (each evaluated again), the others keep what their last set-up decided. Taken (and
    // lowered) by the next sub-block's set-up.
    void note_values_pass() noexcept { values_pass = true; }
    bool take_values_pass() noexcept
    {
        const bool noted_so = values_pass;
        values_pass = false;
        return noted_so;
    }

    // Whether a host-values pass on this thread notes what it moves and asks for that narrower
    // set-up (on by default), rather than for the restart of every processor. For tests and
    // benchmarks that run a values pass both ways.
    static void set_values_pass_reached (bool on) noexcept { values_pass_reached = on; }
    static bool values_pass_reaches() noexcept { return values_pass_reached; }

    // What a pulse's sub-block hands its evaluations that a resting node's rest depends on.
    struct PulseCall
    {
        double bar_seconds = 0.0;
        bool readahead = false;
        bool live_edit = false; // a node is edited live (its substitutes are sources)
    };

    // The knobs a re-sync pulse's set-up would change, as ascending positions in the knob list
    // (every knob set up and evaluated as the pulse sets it up, the others kept as they are): those
    // that read a processor the pulse re-synchronises (see pulse_changes), each knob of a resting
    // slot that follows a node (the pulse evaluates it, and its parents, whatever the slot) unless
    // that evaluation would leave everything as it is (see pulse_leaves_alone), and what
    // take_visits adds. Forgets the noted values, as take_visits does. Allocates nothing.
    const std::vector<uint32_t>& take_pulse_visits (const std::vector<SG_Processor*>& knob_list, const PulseCall& call) noexcept;

    // Whether every processor a knob's evaluation may reach, besides the knob, was found among the
    // modulation processors when the lists were made (otherwise a pulse sets up every knob: a
    // knob read by another is not followed to its readers).
    bool pulse_reaches_all() const noexcept { return knobs > 0 && ! reaches_other; }

    // What a pulse's set-up re-synchronises in a processor, and what its evaluation then does
    // differently from one of the light path: a bar-synced phase, the re-sync mark of its record,
    // the Proc index it forgets and takes again, and the "Other" source the index decides on.
    // False: the pulse's set-up and evaluation leave it as it is.
    static bool pulse_changes (const SG_Processor& p) noexcept;

    // Whether the re-sync pulses after a values pass set up only the knobs take_pulse_visits
    // names (on by default) rather than every knob, on this thread. For tests and benchmarks that
    // run the pulses both ways.
    static void set_pulses_reached (bool on) noexcept { pulses_reached = on; }
    static bool pulses_reach() noexcept { return pulses_reached; }

    // Whether those pulses leave out a resting slot's knob whose evaluation, and its parents',
    // would change nothing (on by default), rather than set up every such knob, on this thread.
    // For tests and benchmarks that run the pulses both ways.
    static void set_resting_left (bool on) noexcept { resting_left = on; }
    // The resting slots' knobs the pulses on this thread left out so (one visited all the same,
    // reached by a noted value, counts too).
    static uint64_t resting_knobs_left() noexcept { return left_count; }

private:
    // A knob set has every knob of a resting slot that reads a node evaluated until the next
    // set-up pass, and that evaluation runs the knob's parents, and their role inputs, while their
    // need flags are still set (a free-running "LFO" read only by resting slots) or they are
    // forced, and prepares and runs the knob's own role inputs. Such a knob is visited although no
    // noted value reaches it when one of those nodes moves on its own: leaving it out would hold
    // that node still while the whole pass lets it run.
    static bool resting_runs (const SG_Processor& knob) noexcept;

    // A resting slot's knob k that follows a node is set up and evaluated by the whole pulse, with
    // every parent up its chain (prepared by the pulse whatever the slot). Left out where that
    // changes nothing: no other knob reaches any node it reaches (so no node is called a
    // different number of times in any sub-block: a second call republishes), and the knob and
    // each parent rest as the pulse would leave them (SG_Processor::pulse_leaves_resting), each
    // parent already set for processing and watched for rest, as the pulse sets it.
    bool pulse_leaves_alone (size_t k, const SG_Processor& knob, const PulseCall& call) const noexcept;

    size_t knobs = 0, words = 0;
    // Per by_node entry, `words` words of knob bits: bit k set when knob k reads the entry's node.
    std::vector<uint64_t> reached;
    std::vector<uint64_t> noted;   // one bit per by_node entry
    std::vector<uint64_t> union_bits;
    std::vector<uint64_t> always; // knobs set up by every pass (see build)
    // The knobs that read a node (a parent link or a role input), with their positions: the
    // candidates for resting_runs.
    std::vector<std::pair<uint32_t, const SG_Processor*>> readers;
    std::vector<uint32_t> visits;
    // The modulation processors some knob reaches, with their by_node entries (the ones a pulse's
    // set-up can prepare); whether a knob reaches a processor that is not one of them.
    std::vector<std::pair<uint32_t, const SG_Processor*>> reachable;
    bool reaches_other = false;
    std::vector<uint64_t> pulse_knobs; // the knobs take_pulse_visits adds of its own
    std::vector<uint64_t> alone;       // knobs whose reached nodes no other knob reaches
    std::vector<uint64_t> pulse_left;  // the resting knobs take_pulse_visits left out
    // build's tables, kept from build to build so that a rebuild of a structure no larger than the
    // last makes none: the by_node entries of each processor (sorted by processor), and an
    // open-addressed table of the processors a walk meets, with the knob that last met each
    // (its position + 1) and where its entries lie.
    struct Met
    {
        const SG_Processor* processor;
        uint32_t walked_for;
        uint32_t first, count;
    };
    std::vector<std::pair<const SG_Processor*, uint32_t>> build_entries;
    std::vector<Met> build_met; // a power of two long; a null processor marks a free place
    size_t build_met_used = 0;
    std::vector<const SG_Processor*> build_stack;
    std::vector<uint64_t> build_shared; // the knobs whose reached nodes another knob reaches too
    Met& met (const SG_Processor* p);
    bool pulse_pass = false;
    bool any_noted = false, all_noted = false;
    bool values_pass = false;
    static inline thread_local bool values_pass_reached = true;
    static inline thread_local bool pulses_reached = true;
    static inline thread_local bool resting_left = true;
    static inline thread_local uint64_t left_count = 0;
};
