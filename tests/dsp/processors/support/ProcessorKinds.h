// Every processor kind of dsp/processors, with its parameter count, for the tests that hold
// each of them to a property.
#pragma once

#include "dsp/processors/colorme/ColorMe.h"
#include "dsp/processors/cpx/Zadoro.h"
#include "dsp/processors/dclip/DiodeClipper.h"
#include "dsp/processors/dist1/DistoSimple.h"
#include "dsp/processors/dist2/Disto2x.h"
#include "dsp/processors/dist3/Dist3.h"
#include "dsp/processors/distapf/DistApf.h"
#include "dsp/processors/distpwm/DistoPwm.h"
#include "dsp/processors/distpwm2/DistoPwm2.h"
#include "dsp/processors/dly1/Delay.h"
#include "dsp/processors/dodrid/DodareRidaru.h"
#include "dsp/processors/drezv/DururEzov.h"
#include "dsp/processors/dtone1/DistTone.h"
#include "dsp/processors/dzvr/Duzuvur.h"
#include "dsp/processors/freqsh/FrequencyShifter.h"
#include "dsp/processors/fv/Freeverb.h"
#include "dsp/processors/lpfs/Squeezer.h"
#include "dsp/processors/moog1/MoogLpf.h"
#include "dsp/processors/phase1/Phaser.h"
#include "dsp/processors/phase2/Phaser2.h"
#include "dsp/processors/psh1/PitchShift1.h"
#include "dsp/processors/rvvz/RavevEvoraz.h"
#include "dsp/processors/rzvz/RurezIvuzavov.h"
#include "dsp/processors/sfreeze/SFreeze.h"
#include "dsp/processors/spkem/SpeakerEmu.h"
#include "dsp/processors/trem1/Tremolo.h"
#include "dsp/processors/tremh/RedeVuri.h"
#include "dsp/processors/verb2/Riroriroz.h"
#include "dsp/processors/wah1/Wah.h"
#include "dsp/processors/wah2/Wah2.h"
#include "dsp/processors/zderiv/ZododEriv.h"

// Calls visit.template operator()<P> (name, parameter count) for every processor kind P.
template <class Visit>
void for_every_processor_kind (Visit&& visit)
{
    using namespace ziv::pi;
    // The template keyword is needed because visit has a dependent type; without it the < would
    // parse as less-than. P is given explicitly and cannot be deduced, so a visitor needs a
    // templated operator() taking the name and the count, for instance a lambda with its own
    // template parameter list. The count is a literal that nothing here compares with the
    // processor's descriptor, so it has to change together with the parameter list.
    visit.template operator()<colorme::ColorMe> ("colorme", 14);
    visit.template operator()<cpx::Zadoro> ("cpx", 7);
    visit.template operator()<dclip::DiodeClipper> ("dclip", 4);
    visit.template operator()<dist1::DistoSimple> ("dist1", 3);
    visit.template operator()<dist2::Disto2x> ("dist2", 18);
    visit.template operator()<dist3::Dist3> ("dist3", 14);
    visit.template operator()<distapf::DistApf> ("distapf", 3);
    // A count of 1 leaves index 0 as the only valid one. Used as nbr_param in run_random_extremes,
    // it gives int (u * 0.99), which is 0 for each draw u.
    visit.template operator()<distpwm::DistoPwm> ("distpwm", 1);
    visit.template operator()<distpwm2::DistoPwm2> ("distpwm2", 18);
    visit.template operator()<dly1::Delay> ("dly1", 10);
    visit.template operator()<dodrid::DodareRidaru> ("dodrid", 13);
    visit.template operator()<drezv::DururEzov> ("drezv", 19);
    visit.template operator()<dtone1::DistTone> ("dtone1", 3);
    visit.template operator()<dzvr::Duzuvur> ("dzvr", 11);
    visit.template operator()<freqsh::FrequencyShifter> ("freqsh", 1);
    visit.template operator()<fv::Freeverb> ("fv", 8);
    visit.template operator()<lpfs::Squeezer> ("lpfs", 5);
    visit.template operator()<moog1::MoogLpf> ("moog1", 10);
    visit.template operator()<phase1::Phaser> ("phase1", 15);
    visit.template operator()<phase2::Phaser2> ("phase2", 18);
    visit.template operator()<psh1::PitchShift1> ("psh1", 2);
    visit.template operator()<rvvz::RavevEvoraz> ("rvvz", 9);
    visit.template operator()<rzvz::RurezIvuzavov> ("rzvz", 25);
    // The tag passed as name follows the namespace, here sfreeze, while the class is
    // SpectralFreeze.
    visit.template operator()<sfreeze::SpectralFreeze> ("sfreeze", 14);
    visit.template operator()<spkem::SpeakerEmu> ("spkem", 7);
    // The Tremolo descriptor test expects the same 5 from get_nbr_param, so the two numbers move
    // together.
    visit.template operator()<trem1::Tremolo> ("trem1", 5);
    // The RedeVuri descriptor test likewise expects 20.
    visit.template operator()<tremh::RedeVuri> ("tremh", 20);
    visit.template operator()<verb2::Riroriroz> ("verb2", 20);
    visit.template operator()<wah1::Wah> ("wah1", 2);
    visit.template operator()<wah2::Wah2> ("wah2", 2);
    // Valid indices run from 0 to 45. As nbr_param in run_random_extremes, 46 gives int (u *
    // 45.99), which stays at 45 even for a draw of 1.
    visit.template operator()<zderiv::ZododEriv> ("zderiv", 46);
}
