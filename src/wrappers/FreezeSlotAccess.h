// The modules held by slots of effect types 16 and 91 (freeze machine), 17 (VAVU FX) and 18 (seed
// voice), for the code and the tests that look into them. Each returns null for any other module
// or none.
#pragma once

class KQ_FreezeMachine;
class Seed_FX;
class Seed_VOICE;
class SlotModule;

namespace sorbel::slot
{
KQ_FreezeMachine* freeze_machine_of (SlotModule* module) noexcept;
Seed_FX* seed_fx_of (SlotModule* module) noexcept;
Seed_VOICE* seed_voice_of (SlotModule* module) noexcept;
}
