// Undo and redo history of owned snapshots, capped at 169 steps each.
#pragma once

#include <cstddef>
#include <list>

template <typename T>
class ChangesManager
{
public:
    static constexpr std::size_t kMaxSteps = 169;

    std::list<T*> undo; // oldest at the front
    std::list<T*> redo;

    ChangesManager() = default;
    ChangesManager (const ChangesManager&) = delete;
    ChangesManager& operator= (const ChangesManager&) = delete;
    ~ChangesManager() { Clear(); }

    // Records the value before a change; the manager owns `snapshot` from now on. A new change
    // makes the redo steps meaningless, so they are dropped.
    void AddPrevValue (T* snapshot)
    {
        clear_list (redo);
        undo.push_back (snapshot);
        trim (undo);
    }

    void Clear()
    {
        clear_list (undo);
        clear_list (redo);
    }

    // Steps back: `current` goes to the redo list (owned there) and the newest undo snapshot becomes
    // `current` (owned by the caller). Returns false, leaving `current` alone, when nothing to undo.
    bool Undo (T*& current) { return step (undo, redo, current); }
    // The mirror image of Undo.
    bool Redo (T*& current) { return step (redo, undo, current); }

private:
    static void clear_list (std::list<T*>& list)
    {
        for (T* item : list)
            delete item;
        list.clear();
    }

    static void trim (std::list<T*>& list)
    {
        while (list.size() > kMaxSteps)
        {
            delete list.front();
            list.pop_front();
        }
    }

    static bool step (std::list<T*>& from, std::list<T*>& to, T*& current)
    {
        if (from.empty())
            return false;
        to.push_back (current);
        trim (to);
        current = from.back();
        from.pop_back();
        return true;
    }
};
