// The unison renderer's side of the warp wave bank.
#include "modules/ringmod/WarpBankLink.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"
#include "shapes/SGRecord.h"

namespace sorbel::ringmod
{
WarpBankLink::WarpBankLink() = default;
// Defined here because destroying the unique_ptr needs the complete bank type, which the header
// only forward-declares.
WarpBankLink::~WarpBankLink() { stop(); }

void WarpBankLink::start (const fast_Bezier& tables, std::atomic<bool>* notify)
{
    SORBEL_WarpOscBank::Sampler sampler;
    sampler.user = new fast_Bezier (tables);
    sampler.sample = &read_warp_bank_bezier;
    sampler.release = &delete_warp_bank_bezier;
    sampler.sample_run = &read_warp_bank_bezier_run;
    bank = std::make_unique<SORBEL_WarpOscBank> (sampler, notify);
}

void WarpBankLink::stop() { bank.reset(); }

bool WarpBankLink::serves (const UnisonArgs& a) noexcept
{
    return a.shaper_node != nullptr && (a.curve_on || a.warp_mode > 0 || a.shaper_on);
}

void WarpBankLink::build_before_blocks (const SG* node) noexcept
{
    if (bank != nullptr && node != nullptr)
        bank->build_before_blocks ({ node->warp_source_id, node->warp_revision }, &SG::SORBEL_copy_warp_snapshot, node);
}

void WarpBankLink::begin (const UnisonArgs& a, double sampleRate, int n) noexcept
{
    if (bank == nullptr)
        return;
    const SG* node = a.shaper_node;
    // A node without a record counts as mode 1, which bank_morph_mode turns into the bank's smooth
    // mode 2.
    const int node_mode = node != nullptr && node->rec != nullptr ? node->rec->SG_SHAPE_MORPH_MODE : 1;
    bank->begin_block (bank_morph_mode (node_mode), n, serves (a));
    // The key is the same source id and revision as in build_before_blocks, so a bank prepared
    // there answers this request.
    if (node != nullptr)
        bank->request_build ({ node->warp_source_id, node->warp_revision }, &SG::SORBEL_copy_warp_snapshot, node);
    // Offline the block waits for the builder, so a bounce sounds the same on any machine; in real
    // time the voices play their fallback until the bank arrives.
    if (a.non_realtime)
        bank->wait_for_builder();
    // Comes after the wait, so that offline a bank finished during it is taken up in this same
    // block.
    bank->adopt_published (sampleRate);
    const float position = node != nullptr && node->rec != nullptr ? node->morph_position() : 0.5f;
    // When a morph stream is present its first value is the reference; otherwise it is the node's
    // position, or 0.5 without a node record.
    const float reference = a.morph.present() ? a.morph.at (0, position) : position;
    bank->fill_block_locations (position, a.morph.data, (int) a.morph.stride, reference);
    // Set last, so end() calls end_block only after a begin that got this far; without a bank
    // begin returns before it.
    in_block = true;
}

void WarpBankLink::end() noexcept
{
    if (bank != nullptr && in_block)
        bank->end_block();
    in_block = false;
}

const SORBEL_WarpOscBank* WarpBankLink::usable() const noexcept
{
    if (bank == nullptr || ! bank->is_enabled())
        return nullptr;
    return bank->has_current() || bank->has_previous() ? bank.get() : nullptr;
}
}
