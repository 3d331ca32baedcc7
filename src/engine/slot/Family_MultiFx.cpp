// Module holder of effect type 22, the multi-effect "SORBEL FX": its nine parameters become the
// kind and selector indices, three switches, three streams and the enable flag.
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "modules/multifx/SORBEL_MultiFX.h"

namespace sorbel::slot
{
namespace
{
class MultiFxSlot final : public SlotModule
{
public:
    Run runner() const noexcept override { return &run_as<MultiFxSlot>; }
    explicit MultiFxSlot (double r) : module (r, 64) {}

    void set_Samplerate (Engine_FX&, double r) override { module.set_Samplerate (r); }
    void Clear_Buffers (Engine_FX&) override { module.Clear_Buffers(); }

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // Switched fully off and staying off, the module returns before it reads or writes
        // anything: its controls are not gathered, and the block passes on as it came in.
        const bool enable = switch_on (slot, 8);
        if (module.get_enable_gain() == 0.0f && ! enable)
        {
            slot.output_untouched = true;
            return;
        }
        const ParamStream freq = stream (slot, 1);
        const ParamStream level = stream (slot, 6);
        const ParamStream dryWet = stream (slot, 7);
        module.filter (call.left, call.right, index_over (slot, 0, 13), freq.data, freq.stride,
                       index_over (slot, 2, 11), switch_on (slot, 3), switch_on (slot, 4), switch_on (slot, 5),
                       level.data, level.stride, dryWet.data, dryWet.stride, enable, call.n);
    }

    bool get_is_active (const Engine_FX&) const override { return module.get_enable_gain() > 1.0e-6f; }

    SORBEL_MultiFX& get() noexcept { return module; }

private:
    SORBEL_MultiFX module;
};
}

std::unique_ptr<SlotModule> make_multifx_module (Engine_FX&, int type, double r, fast_Bezier*)
{
    if (type != 22)
        return nullptr;
    return std::make_unique<MultiFxSlot> (r);
}
}
