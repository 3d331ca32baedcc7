// Where two node processors differ, for the tests that run one engine two ways (a shortcut on and
// off) and ask every processor to stay the same to the bit.
#pragma once

#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <cstring>
#include <string>
#include <vector>

namespace sorbel_test
{

template <typename T>
bool same_bytes (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

// The first part in which two processors differ (their record, state and stream), or null.
inline const char* first_processor_difference (const SG_Processor& a, const SG_Processor& b)
{
    if ((a.node == nullptr) != (b.node == nullptr))
        return "node";
    if (a.node != nullptr && ! same_bytes (*a.node->rec, *b.node->rec))
        return "record";
    if (a.stride != b.stride || a.needs_processing != b.needs_processing || a.proc_index != b.proc_index
        || a.sync_index != b.sync_index || a.first_run != b.first_run || a.last_readahead_flag != b.last_readahead_flag
        || a.pre_range_stride != b.pre_range_stride || a.resync_counter != b.resync_counter
        || a.was_playing != b.was_playing || a.gate != b.gate || a.last_trigger != b.last_trigger)
        return "flags and indexes";
    const float values_a[] = { a.current_in, a.current_out, a.follow_out, a.last_current_in, a.last_current_out,
                               a.last_follow_out, a.rise_step, a.fall_step, a.inertia_step, a.follow_speed,
                               a.last_retrig_level, a.last_phase, a.derive_prev, a.trig_hold, a.last_repeat,
                               a.note_hold, a.readahead };
    const float values_b[] = { b.current_in, b.current_out, b.follow_out, b.last_current_in, b.last_current_out,
                               b.last_follow_out, b.rise_step, b.fall_step, b.inertia_step, b.follow_speed,
                               b.last_retrig_level, b.last_phase, b.derive_prev, b.trig_hold, b.last_repeat,
                               b.note_hold, b.readahead };
    if (! same_bytes (values_a, values_b))
        return "values";
    if (! same_bytes (a.out, b.out))
        return "stream";
    if (! same_bytes (a.pre_range_out, b.pre_range_out))
        return "pre-range stream";
    if (! same_bytes (a.prev_role_value, b.prev_role_value))
        return "role values";
    return nullptr;
}

// Where two instances' processor lists first differ, by `diff` (a processor against its twin:
// null where they agree): "processor 3 missing on one side", "processor 3: record", or empty
// where they are the same length and every processor agrees.
template <class Diff>
std::string first_list_difference (const std::vector<SG_Processor*>& a, const std::vector<SG_Processor*>& b, Diff diff)
{
    if (a.size() != b.size())
        return "the lists' lengths, " + std::to_string (a.size()) + " and " + std::to_string (b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        if ((a[i] == nullptr) != (b[i] == nullptr))
            return "processor " + std::to_string (i) + " missing on one side";
        if (a[i] == nullptr)
            continue;
        if (const char* d = diff (*a[i], *b[i]))
            return "processor " + std::to_string (i) + ": " + d;
    }
    return {};
}
} // namespace sorbel_test
