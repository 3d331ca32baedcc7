// The eleven LFO parameters shared by Phaser 2, Durur Ezov and the harmonic tremolo.
#include "dsp/processors/lfoblock/LfoParamBlock.h"

#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/processors/cdsp/DescBuild.h"

#include <cmath>
#include <memory>

namespace ziv::pi::lfoblock
{

// Describes a block of LFO parameters, sets their defaults and carries changed values to the LFO
// modules. A processor adds the descriptors, calls init with the same base, then calls apply
// whenever values may have changed. A change raises its group's flag, which raises the LFO master
// flag and then the processor's. apply goes the other way: it leaves early if the master is down,
// otherwise it lowers each raised group and sends that group's target values.
void LfoParamBlock::add_descriptors (ParamDescSet& desc_set, int base, bool harmo_labels_flag)
{
    const auto g = piapi::ParamCateg_GLOBAL;
    // The order of the entries is the natural value, so it has to match LfoWaveform and the table
    // in conv_waveform_to_type.
    desc_set.store_desc (g, base + Offset_WAVEFORM,
        cdsp::make_enum ("Sine\nTriangle\nSquare\nSaw\nParabola\nBiphase\nN-Phase\nVarislope\nNoise",
                   "W\nWavef\nWaveform"));
    desc_set.store_desc (g, base + Offset_SNH,
        cdsp::make_scaled_lin (0, 1, harmo_labels_flag ? "SnH\nSplHold\nSample & Hold\nSample And Hold"
                                    : "SnH\nSplHold\nSample & hold\nSample and hold",
                  "%", "%5.1f", 100));
    desc_set.store_desc (g, base + Offset_SMOOTH, cdsp::make_scaled_lin (0, 1, "Sm\nSmooth\nSmoothing", "%", "%5.1f", 100));
    desc_set.store_desc (g, base + Offset_CHAOS, cdsp::make_scaled_lin (0, 1, "C\nChaos\nChaos amt\nChaos amount", "%", "%5.1f", 100));
    desc_set.store_desc (g, base + Offset_PH_DIST_AMT,
        cdsp::make_scaled_lin (0, 1, "PDA\nPhDistA\nPhDistAmt\nPhase dist amt\nPhase dist amount\nPhase distortion amount",
                  "%", "%5.1f", 100));
    desc_set.store_desc (g, base + Offset_PH_DIST_OFS,
        cdsp::make_scaled_lin (0, 1, "PDO\nPhDistO\nPhDistOfs\nPhase dist ofs\nPhase dist offset\nPhase distortion offset",
                  "%", "%5.1f", 100));
    desc_set.store_desc (g, base + Offset_SIGN, cdsp::make_enum ("Normal\nInvert", "Si\nSign"));
    desc_set.store_desc (g, base + Offset_POLARITY, cdsp::make_enum ("Bipolar\nUnipolar", "Po\nPolar\nPolarity"));
    desc_set.store_desc (g, base + Offset_VAR1, cdsp::make_scaled_lin (0, 1, "V1\nVar 1\nVariation 1", "%", "%5.1f", 100));
    desc_set.store_desc (g, base + Offset_VAR2, cdsp::make_scaled_lin (0, 1, "V2\nVar 2\nVariation 2", "%", "%5.1f", 100));
    // Stored in cycles and shown multiplied by 360: 0.25 reads as 90.
    desc_set.store_desc (g, base + Offset_PHASE_SET, cdsp::make_scaled_lin (0, 1, "PS\nPh set\nPhase set", "\xC2\xB0", "%3.0f", 360));
}

dsp::ctrl::lfo::LfoModule::Type LfoParamBlock::conv_waveform_to_type (double nat) noexcept
{
    using Type = dsp::ctrl::lfo::LfoModule::Type;
    // Starts at entry 1, because entry 0, the sine, is handled by the fallback below. This is why
    // the index is w - 1: entry 8 reads element 7.
    static constexpr Type type_arr[] = { Type::triangle, Type::square, Type::saw, Type::parabola,
                                         Type::biphase, Type::n_phase, Type::varislope, Type::noise_flt2 };
    const double w = std::nearbyint (nat);
    // Written as a negated range test so that NaN, which fails both comparisons, also ends as a
    // sine and never reaches the conversion to int. A value of 2.6 rounds to 3 and gives the saw.
    if (! (w >= 1 && w <= 8))
        return Type::sine;
    return type_arr[int (w) - 1];
}

void LfoParamBlock::init (ParamStateSet& state_set, const ParamDescSet& desc_set, int base, int speed_index,
                          int waveform_def, fstb::util::NotificationFlagInterface& proc_master)
{
    // apply finds its parameters through these two indices, so init has to run before it.
    _base = base;
    _speed_index = speed_index;

    // The defaults are written before the links below exist. A forced apply sends them to the
    // modules whatever state the flags are in.
    state_set.set_val_nat (desc_set, base + Offset_WAVEFORM, waveform_def);
    state_set.set_val_nat (desc_set, base + Offset_SNH, 0);
    state_set.set_val_nat (desc_set, base + Offset_SMOOTH, 0);
    state_set.set_val_nat (desc_set, base + Offset_CHAOS, 0);
    state_set.set_val_nat (desc_set, base + Offset_PH_DIST_AMT, 0.5);
    state_set.set_val_nat (desc_set, base + Offset_PH_DIST_OFS, 0);
    state_set.set_val_nat (desc_set, base + Offset_SIGN, 0);
    state_set.set_val_nat (desc_set, base + Offset_POLARITY, 0);
    state_set.set_val_nat (desc_set, base + Offset_VAR1, 0);
    state_set.set_val_nat (desc_set, base + Offset_VAR2, 0);
    state_set.set_val_nat (desc_set, base + Offset_PHASE_SET, 0);

    // Wires the upper levels first: groups to the LFO master, LFO master to the processor's flag.
    // The parameters are then linked to their groups.
    _lfo_master.add_observer (proc_master);
    for (auto* f : { &_flag_speed, &_flag_shape, &_flag_phase, &_flag_hold, &_flag_waveform })
        f->add_observer (_lfo_master);

    auto link = [&state_set] (int index, fstb::util::NotificationFlagCascadeSingle& flag) {
        state_set.state_at (index).change_flag.add_observer (flag);
    };
    // The speed parameter is not part of the block, so it comes with its own index and needs no
    // fixed place relative to base.
    link (speed_index, _flag_speed);
    link (base + Offset_CHAOS, _flag_shape);
    link (base + Offset_PH_DIST_AMT, _flag_shape);
    link (base + Offset_PH_DIST_OFS, _flag_shape);
    link (base + Offset_PHASE_SET, _flag_phase);
    link (base + Offset_SNH, _flag_hold);
    link (base + Offset_SMOOTH, _flag_hold);
    link (base + Offset_SIGN, _flag_hold);
    link (base + Offset_POLARITY, _flag_hold);
    link (base + Offset_WAVEFORM, _flag_waveform);
    link (base + Offset_VAR1, _flag_waveform);
    link (base + Offset_VAR2, _flag_waveform);
}

bool LfoParamBlock::apply (const ParamStateSet& state_set, dsp::ctrl::lfo::LfoModule* const mod_arr[], int nbr_mod,
                           bool force, bool& phase_applied_flag)
{
    // Set before the early return, so the caller gets a defined value even when nothing is due.
    phase_applied_flag = false;
    if (! (_lfo_master.get_state () || force))
        return false;
    _lfo_master.reset ();

    // Lowers a raised flag even under force, so a forced pass leaves no group pending for the next
    // call.
    auto due = [force] (fstb::util::NotificationFlagCascadeSingle& flag) {
        const bool raised = flag.get_state ();
        if (raised)
            flag.reset ();
        return raised || force;
    };
    // Reads the target, not a ramped value, and rounds it to float precision before widening: 0.1
    // arrives as about 0.10000000149.
    auto val = [this, &state_set] (int ofs) { return double (float (state_set.target_nat (_base + ofs))); };

    if (due (_flag_speed))
    {
        const double speed = double (float (state_set.target_nat (_speed_index)));
        // The modules take a period, so a speed of 4 becomes 0.25. The speed must not be zero,
        // which would give an infinite period.
        const double per = double (float (1.0 / speed));
        for (int m = 0; m < nbr_mod; ++m)
            mod_arr[m]->set_period (per);
    }
    if (due (_flag_shape))
    {
        for (int m = 0; m < nbr_mod; ++m)
        {
            mod_arr[m]->set_chaos (val (Offset_CHAOS));
            mod_arr[m]->set_phase_dist (val (Offset_PH_DIST_AMT));
            mod_arr[m]->set_phase_dist_offset (val (Offset_PH_DIST_OFS));
        }
    }
    if (due (_flag_phase))
    {
        double p = val (Offset_PHASE_SET);
        // A full turn is the same position as the start, so 1 (shown as 360) becomes 0, while 0.75
        // passes unchanged.
        if (p >= 1)
            p = 0;
        // Needs at least one module in mod_arr. The flag tells the caller that module 0 was given
        // a new phase, so that it can place the others accordingly.
        mod_arr[0]->set_phase (p);
        phase_applied_flag = true;
    }
    if (due (_flag_hold))
    {
        for (int m = 0; m < nbr_mod; ++m)
        {
            mod_arr[m]->set_snh (val (Offset_SNH));
            mod_arr[m]->set_smooth (val (Offset_SMOOTH));
            mod_arr[m]->set_sign (val (Offset_SIGN) >= 0.5);
            mod_arr[m]->set_polarity (val (Offset_POLARITY) >= 0.5);
        }
    }
    if (due (_flag_waveform))
    {
        // Type and variations share a group, so a change to one variation also sends the type and
        // the other variation again.
        const auto type = conv_waveform_to_type (state_set.target_nat (_base + Offset_WAVEFORM));
        for (int m = 0; m < nbr_mod; ++m)
        {
            mod_arr[m]->set_type (type);
            mod_arr[m]->set_variation (0, val (Offset_VAR1));
            mod_arr[m]->set_variation (1, val (Offset_VAR2));
        }
    }
    // Means that the pass ran, either through the master flag or through force, not that a
    // module's value differs from before.
    return true;
}

} // namespace ziv::pi::lfoblock
