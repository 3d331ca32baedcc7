// The plain wrappers: processors that run through the wrapper pattern with nothing of their own,
// slot parameter k feeding processor parameter k. What sets one apart from another is a row of
// kq_plain_rows; the processor each row builds is listed beside the template in KQ_Plain.cpp.
// The KQ_ names are the template for their row (the shared ones, which other modules hold and
// call by name, are small classes of their own in their own headers).
#pragma once

#include "wrappers/KQ_Wrapper.h"

#include <iterator>

struct KQ_PlainRow
{
    int type = 0;                 // effect type, 60..90
    int param_count = 0;          // processor parameters: cache entries and event records
    int fed_count = 0;            // parameters 0..fed_count-1 take a stream; the rest keep their start values
    bool caller_block = false;    // block length = the constructor's maximum block; otherwise 64
    bool runs_at_zero_mix = false; // runs its processor at a constant mix of 0 (its state keeps advancing)
};

// clang-format off
inline constexpr KQ_PlainRow kq_plain_rows[] = {
    // type, parameters, fed, caller block, runs at zero mix
    { 60, 14, 14 },             // KQ_ColorMe
    { 64, 14, 14 },             // KQ_Dist3
    { 65, 3, 3 },               // KQ_DistApf
    { 66, 18, 18 },             // KQ_Disto2x
    { 67, 1, 1 },               // KQ_DistoPwm
    { 68, 18, 3 },              // KQ_DistoPwm2: pre-filter, detection method and threshold only
    { 69, 3, 3 },               // KQ_DistoSimple
    { 70, 3, 3 },               // KQ_DistTone
    { 71, 11, 11, false, true }, // KQ_Duzuvur: modulation and delays run on under a dry mix
    { 72, 8, 8 },               // KQ_Freeverb
    { 73, 1, 1 },               // KQ_FrequencyShifter
    { 74, 20, 20 },             // KQ_RedeVuri
    { 75, 46, 26 },             // KQ_ZododEriv: globals and voices 0..3; voices 4..7 stay off
    { 77, 9, 9 },               // KQ_RavevEvoraz
    { 78, 25, 25 },             // KQ_RurezIvuzavov
    { 79, 15, 15 },             // KQ_Phaser
    { 80, 18, 18 },             // KQ_Phaser2
    { 81, 2, 2, true },         // KQ_PitchShift1
    { 82, 19, 19 },             // KQ_DururEzov
    { 83, 7, 7 },               // KQ_SpeakerEmu
    { 84, 5, 5 },               // KQ_Squeezer
    { 85, 5, 5 },               // KQ_Tremolo
    { 86, 2, 2 },               // KQ_Wah
    { 87, 2, 2 },               // KQ_Wah2
    { 90, 13, 13 },             // KQ_DodareRidaru
};
// clang-format on

// The index of `type`'s row in kq_plain_rows, or -1 when that type is not a plain wrapper.
// Compile-time users go through the index: GCC's UBSan makes a pointer into the table compared
// with null a non-constant expression.
constexpr int kq_plain_row_index (int type) noexcept
{
    for (int i = 0; i < int (std::size (kq_plain_rows)); ++i)
        if (kq_plain_rows[i].type == type)
            return i;
    return -1;
}

// The row of `type`, or null when that type is not a plain wrapper.
constexpr const KQ_PlainRow* kq_find_plain_row (int type) noexcept
{
    const int i = kq_plain_row_index (type);
    return i < 0 ? nullptr : &kq_plain_rows[i];
}

class KQ_PlainWrapper : public KQ_Wrapper
{
public:
    // type: a type with a row (any other throws std::invalid_argument); sampleRate in Hz;
    // maxBlock: the longest block a call may hand in, kept only by a caller_block row.
    KQ_PlainWrapper (int type, double sampleRate, long maxBlock);

    // params: a stream per fed parameter in processor order; mix: "Dry/Wet"; n: 1..block length
    // samples of left/right, processed in place.
    void filter (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }

    const KQ_PlainRow& get_row() const noexcept { return row; }

private:
    KQ_PlainWrapper (const KQ_PlainRow& row, double sampleRate, long maxBlock);
    // The processor of each row: how it is made, whether it writes the block directly and
    // whether it may read it there too.
    struct ProcessorEntry;
    template <class P>
    static constexpr ProcessorEntry entry (int type) noexcept;
    static const ProcessorEntry& entry_of (int type) noexcept;
    static ProcessorMaker processor_of (int type) noexcept;
    static bool exact_output_of (int type) noexcept;
    static bool in_place_of (int type) noexcept;

    const KQ_PlainRow& row;
};

template <int Type>
class KQ_Plain : public KQ_PlainWrapper
{
public:
    static_assert (kq_plain_row_index (Type) >= 0, "no plain wrapper row for this type");
    static constexpr int kParamCount = kq_plain_rows[kq_plain_row_index (Type)].param_count;
    static constexpr int kFedCount = kq_plain_rows[kq_plain_row_index (Type)].fed_count;

    KQ_Plain (double sampleRate, long maxBlock) : KQ_PlainWrapper (Type, sampleRate, maxBlock) {}
};

using KQ_Dist3 = KQ_Plain<64>;
using KQ_Disto2x = KQ_Plain<66>;
using KQ_DistoPwm = KQ_Plain<67>;
using KQ_DistoPwm2 = KQ_Plain<68>;
using KQ_DistoSimple = KQ_Plain<69>;
using KQ_DistTone = KQ_Plain<70>;
using KQ_Duzuvur = KQ_Plain<71>;
using KQ_Freeverb = KQ_Plain<72>;
using KQ_RedeVuri = KQ_Plain<74>;
using KQ_ZododEriv = KQ_Plain<75>;
using KQ_RavevEvoraz = KQ_Plain<77>;
using KQ_RurezIvuzavov = KQ_Plain<78>;
using KQ_Phaser = KQ_Plain<79>;
using KQ_Phaser2 = KQ_Plain<80>;
using KQ_DururEzov = KQ_Plain<82>;
using KQ_SpeakerEmu = KQ_Plain<83>;
using KQ_Tremolo = KQ_Plain<85>;
using KQ_Wah = KQ_Plain<86>;
using KQ_Wah2 = KQ_Plain<87>;
using KQ_DodareRidaru = KQ_Plain<90>;
