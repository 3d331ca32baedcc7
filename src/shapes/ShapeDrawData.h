// Tool values of the step stamp that the curve surface and the pattern grid draw into shapes.
#pragma once

#include <memory>

class fast_Bezier;
class NIRD_SHAPE;
class NIRD_SHAPE_Store;

// The stamp is three segments over 0..1: a rise to 1 over `attack`, a fall to 0 over `decay`, then
// flat at 0 to the end.
class SHAPE_DRAW_Data
{
public:
    bool shift_to_peak = false; // start the rise before the step so the peak sits at the step start
    float attack = 0.0f;        // width of the rise, fraction of a step (0..1)
    float attack_c1 = 0.5f, attack_c2 = 0.5f; // controls of the rise (0..1)
    float decay = 1.0f;         // width of the fall, fraction of a step (0..1)
    float decay_c1 = 0.5f, decay_c2 = 0.5f;   // controls of the fall (0..1)
    std::unique_ptr<NIRD_SHAPE> stamp;

    SHAPE_DRAW_Data();
    ~SHAPE_DRAW_Data();
    SHAPE_DRAW_Data (const SHAPE_DRAW_Data&) = delete;
    SHAPE_DRAW_Data& operator= (const SHAPE_DRAW_Data&) = delete;

    // Rebuilds the stamp from the tool values above.
    void update_from_current_tools();

    // The stamp as a store: written into `store` when it has exactly three segments, otherwise
    // `store` is deleted and a new store is returned.
    NIRD_SHAPE_Store* get_store_shape_from_tool (NIRD_SHAPE_Store* store) const;

    // Stamps into grid step `step` (of `steps`, at most 64) of `target` at height `height` (0..1).
    // dc1/dc2 and ec1/ec2 offset the rise and fall controls (negative: unchanged); `repeats` of 2
    // or more divide the step, raising the height by `height_increment` per repeat.
    void Insert_Step (int step, float height, float dc1, float dc2, float ec1, float ec2,
                      fast_Bezier* tables, float repeats, float height_increment,
                      NIRD_SHAPE* target, int steps);

private:
    void fill_store (NIRD_SHAPE_Store& out) const;
};
