// Module holders of this family of effect types. Not built yet: every type of the family runs no
// module, so its audio passes unchanged.
#include "engine/slot/SlotFamilies.h"

namespace sorbel::slot
{
std::unique_ptr<SlotModule> make_distortion_module (Engine_FX&, int, double, fast_Bezier*)
{
    return nullptr;
}
}
