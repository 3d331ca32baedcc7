// Value texts of the own unit codes 57 to 131.
#include "engine/texts/UnitCodeRules.h"
#include "engine/texts/UnitHelpers.h"
#include "engine/texts/UnitTextRules.h"

#include <cmath>

namespace sorbel::unit_text
{
namespace
{
// A list rather than a counter, since the numbers skip (4, 6, 8, 12) and words stand at both ends:
// Off at step 0, Grid X and Points on the last two steps.
constexpr const char* fluxTriggers[] = { "Off", "2",  "3",  "4",  "6",  "8",      "12",
                                         "16",  "24", "32", "48", "64", "Grid X", "Points" };
constexpr const char* diodeShapes[] = { "SYM-H", "ASYM-H", "SYM-S", "ASYM-S" };
constexpr const char* ladderVariants[] = { "OFF", "1", "2" };
constexpr const char* oscEffectTypes[] = { "OFF", "NZW", "NZP", "RM", "AM" };

// Full and compact names are read with the same value, so an entry has to stand for the same type
// at the same index in both lists.
constexpr const char* oscTypesFull[] = { "OSC", "SINE", "SAW", "SQUARE", "D-BASS", "E-BASS", "BITRED", "VOCAL" };
constexpr const char* oscTypesCompact[] = { "OSC", "SIN", "SAW", "SQU", "DBS", "EBS", "BIT", "VOC" };

// The choices of code 53 without an off entry, so each sits one step earlier: OSC is index 4 here
// and index 5 there. An index can't be carried from one code to the other without that shift.
constexpr const char* ringModNoOffFull[] = { "NCF", "FREQ.S", "RADURO", "SYLAB", "OSC", "FLANGE" };
constexpr const char* ringModNoOffCompact[] = { "NCF", "FS", "FLX", "SYL", "OSC", "FLG" };

// The sixteen oscillator modes of the ring/amp-mod module.
constexpr const char* oscModesFull[] = { "WAVESHAPER", "PHASE WARP", "AMPLI MOD", "CURVE OSC", "RING MOD", "FREQ MOD",
                                         "HARMONICS",  "STRING",     "BODY",      "MODAL",     "ATTRACT",  "ORBIT",
                                         "INHARMONIC", "PHASE BANK", "SYNC",      "DISPERSION" };
constexpr const char* oscModesCompact[] = { "WS",  "PW",  "AM",  "OSC", "RM",  "FM",  "HAR", "STR",
                                            "BDY", "MOD", "ATC", "ORB", "INH", "PHB", "SYC", "DISP" };
// Fixes the count itself, not just the match between the lists. appendForm would accept two lists
// that had both grown to 17, and the values would then show other modes than before.
static_assert (std::size (oscModesFull) == 16 && std::size (oscModesCompact) == 16);

// The fourteen kinds of the multi-effect.
constexpr const char* multiFxFull[] = { "BELL",   "FREQ SHIFT", "SUB",    "SYLAB",   "A-FLANGE", "N-PHASE", "I-COMB",
                                        "PHASE CELL", "MIX EQ", "DECIMATE", "RECTIFY", "SQUEEZER", "TREMOLO", "ZERO" };
constexpr const char* multiFxCompact[] = { "BELL", "FSFT", "SUB",  "SYLB", "FLNG", "PHAS", "COMB",
                                           "CELL", "EQ",   "DECI", "RECT", "SQZR", "TREM", "ZERO" };
// This compares counts, not order. Swapping two entries in one list alone still compiles, and the
// full and compact forms would then name different kinds for the same value.
static_assert (std::size (multiFxFull) == 14 && std::size (multiFxCompact) == 14);

// The warp-curve modes; three compact names carry an E acute, written as UTF-8 bytes.
constexpr const char* warpCurveFull[] = { "Morph",  "Ratio",   "Range",    "Quant",   "Comb",      "Comb 2",
                                          "Phase",  "Phase 2", "Harmonic", "Octave",  "Mix",       "Pan",
                                          "LPF",    "HPF",     "BPF",      "O-A-I",   "OU-A-E",    "OU-E-I",
                                          "O-E-A",  "OU-A-I",  "Bass XO",  "Hollow",  "Hollow 2",  "Rectify",
                                          "Rectify 2", "Rectify 3", "Fold", "Fold 2", "FX" };
// A hex escape in C++ takes in every hex digit that follows it. The accented bytes here are
// followed by a hyphen or the end of the literal; directly before a letter from A to F or a digit,
// the literal would have to be split.
constexpr const char* warpCurveCompact[] = { "MORPH", "RATIO",  "RANGE", "QUANT",  "COMB",  "COMB2",
                                             "PHASE", "PHASE2", "HARM",  "OCT",    "MIX",   "PAN",
                                             "LPF",   "HPF",    "BPF",   "O-A-I",  "OU-A-\xc3\x89", "OU-\xc3\x89-I",
                                             "O-\xc3\x89-A", "OU-A-I", "BASS XO", "HOLLOW", "HOLLOW2", "RECTIFY",
                                             "RECTIFY2", "RECTIFY3", "FOLD", "FOLD2", "FX" };
static_assert (std::size (warpCurveFull) == 29 && std::size (warpCurveCompact) == 29);

// The 55 tunings of the oscillator engine.
constexpr const char* tuningsFull[] = {
    "Equal",        "Pythagorean",  "Odd Harm 23",  "Undertone 23",   "Just Major",     "Just Minor",
    "Bayati",       "Saba",         "Sikah",        "Hijaz",          "Nahawand",       "Huzam",
    "Hijazkar",     "Kurd",         "Pers Shur",    "Pers Segah",     "Turk Ussak",     "Turk Segah",
    "India Shruti", "India Wide",   "Thai 7",       "Thai Wide",      "Java Pelog",     "Java Slendro",
    "Pelog Wide",   "Slendro Wide", "Buganda 5",    "Buganda Fric",   "Africa 7",       "Solomon Pipe",
    "Melanesia Wide", "Andean Pipe", "Blue Septimal", "Blue Neutral", "Steppe Harm",    "Tuvan Overtone",
    "Harmonic Deep", "Mean 1/4",    "Mean 2/5",     "Werckmeister III", "Kirnberger I", "Kirnberger II",
    "Kirnberger III", "Vallotti",   "Young II",     "17-EDO",         "19-EDO",         "22-EDO",
    "31-EDO",       "Just 7-Limit", "Just 11-Limit", "Just 13-Limit", "Pers Homayun",   "Pers Chahargah",
    "India Deep"
};
// "JUST M" and "JUST m" are the major and the minor tuning and differ only in case, so this text
// must not be upper-cased on its way to the screen.
constexpr const char* tuningsCompact[] = {
    "EQL",    "PYTH",    "ODD23",   "UND23",   "JUST M",  "JUST m",   "BAYATI",  "SABA",    "SIKAH",  "HIJAZ",
    "NAHAW",  "HUZAM",   "HIJ K",   "KURD",    "P.SHUR",  "P.SEG",    "USS",     "T.SEG",   "INDIA",  "IND W",
    "THAI7",  "THAI W",  "PELOG",   "SLENDRO", "PEL W",   "SLEN W",   "BUG 5",   "BUG F",   "AFR 7",  "SOLO",
    "MEL W",  "ANDES",   "BLU 7",   "BLU N",   "STEP",    "TUVAN",    "DEEP",    "MEAN1/4", "MEAN2/5", "WERK III",
    "KIR I",  "KIR II",  "KIR III", "VAL",     "YNG II",  "17 EDO",   "19 EDO",  "22 EDO",  "31 EDO", "JUST 7",
    "JUST 11", "JUST 13", "P.HOM",  "P.CHAH",  "IND D"
};
// The 55 entries divide the range into 54 steps. One tuning added in the middle would move the
// ones after it to new indices and change the step width for the whole list.
static_assert (std::size (tuningsFull) == 55 && std::size (tuningsCompact) == 55);

// Oscillator families of units 106 to 112, each word with its trailing space.
constexpr const char* oscFamilies[] = { "Sin ", "Saw ", "Squ ", "Dbs ", "Ebs ", "Bit ", "Voc " };

// Count is deduced from both arrays at once, so two lists of unequal length don't compile. Passing
// them by reference also keeps the size that appendStepEntry needs, which plain pointers would
// lose.
template <size_t Count>
void appendForm (bool compact, juce::String& text, float x, const char* const (&full)[Count],
                 const char* const (&shortForm)[Count])
{
    if (compact)
        appendStepEntry (text, x, shortForm);
    else
        appendStepEntry (text, x, full);
}

// Takes the finished display value. Unlike appendDecimal in the lower code range it does not test
// the suffix for null, so a real string must be passed; code 78, which shows no unit, calls
// numberText itself.
void appendNumber (juce::String& text, float value, int decimals, const char* suffix)
{
    text += numberText (value, decimals);
    appendWord (text, suffix);
}

// A counter: the step index over `steps`, moved by `offset`, with an optional prefix and suffix.
void appendCounter (juce::String& text, float x, int steps, int offset,
                    const char* prefix = nullptr, const char* suffix = nullptr)
{
    if (prefix != nullptr)
        appendWord (text, prefix);
    // The offset is added after the step is found, so it moves the numbers without changing how
    // many there are. 600 steps with -300 run from -300 to 300, and 3 steps with 3 run from 3 to
    // 6.
    text += juce::String (stepIndex (x, steps) + offset);
    if (suffix != nullptr)
        appendWord (text, suffix);
}

// A counter whose step 0 shows a word instead of 0.
void appendCounterOrWord (juce::String& text, float x, int steps, const char* wordAtZero)
{
    // Zero takes up one of the steps: with 10 steps there are eleven texts, the word and then 1 to
    // 10.
    const int n = stepIndex (x, steps);
    if (n == 0)
        appendWord (text, wordAtZero);
    else
        text += juce::String (n);
}
}

// x is nominally 0 to 1 and is not clamped here, so the formula cases pass an outside value on
// into the number. `compact` matters to codes 76, 77, 91, 105, 121, 127, 128, 130 and 131; the
// others give one text for both forms. A code without a case appends nothing.
void appendCodes57to131 (bool compact, juce::String& text, int unitCode, float x)
{
    switch (unitCode)
    {
        case 57: appendStepEntry (text, x, fluxTriggers); break;
        // Signed level with 0 dB at the middle and 48 dB either way. Codes 60, 65, 94 and 118
        // follow the same pattern with 6, 24, 18 and 36 dB, written as a span less its half. x =
        // 0.75 gives 24.00 dB here and 12.0 dB under code 65.
        case 58: appendNumber (text, (x - 0.5f) * 96.0f, 2, " dB"); break;
        case 59: UNIT_getString_MOOGFILTER_FREQ (text, x); break;
        case 60: appendNumber (text, x * 12.0f - 6.0f, 1, " dB"); break;
        case 61:
        // 15 steps moved up by 1 give 1 to 16, the same numbers as code 87.
        case 62: appendCounter (text, x, 15, 1); break;
        case 63: appendCounterOrWord (text, x, 10, "Off"); break;
        case 64: appendNumber (text, x * 2000.0f, 0, " ms"); break;
        case 65: appendNumber (text, x * 48.0f - 24.0f, 1, " dB"); break;
        case 66: UNIT_getString_NIRD_UNIT_KQ_SF_GAIN (text, x); break;
        case 67: appendNumber (text, x * 18.0f, 1, " dB"); break;
        case 68: UNIT_getString_NIRD_UNIT_KQ_SF_SYNTH_MODE (text, x); break;
        case 69: UNIT_getString_dB_expX (text, x); break;
        case 70: appendCounter (text, x, 99, 1); break;
        case 71: appendCounter (text, x, 3, 3); break;
        // Orderings are numbered from 0, so the step count in codes 72 to 75 is the factorial less
        // one: 3! = 6 gives 0 to 5, and 6! = 720 gives 0 to 719.
        case 72: appendCounter (text, x, 5, 0); break;    // 3! orderings
        case 73: appendCounter (text, x, 23, 0); break;   // 4!
        case 74: appendCounter (text, x, 119, 0); break;  // 5!
        case 75: appendCounter (text, x, 719, 0); break;  // 6!
        case 76:
            if (compact)
                UNIT_getString_NIRD_UNIT_NIRD_FILTER_TYPE_s (text, x);
            else
                UNIT_getString_NIRD_UNIT_NIRD_FILTER_TYPE (text, x);
            break;
        case 77:
            if (compact)
                UNIT_getString_NIRD_UNIT_NIRD_RADURO2_TYPE_s (text, x);
            else
                UNIT_getString_NIRD_UNIT_NIRD_RADURO2_TYPE (text, x);
            break;
        // A bare number from -1.00 to 1.00, with 0 at x = 0.5.
        case 78: text += numberText ((x - 0.5f) * 2.0f, 2); break;
        case 79: UNIT_getString_NIRD_UNIT_KS_ENV_TIME (text, x); break;
        // The logarithm of 0 is minus infinity, so zero and below read -96.00 dB instead. The test
        // replaces just those values and sets no floor for small positive ones. x = 0.5 gives
        // -6.02 dB and x = 0.001 gives -60.00 dB.
        case 80: appendNumber (text, x > 0.0f ? 20.0f * std::log10 (x) : -96.0f, 2, " dB"); break;
        case 81: appendCounter (text, x, 9, 0); break;
        case 82: appendCounter (text, x, 4, 0); break;
        case 83: UNIT_getString_NIRD_UNIT_NIRD_SEED_FX_TYPE (text, x); break;
        case 84: UNIT_getString_NIRD_UNIT_NIRD_SEED_VC_OSC2_TYPE (text, x); break;
        case 85: UNIT_getString_NIRD_UNIT_NIRD_SEED_VC_O_WS_TYPE (text, x); break;
        case 86: appendCounterOrWord (text, x, 127, "P.B."); break; // controller 0 is pitch bend
        case 87: appendCounter (text, x, 15, 1); break;
        case 88: appendCounter (text, x, 600, -300, nullptr, " ms"); break;
        case 89:
            // Shifting turns steps 0 to 6 into powers of two: 1, 2, 4, 8, 16, 32 and 64. The word
            // after the number is the same for all seven.
            text += juce::String (1 << stepIndex (x, 6));
            appendWord (text, " sample");
            break;
        case 90: UNIT_getString_NIRD_UNIT_MIDI_FX_COLOR (text, x); break;
        case 91: // the recorder slot button draws its number; elsewhere it has no text
            if (compact)
                appendCounter (text, x, 127, 1);
            else
                appendWord (text, "");
            break;
        case 92: UNIT_getString_KQ_COLORME_VOWEL_NUM (text, x); break;
        case 93: UNIT_getString_16TH_OFFSET (text, x); break;
        case 94: appendNumber (text, x * 36.0f - 18.0f, 1, " dB"); break;
        case 95: UNIT_getString_RINGMOD_OSYNC_DIV (text, x); break;
        case 96: UNIT_getString_VISUALIZER_MODE (text, x); break;
        case 97: appendCounter (text, x, 8, 1); break;
        case 98: UNIT_getString_VOCAL_FREEZE_MODE (text, x); break;
        case 99: appendNumber (text, x * 3.0f, 3, " dB"); break;
        // The prefix goes in front of a number counted from 0, so the texts run from #0 to #1023.
        case 100: appendCounter (text, x, 1023, 0, "#"); break;
        case 101: UNIT_getString_PAN_LAW (text, x); break;
        case 102: appendCounter (text, x, 35, 0, nullptr, "dB"); break;
        case 103: UNIT_getString_RATE_BAR_X_16 (text, x); break;
        case 104: UNIT_getString_LOOP_DELAY_MODE (text, x); break;
        case 105: appendForm (compact, text, x, oscTypesFull, oscTypesCompact); break;
        case 106:
        case 107:
        case 108:
        case 109:
        case 110:
        case 111:
        case 112:
            // The code itself selects the family, so the seven case labels and the seven words
            // must stay in the same order: 109 - 106 = 3 gives "Dbs ". A label added here without
            // a word would read past the array.
            appendWord (text, oscFamilies[unitCode - 106]);
            // Numbers run from 1 to 39. No separator is needed, as the family word ends in a
            // space: code 109 at x = 0 reads "Dbs 1".
            text += juce::String (stepIndex (x, 38) + 1);
            break;
        // Gives 0 to 100 ms. Folding the two factors into one could round differently in float and
        // change the last digit shown.
        case 113: appendNumber (text, (x * 1000.0f) * 0.1f, 2, " ms"); break;
        case 114:
            text += numberText (x * 360.0f, 1);
            // The sign is two bytes in UTF-8, and juce::String's plain char constructor expects
            // ASCII, so the bytes are wrapped in CharPointer_UTF8.
            text += juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")); // degree sign
            break;
        case 115: appendCounter (text, x, 48, 0); break;
        // Squaring x gives the low frequencies more of the range, and the added 10 is the lowest
        // value shown. x = 0.5 gives 0.25 * 390 + 10 = 107.5 Hz, and x = 1 gives 400.0 Hz.
        case 116: appendNumber (text, x * x * 390.0f + 10.0f, 1, " Hz"); break;
        case 117: appendCounter (text, x, 53, 2); break;
        case 118: appendNumber (text, x * 72.0f - 36.0f, 1, " dB"); break;
        // Attenuation from 0 down to -36 dB. Zero times a negative factor is negative zero in
        // floating point, which is where the minus sign at x = 0 comes from.
        case 119: appendNumber (text, x * -36.0f, 1, " dB"); break; // 0 shows as -0.0 dB
        case 120: appendNumber (text, (x - 0.5f) * 4.0f, 2, " semi"); break;
        case 121: appendForm (compact, text, x, ringModNoOffFull, ringModNoOffCompact); break;
        case 122: appendStepEntry (text, x, diodeShapes); break;
        case 123: // envelope time, 0 to 32 s on a fourth-power law
        {
            // x = 0.5 gives 32 * 0.0625 = 2 s. The power is formed in float here, while codes 0
            // and 4 use double, so merging the two could change the last digits of some texts.
            const float x2 = x * x;
            UNIT_getString_Time_Second_or_MS (text, 32.0f * (x2 * x2));
            break;
        }
        case 124: appendStepEntry (text, x, ladderVariants); break;
        case 125: appendStepEntry (text, x, oscEffectTypes); break;
        case 126: appendNumber (text, x * 17.5f, 1, " dB"); break;
        case 127: appendForm (compact, text, x, oscModesFull, oscModesCompact); break;
        case 128: appendForm (compact, text, x, multiFxFull, multiFxCompact); break;
        case 129: appendCounter (text, x, 11, 1); break;
        case 130: appendForm (compact, text, x, tuningsFull, tuningsCompact); break;
        case 131: appendForm (compact, text, x, warpCurveFull, warpCurveCompact); break;
        default: break;
    }
}
}
