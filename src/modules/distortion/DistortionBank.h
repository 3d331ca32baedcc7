// The three questions the Distortion module asks of a warp wave bank, kept in one place so that
// the module depends on the bank's audio-side interface only here.
#pragma once

class SORBEL_WarpOscBank;

namespace sorbel::distortion
{
// The bank is in use for this block and holds a current bank: its curves replace the shape.
bool bank_has_curves (const SORBEL_WarpOscBank* bank) noexcept;

// The bank fades in with nothing before it (no previous bank, fade unfinished): its reads blend
// from the caller's fallback, so the shape's own value must be computed as that fallback.
bool bank_fades_in_alone (const SORBEL_WarpOscBank* bank) noexcept;

// The bank's transfer curve (odd, -1..1, folded by the wave's repeat) at input x for sample
// `position` of the block, pulled toward the straight line by 1 - amount; the fallback when the
// bank cannot answer.
float bank_transfer (const SORBEL_WarpOscBank* bank, float x, int position, float fallback,
                     float amount) noexcept;

// bank_transfer of x[0..count) in place, the same values to the bit: x[k] is read for sample
// first + k / per of the block (per >= 1) with the fallback fallbacks[k], or 0 when fallbacks is
// null. The bank locates its waves once per run instead of once per sample.
void bank_transfer_block (const SORBEL_WarpOscBank* bank, float* x, int count, int first, int per,
                          const float* fallbacks, float amount) noexcept;
}
