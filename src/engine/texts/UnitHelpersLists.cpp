// List value-text helpers: named choices of filters, vowels, seed effects, colours and rates.
#include "engine/texts/UnitHelpers.h"
#include "engine/texts/UnitTextRules.h"

using sorbel::unit_text::appendStepEntry;

// The list helpers share one pattern: a static table is passed with x to appendStepEntry, which
// appends the chosen entry. No count goes with it, so the table's length sets the number of steps
// and its order is the meaning of x. Inserting, removing or moving an entry renames existing
// values. The accented vowels are spelled as bytes, which keeps them independent of the source
// file's encoding.
void UNIT_getString_KQ_COLORME_VOWELS (juce::String& text, float x)
{
    // e acute, e grave and the oe ligature as UTF-8 bytes.
    static constexpr const char* entries[] = { "i", "\xc3\xa9", "\xc3\xa8", "a", "u", "eu",
                                               "\xc5\x93", "ou", "au", "o" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_KQ_COLORME_VOWELS_N_SET (juce::String& text, float x)
{
    // Three entries make two steps: x = 0 reads Call, x = 0.5 reads GD and x = 1 reads G&A.
    static constexpr const char* entries[] = { "Call", "GD", "G&A" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_KQ_COLORME_VOWEL_NUM (juce::String& text, float x)
{
    static constexpr const char* entries[] = { "2 Vow", "3 Vow", "4 Vow" };
    appendStepEntry (text, x, entries);
}

// The bool has no name because it is not used: unit code 25 passes its compact flag here, and both
// forms get the same names.
void UNIT_getString_NIRD_UNIT_KQ_MOOGLPF_MODE (bool, juce::String& text, float x)
{
    static constexpr const char* entries[] = { "LP4", "LP2", "BP4", "BP2", "HP4", "HP2",
                                               "N4", "N2", "N2X", "PEAK", "VOL" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_VOCAL_FREEZE_MODE (juce::String& text, float x)
{
    // The same names in the same order as the MOOGLPF list, but without VOL at the end. The
    // shorter list divides the range differently, so one value can't be read with both: x = 1 is
    // PEAK here and VOL there.
    static constexpr const char* entries[] = { "LP4", "LP2", "BP4", "BP2", "HP4",
                                               "HP2", "N4", "N2", "N2X", "PEAK" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_NIRD_UNIT_NIRD_FILTER_TYPE (juce::String& text, float x)
{
    // Three general types come first, which puts LP4 at index 3, while it is index 0 in the freeze
    // and MOOGLPF lists. An index from those lists needs that shift before it fits here.
    static constexpr const char* entries[] = { "LPF", "BPF", "HPF", "LP4", "LP2", "BP4", "BP2", "HP4",
                                               "HP2", "N4",  "N2",  "N2X", "PEAK", "VW1", "VW2" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_NIRD_UNIT_NIRD_FILTER_TYPE_s (juce::String& text, float x)
{
    // Short names for the list above, used by unit code 76 in its compact form. The two tables
    // live in separate functions and nothing compares them, so a change to one has to be repeated
    // in the other at the same index. With unequal lengths the two forms would name different
    // types for one value.
    static constexpr const char* entries[] = { "L",  "B",  "H",  "L4", "L2", "B4", "B2", "H4",
                                               "H2", "N4", "N2", "NX", "PK", "V1", "V2" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_NIRD_UNIT_NIRD_RADURO2_TYPE (juce::String& text, float x)
{
    static constexpr const char* entries[] = { "FLUX", "RING", "OSC", "F.S.", "COMB", "PWM" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_NIRD_UNIT_NIRD_RADURO2_TYPE_s (juce::String& text, float x)
{
    // Compact partner of the six names above, chosen by unit code 77; here too the order and
    // length must be matched by hand.
    static constexpr const char* entries[] = { "F", "R", "O", "FS", "CB", "PW" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_NIRD_UNIT_KQ_SF_SYNTH_MODE (juce::String& text, float x)
{
    // The numbers are written out as entries so that step 0 can read OFF. Index and number agree:
    // step 1 reads 1 and step 15 reads 15.
    static constexpr const char* entries[] = { "OFF", "1",  "2",  "3",  "4",  "5",  "6",  "7",
                                               "8",   "9",  "10", "11", "12", "13", "14", "15" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_NIRD_UNIT_NIRD_SEED_VC_O_WS_TYPE (juce::String& text, float x)
{
    // No check guards this table's length: a lost comma would join two names, leave 17 entries and
    // still compile.
    static constexpr const char* entries[] = { "PWM",  "PWM 5", "PWM I", "PWM I5", "MIR Q", "MIR Q5",
                                               "MIR",  "MIR 5", "REP",   "REP 5",  "BIT",   "LOFI",
                                               "SQR",  "SQR UP", "SQR DW", "CLIP", "CLIP UP", "CLIP DW" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_NIRD_UNIT_NIRD_SEED_VC_OSC2_TYPE (juce::String& text, float x)
{
    // Every second-oscillator waveform of the seed voice exists in one variant, numbered 1.
    static constexpr const char* words[] = { "SIN ", "SAW ", "SQU ", "TRI ", "PLS ", "OTH " };
    // The words end in a space because the number is appended directly after them: x = 0 reads
    // "SIN 1" and x = 1 reads "OTH 1".
    appendStepEntry (text, x, words);
    text += juce::String (1);
}

void UNIT_getString_NIRD_UNIT_NIRD_SEED_FX_TYPE (juce::String& text, float x)
{
    static constexpr const char* entries[] = {
        "DIODE",     "APF",        "PWM",       "SIMPLE",     "TONE",       "EXTREME",  "SPEAKER",
        "MATH",      "BIT RED",    "SAMPLERATE", "SQUEEZER",  "LPF",        "BPF",      "HPF",
        "MG LP4",    "MG LP2",     "MG BP4",    "MG BP2",     "MG HP4",     "MG HP2",   "MG N4",
        "MG N2",     "MG N2X",     "MG PEAK",   "VOWEL",      "WAH Q",      "WAH MODEL", "TREMOLO",
        "FAST EQ",   "FLANGER",    "FLANGER 2", "PHASER",     "PHASER 2",   "RING MOD", "FREQ SHIFT",
        "PITCHSHIFT", "RESONATOR", "OSCILLATOR", "RADURO",    "REVERB",     "DEVIDIDI", "FILTERVERB",
        "RIRORIROZ", "DELAY SYNC", "DELAY EQ",  "LEVEL",      "PAN",        "COMP",     "TREM",
        "TREM H",    "SPACIAL",    "FREEZE 1",  "FREEZE 2"
    };
    // In a table this long a lost comma is easy to miss: "LPF" "BPF" would become the single entry
    // LPFBPF, and the effects after it would move by one. The count would then be 52 and the build
    // would stop.
    static_assert (std::size (entries) == 53);
    appendStepEntry (text, x, entries);
}

void UNIT_getString_NIRD_UNIT_MIDI_FX_COLOR (juce::String& text, float x)
{
    static constexpr const char* entries[] = { "LIGHT", "BLUE", "GREEN", "RED",
                                               "ORAN",  "VIOLET", "CYAN", "DARK" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_16TH_OFFSET (juce::String& text, float x)
{
    // The shift is the index less 8, so NO SHIFT sits in the middle of the seventeen entries and x
    // = 0.5 selects it. Entries have to be added in pairs, one at each end, to keep it there.
    static constexpr const char* entries[] = { "-8 16th", "-7 16th", "-6 16th", "-5 16th", "-4 16th",
                                               "-3 16th", "-2 16th", "-1 16th", "NO SHIFT", "+1 16th",
                                               "+2 16th", "+3 16th", "+4 16th", "+5 16th", "+6 16th",
                                               "+7 16th", "+8 16th" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_RINGMOD_OSYNC_DIV (juce::String& text, float x)
{
    // Counts from 1, so step 0 reads N 1 and step 7 reads N 8.
    static constexpr const char* entries[] = { "N 1", "N 2", "N 3", "N 4", "N 5", "N 6", "N 7", "N 8" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_VISUALIZER_MODE (juce::String& text, float x)
{
    static constexpr const char* entries[] = { "M", "ME", "S", "SE" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_PAN_LAW (juce::String& text, float x)
{
    static constexpr const char* entries[] = { "3dB", "4.5dB", "POWER", "LINEAR" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_LOOP_DELAY_MODE (juce::String& text, float x)
{
    static constexpr const char* entries[] = { "OFF", "PRE", "POST", "LOOP" };
    appendStepEntry (text, x, entries);
}

void UNIT_getString_RATE_BAR_X_16 (juce::String& text, float x)
{
    // Bar fractions are shortened to two decimals (1.66 for five thirds), so these texts are for
    // display and can't be turned back into exact lengths. x = 0 reads 64 Bars and x = 1 reads 1
    // Bar.
    static constexpr const char* entries[] = { "64 Bars",  "48 Bars",  "40 Bars",  "32 Bars",  "37 Bars",
                                               "24 Bars",  "20 Bars",  "16 Bars",  "12 Bars",  "10 Bars",
                                               "8 Bars",   "5 Bars",   "4 Bars",   "3.5 Bars", "3 Bars",
                                               "2.5 Bars", "2 Bars",   "1.84 Bar", "1.75 Bar", "1.66 Bar",
                                               "1.5 Bar",  "1.37 Bar", "1.25 Bar", "1.12 Bar", "1 Bar" };
    static_assert (std::size (entries) == 25);
    appendStepEntry (text, x, entries);
}
