// Resets of the per-oscillator mode records.
#include "modules/ringmod/core/ModeState.h"

#include <algorithm>
#include <cstring>

namespace sorbel::ringmod::core
{
namespace
{
void clear_string (StringRecord& s) noexcept
{
    // The tap, pole and loop-design memos stay, as each depends only on the inputs stored beside
    // it.
    s.initialised = false;
    s.write = 0;
    s.length = s.previous_length = 0.0;
    s.fade_left = s.fade_length = 0;
    std::fill (std::begin (s.coef), std::end (s.coef), 0.0f);
    s.norm = 0.0f;
    // Tested before the flag is set below; the other order would make even a first selection touch
    // all 32 KiB of the line.
    if (s.line_written)
        std::memset (s.line, 0, sizeof (s.line));
    s.line_written = true;
}
}

void ModeVoiceState::reset_all() noexcept
{
    partial = PartialRecord {};
    partials = PartialVoice {};
    // An emptied key makes the reading contexts be built again; the multiplier and detune memos
    // keep their values because their inputs are stored with them.
    inharmonic_key = {};
    attract_phase = orbit_phase = slave_phase = 0.0;
    bank = PhaseBankRecord {};
    body = BodyRecord {};
    modal = ModalRecord {};
    dispersion = DispersionRecord {};
    // The line is cleared when STRING is next selected; only its bookkeeping goes here.
    string.initialised = false;
    // line_written must keep its value here: cleared, it would let old samples survive the next
    // clear_string.
    string.length = string.previous_length = 0.0;
    string.fade_left = string.fade_length = 0;
}

void ModeVoiceState::reset_for_mode (int mode, double readerPhase) noexcept
{
    // Done for every mode, so no half-finished partial or ratio crossfade carries over into the
    // new one.
    partial = PartialRecord {};
    switch (mode)
    {
        case 6: case 12:
            for (int k = 0; k < kPartials; ++k)
            {
                // All eight partials start aligned with the reader, their smoothers at zero.
                partials.phase[(size_t) k] = readerPhase;
                partials.first[(size_t) k] = partials.second[(size_t) k] = 0.0;
            }
            break;
        case 7: clear_string (string); break;
        case 8: body = BodyRecord {}; break;
        case 9: modal = ModalRecord {}; break;
        case 10: attract_phase = readerPhase; break;
        case 11: orbit_phase = readerPhase; break;
        case 13: bank = PhaseBankRecord {}; break;
        case 14: slave_phase = 0.0; break;
        // Only the filter history goes; the cached coefficients and the settled flag still match
        // the kept frequencies.
        case 15:
            // The section frequencies stay and glide from where they were.
            std::memset (dispersion.state, 0, sizeof (dispersion.state));
            break;
        default: break;
    }
}
}
