// The render core's store: oscillator states and the partner readers.
#include "modules/ringmod/core/WarpCore.h"

#include "dsp/foundation/fstb/ZeroPages.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>

namespace sorbel::ringmod::core
{
namespace
{
// Whether the reader stands where the state b does: its voice field by field, its decimator
// bit for bit. Read in place: a copy of the reader's plain state and a memcmp call cost more
// than the test.
bool same_start (const rsplold::ResamplerFltPhaseWarp& reader, const rsplold::ResamplerFltPhaseWarp::PlainState& b) noexcept
{
    const auto& a = reader.use_cur_voice();
    return a._pos == b.cur._pos && a._step == b.cur._step && a._table == b.cur._table && a._table_len == b.cur._table_len
           && a._level == b.cur._level && a._ovrspl_flag == b.cur._ovrspl_flag && a._loop_flag == b.cur._loop_flag
           && reader.decimator_holds (b.dec);
}
}

WarpCoreStore::WarpCoreStore()
    : ahead (new ToneAhead[(size_t) (kVoiceSlots * kLanes)]), deferred (new DeferredWarp[(size_t) (kVoiceSlots * kLanes)])
{
    // The mode records on zero pages, each default-initialised: their STRING lines (nine tenths
    // of the store) stay uncommitted until a voice plays that mode.
    static_assert (std::is_trivially_destructible_v<ModeVoiceState>);
    auto* pool = static_cast<ModeVoiceState*> (fstb::zero_pages_allocate ((size_t) kStates * sizeof (ModeVoiceState)));
    for (int i = 0; i < kStates; ++i)
        ::new (static_cast<void*> (pool + i)) ModeVoiceState;
    modes.reset (pool);
    std::fill (std::begin (level_ones), std::end (level_ones), 1.0f);
}

void WarpCoreStore::ModePoolFree::operator() (ModeVoiceState* pool) const noexcept
{
    fstb::zero_pages_free (pool, (size_t) kStates * sizeof (ModeVoiceState));
}

void WarpCoreStore::unprepare_all() noexcept
{
    for (auto& v : voices)
    {
        v.prepared = false;
        v.partner_aligned = false;
        std::fill (std::begin (v.transient), std::end (v.transient), 0.0);
    }
    partner_switch = false;
    transient_length = 1;
    wet_slope = wet_offset = 0.0f;
}

void WarpCoreStore::unprepare_slot (int slot) noexcept
{
    if (slot < 0 || slot >= kVoiceSlots)
        return;
    for (int side = 0; side < 2; ++side)
        for (int lane = 0; lane < kLanes; ++lane)
            voices[(size_t) index (side == 1, slot, lane)].prepared = false;
}

float* take_tone_in_place (WarpCoreStore& store, const WarpRenderCall& c, rsplold::ResamplerFltPhaseWarp& reader, float* out,
                           int n) noexcept
{
    if (! c.side && store.ahead != nullptr && c.slot >= 0 && c.slot < kVoiceSlots && c.lane >= 0 && c.lane < kLanes)
    {
        auto& a = store.ahead[(size_t) (c.slot * kLanes + c.lane)];
        if (a.valid)
        {
            a.valid = false;
            if (a.n == n && reader.is_plain_steady() && same_start (reader, a.from))
            {
                reader.set_plain_state (a.to);
                return a.tone;
            }
            a.pause = 8;
        }
    }
    reader.interpolate_block (out, n);
    return out;
}

void take_tone (WarpCoreStore& store, const WarpRenderCall& c, rsplold::ResamplerFltPhaseWarp& reader, float* out,
                int n) noexcept
{
    const float* tone = take_tone_in_place (store, c, reader, out, n);
    if (tone != out)
        std::copy (tone, tone + n, out);
}
}
