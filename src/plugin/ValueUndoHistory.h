// The parameter undo's history: (knob index, value) steps the interface's undo and redo of knob
// changes walk, kept in room made with the instance, so no step allocates or frees on the audio
// thread.
#pragma once

#include "shapes/ChangesManager.h"

#include <array>
#include <cstddef>
#include <utility>

namespace sorbel
{
// One side of the history: the newest steps up to its capacity, oldest first. A step pushed onto
// a full side drops the oldest, as the shape editor's history does.
class ValueSteps
{
public:
    using Step = std::pair<int, float>;
    static constexpr std::size_t kMaxSteps = ChangesManager<Step>::kMaxSteps;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    // The oldest and the newest step (the side must hold one).
    const Step& front() const noexcept { return ring[first]; }
    const Step& back() const noexcept { return ring[(first + count - 1) % kMaxSteps]; }

    void push_back (Step step) noexcept
    {
        if (count == kMaxSteps)
        {
            first = (first + 1) % kMaxSteps;
            --count;
        }
        ring[(first + count) % kMaxSteps] = step;
        ++count;
    }
    // Takes the newest step off (the side must hold one).
    Step pop_back() noexcept
    {
        const Step step = back();
        --count;
        return step;
    }
    void clear() noexcept { first = count = 0; }

private:
    std::array<Step, kMaxSteps> ring {};
    std::size_t first = 0, count = 0;
};

// The values of knobs before the interface changed them (undo) and those an undo stepped back over
// (redo).
class ValueUndoHistory
{
public:
    using Step = ValueSteps::Step;

    ValueSteps undo;
    ValueSteps redo;

    // The value before a change. A new change makes the redo steps meaningless: they are dropped.
    void AddPrevValue (Step before) noexcept
    {
        redo.clear();
        undo.push_back (before);
    }

    void Clear() noexcept
    {
        undo.clear();
        redo.clear();
    }

    // Steps back: `current` goes onto the redo side and the newest undo step becomes `current`.
    // False, leaving `current` alone, when there is nothing to undo.
    bool Undo (Step& current) noexcept { return step (undo, redo, current); }
    // The mirror image of Undo.
    bool Redo (Step& current) noexcept { return step (redo, undo, current); }

private:
    static bool step (ValueSteps& from, ValueSteps& to, Step& current) noexcept
    {
        if (from.empty())
            return false;
        to.push_back (current);
        current = from.pop_back();
        return true;
    }
};
}
