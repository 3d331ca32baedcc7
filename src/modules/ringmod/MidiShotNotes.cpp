// The notes the chain hands the oscillator engine per block.
#include "modules/ringmod/MidiShotNotes.h"

namespace sorbel::ringmod
{
void MidiShotNotes::take (const ShotNote* notes, int count) noexcept
{
    std::array<uint8_t, 128> now {};
    std::array<uint32_t, 128> when {};
    std::array<int32_t, kMaxNotes> order {};
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        const int note = notes[i].note;
        if (note < 0 || note > 127 || now[(size_t) note] != 0)
            continue;
        now[(size_t) note] = 1;
        when[(size_t) note] = notes[i].struck;
        order[(size_t) n++] = note;
    }

    // Most recent first: insertion sort on the strike order, walking the list backwards so that
    // among equal numbers the later entry comes first. At most 128 entries.
    int out = 0;
    for (int i = n - 1; i >= 0; --i)
    {
        const int note = order[(size_t) i];
        int j = out;
        while (j > 0 && when[(size_t) sorted[(size_t) (j - 1)]] < when[(size_t) note])
        {
            sorted[(size_t) j] = sorted[(size_t) (j - 1)];
            --j;
        }
        sorted[(size_t) j] = note;
        ++out;
    }

    if (n > 0 && sorted_count == 0)
        fresh_note = true;
    else if (n == 0)
        fresh_note = false;
    if (now != held)
        note_change = true;
    held = now;
    sorted_count = out;
}

void MidiShotNotes::clear() noexcept
{
    held.fill (0);
    sorted_count = 0;
    note_change = false;
    fresh_note = false;
}
}
