// One take slot of the recorder and the table of 128 of them: where a take lies in the store, its
// flags and the keys the reorders sort by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct VUR2_Slot
{
    int32_t slot_number = 0;
    int32_t new_index = -1;     // slot placed at this position by a rebuild; -1 = none
    int32_t take_complete = 0;
    int64_t start = 0;          // store frame
    int64_t end = 0;            // exclusive
    int64_t length = 0;
    bool target = false;        // receives the next take
    bool filled = false;
    bool selected = false;
    bool clipped = false;       // a recorded sample went beyond +-1
    float peak_key = 0.0f;
    float loudness_key = 0.0f;
    int64_t length_key = 0;
    float take_number = 0.0f;
    float note_frequency = 0.0f; // 0 = not detected
    int32_t note_number = 0;     // the slot number until a note is detected
    int32_t key_valid = 0;

    static VUR2_Slot empty (int k) noexcept
    {
        VUR2_Slot s;
        s.slot_number = k;
        s.note_number = k;
        return s;
    }
};

struct VUR2_Table
{
    static constexpr int kSlots = 128;
    std::array<VUR2_Slot, kSlots> slots;
    int current = 0; // the slot that receives the next take

    VUR2_Table() noexcept { reset(); }

    void reset() noexcept
    {
        for (int k = 0; k < kSlots; ++k)
            slots[(size_t) k] = VUR2_Slot::empty (k);
        current = 0;
        slots[0].target = true;
    }

    // Filled and not the slot being recorded into.
    bool takeable (int k) const noexcept { return slots[(size_t) k].filled && k != current; }

    bool any_selected() const noexcept
    {
        for (const auto& s : slots)
            if (s.selected)
                return true;
        return false;
    }

    bool any_filled() const noexcept
    {
        for (const auto& s : slots)
            if (s.filled)
                return true;
        return false;
    }

    // First slot that is not filled, or -1 when all are.
    int first_free() const noexcept
    {
        for (int k = 0; k < kSlots; ++k)
            if (! slots[(size_t) k].filled)
                return k;
        return -1;
    }
};
