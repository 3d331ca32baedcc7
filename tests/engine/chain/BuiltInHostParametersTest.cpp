// Every host parameter of the built-in instrument as a host sees it: position, name, choice count
// and the framework parameter registered for it.
#include "support/StructureFixture.h"

#include "resources/StructureDocument.h"

#include <gtest/gtest.h>

// Builds a chain from the built-in structure document and compares its host parameter list with
// the table, entry by entry. Each entry is followed in three directions: its own fields, the
// framework parameter registered for it, and the master node it drives. A parameter that is added,
// removed, renamed or moved in the document has to be changed in the table as well.
TEST (BuiltInHostParameters, AllHundredAndFortyByPositionNameAndChoices)
{
    struct Expect
    {
        // The host position isn't the index in the list. Positions rise but leave gaps: "Lfe
        // Release" is third in the list at position 6, and the last of the 140 entries is at
        // position 278.
        int position;
        const char* name;
        // On/off parameters are choices too, with a count of 2.
        int choices; // 0: a float parameter
    };
    // The order matters, since row i is compared with list entry i. A row inserted in the wrong
    // place makes the rows after it fail as well, up to where the two line up again.
    const Expect table[] = {
        { 0, "Lfe Morph", 0 }, { 1, "Lfe Rate", 25 }, { 6, "Lfe Release", 0 },
        { 10, "Reso", 0 }, { 11, "Filter Circuit", 11 }, { 16, "Osc Pitch Env", 0 },
        { 19, "Osc Shape", 39 }, { 22, "Root Note", 128 }, { 39, "Unison-x Pitch Env", 0 },
        { 40, "Unison-x Scale", 38 }, { 48, "Filter On", 2 }, { 52, "Vavuvurarer Osc On", 2 },
        { 59, "Select Modulation Fx", 14 }, { 70, "Lfe Respons Morph", 0 }, { 82, "Global Tune", 0 },
        { 84, "Cutoff Respons", 0 }, { 85, "Osc Global Pitch", 0 }, { 89, "Diode On", 2 },
        { 90, "Diode Frequency", 0 }, { 92, "Diode Dry/wet", 0 }, { 100, "Global Gain", 0 },
        { 101, "Level Osc", 0 }, { 102, "Mod Fx Level", 0 }, { 113, "Legato", 2 },
        { 116, "Phase Invert", 2 }, { 117, "Start Delay", 0 }, { 122, "Mod Fx Freq", 0 },
        { 123, "Mod Fx Pitch Env", 0 }, { 124, "Mod Fx Dry/wet", 0 }, { 125, "Unison-x Slide Up", 0 },
        { 128, "Unison-x Slide Down", 0 }, { 129, "Glide Reset", 2 }, { 139, "Linear Freq", 2 },
        { 140, "Filter Cutoff", 0 }, { 143, "Vel To Lfe Respons", 2 }, { 145, "Osc Category", 8 },
        { 151, "Sync With Kick", 2 }, { 152, "All Osc Phase", 0 }, { 153, "Pitch Bend", 0 },
        { 154, "Pitch Bend Range", 49 }, { 157, "Osc Warp Morph", 0 }, { 158, "Osc Warp On", 2 },
        { 159, "Oversampling X16", 2 }, { 160, "Osc Warp Dry/wet", 0 }, { 161, "Lfe To Ws Morph", 0 },
        { 163, "Lfe To Cutoff", 0 }, { 165, "Osc Fx Level", 0 }, { 166, "Sub 1 Level", 0 },
        { 167, "Sub 1 Pitch", 0 }, { 168, "Sub -2", 2 }, { 169, "Sub -1", 2 },
        { 171, "Osc Warp Level", 0 }, { 172, "Ux Morph Lfe", 0 }, { 173, "Unison-x Voice Number", 54 },
        { 174, "Unison-x Morph", 0 }, { 175, "Unison-x Mono Low", 0 }, { 179, "Lock To Scale", 2 },
        { 181, "Random Unison-x Pitch", 0 }, { 182, "Zadoro", 2 }, { 183, "Zadoro Level", 0 },
        { 185, "Riroriroz Size", 0 }, { 186, "Riroriroz Dry/wet", 0 }, { 187, "Riroriroz Freeze", 2 },
        { 190, "Lfo Rate", 25 }, { 191, "Lfo Morph", 0 }, { 192, "Filter Lfo", 2 },
        { 194, "Ws Lfo", 2 }, { 195, "Lfo To Pitch Env", 2 }, { 196, "Mod Lfo", 2 },
        { 197, "Unison-x Morph Lfo", 2 }, { 200, "Chord", 2 }, { 202, "Osc Fx Type", 5 },
        { 203, "Skew Mask 1", 2 }, { 204, "Skew Mask 2", 2 }, { 205, "Skew Mask 3", 2 },
        { 206, "Random Unison-x Phase Start", 0 }, { 207, "Unison-x Unison", 0 }, { 208, "Unison-x Spread", 0 },
        { 210, "Flip", 2 }, { 211, "Adsr Attack", 0 }, { 212, "Adsr Decay", 0 },
        { 213, "Adsr Sustain", 0 }, { 214, "Adsr Release", 0 }, { 215, "Lfe Mult Adsr", 2 },
        { 216, "Mod Fx On", 2 }, { 217, "Diode Shape", 4 }, { 218, "Riroriroz On", 2 },
        { 220, "Zadoro Punch", 0 }, { 222, "Lfo Mult Adsr", 2 }, { 223, "Sync To Host", 2 },
        { 224, "Riroriroz Color", 0 }, { 225, "Sub 2 Level", 0 }, { 226, "Sub 2 Pitch", 0 },
        { 227, "Riroriroz Pitch", 0 }, { 228, "Riroriroz Multi", 2 }, { 229, "Osc Warp Strength", 0 },
        { 232, "Sub 1 Soft", 2 }, { 233, "Sub 2 Soft", 2 }, { 234, "Unison-x Skew", 0 },
        { 235, "Gain Diode Clipper", 0 }, { 238, "Vavuvurarer Osc Soften", 2 }, { 239, "Diode Wet Level", 0 },
        { 240, "Ws Per Osc", 2 }, { 241, "Warp Mode", 16 }, { 242, "Symetry", 2 },
        { 243, "Ratio Sub", 2 }, { 244, "Ratio 15", 2 }, { 245, "Ratio 2", 2 },
        { 246, "Ratio 4", 2 }, { 247, "Ratio Alt", 2 }, { 248, "Filter Slide Up", 0 },
        { 249, "Delay", 2 }, { 250, "Link", 2 }, { 251, "Time L.", 0 },
        { 252, "Time R.", 0 }, { 253, "Filter", 0 }, { 254, "Feedback", 0 },
        { 255, "X-fdbk", 0 }, { 256, "Delay Dry/wet", 0 }, { 257, "Spread", 2 },
        { 258, "Lfo Release", 0 }, { 259, "Wide", 2 }, { 260, "Filter Slide Down", 0 },
        { 261, "Pe Post", 2 }, { 262, "Xf", 2 }, { 263, "Stereo", 2 },
        { 264, "Variant", 2 }, { 265, "Invert", 2 }, { 266, "Effect Character", 12 },
        { 267, "Micro Tuning", 55 }, { 268, "Zidure Mode", 2 }, { 269, "Weaver Morph", 0 },
        { 271, "Weaver Mode", 29 }, { 272, "Weaver On", 2 }, { 273, "Keyboard", 2 },
        { 274, "Demask", 2 }, { 275, "Bow Mode", 2 }, { 276, "Harmonics", 2 },
        { 277, "Bass Xo", 2 }, { 278, "Equals Osc Warp", 2 },
    };

    sorbel_test::TestChain t;
    ASSERT_TRUE (t.chain.build_from_structure_document (sorbel::resources::decodeStructureDocument().get(), &t.roles, false));
    const auto* list = t.chain.host_param_list();
    ASSERT_NE (list, nullptr);
    // Ends the test on a different size, because the loop indexes the list by the table's length
    // and would read past the end of a shorter list.
    ASSERT_EQ (list->size(), std::size (table));
    for (size_t i = 0; i < std::size (table); ++i)
    {
        const auto& e = table[i];
        // The list holds pointers, hence the double dereference.
        const auto& p = *(*list)[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p.host_position, e.position);
        EXPECT_STREQ (p.name, e.name);
        // The expected kind comes from the count: "Lfe Rate" with 25 is a choice, "Lfe Morph" with
        // 0 is a float.
        EXPECT_EQ (p.is_choice, e.choices > 0);
        EXPECT_EQ (p.choice_count, e.choices);
        ASSERT_NE (p.parameter(), nullptr);
        // The argument is the longest name the caller accepts. 128 is well above the names in the
        // table, so the comparison sees them uncut.
        EXPECT_EQ (p.parameter()->getName (128), juce::String (e.name));
        // The kind decides which of the two typed pointers may be read, choice_param or
        // float_param.
        if (p.is_choice)
        {
            // The entry's own count was checked above; this is the length of the list the
            // framework parameter offers the host, and the two must agree.
            EXPECT_EQ (p.choice_param->choices.size(), e.choices);
        }
        else
        {
            // Float parameters have a range that ends at 100 in their own units, although a host
            // sets them with a normalised value from 0 to 1.
            EXPECT_EQ (p.float_param->range.end, 100.0f);
        }
        // The entry's master node carries the entry's position and points back at it.
        ASSERT_GE (p.master_index, 0);
        // Both bounds are checked before the index is used. A negative one cast to size_t would
        // become a huge number and read far outside the master list.
        ASSERT_LT (p.master_index, (int) t.chain.masterList().size());
        EXPECT_EQ (t.chain.masterList()[(size_t) p.master_index]->rec->SG_VPG[NIRD_VPG_VST], e.position);
        // The way back gives the index in the host list, not the host position: for "Reso" it is
        // 3, while the node's record above holds 10.
        EXPECT_EQ (t.chain.masterHostIndex ((size_t) p.master_index), (int) i);
    }
}
