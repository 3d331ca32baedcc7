// The shared waveshaper tables: accuracy against their functions, the domain ends, one build.
#include "dsp/processors/cdsp/ShaperBag.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ziv;
using Bag = pi::cdsp::ShaperBag;

namespace
{

// Largest error of the table against F over the domain and a margin beyond its ends.
template <class T, class F>
double max_err (double lo, double hi)
{
    double err = 0;
    const int n = 20000;
    for (int i = 0; i <= n; ++i)
    {
        const double x = lo + (hi - lo) * i / n;
        const double ref = F::eval (std::clamp (x, lo, hi));
        err = std::max (err, std::fabs (double (T::eval (float (x))) - ref));
    }
    return err;
}

} // namespace

TEST (ShaperBag, TablesFollowTheirFunctions)
{
    Bag::use ();
    using namespace dsp::shape;
    EXPECT_LT ((max_err<Bag::ShaperTanh, WsTanh> (-8, 8)), 1e-4);
    EXPECT_LT ((max_err<Bag::ShaperAtan, WsAtan> (-20, 20)), 5e-3);
    EXPECT_LT ((max_err<Bag::ShaperAsinh, WsAsinh> (-256, 256)), 5e-3);
    EXPECT_LT ((max_err<Bag::ShaperAsinhS, FncScale<WsAsinh, std::ratio<1, 4>>> (-20, 20)), 1e-2);
    EXPECT_LT ((max_err<Bag::ShaperProg1,
                WsProgClipper<std::ratio<2, 4>, std::ratio<4, 1>, std::ratio<2, 1>>> (-20, 20)), 5e-3);
    EXPECT_LT ((max_err<Bag::ShaperPuncher1, WsPuncherB<0>> (-20, 20)), 5e-3);
    EXPECT_LT ((max_err<Bag::ShaperPuncher3, WsPuncherA> (-8, 8)), 1e-3);
    EXPECT_LT ((max_err<Bag::ShaperOvershoot, WsOvershootAsym> (-8, 8)), 1e-3);
    EXPECT_LT ((max_err<Bag::ShaperLopsided, WsLopsided> (-8, 8)), 1e-3);
    EXPECT_LT ((max_err<Bag::ShaperSmartE2,
                WsSmartE<std::ratio<-86, 100>, std::ratio<2, 1>>> (-8, 8)), 1e-2);
    EXPECT_LT ((max_err<Bag::ShaperTanhLin, FncLin0<WsTanh, std::ratio<1, 2>>> (-8, 8)), 1e-3);
    EXPECT_LT ((max_err<Bag::ShaperBreak, FncLin0<WsBreakBase, std::ratio<3, 4>>> (-8, 8)), 1e-3);
    EXPECT_LT ((max_err<Bag::ShaperAsym2, WsAsym2> (-256, 8)), 5e-3);
}

TEST (ShaperBag, DomainEndsAndKeyValues)
{
    Bag::use ();
    EXPECT_TRUE (Bag::ShaperTanh::_init_flag);
    EXPECT_TRUE (Bag::ShaperAsym2::_init_flag);
    // Beyond the domain the end values hold.
    EXPECT_FLOAT_EQ (Bag::ShaperTanh::eval (100.0f), float (std::tanh (8.0)));
    EXPECT_FLOAT_EQ (Bag::ShaperTanh::eval (-1e30f), float (std::tanh (-8.0)));
    EXPECT_FLOAT_EQ (Bag::ShaperAsym2::eval (-1000.0f), Bag::ShaperAsym2::_val_min);
    // The puncher phases end on -1 and +1 at |x| = 20.
    EXPECT_NEAR (Bag::ShaperPuncher1::_val_max, -1.0f, 1e-6);
    EXPECT_NEAR (Bag::ShaperPuncher2::_val_max, 1.0f, 1e-6);
    EXPECT_NEAR (Bag::ShaperPuncher2::_val_min, -1.0f, 1e-6);
    // SmartE inverts small signals and crosses zero at 0.86.
    EXPECT_LT (Bag::ShaperSmartE1::eval (0.3f), 0.0f);
    EXPECT_NEAR (Bag::ShaperSmartE1::eval (0.86f), 0.0f, 3e-2); // sharp knee, coarse table
    EXPECT_GT (Bag::ShaperSmartE1::eval (3.0f), 0.5f);
    // Tanh+lin is the identity inside +/-0.5.
    EXPECT_NEAR (Bag::ShaperTanhLin::eval (0.3f), 0.3f, 1e-5);
    EXPECT_NEAR (Bag::ShaperTanh::eval (0.0f), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ (Bag::ShaperTanh::eval (std::nanf ("")), Bag::ShaperTanh::_val_min);
    EXPECT_NEAR (Bag::ShaperAsym2::eval (8.0f), 0.99996763f, 1e-6f);
    EXPECT_NEAR (Bag::ShaperAsym2::_val_min, -1.0095f, 1e-4f);
    EXPECT_NEAR (Bag::ShaperTanh::eval (-8.0f), Bag::ShaperTanh::_val_min, 1e-6f);
    // One bag for the process.
    EXPECT_EQ (&Bag::use (), &Bag::use ());
}
