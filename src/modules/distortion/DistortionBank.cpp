// Wave-bank reads of the Distortion module. The wave bank's audio-side interface is not part of
// this build yet, so a bank handed in never holds a bank and the shape keeps its place.
#include "modules/distortion/DistortionBank.h"

namespace sorbel::distortion
{
bool bank_has_curves (const SORBEL_WarpOscBank*) noexcept
{
    return false;
}

bool bank_fades_in_alone (const SORBEL_WarpOscBank*) noexcept
{
    return false;
}

float bank_transfer (const SORBEL_WarpOscBank*, float, int, float fallback, float) noexcept
{
    return fallback;
}
}
