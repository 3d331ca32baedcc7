// The sixteen waveshaper tables shared read-only by every distortion stage of the process.
#pragma once

#include "dsp/foundation/shape/FncFiniteAsym.h"
#include "dsp/foundation/shape/WsFunctions.h"

#include <ratio>

namespace ziv::pi::cdsp
{

// Gathers the waveshaper tables in one object, so that the distortion stages share them instead of
// each building its own. The aliases bind a shaping function to its table arguments, and one
// public member exists per alias. The bag is created inside use (), and stages read the members
// through the reference it returns; since that reference is not const, leaving the tables
// unmodified is up to the callers.
class ShaperBag
{
public:
    using ShaperTanh      = dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsTanh, 4>;
    using ShaperAtan      = dsp::shape::FncFiniteAsym<-20, 20, dsp::shape::WsAtan, 2>;
    using ShaperAsinh     = dsp::shape::FncFiniteAsym<-256, 256, dsp::shape::WsAsinh, 1>;
    using ShaperAsinhS    = dsp::shape::FncFiniteAsym<-20, 20,
        dsp::shape::FncScale<dsp::shape::WsAsinh, std::ratio<1, 4>>, 2>;
    using ShaperProg1     = dsp::shape::FncFiniteAsym<-20, 20,
        dsp::shape::WsProgClipper<std::ratio<2, 4>, std::ratio<4, 1>, std::ratio<2, 1>>, 2>;
    using ShaperProg2     = dsp::shape::FncFiniteAsym<-20, 20,
        dsp::shape::WsProgClipper<std::ratio<3, 4>, std::ratio<10, 1>, std::ratio<0, 1>>, 2>;
    using ShaperPuncher1  = dsp::shape::FncFiniteAsym<-20, 20, dsp::shape::WsPuncherB<0>, 2>;
    using ShaperPuncher2  = dsp::shape::FncFiniteAsym<-20, 20, dsp::shape::WsPuncherB<1>, 2>;
    using ShaperPuncher3  = dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsPuncherA, 4>;
    using ShaperOvershoot = dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsOvershootAsym, 4>;
    using ShaperLopsided  = dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsLopsided, 4>;
    using ShaperSmartE1   = dsp::shape::FncFiniteAsym<-16, 16,
        dsp::shape::WsSmartE<std::ratio<-86, 100>, std::ratio<1, 1>>, 4>;
    using ShaperSmartE2   = dsp::shape::FncFiniteAsym<-8, 8,
        dsp::shape::WsSmartE<std::ratio<-86, 100>, std::ratio<2, 1>>, 4>;
    using ShaperTanhLin   = dsp::shape::FncFiniteAsym<-8, 8,
        dsp::shape::FncLin0<dsp::shape::WsTanh, std::ratio<1, 2>>, 4>;
    using ShaperBreak     = dsp::shape::FncFiniteAsym<-8, 8,
        dsp::shape::FncLin0<dsp::shape::WsBreakBase, std::ratio<3, 4>>, 4>;
    using ShaperAsym2     = dsp::shape::FncFiniteAsym<-256, 8, dsp::shape::WsAsym2, 2>;

    // Runs at process exit, the bag being a function-local static, so a static object built before
    // the bag must not use the tables in its own destructor.
    virtual ~ShaperBag () = default;

    // Builds every table on the first call (thread-safe) and returns the one bag.
    static ShaperBag& use ();

    ShaperTanh      _s_tanh;
    ShaperAtan      _s_atan;
    ShaperAsinh     _s_asinh;
    // Same base function as _s_asinh, but wrapped with a ratio of 1/4 and bounded at 20 instead of
    // 256.
    ShaperAsinhS    _s_asinh_s;
    ShaperProg1     _s_prog1;
    ShaperProg2     _s_prog2;
    ShaperPuncher1  _s_puncher1;
    ShaperPuncher2  _s_puncher2;
    ShaperPuncher3  _s_puncher3;
    ShaperOvershoot _s_overshoot;
    ShaperLopsided  _s_lopsided;
    // The two SmartE tables differ in the second ratio and the bounds, whose product stays the
    // same: 1 x 16 and 2 x 8.
    ShaperSmartE1   _s_smarte1;
    ShaperSmartE2   _s_smarte2;
    ShaperTanhLin   _s_tanhlin;
    ShaperBreak     _s_break;
    // The one table with unequal bounds: -256 and 8.
    ShaperAsym2     _s_asym2;

private:
    // Private, so code outside the class cannot default-construct a second set of tables.
    ShaperBag () = default;
};

} // namespace ziv::pi::cdsp
