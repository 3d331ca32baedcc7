// Which family holds which effect type.
#include "engine/slot/SlotFamilies.h"

namespace sorbel::slot
{
// The family makers decide for themselves which types they hold, so a type listed under the wrong
// family comes back null and its slot runs no module. A new type needs its number both here and in
// its family's maker.
std::unique_ptr<SlotModule> make_slot_module (Engine_FX& slot, int type, double r, fast_Bezier* curves)
{
    switch (type)
    {
        case 0: case 1: case 3: case 4: case 5: case 6: case 10: case 12:
            return make_classic_module (slot, type, r, curves);
        case 2:
            return make_distortion_module (slot, type, r, curves);
        case 7:
            return make_ringmod_module (slot, type, r, curves);
        case 8: case 9: case 11: case 13: case 15: case 19:
            return make_capture_module (slot, type, r, curves);
        case 16: case 17: case 18: case 91:
            return make_freeze_module (slot, type, r, curves);
        case 22:
            return make_multifx_module (slot, type, r, curves);
        default:
            break;
    }
    // Reached only by types without a case above: 91 has already gone to the freeze family, while
    // 23 to 59 fail this test and give null.
    if (type >= 60 && type <= 90)
        return make_wrapped_module (slot, type, r, curves);
    return nullptr;
}
}
