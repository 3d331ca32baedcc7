// Copies of the records that pass the editor's two choke points: taken from the engine's ring and
// about to enter it. Fields are copied (the text as text); no pointer is kept.
#pragma once

#include "gui/PluginEditor.h"

#include <functional>
#include <string>
#include <vector>

namespace sorbel_test
{
// Flattens the records its observer callbacks receive into plain values and appends them to one of
// two lists, one per direction, in the order of the calls. The static searches scan either list
// with a predicate, so a test can ask what passed, how often and in what order. Nothing here
// clears the lists, so a test that cares only about later records notes the size first.
struct RecordCopy
{
    int id = 0;
    bool sender = false, valid = false;
    int a = 0, b = 0, c = 0, d = 0;
    float x = 0, y = 0, z = 0, w = 0;
    int e = 0, f = 0, g = 0, h = 0;
    bool payload = false, payload2 = false;
    std::string text;
};

inline RecordCopy copyOf (const COMMAND_POST& r)
{
    RecordCopy c;
    c.id = r.id;
    c.sender = r.sender_flag;
    c.valid = r.valid;
    c.a = r.a; c.b = r.b; c.c = r.c; c.d = r.d;
    c.x = r.x; c.y = r.y; c.z = r.z; c.w = r.w;
    c.e = r.e; c.f = r.f; c.g = r.g; c.h = r.h;
    c.payload = r.payload != nullptr;
    c.payload2 = r.payload2 != nullptr;
    // The length is capped at 512 bytes, so a longer text is cut there. A null text leaves the
    // string empty, the same as an empty one.
    if (r.text != nullptr)
        c.text.assign (r.text, strnlen (r.text, 512));
    return c;
}

class RecordLog : public sorbel::gui::ExchangeObserver
{
public:
    void takenFromEngine (const COMMAND_POST& r) override { taken.push_back (copyOf (r)); }
    void sendingToEngine (const COMMAND_POST& r) override { sent.push_back (copyOf (r)); }

    using Match = std::function<bool (const RecordCopy&)>;

    static Match id (int wanted)
    {
        return [wanted] (const RecordCopy& r) { return r.id == wanted; };
    }

    static int count (const std::vector<RecordCopy>& list, const Match& m)
    {
        int n = 0;
        for (const auto& r : list)
            n += m (r) ? 1 : 0;
        return n;
    }
    // The pointer leads into `list` itself: a later push_back may move the elements, so read it
    // before more records arrive. Null means no match.
    static const RecordCopy* first (const std::vector<RecordCopy>& list, const Match& m)
    {
        for (const auto& r : list)
            if (m (r))
                return &r;
        return nullptr;
    }
    static const RecordCopy* last (const std::vector<RecordCopy>& list, const Match& m)
    {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (m (*it))
                return &*it;
        return nullptr;
    }
    // Position of the first match in `list`, or -1.
    static int position (const std::vector<RecordCopy>& list, const Match& m)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (m (list[i]))
                return (int) i;
        return -1;
    }

    std::vector<RecordCopy> taken, sent;
};
}
