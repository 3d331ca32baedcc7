// Voice allocation of the unison renderer. Every note gets a group of N voices ("U NUM", 2..55);
// group g plays voice slots g*N .. g*N+N-1, so floor(55 / N) groups fit. The most recently struck
// notes sound. A note pushed out by newer ones fades over a few milliseconds (stolen); a released
// note fades over a short release while others play; when every key is up the last group keeps
// sounding (latched) so the "Volume" envelope shapes its tail. "Legato" plays one group that
// glides from note to note. A group taken over while it still sounds first fades out, then starts
// its new note, so no voice ever jumps in level.
#pragma once

#include "modules/ringmod/MidiShotNotes.h"
#include "modules/ringmod/WaveLanes.h"

#include <array>
#include <cstdint>

namespace sorbel::ringmod
{
// The per-voice-slot record of the renderer: previous values (-10000 = none yet: the next block
// takes its target at once instead of ramping from it), two flags, the smoothed stereo width in
// percent, the voice's random pitch (semitones) and start phase, two per-side gains and the
// voice's output accumulators.
struct UnisonVoiceSlot
{
    float last_gain_left = -10000.0f, last_gain_right = -10000.0f;
    float last_pitch = -10000.0f, last_level = -10000.0f;
    bool started = false;       // phases drawn for the current note
    bool bowed = false;         // the bowed string played in the last block
    double width = 100.0;
    float random_pitch = 0.0f, random_phase = 0.0f;
    float side_gain[2] = { 0.3f, 0.3f };
    float accum[4] = {};        // peak left, peak right, energy, spare
    // The last pitch and pan conversions: a held voice reuses them instead of the same
    // transcendental work in every block.
    double memo_p = -1e300, memo_rate = 0.0;
    int64_t memo_pitch = 0;
    double memo_theta = -1e300;
    float memo_cos = 1.0f, memo_sin = 0.0f;
};

struct NoteGroup
{
    enum class State : uint8_t { Free, Held, Latched, Releasing, Stealing };
    State state = State::Free;
    int note = -1;              // the note sounding
    int pending = -1;           // the note that starts once the fade-out ends; -1 none
    float level = 0.0f;         // group envelope 0..1
    double pitch = -1.0;        // glided note pitch in semitones; < 0 = not yet set
    uint64_t stamp = 0;         // start order: higher is more recent
    bool needs_start = false;   // voices' phases and random values still to draw

    bool sounding() const noexcept { return state != State::Free; }
};

class UnisonVoices
{
public:
    static constexpr int kMaxGroups = kVoiceSlots / 2; // 27 groups of 2

    // Groups that fit with `unison` voices each (1 in legato).
    static int group_capacity (int unison, bool legato) noexcept
    {
        return legato ? 1 : std::max (1, std::min (kMaxGroups, kVoiceSlots / std::max (2, unison)));
    }

    // Every group free; slot records back to the light-reset values.
    void reset_light() noexcept;
    // The per-slot arrays the slot clearing restores (previous values, flags, width 100).
    void reset_slot_arrays() noexcept;

    // Takes the held notes (most recent first) into the groups. A change of the voice count first
    // fades every group out and lays the groups out again once they are silent.
    void allocate (const MidiShotNotes& notes, int unison, bool legato) noexcept;

    // Advances group g's envelope over n samples: attack to 1 while held or latched, release or
    // steal fade toward 0; a finished steal starts the pending note, a finished release frees the
    // group. Steps are per sample. Returns the level before and after through start/end.
    void advance (int g, int n, float attack, float release, float steal, float& start, float& end) noexcept;

    // Frees the latched group (the last note's tail after every key went up); false when none was.
    bool end_latched() noexcept;

    // Re-runs the allocation once a relayout's fade-out is over.
    bool relayout_due() const noexcept;
    void finish_relayout (const MidiShotNotes& notes, bool legato) noexcept;

    // Bit g set while group g sounds (its state is not Free), kept where a group starts or is
    // freed, so a block visits its sounding groups without looking at all of them.
    uint32_t sounding_groups() const noexcept { return sounding_mask; }

    int unison = 2;             // voices per group in the current layout
    int pending_unison = -1;    // layout waiting for the groups to fall silent
    int relayout_latched = -1;  // the latched note to bring back after a relayout
    uint64_t stamp_counter = 0;
    std::array<NoteGroup, kMaxGroups> groups {};
    std::array<UnisonVoiceSlot, kVoiceSlots> slots {};

private:
    static_assert (kMaxGroups <= 32, "a group's bit in the mask");
    void start (NoteGroup& g, int note) noexcept;
    void free_group (int g) noexcept;
    uint32_t sounding_mask = 0;
    int most_recent (NoteGroup::State s) const noexcept;
};
}
