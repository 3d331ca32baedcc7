// Value texts of the own unit codes 0 to 56.
#include "engine/texts/UnitCodeRules.h"
#include "engine/texts/UnitHelpers.h"
#include "engine/texts/UnitTextRules.h"

namespace sorbel::unit_text
{
namespace
{
// Codes 1 and 2 share this list. appendStepEntry receives the array without a count, so the number
// of entries decides how the value's range is divided. Value 0 shows the first entry and value 1
// the last; adding or removing one changes which length the values in between show.
constexpr const char* tempoLengths[] = { "4 Bars", "3 Bars", "2.5 Bars", "2 Bars", "1.67 Bar", "1.5 Bar",
                                         "1.33 Bar", "1 Bar", "3/4 Bar", "2/3 Bar", "1/2 Bar", "1/3 Bar",
                                         "4th", "5th", "6th", "7th", "8th", "9th", "10th", "11th", "12th",
                                         "13th", "14th", "15th", "16th" };
// A missing comma would join two neighbouring literals into one entry and still compile. The count
// check stops that at build time, along with any other change of length.
static_assert (std::size (tempoLengths) == 25);

// The Futur entries take up steps like the others. Without them the five named modes would spread
// over the whole range, and value 1 would read Note instead of Futur5.
constexpr const char* rateSyncModes[] = { "---", "Sec", "Bar", "MIDISHOT", "Note",
                                          "Futur1", "Futur2", "Futur3", "Futur4", "Futur5" };

// The node processor's operators, in the order of its operator index.
constexpr const char* procOperators[] = {
    "Thru",      "+",         "+05",       "-",          "-05",        "Mult",     "MultBi",   "MultTop",
    "Min",       "Max",       "Input",     "InLvl",      "SubIn",      "SubLvl",   "CrossFade", "CrFdSqr",
    "DryWet",    "Noise",     "Mult100",   "Mult10",     "Derive",     "RETIME",   "Invert",   "PLAYSTOP",
    "Div16",     "DELAY 2s",  "LFOSWITCH", "CHAOS",      "MultBi2",    "RANGE-OFS", "- INV",   "PRE RNG",
    "LFOSWITCH2", "QUANT.TRIG", "LFO BI",  "LFO BI %",   "VELOCITY",   "+/- 1",    "NOTE NO",  "CF MULT",
    "ReSyncTrig", "Futur24",  "Futur25",   "Futur26",    "Futur27",    "Futur28",  "Futur29",  "Futur30"
};
// The Futur entries at the end count as steps too, so the total has to stay 48 when one of them
// gets a real name. Replace such an entry in place rather than adding another.
static_assert (std::size (procOperators) == 48);

constexpr const char* ringModWaveforms[] = {
    "Sin 1", "Sin 2", "Sin 3", "Tri 1", "Tri 2", "Tri 3", "FM 1",  "FM 2",  "FM 3",  "FM 4",
    "FM 5",  "FM 6",  "FM 7",  "FM 8",  "FM 9",  "Log 1", "Log 2", "Log 3", "Ell 1", "Ell 2",
    "Ell 3", "Saw 1", "Saw 2", "Saw 3", "Saw 4", "Saw 5", "Saw 6", "Saw 7", "Squ 1", "Squ 2",
    "Squ 3", "Squ 4", "Squ 5", "Squ 6", "Squ 7", "Pul 1", "Pul 2", "Pul 3", "Pul 4"
};
static_assert (std::size (ringModWaveforms) == 39);

// Index and number agree: step 0 is off and step n reads BEND n, up to 8.
constexpr const char* bendSettings[] = { "BEND OFF", "BEND 1", "BEND 2", "BEND 3", "BEND 4",
                                         "BEND 5",   "BEND 6", "BEND 7", "BEND 8" };

// Letter case carries meaning here: "Harm m" and "Harm M" are two different entries, so a caller
// that changes the case of the text would make them look the same.
constexpr const char* scalesAndModes[] = {
    "OFF",    "Octave", "I-V",    "I-IV",   "I-IV-V", "Tetra.", "Tetra.m", "Trit.",   "Pent.1", "Pent.2",
    "Pent.3", "Pent.4", "Pent.5", "Miyako", "Iwato",  "Hiraj",  "Insen",   "Whole",   "Blues",  "Enigma",
    "Persian", "Ionian", "Dorian", "Phryg", "Lydian", "Mixol",  "Aeol",    "Locr",    "Harm m", "Melo m",
    "Phryg 6", "Lydi A", "Lydi D", "Mixo b6", "Locr 2", "Alt m", "Harm M", "Chromat"
};
static_assert (std::size (scalesAndModes) == 38);

// Step 0 is an empty text in the full form, where the compact list says OFF. Code 53 reads both
// lists with the same value, so they need the same seven choices in the same order; no check ties
// their sizes together.
constexpr const char* ringModModulationFull[] = { "", "DELAY", "FREQ.S", "RADURO", "SYLAB", "OSC", "FLANGE" };
constexpr const char* ringModModulationCompact[] = { "OFF", "NCF", "FS", "FLX", "SYL", "OSC", "FLG" };

// The order is not a regular grid (RING/RING is index 5, FLUX/FLUX index 18), so a pair's index
// can't be computed from its two halves. The place in the list is the only link between value and
// pair.
constexpr const char* modulationMatrix[] = {
    "OFF/OFF",    "RING/OFF",   "RING-/OFF",  "OFF/RING",  "OFF/RING-",  "RING/RING",  "RING/RING-",
    "RING-/RING", "FLUX/RING",  "FLUX/RING-", "FLUX-/RING", "RING/FLUX", "RING/FLUX-", "RING-/FLUX",
    "FLUX/OFF",   "FLUX-/OFF",  "OFF/FLUX",   "OFF/FLUX-", "FLUX/FLUX",  "FLUX/FLUX-", "FLUX-/FLUX",
    "OSC/RING",   "OSC/RING-",  "OSC-/RING",  "OSC/FLUX",  "OSC/FLUX-",  "OSC-/FLUX",  "OSC/OFF",
    "OSC-/OFF",   "OFF/OSC",    "OFF/OSC-",   "OSC/OSC",   "OSC/OSC-",   "OSC-/OSC"
};
static_assert (std::size (modulationMatrix) == 34);

// Effect pairs of the low-pass matrix: a name on the first line, the pair on the second.
constexpr const char* effectPairs[] = {
    "Phobetor\nPhaser / NA",          "Arber\nNA / Phaser",           "Naqa\nPhaser / Flanger",
    "Isli\nFlanger / Phaser",         "Vytis\nPhaser / Freqshifter",  "Drukyu\nFreqshifter / Phaser",
    "Yaga\nPhaser / Reverb",          "Jebus\nReverb / Phaser",       "Guarani\nFlanger / NA",
    "Kavian\nNA / Flanger",           "Bendida\nFlanger / Freqshifter", "Awasis\nFreqshifter / Flanger",
    "Hiisi\nFlanger / Reverb",        "Melqui\nReverb / Flanger",     "Hamarik\nFreqshifter / NA",
    "Asye\nNA / Freqshifter",         "Veles\nFreqshifter / Reverb",  "Onasil\nReverb / Freqshifter",
    "Cuptor\nReverb / NA",            "Inayel\nNA / Reverb",          "Eyek\nDiode / NA",
    "Xolotl\nNA / Diode",             "Magor\nDiode / Phaser",        "Neri\nPhaser / Diode",
    "Lete\nDiode / Flanger",          "Haik\nFlanger / Diode",        "Sullun\nDiode/ Freqshifter",
    "Pirx\nFreqshifter / Diode",      "Viria\nDiode / Reverb",        "Teber\nReverb / Diode"
};
static_assert (std::size (effectPairs) == 30);

// Takes the finished display value, not the normalised one. The suffix follows the number as
// given, so a gap before the unit must be part of it: " %" has one, "ms" has none. A null suffix
// leaves the bare number, as codes 13, 45, 46 and 49 need.
void appendDecimal (juce::String& text, float value, int decimals, const char* suffix)
{
    text += numberText (value, decimals);
    if (suffix != nullptr)
        appendWord (text, suffix);
}

// Off at step 0, else the step as a number, after a prefix in the full form only.
void appendNumberedOrOff (bool compact, juce::String& text, float v, const char* fullPrefix)
{
    // Steps 0 to 16 make seventeen texts, so Off does not use up one of the sixteen numbers. At v
    // = 1 code 17 reads "WS 16" in the full form and "16" in the compact one.
    const int n = stepIndex (v, 16);
    if (n == 0)
    {
        appendWord (text, "Off");
        return;
    }
    if (! compact && fullPrefix != nullptr)
        appendWord (text, fullPrefix);
    text += juce::String (n);
}
}

void appendCodes0to56 (bool compact, juce::String& text, int unitCode, float v)
{
    switch (unitCode)
    {
        case 0: // time, 0 to 8 s on a fourth-power law
        case 4: // slide time
        {
            // Squaring twice gives the fourth power, which leaves much of the range to short
            // times: v = 0.5 gives 8 * 0.0625 = 0.5 s. The product is formed in double and
            // narrowed to float once, at the end.
            const double vd = v;
            const double v2 = vd * vd;
            UNIT_getString_Time_Second_or_MS (text, (float) (8.0 * (v2 * v2)));
            break;
        }
        case 1:
        case 2: appendStepEntry (text, v, tempoLengths); break;
        // 127 steps give the notes 0 to 127 for v from 0 to 1, which keeps clear of the negative
        // notes for which the helper may append nothing.
        case 3: UNIT_note_to_string (text, stepIndex (v, 127)); break;
        case 5: appendStepEntry (text, v, rateSyncModes); break;
        case 6: appendStepEntry (text, v, procOperators); break;
        case 7: appendDecimal (text, v * 100.0f, 1, " %"); break;
        // Signed percentage, -100 to 100 with 0 at the middle; code 9 is the same with half the
        // span. v = 0.75 gives 50.0 % here and 25.0 % there.
        case 8: appendDecimal (text, v * 200.0f - 100.0f, 1, " %"); break;
        case 9: appendDecimal (text, v * 100.0f - 50.0f, 1, " %"); break;
        case 10: UNIT_getString_Pan (text, v); break;
        case 11: appendWord (text, v < 0.5f ? "Off" : "On"); break;
        case 12: UNIT_getString_Percent_DW (text, v); break;
        // Codes 13, 45, 46 and 49 differ only in span: 0 at v = 0.5, reaching 12, 24, 36 and 48
        // either way. v = 0.75 gives 6.00 here and 24.00 under code 49.
        case 13: appendDecimal (text, (v - 0.5f) * 24.0f, 2, nullptr); break;
        case 14: UNIT_getString_dB (text, v); break;
        case 15: appendStepEntry (text, v, ringModWaveforms); break;
        // The added constant is the lowest value shown, so the range is 1 to 8000 ms and never
        // reads 0. Codes 20 and 21 work alike, with 25 to 3000 Hz and 50 to 5000 ms.
        case 16: appendDecimal (text, v * 7999.0f + 1.0f, 1, "ms"); break;
        case 17: appendNumberedOrOff (compact, text, v, "WS "); break;
        case 18: appendWord (text, "Unused"); break;
        case 19: UNIT_getString_STABLE_FILTER_FREQ (text, v); break;
        case 20: appendDecimal (text, v * 2975.0f + 25.0f, 1, "Hz"); break;
        case 21: appendDecimal (text, v * 4950.0f + 50.0f, 1, "ms"); break;
        case 22: appendWord (text, v < 0.5f ? "2 Formants" : "3 Formants"); break;
        case 23: UNIT_getString_KQ_COLORME_VOWELS (text, v); break;
        case 24: UNIT_getString_KQ_COLORME_VOWELS_N_SET (text, v); break;
        case 25: UNIT_getString_NIRD_UNIT_KQ_MOOGLPF_MODE (compact, text, v); break;
        // 26 to 40 name the wrapped processors' own display kinds and show nothing here.
        case 41: UNIT_getString_CrossFade (text, v); break;
        case 42: UNIT_getString_CrossFadeSqr (text, v); break;
        case 43: UNIT_getString_Mult_100 (text, v); break;
        case 44: UNIT_getString_Mult_10 (text, v); break;
        case 45: appendDecimal (text, (v - 0.5f) * 48.0f, 2, nullptr); break;
        case 46: appendDecimal (text, (v - 0.5f) * 72.0f, 2, nullptr); break;
        case 47: appendDecimal (text, v * 100.0f, 1, " %"); break;
        case 48: appendStepEntry (text, v, bendSettings); break;
        case 49: appendDecimal (text, (v - 0.5f) * 96.0f, 2, nullptr); break;
        case 50: appendStepEntry (text, v, scalesAndModes); break;
        case 51: // the multi-button draws its number; elsewhere it has no text
            if (compact)
                appendNumberedOrOff (true, text, v, nullptr);
            else
                appendWord (text, "");
            break;
        // Code 11 compares v with 0.5 itself; here the switch point comes from stepIndex, and the
        // words are in capitals.
        case 52: appendWord (text, stepIndex (v, 1) == 0 ? "OFF" : "ON"); break;
        case 53:
            if (compact)
                appendStepEntry (text, v, ringModModulationCompact);
            else
                appendStepEntry (text, v, ringModModulationFull);
            break;
        case 54: appendStepEntry (text, v, modulationMatrix); break;
        // Fixed text: v is not looked at, just as for code 18.
        case 55: appendWord (text, "x16"); break;
        case 56: appendStepEntry (text, v, effectPairs); break;
        default: break;
    }
}
}
