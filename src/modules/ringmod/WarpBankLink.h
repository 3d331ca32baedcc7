// Where the unison renderer meets the warp wave bank: the bank's construction with the module's
// private copy of the curve tables, and its block protocol once per renderer call, in order
// (begin_block, request_build, adopt_published, fill_block_locations, the reads, end_block).
// Without curve tables there is no bank and every step does nothing.
#pragma once

#include "modules/ringmod/UnisonArgs.h"

#include <atomic>
#include <memory>

class fast_Bezier;
class SG;
class SORBEL_WarpOscBank;

namespace sorbel::ringmod
{
class WarpBankLink
{
public:
    WarpBankLink();
    ~WarpBankLink();

    // Builds the bank over a private copy of `tables` (so its builder thread never touches the
    // shared ones) and starts its builder; `notify` is raised when a bank is published. Throws
    // what the bank throws; the copy is freed by the bank in every case.
    void start (const fast_Bezier& tables, std::atomic<bool>* notify);
    // Stops and joins the builder.
    void stop();

    // The morph mode the bank takes for a node's morph mode: 0 step, 2 smooth, any other 1 linear.
    static int bank_morph_mode (int node_mode) noexcept { return node_mode == 0 ? 0 : (node_mode == 1 ? 2 : 1); }

    // The bank serves a block while the "WS" node exists and something plays its curves: the
    // curve modes ("CRV ON"), a warp mode above 0 or the output waveshaper ("WS ON").
    static bool serves (const UnisonArgs& a) noexcept;

    // Before the blocks (the host's preparation, never while a block runs): builds the bank of
    // `node`'s shapes now, so the first block that plays it finds it finished, in real time too.
    // Without a bank or a node it does nothing.
    void build_before_blocks (const SG* node) noexcept;

    // The protocol's steps up to the reads, for one call of n samples at sampleRate Hz. With
    // `a.non_realtime` it blocks until a build it asked for (or one running) has ended.
    void begin (const UnisonArgs& a, double sampleRate, int n) noexcept;
    void end() noexcept;

    // The bank while it has a current or fading bank to read, else null.
    const SORBEL_WarpOscBank* usable() const noexcept;
    bool exists() const noexcept { return bank != nullptr; }
    SORBEL_WarpOscBank* get() noexcept { return bank.get(); }

private:
    std::unique_ptr<SORBEL_WarpOscBank> bank;
    bool in_block = false;
};
}
