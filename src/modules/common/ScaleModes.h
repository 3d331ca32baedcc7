// The shared list of named scales behind the "Scale" parameters of the oscillator engine, the Dade
// and the Raduro 2 modules. Row r (1..36) holds up to seven 1-based degrees (semitones above the
// root plus one; 0 = no degree); row 0 is empty. "Tetra." and "Trit." hold the same degrees.
#pragma once

#include <array>

namespace sorbel
{
inline constexpr int kScaleModeRows = 37;

inline constexpr std::array<std::array<int, 7>, kScaleModeRows> scale_modes = { {
    { 0, 0, 0, 0, 0, 0, 0 },      //  0 (none)
    { 1, 0, 0, 0, 0, 0, 0 },      //  1 Octave
    { 1, 8, 0, 0, 0, 0, 0 },      //  2 I-V
    { 1, 6, 0, 0, 0, 0, 0 },      //  3 I-IV
    { 1, 6, 8, 0, 0, 0, 0 },      //  4 I-IV-V
    { 1, 6, 8, 10, 0, 0, 0 },     //  5 Tetra.
    { 1, 4, 7, 10, 0, 0, 0 },     //  6 Tetra.m
    { 1, 6, 8, 10, 0, 0, 0 },     //  7 Trit.
    { 1, 3, 5, 8, 10, 0, 0 },     //  8 Pent.1
    { 1, 3, 6, 8, 11, 0, 0 },     //  9 Pent.2
    { 1, 4, 6, 9, 11, 0, 0 },     // 10 Pent.3
    { 1, 3, 6, 8, 10, 0, 0 },     // 11 Pent.4
    { 1, 4, 6, 8, 11, 0, 0 },     // 12 Pent.5
    { 1, 2, 6, 8, 9, 0, 0 },      // 13 Miyako
    { 1, 2, 6, 7, 10, 0, 0 },     // 14 Iwato
    { 1, 5, 7, 8, 11, 0, 0 },     // 15 Hiraj
    { 1, 2, 6, 8, 10, 0, 0 },     // 16 Insen
    { 1, 3, 5, 7, 9, 11, 0 },     // 17 Whole
    { 1, 4, 6, 7, 8, 11, 0 },     // 18 Blues
    { 1, 2, 5, 7, 8, 11, 0 },     // 19 Enigma
    { 1, 2, 5, 6, 7, 9, 11 },     // 20 Persian
    { 1, 3, 5, 6, 8, 10, 12 },    // 21 Ionian
    { 1, 3, 4, 6, 8, 10, 11 },    // 22 Dorian
    { 1, 2, 4, 6, 8, 9, 11 },     // 23 Phryg
    { 1, 3, 5, 7, 8, 10, 12 },    // 24 Lydian
    { 1, 3, 5, 6, 8, 10, 11 },    // 25 Mixol
    { 1, 3, 4, 6, 8, 9, 11 },     // 26 Aeol
    { 1, 2, 4, 6, 7, 9, 11 },     // 27 Locr
    { 1, 3, 4, 6, 8, 9, 12 },     // 28 Harm m
    { 1, 3, 4, 6, 8, 10, 12 },    // 29 Melo m
    { 1, 2, 4, 6, 8, 10, 11 },    // 30 Phryg 6
    { 1, 3, 5, 7, 9, 10, 12 },    // 31 Lydi A
    { 1, 3, 5, 7, 8, 10, 11 },    // 32 Lydi D
    { 1, 3, 5, 6, 8, 9, 11 },     // 33 Mixo b6
    { 1, 3, 4, 6, 7, 9, 11 },     // 34 Locr 2
    { 1, 2, 4, 5, 7, 9, 11 },     // 35 Alt m
    { 1, 3, 5, 6, 8, 9, 12 },     // 36 Harm M
} };
}
