// The bank object's lifecycle and its audio-side block protocol: request, adoption, retirement
// and the swap crossfade. Nothing here allocates, frees, locks or waits once constructed.
#include "modules/wavebank/WarpBankImpl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
}

SORBEL_WarpOscBank::Impl::Impl (const Sampler& s, std::atomic<bool>* n)
    : sampler (s),
      notify (n),
      plain_current (kMaxBlock),
      ramp_current (kMaxBlock),
      plain_previous (kMaxBlock),
      ramp_previous (kMaxBlock),
      offsets (kMaxBlock, 0.0f)
{
    snapshot.segment_pool.resize (262144);
    // Built here (once per process) so that no read is the first to ask for it.
    ramp = &ramp_pyramid();
}

SORBEL_WarpOscBank::Impl::~Impl()
{
    delete published.exchange (nullptr, std::memory_order_acq_rel);
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
    delete current;
    delete previous;
}

SORBEL_WarpOscBank::SORBEL_WarpOscBank (const Sampler& sampler, std::atomic<bool>* notify)
{
    if (sampler.user == nullptr || sampler.sample == nullptr || sampler.release == nullptr)
    {
        if (sampler.release != nullptr)
            sampler.release (sampler.user);
        throw std::invalid_argument ("WARP sampler manquant");
    }
    try
    {
        impl = std::make_unique<Impl> (sampler, notify);
        impl->thread = std::thread ([p = impl.get()] { p->builder_main(); });
    }
    catch (...)
    {
        impl.reset();
        sampler.release (sampler.user);
        throw;
    }
}

SORBEL_WarpOscBank::~SORBEL_WarpOscBank()
{
    impl->stop.store (true, std::memory_order_release);
    if (impl->thread.joinable())
        impl->thread.join();
    const Sampler sampler = impl->sampler;
    impl.reset();
    sampler.release (sampler.user);
}

// ---- block protocol

void SORBEL_WarpOscBank::begin_block (int morph_mode, int sample_count, bool enabled) noexcept
{
    Impl& m = *impl;
    m.ramp_prepared = false;
    held_voice_morph = std::numeric_limits<float>::quiet_NaN();
    m.plain_uniform = m.ramp_uniform = m.offsets_uniform = false;
    m.morph_mode = morph_mode;
    m.block_length = std::clamp (sample_count, 0, kMaxBlock + 1);
    m.enabled = enabled && sample_count >= 1 && sample_count <= kMaxBlock;
    if (m.previous != nullptr && m.fade_position >= m.fade_length
        && m.retired.load (std::memory_order_acquire) == nullptr)
    {
        m.retired.store (m.previous, std::memory_order_release);
        m.previous = nullptr;
        // The builder may free its waves now: no span kept from them may stand for a wave that
        // comes back at their address.
        m.waves_changed();
    }
    note_serve_state();
}

void SORBEL_WarpOscBank::request_build (SORBEL_WarpKey key, CopyOperation copy, void const* source) noexcept
{
    Impl& m = *impl;
    if (! m.enabled)
        return;
    m.wanted_key = key;
    m.request (key, copy, source);
}

void SORBEL_WarpOscBank::Impl::request (SORBEL_WarpKey key, CopyOperation copy, void const* source) noexcept
{
    if ((requested_any && key == requested_key) || request_state.load (std::memory_order_acquire) != 0)
        return;

    auto& snap = snapshot;
    snap.shape_count = 0;
    snap.segments_used = 0;
    snap.warp_source_id = key.source_id;
    snap.warp_revision = key.revision;
    const bool copied = copy != nullptr && copy (source, snap);
    if (copied && snap.shape_count >= 1 && snap.shape_count <= kMaxShapes)
        request_state.store (1, std::memory_order_release);
    // A refused copy is not retried until the node's key changes.
    requested_key = key;
    requested_any = true;
}

void SORBEL_WarpOscBank::adopt_published (double sample_rate) noexcept
{
    Impl& m = *impl;
    // Whatever put the banks in place before this step (the owner's tests do it directly), the
    // block is read with the state this step leaves.
    note_serve_state();
    if (! m.enabled || m.previous != nullptr || (m.current != nullptr && m.fade_position < m.fade_length)
        || m.retired.load (std::memory_order_acquire) != nullptr)
        return;
    Impl::Bank* taken = m.published.exchange (nullptr, std::memory_order_acq_rel);
    if (taken == nullptr)
        return;
    if (! (taken->key == m.wanted_key))
    {
        m.retired.store (taken, std::memory_order_release);
        return;
    }
    m.previous = m.current;
    m.current = taken;
    m.waves_changed();
    if (m.notify != nullptr)
        m.notify->store (true, std::memory_order_release);
    m.fade_position = 0;
    if (std::isfinite (sample_rate) && sample_rate > 0.0)
        m.fade_length = int (std::clamp (std::trunc (0.01 * sample_rate), 1.0, double (1 << 24)));
    else
        m.fade_length = 441;
    note_serve_state();
}

