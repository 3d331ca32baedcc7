// Value-text helpers: each appends the display text of one kind of value (times, dB, pan, splits,
// multipliers, filter frequencies, note names and the named lists) to the caller's text.
#pragma once

#include <juce_core/juce_core.h>

// Numeric helpers. Unless named otherwise the value is a normalised parameter value, nominally 0..1.
void UNIT_getString_Time_Second_or_MS (juce::String& text, float seconds); // seconds, >= 0
void UNIT_getString_Pan (juce::String& text, float x);
void UNIT_getString_Percent_DW (juce::String& text, float x);
void UNIT_getString_CrossFade (juce::String& text, float x);
void UNIT_getString_CrossFadeSqr (juce::String& text, float x);
void UNIT_getString_dB (juce::String& text, float x);       // x is a linear gain
void UNIT_getString_dB_expX (juce::String& text, float x);  // x squared is a linear gain
void UNIT_getString_NIRD_UNIT_KQ_SF_GAIN (juce::String& text, float x);
void UNIT_getString_Mult_100 (juce::String& text, float x);
void UNIT_getString_Mult_10 (juce::String& text, float x);
void UNIT_getString_MOOGFILTER_FREQ (juce::String& text, float x);
void UNIT_getString_STABLE_FILTER_FREQ (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_KS_ENV_TIME (juce::String& text, float x);

// MIDI note 0..127 as a sharp name and octave, note 60 being C3. A negative note that is not a
// multiple of 12 appends nothing.
void UNIT_note_to_string (juce::String& text, int note);

// List helpers: the entry that x picks by the step index.
void UNIT_getString_KQ_COLORME_VOWELS (juce::String& text, float x);
void UNIT_getString_KQ_COLORME_VOWELS_N_SET (juce::String& text, float x);
void UNIT_getString_KQ_COLORME_VOWEL_NUM (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_KQ_MOOGLPF_MODE (bool unused, juce::String& text, float x);
void UNIT_getString_VOCAL_FREEZE_MODE (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_NIRD_FILTER_TYPE (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_NIRD_FILTER_TYPE_s (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_NIRD_RADURO2_TYPE (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_NIRD_RADURO2_TYPE_s (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_KQ_SF_SYNTH_MODE (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_NIRD_SEED_VC_O_WS_TYPE (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_NIRD_SEED_VC_OSC2_TYPE (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_NIRD_SEED_FX_TYPE (juce::String& text, float x);
void UNIT_getString_NIRD_UNIT_MIDI_FX_COLOR (juce::String& text, float x);
void UNIT_getString_16TH_OFFSET (juce::String& text, float x);
void UNIT_getString_RINGMOD_OSYNC_DIV (juce::String& text, float x);
void UNIT_getString_VISUALIZER_MODE (juce::String& text, float x);
void UNIT_getString_PAN_LAW (juce::String& text, float x);
void UNIT_getString_LOOP_DELAY_MODE (juce::String& text, float x);
void UNIT_getString_RATE_BAR_X_16 (juce::String& text, float x);
