// Hierarchical bit field for change marks.
#include "dsp/foundation/fstb/BitFieldSparse.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace fstb
{

namespace
{

// Tracks which elements are marked and finds the next marked one through a tree of 32-way summary
// words. Level 0 holds one bit per element, and a bit in a higher level is set exactly while the
// word it stands for is non-zero. Setting, clearing and filling keep that rule, and the search
// relies on it to jump over empty words. set_nbr_elt creates the levels, so it has to run before
// any bit is touched.
int bit_len (unsigned int x) noexcept
{
    int n = 0;
    while (x != 0)
    {
        ++n;
        x >>= 1;
    }
    return n;
}

int nbr_words (int nbr_elt) noexcept
{
    return (nbr_elt <= 0) ? 0 : ((nbr_elt - 1) >> BitFieldSparse::_bits_per_word_l2) + 1;
}

} // namespace

void BitFieldSparse::set_nbr_elt (int n)
{
    assert (n >= 0);
    // One level per started group of 5 index bits, so the top level fits in one word. For n =
    // 1000, 999 has 10 bits and gives 2 levels of 32 words and 1 word; n = 1025 needs 3.
    const int nbr_levels =
        (n <= 1) ? 1 : std::max (1, (bit_len (unsigned (n - 1)) + _bits_per_word_l2 - 1) / _bits_per_word_l2);
    _level_arr.assign (size_t (nbr_levels), Level {});
    int count = n;
    for (auto& lvl : _level_arr)
    {
        lvl._nbr_elt = count;
        lvl._word_arr.assign (size_t (nbr_words (count)), 0u);
        count = nbr_words (count);
    }
}

int BitFieldSparse::get_nbr_elt () const noexcept
{
    return _level_arr.empty () ? 0 : _level_arr[0]._nbr_elt;
}

void BitFieldSparse::set_bit (int pos) noexcept
{
    assert (pos >= 0 && pos < get_nbr_elt ());
    for (auto& lvl : _level_arr)
    {
        const int w = pos >> _bits_per_word_l2;
        uint32_t& word = lvl._word_arr[size_t (w)];
        const uint32_t old = word;
        word |= uint32_t (1) << (pos & (_bits_per_word - 1));
        // A word that was already non-zero has its bit set in the level above, so the climb can
        // end here.
        if (old != 0)
            break;
        pos = w;
    }
}

void BitFieldSparse::clear_bit (int pos) noexcept
{
    assert (pos >= 0 && pos < get_nbr_elt ());
    for (auto& lvl : _level_arr)
    {
        const int w = pos >> _bits_per_word_l2;
        uint32_t& word = lvl._word_arr[size_t (w)];
        word &= ~(uint32_t (1) << (pos & (_bits_per_word - 1)));
        // The summary bit above may only go once the whole word is empty.
        if (word != 0)
            break;
        pos = w;
    }
}

bool BitFieldSparse::get_bit (int pos) const noexcept
{
    assert (pos >= 0 && pos < get_nbr_elt ());
    const uint32_t word = _level_arr[0]._word_arr[size_t (pos >> _bits_per_word_l2)];
    return ((word >> (pos & (_bits_per_word - 1))) & 1u) != 0;
}

void BitFieldSparse::fill_all () noexcept
{
    for (auto& lvl : _level_arr)
    {
        const int nw = int (lvl._word_arr.size ());
        for (int w = 0; w < nw; ++w)
            lvl._word_arr[size_t (w)] = ~uint32_t (0);
        // Bits past the last element must stay 0, or a search could meet them. With 1000 elements
        // rem is 8 and the last word becomes 0xFF; rem = 0 means that the last word is full.
        const int rem = lvl._nbr_elt & (_bits_per_word - 1);
        if (nw > 0 && rem != 0)
            lvl._word_arr[size_t (nw - 1)] = (uint32_t (1) << rem) - 1u;
    }
}

void BitFieldSparse::clear_all () noexcept
{
    for (auto& lvl : _level_arr)
        std::fill (lvl._word_arr.begin (), lvl._word_arr.end (), 0u);
}

uint32_t BitFieldSparse::get_word (int level, int word) const noexcept
{
    return _level_arr[size_t (level)]._word_arr[size_t (word)];
}

// Bit-by-bit scan of one level between from and end, skipping words whose remaining bits are 0.
int BitFieldSparse::scan_level (int level, int from, int end) const noexcept
{
    const auto& words = _level_arr[size_t (level)]._word_arr;
    int pos = from;
    while (pos < end)
    {
        const int w = pos >> _bits_per_word_l2;
        const int b = pos & (_bits_per_word - 1);
        const uint32_t rest = words[size_t (w)] >> b;
        if (rest == 0)
        {
            pos = (w + 1) << _bits_per_word_l2;
            continue;
        }
        const int found = pos + std::countr_zero (rest);
        // The word may extend past end, so a hit there does not count.
        return (found < end) ? found : _not_found;
    }
    return _not_found;
}

int BitFieldSparse::get_next_bit_set_from_rec (int level, int from, int end) const noexcept
{
    if (level < 0 || level >= get_nbr_levels ())
        return _not_found;
    end = std::min (end, _level_arr[size_t (level)]._nbr_elt);
    if (from >= end)
        return _not_found;

    if (level + 1 < get_nbr_levels ())
    {
        // Rest of the current word first, then let the level above find the next non-empty word.
        const int next_word_start = ((from >> _bits_per_word_l2) + 1) << _bits_per_word_l2;
        const int found = scan_level (level, from, std::min (next_word_start, end));
        if (found != _not_found)
            return found;
        if (next_word_start >= end)
            return _not_found;
        // Positions at this level become word indices above, with the end rounded up to take in a
        // partly covered last word. With 1000 elements and only bit 700 set, a search from 3 asks
        // for words 1 to 31, gets 21 and resumes at 672.
        const int w = get_next_bit_set_from_rec (
            level + 1, next_word_start >> _bits_per_word_l2, ((end - 1) >> _bits_per_word_l2) + 1);
        if (w == _not_found)
            return _not_found;
        from = w << _bits_per_word_l2;
    }

    // This scan still checks end, because the word found above may have its only set bits beyond
    // it.
    return scan_level (level, from, end);
}

} // namespace fstb
