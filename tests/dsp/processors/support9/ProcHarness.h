// Old name of the shared processor-test helpers, kept for the ladder test outside the processor tree.
#pragma once

#include "dsp/processors/support/ProcDriver.h"

namespace proc9test
{

using ziv::test::Sig;
using ziv::test::make_sine;
using ziv::test::make_noise;
using ziv::test::sine_amp;
using ziv::test::rms;
using ziv::test::all_finite;
using ziv::test::db;

} // namespace proc9test
