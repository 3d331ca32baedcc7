// The builder's index of the waves alive in its banks: an edited node shape changes a few
// waves of its bank, and the next bank takes every other wave over instead of making it again and
// holding it twice while the banks swap. Builder thread only (the banks' shared wave counts are
// only ever changed there, or after the builder has stopped).
#include "modules/wavebank/WarpBankImpl.h"

#include <cstring>

namespace
{
uint64_t mix (uint64_t h, const void* data, size_t bytes) noexcept
{
    const auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

bool same_bits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }
}

using sorbel::wavebank::SegmentView;

uint64_t SORBEL_WarpOscBank::Impl::WaveLibrary::hash_of (SegmentView source, float bend, float repeat) noexcept
{
    uint64_t h = 0xcbf29ce484222325ull;
    h = mix (h, &bend, sizeof bend);
    h = mix (h, &repeat, sizeof repeat);
    const bool grid = source.grid != nullptr;
    h = mix (h, &grid, sizeof grid);
    if (grid)
        return mix (h, source.grid, sizeof (float) * size_t (SegmentView::kGridSegments + 1));
    return mix (h, source.list, sizeof (SORBEL_WarpSegment) * size_t (source.count));
}

bool SORBEL_WarpOscBank::Impl::Wave::made_from (SegmentView source, float b, float r) const noexcept
{
    if (! same_bits (bend, b) || ! same_bits (repeat, r))
        return false;
    if (source.grid != nullptr)
        return grid.size() == size_t (SegmentView::kGridSegments + 1)
            && std::memcmp (grid.data(), source.grid, sizeof (float) * grid.size()) == 0;
    return grid.empty() && segments.size() == size_t (source.count)
        && std::memcmp (segments.data(), source.list, sizeof (SORBEL_WarpSegment) * segments.size()) == 0;
}

std::shared_ptr<const SORBEL_WarpOscBank::Impl::Wave>
    SORBEL_WarpOscBank::Impl::WaveLibrary::find (uint64_t hash, SegmentView source, float bend, float repeat) const
{
    const auto [first, last] = entries.equal_range (hash);
    for (auto it = first; it != last; ++it)
        if (auto wave = it->second.lock(); wave != nullptr && wave->made_from (source, bend, repeat))
            return wave;
    return nullptr;
}

void SORBEL_WarpOscBank::Impl::WaveLibrary::add (uint64_t hash, const std::shared_ptr<const Wave>& wave)
{
    entries.emplace (hash, wave);
}

void SORBEL_WarpOscBank::Impl::WaveLibrary::prune()
{
    std::erase_if (entries, [] (const auto& entry) { return entry.second.expired(); });
}
