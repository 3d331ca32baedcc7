// The pattern grid's curve-building thread: takes the latest curve request of the engine, turns
// its pattern numbers into a shape with the curve builders, and leaves the shape in the result
// ring for the audio block. Started by the first request, then waiting on its event between
// requests until the processor stops it; a stop waits for a running pass to finish.
#pragma once

#include "plugin/patterngrid/CurveRequestBox.h"
#include "plugin/patterngrid/CurveResultRing.h"
#include "shapes/ComposerData.h"
#include "shapes/FastBezier.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

class NIRD_SHAPE;
class NIRD_SHAPE_Store;

// What the builders settle before any figure is drawn: the record the figures come from, how the
// shape is finished and which variation follows, with the generators the variation goes on
// drawing from.
struct ZEPH_CurvePlan
{
    ZEPH_COMPOSER_SG_DATA* record = nullptr;          // null: no curve
    std::unique_ptr<ZEPH_COMPOSER_SG_DATA> temporary; // the record a lone style-5 number makes
    int seed_base = 0;
    int chop_steps = 0;
    int shifts = 0;
    int style = 0;          // 0..8
    bool normalise = false;
    bool star = false;      // a call of the builders' own: the pick generator is seeded
    int variation = -1;     // variation type 0..55; -1: none
    int flat_level = -1;    // 255, 128 or 0: the third number asks for a flat curve
    juce::Random variation_gen { 0 };
    juce::Random pick_gen { 0 };
};

class MOTIFLOOM_Shape_Create_Thread : public juce::Thread
{
public:
    // At most this many halvings are made: beyond it the part stretched is narrower than a float
    // step of the curve.
    static constexpr int kMaxHalvings = 20;

    // Shares the curve tables of `tables` through a lookup cache of the thread's own.
    explicit MOTIFLOOM_Shape_Create_Thread (const fast_Bezier& tables);
    // Stops the thread (a running pass finishes first), then frees the ring and its results.
    ~MOTIFLOOM_Shape_Create_Thread() override;

    // ---- engine side (one thread: the one that runs the engine's command pass)
    // Stores the request unless it repeats the last one, and starts or wakes the thread.
    void hand_over (const ZEPH_CurveRequest& request);
    ZEPH_CurveResultRing& results() noexcept { return ring; }
    // The last request handed over (engine side).
    const ZEPH_CurveRequest& last_request() const noexcept { return requests.last(); }
    // True while a pass is building.
    bool building() const noexcept { return busy.load(); }
    // No request waiting and none being built.
    bool idle() const noexcept { return ! requests.pending() && ! busy.load(); }
    // Passes finished since construction.
    uint64_t passes() const noexcept { return pass_count.load(); }

    void run() override;

    // ---- the builders, run by a pass (and callable on any one thread while the thread is idle)
    // One request from pattern numbers to a new store, or null when it makes no curve.
    NIRD_SHAPE_Store* build (const ZEPH_CurveRequest& request);
    // A new store built from the pattern numbers a, b, c, or null. `star` marks the builders' own
    // calls; `last` then seeds the pick generator.
    NIRD_SHAPE_Store* ZEPH_create_curve_ORIG_and_STAR (ZEPH_COMPOSER_SG_DATA* main, int a, ZEPH_COMPOSER_SG_DATA* variation,
                                                       int b, int c, bool star, int last);
    // The settings ZEPH_create_curve_ORIG_and_STAR applies before it draws the figures.
    ZEPH_CurvePlan plan_curve (ZEPH_COMPOSER_SG_DATA* main, int a, ZEPH_COMPOSER_SG_DATA* variation, int b, int c,
                               bool star, int last);
    // One record's step figures as a new store; null for a null record or when no figure sounds.
    NIRD_SHAPE_Store* ZEPH_create_curve_LOCKED_STAR (ZEPH_COMPOSER_SG_DATA* record, int seedBase, int chopSteps,
                                                     int shifts, int style, bool normalise, int unused = 0);
    // A numbered shape function applied in place (1 re-grid smoothing, 2 and 3 double, 4
    // normalise, 5 mirror, 6 and 7 flips, 12 and 13 shifts, 14 re-grid keeping verticals).
    void ZEPH_COMPOSER_Global_Functions_ONLY_01 (NIRD_SHAPE* shape, int function, int index);
    // The variation type's change of a finished shape (types 7..55; 0..6 only change parameters).
    void apply_variation (NIRD_SHAPE& shape, ZEPH_CurvePlan& plan);

    // Style of a pattern number (0..8) from its cell.
    static int style_of (int number) noexcept;

private:
    void variation_points (NIRD_SHAPE& shape, ZEPH_CurvePlan& plan);
    void variation_window (NIRD_SHAPE& shape, ZEPH_CurvePlan& plan);
    void generated_window (NIRD_SHAPE& copy, ZEPH_CurvePlan& plan);
    void halve (NIRD_SHAPE_Store*& store, int halvings);

    fast_Bezier bezier;
    ZEPH_CurveRequestBox requests;
    ZEPH_CurveResultRing ring;
    bool started = false; // engine side only
    std::atomic<bool> busy { false };
    std::atomic<uint64_t> pass_count { 0 };

    JUCE_DECLARE_NON_COPYABLE (MOTIFLOOM_Shape_Create_Thread)
};
