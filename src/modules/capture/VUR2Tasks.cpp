// Normalise, delete and reorder of recorded takes, packing the store in place.
#include "modules/capture/VUR2Tasks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sorbel::capture::vur2
{
namespace
{
// Largest absolute sample over both channels, as the doubled bounds cover left and right alike; 0
// for an empty take.
float peak_of (const float* store, const VUR2_Slot& s) noexcept
{
    float p = 0.0f;
    for (int64_t i = 2 * s.start; i < 2 * s.end; ++i)
        p = std::max (p, std::abs (store[i]));
    return p;
}

float loudness_of (const float* store, const VUR2_Slot& s) noexcept
{
    // Mean of the peaks of 49-frame windows taken every 5 frames.
    double sum = 0.0;
    int64_t count = 0;
    // A take of 100 frames gives starts 0, 5, .. 50, so 11 windows. Below 50 frames no window fits
    // and the loudness is 0.
    for (int64_t j = s.start; j <= s.end - 50; j += 5, ++count)
    {
        float p = 0.0f;
        for (int64_t i = 2 * j; i < 2 * (j + 49); ++i)
            p = std::max (p, std::abs (store[i]));
        sum += p;
    }
    return count > 0 ? (float) (sum / (double) count) : 0.0f;
}
}

void normalise_selected (float* store, VUR2_Table& table) noexcept
{
    if (! table.any_selected())
        return;
    for (int k = 0; k < VUR2_Table::kSlots; ++k)
    {
        auto& s = table.slots[(size_t) k];
        if (! table.takeable (k) || ! s.selected)
            continue;
        const float peak = peak_of (store, s);
        // Near-silent takes stay as they are, since their gain would be 1000 or more. A peak of
        // 0.25 gives a gain of 4.
        if (! (peak > 0.001f))
            continue;
        const float gain = 1.0f / peak;
        for (int64_t i = 2 * s.start; i < 2 * s.end; ++i)
            store[i] *= gain;
        s.clipped = false;
    }
}

// Each slot may be named by one position at most, and kept takes must not overlap in the store;
// otherwise packing could overwrite audio that has yet to move. delete_selected and reorder name
// each slot at most once.
int64_t rebuild (float* store, VUR2_Table& table)
{
    struct Region { int from; int64_t at; int64_t length; };
    std::vector<Region> kept; // in their new order
    std::array<int, VUR2_Table::kSlots> plan {};
    for (int i = 0; i < VUR2_Table::kSlots; ++i)
    {
        const int from = table.slots[(size_t) i].new_index;
        plan[(size_t) i] = from >= 0 && from < VUR2_Table::kSlots ? from : -1;
        if (plan[(size_t) i] >= 0)
        {
            const auto& s = table.slots[(size_t) from];
            kept.push_back ({ from, s.start, std::max<int64_t> (0, s.end - s.start) });
        }
    }

    // First pack the kept takes towards frame 0 in store order (each move goes downwards, so
    // nothing not yet moved is overwritten), then bring them into the new order by rotations.
    std::vector<Region*> byPlace;
    // These pointers refer into kept, so kept must not grow from here on.
    for (auto& r : kept)
        byPlace.push_back (&r);
    std::sort (byPlace.begin(), byPlace.end(), [] (const Region* a, const Region* b) { return a->at < b->at; });
    int64_t write = 0;
    for (auto* r : byPlace)
    {
        // memmove, because source and destination overlap when a take moves down by less than its
        // own length.
        if (r->at != write && r->length > 0)
            std::memmove (store + 2 * write, store + 2 * r->at, (size_t) r->length * 2 * sizeof (float));
        r->at = write;
        write += r->length;
    }

    // Takes already in their new order fill the frames below place; the others follow without
    // gaps.
    int64_t place = 0;
    for (auto& r : kept)
    {
        if (r.at != place)
        {
            // The rotation brings r down to place and shifts the takes it passes up by r.length,
            // without a second buffer. With A (3 frames) at 0, B (2 frames) at 3 and B wanted
            // first, B lands at 0 and A at 2.
            std::rotate (store + 2 * place, store + 2 * r.at, store + 2 * (r.at + r.length));
            for (auto& other : kept)
                if (&other != &r && other.at >= place && other.at < r.at)
                    other.at += r.length;
            r.at = place;
        }
        place += r.length;
    }

    // The records are read from a copy, since a position filled earlier in the loop may be the
    // source of a later one, as when two slots swap.
    const auto old = table.slots;
    size_t next = 0;
    for (int i = 0; i < VUR2_Table::kSlots; ++i)
    {
        auto& s = table.slots[(size_t) i];
        if (plan[(size_t) i] < 0)
        {
            s = VUR2_Slot::empty (i);
            continue;
        }
        // kept was filled in ascending position order, so next stays in step with the positions
        // that have a plan.
        const auto& r = kept[next++];
        s = old[(size_t) r.from];
        const bool noteKnown = s.note_frequency > 0.0f;
        s.slot_number = i;
        s.new_index = -1;
        s.start = r.at;
        s.end = r.at + r.length;
        s.length = r.length;
        s.target = false;
        // An undetected note number follows the slot's position; a detected one travels with the
        // take.
        if (! noteKnown)
            s.note_number = i;
    }

    // takeable leaves out the current slot, so delete_selected and reorder always free a position;
    // slot 0 is the fallback for a plan that fills all 128.
    const int freeSlot = table.first_free();
    table.current = freeSlot >= 0 ? freeSlot : 0;
    table.slots[(size_t) table.current].target = true;
    return place;
}

int64_t delete_selected (float* store, VUR2_Table& table)
{
    // -1 rather than 0, because 0 is a valid result: the store position after the last take has
    // gone.
    if (! table.any_selected())
        return -1;
    for (int k = 0; k < VUR2_Table::kSlots; ++k)
    {
        auto& s = table.slots[(size_t) k];
        // Survivors keep their positions and only their audio moves: with slots 0 to 2 filled and
        // 1 selected, slot 1 becomes empty and the audio of 2 closes up behind 0. The current slot
        // is dropped too.
        s.new_index = table.takeable (k) && ! s.selected ? k : -1;
    }
    return rebuild (store, table);
}

double reorder_key (const float* store, VUR2_Slot& s, ReorderKey key, double rate, VUR2_NoteDetector& detector)
{
    switch (key)
    {
        case peak: return s.peak_key = peak_of (store, s);
        case loudness: return s.loudness_key = loudness_of (store, s);
        case length: return (double) (s.length_key = s.end - s.start);
        case take_number: return s.take_number;
        case note:
            // Detection runs only while the frequency is 0. A take without a clear peak stays at
            // 0, so it sorts before the detected notes in ascending order and is tried again next
            // time.
            if (s.note_frequency == 0.0f)
                detector.detect (store, s, rate);
            return s.note_frequency;
    }
    return 0.0;
}

int64_t reorder (float* store, VUR2_Table& table, ReorderKey key, bool invert, double rate,
                 VUR2_NoteDetector& detector)
{
    struct Entry { int slot; double key; };
    std::vector<Entry> entries;
    for (int k = 0; k < VUR2_Table::kSlots; ++k)
        if (table.takeable (k))
        {
            // Keys are computed before rebuild, which carries them along with the records to their
            // new positions.
            entries.push_back ({ k, reorder_key (store, table.slots[(size_t) k], key, rate, detector) });
            table.slots[(size_t) k].key_valid = 1;
        }

    // Peak, loudness and length put the largest first, take number and note the smallest.
    const bool ascending = (key == take_number || key == note) != invert;
    // Equal keys keep their slot order.
    std::sort (entries.begin(), entries.end(), [ascending] (const Entry& a, const Entry& b) {
        if (a.key != b.key)
            return ascending ? a.key < b.key : a.key > b.key;
        // std::sort is not stable, so the slot number decides ties, in the same direction with
        // invert.
        return a.slot < b.slot;
    });
    // Sorted slots 5, 1, 3 give positions 0, 1, 2 the indexes 5, 1, 3; the remaining positions get
    // -1 and come out empty.
    for (int i = 0; i < VUR2_Table::kSlots; ++i)
        table.slots[(size_t) i].new_index = (size_t) i < entries.size() ? entries[(size_t) i].slot : -1;
    return rebuild (store, table);
}
}
