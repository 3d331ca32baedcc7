// Wrapper of the stereo delay.
#include "wrappers/KQ_Delay.h"

#include "dsp/processors/dly1/Delay.h"

namespace
{
constexpr float kInputFadeStep = 0.005f; // 200 samples from silence to full input
}

KQ_Delay::KQ_Delay (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::dly1::Delay>)
{
}

void KQ_Delay::Clear_Buffers()
{
    input_fade = 0.0f;
    reset_processor();
}

void KQ_Delay::on_switch_on()
{
    reset_for_switch_on();
    input_fade = 0.0f;
}

void KQ_Delay::shape_processor_input (float* left, float* right, long n) noexcept
{
    // Only the processor's input fades; the dry copies keep the block as it came.
    for (long i = 0; i < n && input_fade < 1.0f; ++i)
    {
        left[i] *= input_fade;
        right[i] *= input_fade;
        input_fade += kInputFadeStep;
        if (input_fade >= 1.0f)
            input_fade = 1.0f;
    }
}