void SORBEL_WarpOscBank::fill_block_locations (float position, const float* stream, int stride, float reference) noexcept
{
    Impl& m = *impl;
    if (! m.enabled)
        return;
    const int n = m.block_length;
    const float t = std::isfinite (position) ? clamp01 (position) : 0.0f;
    const float r = std::isfinite (reference) ? clamp01 (reference) : 0.0f;
    if (! m.last_position_valid)
    {
        m.last_position = t;
        m.last_position_valid = true;
    }
    const float last = m.last_position;
    // Sample i's position and its offset from the reference.
    auto at = [&] (int i, float& offset) {
        float pos = m.morph_mode == kMorphStep ? t : last + (t - last) * float (i + 1) / float (n);
        offset = 0.0f;
        if (stream != nullptr)
        {
            const float v = stride == 1 ? stream[i] : stream[0];
            if (std::isfinite (v))
            {
                pos = clamp01 (v);
                offset = v - r;
            }
            else
                pos = r;
        }
        return pos;
    };
    // A stream's value stands for the position wherever there is one.
    bool held = false;
    if (n > 0 && stream != nullptr)
    {
        held = true;
        if (stride == 1)
        {
            const uint32_t first = std::bit_cast<uint32_t> (stream[0]);
            for (int i = 1; i < n; ++i)
                held = held & (std::bit_cast<uint32_t> (stream[i]) == first);
        }
    }
    else if (n > 0)
        held = m.morph_mode == kMorphStep || t == last;
    if (held)
    {
        // The position holds for the block (one stream value, or t - last is 0 and adds 0 at
        // every sample): the first sample's entries for every sample, which is what the loop
        // below finds.
        float offset;
        const float pos = at (0, offset);
        m.locate_pair (0, pos, m.plain_current.data(), m.plain_previous.data());
        std::fill (m.plain_current.begin() + 1, m.plain_current.begin() + n, m.plain_current[0]);
        std::fill (m.plain_previous.begin() + 1, m.plain_previous.begin() + n, m.plain_previous[0]);
        std::fill (m.offsets.begin(), m.offsets.begin() + n, offset);
        m.plain_uniform = true;
        m.last_position = pos;
        m.offsets_uniform = true;
        m.uniform_offset = offset;
        return;
    }
    float pos = t;
    bool uniform = true;
    for (int i = 0; i < n; ++i)
    {
        pos = at (i, m.offsets[size_t (i)]);
        uniform = (m.locate_pair (i, pos, m.plain_current.data(), m.plain_previous.data()) || i == 0) && uniform;
    }
    m.plain_uniform = uniform;
    m.last_position = pos;
    m.offsets_uniform = n > 0;
    for (int i = 1; i < n && m.offsets_uniform; ++i)
        m.offsets_uniform = std::bit_cast<uint32_t> (m.offsets[size_t (i)]) == std::bit_cast<uint32_t> (m.offsets[0]);
    m.uniform_offset = n > 0 ? m.offsets[0] : 0.0f;
}

void SORBEL_WarpOscBank::end_block() noexcept
{
    Impl& m = *impl;
    if (m.enabled && m.current != nullptr)
        m.fade_position = std::min (m.fade_position + m.block_length, m.fade_length);
    note_serve_state();
}

// ---- before the blocks

void SORBEL_WarpOscBank::build_before_blocks (SORBEL_WarpKey key, CopyOperation copy, void const* source) noexcept
{
    // A build the last blocks asked for ends first: the request slot is free only when idle.
    wait_for_builder();
    impl->request (key, copy, source);
    wait_for_builder();
}

// ---- offline rendering

bool SORBEL_WarpOscBank::builder_settled() const noexcept
{
    const Impl& m = *impl;
    return m.request_state.load (std::memory_order_acquire) == 0 && m.retired.load (std::memory_order_acquire) == nullptr;
}

