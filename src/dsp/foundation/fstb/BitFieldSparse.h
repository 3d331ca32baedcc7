// Hierarchical bit field: each level above the first keeps one bit per non-zero word below, so
// finding the next set element skips empty regions quickly.
#pragma once

#include <cstdint>
#include <vector>

namespace fstb
{

class BitFieldSparse
{
public:
    static constexpr int _not_found = -9998;
    static constexpr int _bits_per_word_l2 = 5;
    static constexpr int _bits_per_word = 1 << _bits_per_word_l2;

    // Rebuilds the levels for n elements, all cleared. Allocates: call outside the audio thread.
    void set_nbr_elt (int n);
    int get_nbr_elt () const noexcept;
    int get_nbr_levels () const noexcept { return int (_level_arr.size ()); }

    void set_bit (int pos) noexcept;
    void clear_bit (int pos) noexcept;
    bool get_bit (int pos) const noexcept;
    void fill_all () noexcept;
    void clear_all () noexcept;

    // First set element in [from, end) at the given level, or _not_found.
    int get_next_bit_set_from_rec (int level, int from, int end) const noexcept;

    // Raw word access for inspection (level, word index).
    uint32_t get_word (int level, int word) const noexcept;

private:
    struct Level
    {
        std::vector<uint32_t> _word_arr;
        int _nbr_elt = 0;
    };

    int scan_level (int level, int from, int end) const noexcept;

    std::vector<Level> _level_arr;
};

} // namespace fstb
