// The eleven LFO parameters shared by Phaser 2, Durur Ezov and the harmonic tremolo: their
// descriptors, defaults, change groups and how their values reach an LfoModule.
#pragma once

#include "dsp/foundation/ctrl/lfo/LfoModule.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/pi/ParamStateSet.h"

namespace ziv::pi::lfoblock
{

class LfoParamBlock
{
public:
    // Offsets from the block's base index.
    enum Offset
    {
        Offset_WAVEFORM = 0, // enumeration, 9 entries (LfoWaveform)
        Offset_SNH,          // 0 .. 1, fraction of the period; <= 1e-6 off
        Offset_SMOOTH,       // 0 .. 1, fraction of the period; 0 off
        Offset_CHAOS,        // 0 .. 1
        Offset_PH_DIST_AMT,  // 0 .. 1, 0.5 neutral
        Offset_PH_DIST_OFS,  // 0 .. 1
        Offset_SIGN,         // 0 normal, 1 invert
        Offset_POLARITY,     // 0 bipolar, 1 unipolar
        Offset_VAR1,         // 0 .. 1
        Offset_VAR2,         // 0 .. 1
        Offset_PHASE_SET,    // 0 .. 1 (cycles), 1 acts as 0

        Offset_NBR_ELT
    };

    enum LfoWaveform
    {
        LfoWaveform_SINE = 0,
        LfoWaveform_TRIANGLE,
        LfoWaveform_SQUARE,
        LfoWaveform_SAW,
        LfoWaveform_PARABOLA,
        LfoWaveform_BIPHASE,
        LfoWaveform_NPHASE,
        LfoWaveform_VARISLOPE,
        LfoWaveform_NOISE,

        LfoWaveform_NBR_ELT
    };

    // Appends the eleven descriptors at base .. base + 10. harmo_labels_flag selects the
    // capitalised "Sample & Hold" label variants of the harmonic tremolo.
    static void add_descriptors (ParamDescSet& desc_set, int base, bool harmo_labels_flag);

    // Module type of a waveform entry's natural value (rounded); anything outside 1 .. 8 is a
    // sine.
    static dsp::ctrl::lfo::LfoModule::Type conv_waveform_to_type (double nat) noexcept;

    // Sets the defaults (waveform_def: natural value of the waveform entry) and wires the speed
    // parameter and the block into the five groups, the LFO master flag and the processor's
    // master flag. No ramp is given to any of them.
    void init (ParamStateSet& state_set, const ParamDescSet& desc_set, int base, int speed_index,
               int waveform_def, fstb::util::NotificationFlagInterface& proc_master);

    // Applies the raised groups (all with force) to the modules, target natural values, in the
    // order speed, shape, phase, hold, waveform. Every group but the phase goes to every module;
    // the phase goes to module 0 only. Returns false when nothing was due (the LFO master flag
    // down and no force). phase_applied_flag tells whether the phase group ran.
    bool apply (const ParamStateSet& state_set, dsp::ctrl::lfo::LfoModule* const mod_arr[], int nbr_mod,
                bool force, bool& phase_applied_flag);

    bool is_raised () const { return _lfo_master.get_state (); }

private:
    int _base = 0;
    int _speed_index = 0;
    fstb::util::NotificationFlagCascadeSingle _lfo_master;
    fstb::util::NotificationFlagCascadeSingle _flag_speed;
    fstb::util::NotificationFlagCascadeSingle _flag_shape;
    fstb::util::NotificationFlagCascadeSingle _flag_phase;
    fstb::util::NotificationFlagCascadeSingle _flag_hold;
    fstb::util::NotificationFlagCascadeSingle _flag_waveform;
};

} // namespace ziv::pi::lfoblock
