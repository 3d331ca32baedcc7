// A slot of one wrapped effect type with node processors whose streams the test writes directly.
#pragma once

#include "engine/slot/Engine_FX.h"
#include "shapes/SGProcessor.h"
#include "wrappers/WrappedSlotAccess.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace sorbel_test
{
class WrappedSlot
{
public:
    explicit WrappedSlot (int type, double rate = 48000.0)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", type);
        fx = std::make_unique<Engine_FX> (&e, rate, 0, true, nullptr);
        fx->prepareToPlay (rate, 64, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, nullptr);
        for (int k = 0; k < fx->param_count; ++k)
            set (k, 0.0f);
    }

    ~WrappedSlot()
    {
        for (auto* p : processors)
            delete p;
    }

    WrappedSlot (const WrappedSlot&) = delete;
    WrappedSlot& operator= (const WrappedSlot&) = delete;

    // "Dry/Wet" and "On" are the last two parameters, except for the Moog filter (76), which
    // has "LIN" and "KEY" after them.
    int param_count() const noexcept { return fx->param_count; }
    int mix_index() const noexcept { return fx->fx_type == 76 ? 11 : fx->param_count - 2; }
    int on_index() const noexcept { return fx->fx_type == 76 ? 12 : fx->param_count - 1; }

    // A constant value for the sub-block.
    void set (int k, float v) noexcept
    {
        processors[(size_t) k]->out[0] = v;
        processors[(size_t) k]->stride = 0;
    }

    // One value per sample (64 values).
    void set_per_sample (int k, const float* values) noexcept
    {
        std::copy_n (values, SG_Processor::kMaxBlock, processors[(size_t) k]->out);
        processors[(size_t) k]->stride = 1;
    }

    void set_mix (float v) noexcept { set (mix_index(), v); }
    void set_on (bool on) noexcept { set (on_index(), on ? 1.0f : 0.0f); }

    void run (float* left, float* right, int n)
    {
        juce::MidiBuffer midi;
        int triggers[67] = {};
        fx->process_Stereo (left, right, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr,
                            false, nullptr, midi, 0, 0, n, false, false);
    }

    // Runs whole signals in sub-blocks of `block` samples from `from` to `to` (0: the end).
    void run (std::vector<float>& left, std::vector<float>& right, size_t from = 0, size_t to = 0, int block = 64)
    {
        if (to == 0)
            to = left.size();
        for (size_t pos = from; pos < to; pos += (size_t) block)
            run (left.data() + pos, right.data() + pos, (int) std::min<size_t> ((size_t) block, to - pos));
    }

    KQ_Wrapper& wrapper() { return *sorbel::slot::wrapper_of (fx->get_module()); }
    Engine_FX& slot() { return *fx; }

private:
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;
};
}
