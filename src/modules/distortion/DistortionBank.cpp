// Wave-bank reads of the Distortion module: the bank's transfer curve with a default read
// context, crossfaded by the bank itself from the caller's fallback while it fades in.
#include "modules/distortion/DistortionBank.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"

namespace sorbel::distortion
{
bool bank_has_curves (const SORBEL_WarpOscBank* bank) noexcept
{
    return bank != nullptr && bank->is_enabled() && bank->has_current();
}

bool bank_fades_in_alone (const SORBEL_WarpOscBank* bank) noexcept
{
    return bank != nullptr && ! bank->has_previous() && bank->fade_position() < bank->fade_length();
}

float bank_transfer (const SORBEL_WarpOscBank* bank, float x, int position, float fallback, float amount) noexcept
{
    if (bank == nullptr)
        return fallback;
    return bank->read_curve (SORBEL_WarpOscBank::ReadContext {}, x, position, fallback,
                             SORBEL_WarpOscBank::CurveKind::TransferCurve, false, amount);
}

void bank_transfer_block (const SORBEL_WarpOscBank* bank, float* x, int count, int first, int per,
                          const float* fallbacks, float amount) noexcept
{
    if (bank == nullptr)
    {
        for (int k = 0; k < count; ++k)
            x[k] = fallbacks != nullptr ? fallbacks[k] : 0.0f;
        return;
    }
    bank->read_curves (SORBEL_WarpOscBank::ReadContext {}, x, count, first, per, fallbacks, 0.0f,
                       SORBEL_WarpOscBank::CurveKind::TransferCurve, false, amount, x);
}
}
