// The notes the chain hands the oscillator engine per block: which keys are held, the held notes
// ordered most recent first for voice allocation, and the flags the per-block paths read. Fixed
// size: taking a new list never allocates.
#pragma once

#include "messages/ShotNote.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sorbel::ringmod
{
class MidiShotNotes
{
public:
    static constexpr int kMaxNotes = 128;

    // Takes the list of (note, strike time) pairs. Notes outside 0..127 and repeats are ignored.
    // Equal strike times keep the list's order, later entries counting as more recent.
    void take (const ShotNote* notes, int count) noexcept;
    void clear() noexcept;

    bool is_held (int note) const noexcept { return note >= 0 && note < 128 && held[(size_t) note] != 0; }
    int count() const noexcept { return sorted_count; }
    // Held note i, i = 0 the most recently struck.
    int note_at (int i) const noexcept { return sorted[(size_t) i]; }

    std::array<uint8_t, 128> held {};
    std::array<int32_t, kMaxNotes> sorted {};
    int sorted_count = 0;
    bool note_change = false; // the set of held notes changed; the renderer clears it
    bool fresh_note = false;  // a list arrived while no note was held; the sub path clears it
};
}
