// The kind names of the 132 own unit codes.
#include "engine/texts/UnitKindNames.h"
#include "engine/texts/UnitLabel.h"

namespace
{
// The position in this list is the unit code, so the first entry names code 0 and "Generic Pitch
// (-12 to 12)" names code 13. A name inserted or removed in the middle would shift the name of
// each code after it, so new names belong at the end. A name does not identify its code: codes 1
// and 2 share the same bar text.
constexpr const char* kindNames[] = {
    "Second (0 - 8 sec)", "Bar (1/128 to 4 Bars)", "Bar (1/128 to 4 Bars)", "Note", "Slide (0 to 8 sec)",
    "Rate Sync", "Other Proc", "Generic Percent (0% to 100%)", "Generic Percent Bi (-100% to 100%)",
    "Generic Percent Bi (-50% to 50%)", "Generic Pan", "Generic On/Off", "Generic Dry/Wet",
    "Generic Pitch (-12 to 12)", "Generic dB", "Ringmod Mode", "Ring Freq", "WaveShaper Mode",
    "Multi Filter Type", "Stable Filter Freq", "Flanger Pos", "Phaser Pos", "Form.N", "Vowel", "N.Set",
    "MOOG Mode", "KQ FL", "KQ Percent", "KQ Millis", "KQ Micro", "KQ DB", "KQ DGLOG2", "KQ INT0", "KQ INT1",
    "KQ MIDINOTE", "KQ M_SEMI", "KQ M CENTS", "KQ FREQNOTE", "KQ FRAC STD", "KQ RATIO STD", "KQ RATIO INV",
    "Crossfade", "Crossfade SQR", "Mult 100", "Mult 10", "Generic Pitch (-24 to 24)",
    "Generic Pitch (-36 to 36)", "Instant Record", "LP - CIRCUIT", "Generic Pitch (-48 to 48)",
    "Scales & Modes", "Generic Number for MultiButton", "Generic ON - OFF", "RINGMOD Modulation",
    "Obvious Modulation Matrix", "Div 16", "LovPassFilter Matrix", "Dade Trig", "KQ ZADORO GAIN",
    "KQ MOOG FREQ", "RAVEV EVORAZ GAIN (-6/+6)", "LIVE CONTROL SONG (0/15)", "LIVE CONTROL MARKER (0/15)",
    "BEND RESO", "Delay 2sec linear", "DB -24/24", "KQ_SF_GAIN", "KQ_SF_GAIN 0-18dB", "KQ_SF_SYNTH MODE",
    "EXPON X DB INF TO 0", "CHAOS VAVU 0-100", "PERMUTE NUMBER", "PERMUTE 3", "PERMUTE 4", "PERMUTE 5",
    "PERMUTE 6", "DFIL TYPE", "RADURO TYPE", "Generic Pitch Fine (-1 to +1)", "KS Env Time 0-16 s",
    "KS Env Sustain", "Vezarudivi Shift", "Vezarudivi Unison", "VAVU FX Type", "VAVU VC OSC2 Type",
    "VAVU VC WS Type", "MIDI FX CONTROLLER", "MIDI FX CHANNEL", "MIDI FX SHIFT", "MIDI FX RATE",
    "MIDI FX COLOR", "ZOD BUTTON", "Vow.Numb.", "16TH OFFSET", "GAIN -18/+18", "RM OSC SYNC DIV",
    "VISUAL MODES", "VISUAL INDEX 1-9", "VOCAL FREEZE MOOG MODE", "VOLUME FINE -3dB/+3dB",
    "CHAOS VAVU 0 - 1024", "Pan Law: 3,4.5,pow,lin", "VOLUME FINE DB 0 to 36", "RATE BAR x16",
    "LOOPDELAY MODE", "OSC TYPE SELECT", "OSC TYPE SIN", "OSC TYPE SAW", "OSC TYPE SQU", "OSC TYPE DBS",
    "OSC TYPE EBS", "OSC TYPE BIT", "OSC TYPE VOC", "PH SHIFT", "OSC PHASE", "QV7 PB RANGE 0-48",
    "LOW END 40-5000Hz", "55 UNISON", "GAIN -36/+36", "HARD CLIP 0 /-36 dB", "Generic Pitch Fine (-2 to +2)",
    "RINGMOD Modulation NO OFF", "DIODE SHAPE TYPE", "ENV ADSR TIME", "MOOG Variant", "SORBEL OSC FX Type",
    "DYNAPRO GAIN 17.5", "SORBEL WARP Mode", "SORBEL FX Mode", "SORBEL FX State Type", "SORBEL MicroTunings",
    "SORBEL WARP Curve Mode"
};
// The array takes its length from its initialisers, so a name added or dropped without changing
// NIRD_UNIT_COUNT stops the build here. Only the number of entries is compared; two swapped names
// would pass.
static_assert (std::size (kindNames) == NIRD_UNIT_COUNT);
}

void UNIT_getString_UNIT (juce::String& text, int unit)
{
    // The range test guards the unchecked array read: -1, 132 and the wrapped codes from 10000 up
    // all give "-". Names are appended as stored, without the translation lookup that appendWord
    // makes.
    text += (unit >= 0 && unit < NIRD_UNIT_COUNT) ? kindNames[unit] : "-";
}
