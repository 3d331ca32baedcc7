// Where the unison renderer meets the warp wave bank. Until the bank is built the link holds no
// bank: every step of the block protocol is a no-op and no bank is ever published, so the voices
// read the built-in waves. Keeping every bank call here lets the bank arrive in one place.
#pragma once

#include "modules/ringmod/UnisonArgs.h"

namespace sorbel::ringmod
{
class WarpBankLink
{
public:
    // The morph mode the bank takes for a node's morph mode: 0 step, 2 smooth, 1 linear.
    static int bank_morph_mode (int node_mode) noexcept { return node_mode == 0 ? 0 : (node_mode == 1 ? 2 : 1); }

    // One block of the bank protocol, in its order: begin_block, request_build, adopt_published,
    // fill_block_locations; the reads happen during rendering; end_block closes the block.
    void begin (const UnisonArgs&, double /*sampleRate*/, int /*n*/) noexcept {}
    void end() noexcept {}

    // Whether a current or fading bank can be read (never, without a bank).
    bool usable() const noexcept { return false; }
};
}
