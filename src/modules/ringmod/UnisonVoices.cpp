// Voice allocation of the unison renderer.
#include "modules/ringmod/UnisonVoices.h"

#include <algorithm>

namespace sorbel::ringmod
{
// Drops every group at once with no fade and cancels a layout change in progress along with its
// remembered note. The current voice count and stamp_counter survive, so stamps keep rising across
// a reset.
void UnisonVoices::reset_light() noexcept
{
    for (auto& g : groups)
        g = NoteGroup {};
    sounding_mask = 0;
    pending_unison = -1;
    relayout_latched = -1;
    for (auto& s : slots)
    {
        s = UnisonVoiceSlot {};
        s.width = 0.0;
    }
}

// Latched groups are freed outright, without passing through a release. The result tells the
// caller whether any group ended.
bool UnisonVoices::end_latched() noexcept
{
    bool ended = false;
    for (int i = 0; i < kMaxGroups; ++i)
        if (groups[(size_t) i].state == NoteGroup::State::Latched)
        {
            free_group (i);
            ended = true;
        }
    if (ended)
        relayout_latched = -1;
    return ended;
}

// Touches only the slots: groups, levels and a pending layout change stay as they are. Unlike
// reset_light, it leaves width at 100 rather than 0.
void UnisonVoices::reset_slot_arrays() noexcept
{
    for (auto& s : slots)
    {
        s.last_gain_left = s.last_gain_right = s.last_pitch = s.last_level = -10000.0f;
        s.started = s.bowed = false;
        s.width = 100.0;
    }
}

// Clearing the group and its mask bit belong together, since start sets the same bit. The 1u shift
// limits g to the bit width of unsigned int.
void UnisonVoices::free_group (int g) noexcept
{
    groups[(size_t) g] = NoteGroup {};
    sounding_mask &= ~(1u << g);
}

// g must be an element of groups, because its index, and so its mask bit, comes from pointer
// subtraction. Taking note by value lets advance pass g.pending, which is cleared here. The fresh
// stamp makes this group the newest for most_recent.
void UnisonVoices::start (NoteGroup& g, int note) noexcept
{
    sounding_mask |= 1u << (&g - groups.data());
    g.state = NoteGroup::State::Held;
    g.note = note;
    g.pending = -1;
    g.level = 0.0f;
    g.pitch = -1.0;
    g.stamp = ++stamp_counter;
    g.needs_start = true;
}

// Returns -1 when no group is in state s. Only start renews a stamp, so a legato glide does not
// make a group newer.
int UnisonVoices::most_recent (NoteGroup::State s) const noexcept
{
    int best = -1;
    for (int i = 0; i < kMaxGroups; ++i)
        if (groups[(size_t) i].state == s && (best < 0 || groups[(size_t) i].stamp > groups[(size_t) best].stamp))
            best = i;
    return best;
}

void UnisonVoices::allocate (const MidiShotNotes& notes, int unison_now, bool legato) noexcept
{
    unison_now = std::clamp (unison_now, 2, kVoiceSlots);
    if (unison_now != unison || pending_unison >= 0)
    {
        // New layout: fade everything out first; the notes come back once all is silent.
        bool any = false;
        // Only the first call of a change records the latched note; by the next call the groups
        // are already Stealing and the search would find nothing.
        if (pending_unison < 0)
        {
            const int latched = most_recent (NoteGroup::State::Latched);
            relayout_latched = latched >= 0 ? groups[(size_t) latched].note : -1;
        }
        for (auto& g : groups)
            if (g.sounding())
            {
                g.state = NoteGroup::State::Stealing;
                // Without this, advance would start the pending note when the fade ends, and the
                // groups would never all fall silent.
                g.pending = -1;
                any = true;
            }
        pending_unison = unison_now;
        // The notes are not stored here; finish_relayout gets them passed in again once
        // relayout_due reports true.
        if (any)
            return;
        unison = unison_now;
        pending_unison = -1;
    }

    using S = NoteGroup::State;
    const int capacity = group_capacity (unison, legato);
    const int count = notes.count();

    if (legato)
    {
        for (int i = 1; i < kMaxGroups; ++i)
            if (groups[(size_t) i].state == S::Held || groups[(size_t) i].state == S::Latched)
                groups[(size_t) i].state = S::Releasing;
        auto& g = groups[0];
        if (count == 0)
        {
            if (g.state == S::Held)
                g.state = S::Latched;
            return;
        }
        const int note = notes.note_at (0);
        // A group faded to zero, or free, needs a real start; anything else keeps its level and
        // stamp, so the new pitch comes without a new attack.
        if (g.state == S::Free || (g.level <= 0.0f && g.state != S::Held && g.state != S::Latched))
            start (g, note);
        else
        {
            // Still sounding: keep the voices and glide to the new note.
            g.state = S::Held;
            g.note = note;
            g.pending = -1;
        }
        return;
    }

    // Only the first wanted notes count. With capacity 2 and notes 67, 64, 60, the group playing
    // 60 is not desired; as 60 is still held, it goes to Stealing, and 67 can then wait on it as
    // pending.
    const int wanted = std::min (capacity, count);
    auto desired = [&] (int note) {
        for (int i = 0; i < wanted; ++i)
            if (notes.note_at (i) == note)
                return true;
        return false;
    };

    // Groups whose note is no longer among the sounding ones fade; the newest one latches when
    // nothing is held any more.
    const int newest_held = count == 0 ? most_recent (S::Held) : -1;
    for (int i = 0; i < kMaxGroups; ++i)
    {
        auto& g = groups[(size_t) i];
        if (g.state != S::Held && g.state != S::Latched)
            continue;
        if (i >= capacity)
            g.state = S::Stealing;
        else if (desired (g.note))
            g.state = S::Held;
        else if (i == newest_held)
            g.state = S::Latched;
        else if (g.state == S::Latched)
            g.state = S::Releasing;
        else
            g.state = notes.is_held (g.note) ? S::Stealing : S::Releasing;
    }

    // Newest notes first: each needs a group.
    for (int i = 0; i < wanted; ++i)
    {
        const int note = notes.note_at (i);
        bool placed = false;
        // A note already waiting as pending counts as placed, so repeated calls do not claim a
        // second group for it.
        for (int k = 0; k < capacity && ! placed; ++k)
            placed = (groups[(size_t) k].state == S::Held && groups[(size_t) k].note == note)
                     || groups[(size_t) k].pending == note;
        if (placed)
            continue;
        int take = -1;
        for (int k = 0; k < capacity && take < 0; ++k)
            if (groups[(size_t) k].state == S::Free)
                take = k;
        if (take >= 0)
        {
            start (groups[(size_t) take], note);
            continue;
        }
        // Take over the quietest fading group without a pending note, else the quietest fading
        // group at all; it fades out fast and then starts this note.
        for (int pass = 0; pass < 2 && take < 0; ++pass)
            for (int k = 0; k < capacity; ++k)
            {
                const auto& g = groups[(size_t) k];
                if (g.state != S::Releasing && g.state != S::Stealing)
                    continue;
                if (pass == 0 && g.pending >= 0)
                    continue;
                if (take < 0 || g.level < groups[(size_t) take].level)
                    take = k;
            }
        if (take >= 0)
        {
            groups[(size_t) take].state = S::Stealing;
            groups[(size_t) take].pending = note;
        }
    }
}

bool UnisonVoices::relayout_due() const noexcept
{
    if (pending_unison < 0)
        return false;
    return std::none_of (groups.begin(), groups.end(), [] (const NoteGroup& g) { return g.sounding(); });
}

// Call only when relayout_due is true, otherwise unison would become -1. Clearing pending_unison
// before allocate keeps it out of its fade-out branch, as the stored count was already clamped.
void UnisonVoices::finish_relayout (const MidiShotNotes& notes, bool legato) noexcept
{
    unison = pending_unison;
    pending_unison = -1;
    allocate (notes, unison, legato);
    // A tail that was latched before the change keeps sounding with the new voice count.
    if (notes.count() == 0 && relayout_latched >= 0)
    {
        start (groups[0], relayout_latched);
        groups[0].state = NoteGroup::State::Latched;
    }
    relayout_latched = -1;
}

// Moves the group's level by n steps and reports both ends of the ramp. Levels stay within 0 to 1:
// from 0.5, a release of 0.01 over 64 steps would give -0.14 and is clamped to 0, which ends the
// fade.
void UnisonVoices::advance (int gi, int n, float attack, float release, float steal, float& start_level,
                            float& end_level) noexcept
{
    auto& g = groups[(size_t) gi];
    start_level = g.level;
    using S = NoteGroup::State;
    switch (g.state)
    {
        case S::Free:
            g.level = 0.0f;
            break;
        case S::Held:
        case S::Latched:
            g.level = std::min (1.0f, g.level + attack * (float) n);
            break;
        case S::Releasing:
        case S::Stealing:
        {
            const float step = g.state == S::Releasing ? release : steal;
            g.level = std::max (0.0f, g.level - step * (float) n);
            if (g.level <= 0.0f)
            {
                // A stolen group passes straight to its waiting note at level 0; its attack begins
                // with the next call.
                if (g.pending >= 0)
                    start (g, g.pending);
                else
                    free_group (gi);
            }
            break;
        }
    }
    // While a held group still has needs_start set, the ramp ends at 0 whatever g.level has
    // reached.
    end_level = g.state == S::Held && g.needs_start ? 0.0f : g.level;
}
}
