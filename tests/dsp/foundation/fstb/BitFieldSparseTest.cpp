// Hierarchical bit field of the parameter change marks.
#include "dsp/foundation/fstb/BitFieldSparse.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using fstb::BitFieldSparse;

// Checks a bit set stored as levels of 32-bit words, in which a bit of an upper level tells
// whether the matching word one level down is non-zero. Set and clear must therefore keep the
// upper levels in step, and the search is compared with a std::set after a run of mixed
// operations. Words are read by level first, then by index.
TEST (BitFieldSparse, LevelCountFollowsElementCount)
{
    struct Case
    {
        int n;
        int levels;
    };
    // Each level needs one bit per word below it, until a single word is left: 1025 elements take
    // 33 words, then 2, then 1, hence 3 levels. Zero elements still give one level.
    for (const auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { 32, 1 }, Case { 33, 2 }, Case { 1024, 2 },
                          Case { 1025, 3 }, Case { 32768, 3 }, Case { 32769, 4 } })
    {
        BitFieldSparse bf;
        bf.set_nbr_elt (c.n);
        EXPECT_EQ (bf.get_nbr_levels (), c.levels) << c.n;
        EXPECT_EQ (bf.get_next_bit_set_from_rec (0, 0, c.n), BitFieldSparse::_not_found);
    }
}

TEST (BitFieldSparse, SetAndClearPropagateUpward)
{
    BitFieldSparse bf;
    bf.set_nbr_elt (33);
    bf.set_bit (32);
    // Element 32 is bit 0 of word 1, and word 1 is marked by bit 1 of the level above, which reads
    // 2.
    EXPECT_EQ (bf.get_word (0, 1), 1u);
    EXPECT_EQ (bf.get_word (1, 0), 2u);
    bf.set_bit (33 - 1); // same element again: no change
    bf.set_bit (3);
    EXPECT_EQ (bf.get_word (1, 0), 3u);
    // Word 1 becomes empty, so its mark above goes, while bit 0 stays for element 3.
    bf.clear_bit (32);
    EXPECT_EQ (bf.get_word (0, 1), 0u);
    EXPECT_EQ (bf.get_word (1, 0), 1u);
    bf.clear_bit (3);
    EXPECT_EQ (bf.get_word (1, 0), 0u);
}

TEST (BitFieldSparse, NextSetBitMatchesNaiveScan)
{
    for (int n : { 5, 32, 33, 100, 1024, 1500, 40000 })
    {
        BitFieldSparse bf;
        bf.set_nbr_elt (n);
        std::set<int> ref;
        unsigned seed = 12345u + unsigned (n);
        for (int k = 0; k < 40; ++k)
        {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run; bit
            // 28 then chooses between clear and set.
            seed = seed * 1664525u + 1013904223u;
            const int pos = int (seed % unsigned (n));
            if ((seed >> 28) & 1u)
            {
                bf.clear_bit (pos);
                ref.erase (pos);
            }
            else
            {
                bf.set_bit (pos);
                ref.insert (pos);
            }
        }
        std::vector<int> got;
        // After a hit on the last element the search starts at n itself and must still end with a
        // negative result.
        for (int i = bf.get_next_bit_set_from_rec (0, 0, n); i >= 0;
             i = bf.get_next_bit_set_from_rec (0, i + 1, n))
            got.push_back (i);
        EXPECT_EQ (got, std::vector<int> (ref.begin (), ref.end ())) << n;
        for (int i = 0; i < n; i += 7)
            EXPECT_EQ (bf.get_bit (i), ref.count (i) == 1);
    }
}

TEST (BitFieldSparse, FillAllSetsExactlyTheElements)
{
    BitFieldSparse bf;
    bf.set_nbr_elt (70);
    bf.fill_all ();
    // The third word holds 70 - 64 = 6 elements, so only its six low bits may be set; three words
    // in use give 0x7 above.
    EXPECT_EQ (bf.get_word (0, 2), 0x3Fu);
    EXPECT_EQ (bf.get_word (1, 0), 0x7u);
    int count = 0;
    for (int i = bf.get_next_bit_set_from_rec (0, 0, 70); i >= 0; i = bf.get_next_bit_set_from_rec (0, i + 1, 70))
        ++count;
    EXPECT_EQ (count, 70);
    bf.clear_all ();
    EXPECT_EQ (bf.get_next_bit_set_from_rec (0, 0, 70), BitFieldSparse::_not_found);
}