void SORBEL_WarpOscBank::wait_for_builder() const noexcept
{
    const Impl& m = *impl;
    for (;;)
    {
        // The round count is read before the test, so a round that settles the builder after the
        // test changes it and the wait returns.
        const uint32_t seen = m.builder_passes.load (std::memory_order_acquire);
        if (builder_settled() || m.stop.load (std::memory_order_acquire))
            return;
        m.builder_passes.wait (seen, std::memory_order_acquire);
    }
}

// ---- voice morphs

bool SORBEL_WarpOscBank::prepare_voice_morph_anew (float x) noexcept
{
    Impl& m = *impl;
    if (! m.enabled || m.current == nullptr || ! std::isfinite (x))
        return false;
    // The same x again needs no call while nothing else prepares: the bank stays enabled and its
    // current bank set until the next block begins.
    held_voice_morph = x;
    x = clamp01 (x);
    if (m.ramp_prepared && m.ramp_memo_x == x)
        return true;
    if (m.offsets_uniform)
    {
        // Every sample at the same position: the first located, and the lists marked uniform,
        // which the reads take as that entry for every sample.
        m.locate_pair (0, clamp01 (m.uniform_offset + x), m.ramp_current.data(), m.ramp_previous.data());
        m.ramp_uniform = true;
    }
    else
    {
        bool uniform = true;
        for (int i = 0; i < m.block_length; ++i)
        {
            const float a = clamp01 (m.offsets[size_t (i)] + x);
            uniform = (m.locate_pair (i, a, m.ramp_current.data(), m.ramp_previous.data()) || i == 0) && uniform;
        }
        m.ramp_uniform = uniform;
    }
    m.ramp_memo_x = x;
    m.ramp_prepared = true;
    return true;
}

bool SORBEL_WarpOscBank::prepare_voice_morph_ramp (float x, float from, float to) noexcept
{
    Impl& m = *impl;
    held_voice_morph = std::numeric_limits<float>::quiet_NaN();
    if (! m.enabled || m.current == nullptr || ! std::isfinite (x) || ! std::isfinite (from) || ! std::isfinite (to))
        return false;
    x = clamp01 (x);
    if (m.ramp_prepared && std::isnan (m.ramp_memo_x) && m.ramp_memo_position == x && m.ramp_memo_from == from
        && m.ramp_memo_to == to)
        return true;
    const int n = m.block_length;
    bool uniform = true;
    for (int i = 0; i < n; ++i)
    {
        const float l = n > 0 ? float (i + 1) / float (n) : 1.0f;
        const float a = clamp01 (l * to + (1.0f - l) * from + x + m.offsets[size_t (i)]);
        uniform = (m.locate_pair (i, a, m.ramp_current.data(), m.ramp_previous.data()) || i == 0) && uniform;
    }
    m.ramp_uniform = uniform;
    m.ramp_memo_x = std::numeric_limits<float>::quiet_NaN();
    m.ramp_memo_position = x;
    m.ramp_memo_from = from;
    m.ramp_memo_to = to;
    m.ramp_prepared = true;
    return true;
}

// ---- state

bool SORBEL_WarpOscBank::is_enabled() const noexcept { return impl->enabled; }
bool SORBEL_WarpOscBank::has_current() const noexcept { return impl->current != nullptr; }
bool SORBEL_WarpOscBank::has_previous() const noexcept { return impl->previous != nullptr; }

bool SORBEL_WarpOscBank::is_ready() const noexcept
{
    const Impl& m = *impl;
    return m.enabled && m.current != nullptr && (m.previous != nullptr || m.fade_position >= m.fade_length);
}

bool SORBEL_WarpOscBank::holds_processed_curves() const noexcept
{
    const Impl& m = *impl;
    if (m.current != nullptr && m.current->curve_path)
        return true;
    return m.previous != nullptr && m.fade_position < m.fade_length && m.previous->curve_path;
}

void SORBEL_WarpOscBank::note_serve_state() noexcept
{
    served = { is_ready(), is_enabled() && has_current(), holds_processed_curves() };
}

int SORBEL_WarpOscBank::fade_position() const noexcept { return impl->fade_position; }
int SORBEL_WarpOscBank::fade_length() const noexcept { return impl->fade_length; }
float SORBEL_WarpOscBank::crossfade_weight (int sample_index) const noexcept { return impl->crossfade_weight (sample_index); }
int SORBEL_WarpOscBank::block_length() const noexcept { return impl->block_length; }
int SORBEL_WarpOscBank::current_shape_count() const noexcept { return impl->current ? impl->current->shape_count : 0; }
SORBEL_WarpKey SORBEL_WarpOscBank::current_key() const noexcept { return impl->current ? impl->current->key : SORBEL_WarpKey {}; }
