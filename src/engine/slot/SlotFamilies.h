// The module holders of each family of effect types. Each maker builds the module of `type` for
// the slot at rate r Hz (the slot's effective rate: 44100 for a rate below 2000 or not finite),
// or returns null for a type it does not hold. A type whose family returns null runs no module:
// its audio passes unchanged.
#pragma once

#include "engine/slot/SlotModule.h"

#include <memory>

namespace sorbel::slot
{
// 0 Delay, 1 Filter, 3 Flanger/Chorus, 4 Phaser, 5 Reverb, 6 Volume, 10 DeviDidi, 12 Ravev Evoraz.
std::unique_ptr<SlotModule> make_classic_module (Engine_FX& slot, int type, double r, fast_Bezier* curves);
// 2 Distortion.
std::unique_ptr<SlotModule> make_distortion_module (Engine_FX& slot, int type, double r, fast_Bezier* curves);
// 7 Ring/Amp Mod, the oscillator engine.
std::unique_ptr<SlotModule> make_ringmod_module (Engine_FX& slot, int type, double r, fast_Bezier* curves);
// 8 Bit/Samplerate, 9 Live Control, 11 Dade, 13 VUR2, 15 Raduro 2, 19 MIDI FX (the slot's own
// MIDI output, a holder without a module).
std::unique_ptr<SlotModule> make_capture_module (Engine_FX& slot, int type, double r, fast_Bezier* curves);
// 16 Vivaruri, 17 VAVU FX, 18 VAVU VC, 91 Freeze Machine.
std::unique_ptr<SlotModule> make_freeze_module (Engine_FX& slot, int type, double r, fast_Bezier* curves);
// 22 SORBEL FX, the multi-effect.
std::unique_ptr<SlotModule> make_multifx_module (Engine_FX& slot, int type, double r, fast_Bezier* curves);
// 60..90, the wrapped processors.
std::unique_ptr<SlotModule> make_wrapped_module (Engine_FX& slot, int type, double r, fast_Bezier* curves);

// Picks the family of `type`; null for types without a module (14, 20, 21, 23..59, invalid).
std::unique_ptr<SlotModule> make_slot_module (Engine_FX& slot, int type, double r, fast_Bezier* curves);
}
