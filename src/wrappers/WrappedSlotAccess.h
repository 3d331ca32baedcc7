// What the holders of the wrapped effect types (60 to 90) offer beyond SlotModule: the wrapper a
// slot runs, and the points where the spectral freeze slot splits a block.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class SlotModule;

namespace sorbel::slot
{
// The wrapper held by the module of a slot of type 60..90; null for any other module or none.
KQ_Wrapper* wrapper_of (SlotModule* module) noexcept;

// Split points of an n-sample block for the spectral freeze: 0, every sample where one of the
// four freeze switches rises through 0.5 inside the block (only for a per-sample switch that
// starts below 0.5 and ends at 0.5 or above), and n, ascending; equal points appear once.
// Returns the number of points written (2 when the block stays whole). points holds at least
// 4 * n + 2 entries.
int freeze_split_points (const KQ_Stream* switches, long n, int* points) noexcept;
}
