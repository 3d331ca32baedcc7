// The curve thread's life and its pass: requests in, one curve per request out into the ring.
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"

#include "shapes/EditShape.h"
#include "shapes/ShapeStore.h"

#include <algorithm>

namespace
{
constexpr int kCells = 1075;
}

MOTIFLOOM_Shape_Create_Thread::MOTIFLOOM_Shape_Create_Thread (const fast_Bezier& tables)
    : juce::Thread (juce::translate ("MOTIFLOOM_Shape_Create_Thread")), bezier (tables)
{
}

MOTIFLOOM_Shape_Create_Thread::~MOTIFLOOM_Shape_Create_Thread()
{
    // Signals, wakes and waits without a time limit: the pass is never cut short.
    stopThread (-1);
}

void MOTIFLOOM_Shape_Create_Thread::hand_over (const ZEPH_CurveRequest& request)
{
    if (! requests.hand_over (request))
        return;
    if (started)
        notify();
    else
        started = startThread (juce::Thread::Priority::low); // tried again by the next request
}

void MOTIFLOOM_Shape_Create_Thread::run()
{
    // A request handed over at any moment is either taken by the next look at the box, or its
    // wake-up is still set when the thread starts to wait: none stays pending while it sleeps.
    // `busy` is raised before each look, so "nothing pending and not busy" means idle.
    while (! threadShouldExit())
    {
        busy = true;
        ZEPH_CurveRequest request;
        if (requests.take (request))
        {
            ring.push (build (request));
            ++pass_count;
            continue;
        }
        busy = false;
        wait (-1);
    }
    busy = false;
}

NIRD_SHAPE_Store* MOTIFLOOM_Shape_Create_Thread::build (const ZEPH_CurveRequest& q)
{
    ZEPH_COMPOSER_SG_DATA main (q.A);
    NIRD_SHAPE_Store* result = nullptr;
    if (q.D >= 2)
    {
        ZEPH_COMPOSER_SG_DATA variation (q.B);
        result = ZEPH_create_curve_ORIG_and_STAR (&main, q.A, &variation, q.B, q.C, false, 0);
    }
    else if (q.B % kCells == 0 || q.D == 0)
    {
        result = ZEPH_create_curve_ORIG_and_STAR (&main, q.A, nullptr, 0, 0, false, 0);
    }
    else if (q.D == 1 || q.C % kCells == 0)
    {
        ZEPH_COMPOSER_SG_DATA variation (q.B);
        result = ZEPH_create_curve_ORIG_and_STAR (&main, q.A, &variation, q.B, 0, false, 0);
    }

    if (result != nullptr && q.E > 0)
        halve (result, std::min (q.E, kMaxHalvings));
    return result;
}

void MOTIFLOOM_Shape_Create_Thread::halve (NIRD_SHAPE_Store*& store, int halvings)
{
    // Each halving stretches the first half of the curve over the whole width.
    NIRD_SHAPE shape;
    store->update_to_SHAPE (&shape);
    delete store;
    store = nullptr;
    for (int i = 0; i < halvings; ++i)
    {
        // The half is taken from whole segments: a segment across the middle is cut there first.
        shape.Chop_Segment (0.5f, &bezier);
        bool ok = false;
        const NIRD_SHAPE half (&shape, 0.0f, 0.5f, &ok);
        if (! ok)
            continue;
        shape.insert_shape_STEP_no_repare (&half, 0.0f, 1.0f, true);
        shape.Repare_in_case_lot_of_point_mess (false);
    }
    store = new NIRD_SHAPE_Store();
    store->update_from_SHAPE (&shape);
}

int MOTIFLOOM_Shape_Create_Thread::style_of (int number) noexcept
{
    const int cell = number % kCells; // keeps the sign
    return cell >= -128 ? cell / 129 : 0;
}
