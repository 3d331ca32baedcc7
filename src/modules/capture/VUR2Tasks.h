// The recorder's whole-take operations: normalise, delete and reorder. Each works on the store in
// place (no second store is ever allocated) and runs on the recorder's worker thread while the
// recorder leaves the store and the table alone.
#pragma once

#include "modules/capture/VUR2NoteDetector.h"
#include "modules/capture/VUR2Slot.h"

namespace sorbel::capture::vur2
{
// Reorder keys, by their button's parameter number.
enum ReorderKey { peak = 12, loudness = 13, length = 14, take_number = 15, note = 16 };

// Scales each takeable selected take whose peak is above 0.001 to a peak of 1 and clears its
// clipped flag. Nothing when no slot is selected.
void normalise_selected (float* store, VUR2_Table& table) noexcept;

// Rebuilds the table from the slots' new indexes: position i receives the slot that record i names
// (or an empty record), and the audio of the kept takes is packed from frame 0 in the new order.
// Returns the end of the packed audio, the new store position. The current slot becomes the first
// slot that is not filled.
int64_t rebuild (float* store, VUR2_Table& table);

// Keeps every takeable slot that is not selected, in place; the rest are dropped and the audio is
// packed. Returns the new store position, or -1 when nothing was selected (no change).
int64_t delete_selected (float* store, VUR2_Table& table);

// Sorts the takeable slots by key (largest first for peak, loudness and length, earliest first for
// take number and note; the other way round with `invert`), moves them to positions 0.. in that
// order and packs the audio. Returns the new store position.
int64_t reorder (float* store, VUR2_Table& table, ReorderKey key, bool invert, double rate,
                 VUR2_NoteDetector& detector);

// The key of slot s for a reorder (the note is detected first when it is not known yet).
double reorder_key (const float* store, VUR2_Slot& s, ReorderKey key, double rate, VUR2_NoteDetector& detector);
}
