// The VAVU FX module: state only.
#include "wrappers/Seed_FX.h"

#include "wrappers/KQ_Wrapper.h"

Seed_FX::Seed_FX (double sampleRate) : sample_rate (KQ_Wrapper::usable_rate (sampleRate)) {}

void Seed_FX::set_Samplerate (double sampleRate) noexcept
{
    sample_rate = KQ_Wrapper::usable_rate (sampleRate);
}
