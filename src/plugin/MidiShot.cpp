// MIDI-shot note tracking.
#include "plugin/MidiShot.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "plugin/MidiBytes.h"

#include <emmintrin.h>

#include <algorithm>

namespace sorbel
{
namespace
{
// values[i] = first + i for i = 0 .. n - 1: a shot's positions, eight a step in four pairs, each
// pair a step of eight ahead of itself (the compiler's own loop widened a 32-bit count to them).
void count_run (int64_t* values, int n, int64_t first) noexcept
{
    int i = 0;
    if (n >= 8)
    {
        __m128i a = _mm_set_epi64x (first + 1, first), b = _mm_set_epi64x (first + 3, first + 2);
        __m128i c = _mm_set_epi64x (first + 5, first + 4), d = _mm_set_epi64x (first + 7, first + 6);
        const __m128i eight = _mm_set1_epi64x (8);
        for (; i + 8 <= n; i += 8)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (values + i), a);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (values + i + 2), b);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (values + i + 4), c);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (values + i + 6), d);
            a = _mm_add_epi64 (a, eight);
            b = _mm_add_epi64 (b, eight);
            c = _mm_add_epi64 (c, eight);
            d = _mm_add_epi64 (d, eight);
        }
    }
    for (; i < n; ++i)
        values[i] = first + i;
}
}

void MidiShotTracker::prepare (int samples)
{
    shot_values.assign ((size_t) std::max (samples, 1), -1);
    resting_values = (int) shot_values.size();
    held_notes.reserve (128);
    shot_notes.reserve (128);
}

void MidiShotTracker::send (Engine_FX_Chain* chain) const
{
    if (chain != nullptr)
        chain->SEND_MIDISHOT_NOTE_TO_SORBEL (shot_notes);
}

void MidiShotTracker::reset (Engine_FX_Chain* chain, bool byMidi)
{
    if (! byMidi)
        shot_active = false;
    shot_note = -1;
    shot_position = -1;
    shot_release = -1;
    shot_notes.clear();
    if (byMidi)
    {
        std::fill (shot_values.begin(), shot_values.end(), -1);
        resting_values = (int) shot_values.size();
        held_notes.clear();
        send (chain);
    }
}

bool MidiShotTracker::isHeld (int note) const
{
    return std::find (held_notes.begin(), held_notes.end(), note) != held_notes.end();
}

void MidiShotTracker::removeHeld (int note)
{
    held_notes.erase (std::remove (held_notes.begin(), held_notes.end(), note), held_notes.end());
}

void MidiShotTracker::trackHeldNotes (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const MidiBytes m (metadata);
        if (m.isNoteOn (false))
        {
            if (! isHeld (m.noteNumber()))
                held_notes.push_back (m.noteNumber());
        }
        else if (m.isNoteOff (true))
            removeHeld (m.noteNumber());
    }
}

bool MidiShotTracker::askLegato (Engine_FX_Chain* chain)
{
    if (chain != nullptr)
        shot_legato = chain->get_MIDISHOT_IS_LEGATO();
    return shot_legato;
}

void MidiShotTracker::noteOn (Engine_FX_Chain* chain, int note, int t)
{
    shot_active = true;
    const bool legato = askLegato (chain);
    if (! legato || shot_notes.empty())
        shot_position = -t;
    shot_release = -1;
    shot_note = note;
    const bool known = std::any_of (shot_notes.begin(), shot_notes.end(), [note] (const ShotNote& s) { return s.note == note; });
    if (! known)
        shot_notes.push_back ({ note, ++strike_count });
    send (chain);
    if (chain != nullptr)
        chain->set_CURRENT_NOTE_MIDISHOT (note, t);
}

void MidiShotTracker::noteOff (Engine_FX_Chain* chain, int note, int t)
{
    for (size_t i = 0; i < shot_notes.size();)
    {
        if (shot_notes[i].note != note)
        {
            ++i;
            continue;
        }
        if (shot_notes.size() == 1)
        {
            shot_notes.clear();
            shot_release = t;
            return;
        }

        shot_notes.erase (shot_notes.begin() + (long) i);
        send (chain);
        // The most recently struck note that is still held takes the shot over. An insertion sort
        // keeps equal numbers in order without the scratch buffer std::stable_sort may allocate
        // on the audio thread; the list holds at most 128 notes.
        for (size_t k = 1; k < shot_notes.size(); ++k)
            for (size_t j = k; j > 0 && shot_notes[j - 1].struck < shot_notes[j].struck; --j)
                std::swap (shot_notes[j - 1], shot_notes[j]);
        if (shot_notes.front().note != shot_note)
        {
            const bool legato = askLegato (chain);
            shot_active = true;
            if (! legato)
                shot_position = -t;
            shot_release = -1;
            shot_note = shot_notes.front().note;
            if (chain != nullptr)
                chain->set_CURRENT_NOTE_MIDISHOT (shot_note, legato ? -1 : t);
        }
    }
}

void MidiShotTracker::fillValues (int mode, int n, Engine_FX_Chain* chain)
{
    // A part never writes past the array: prepare() sized it for the longest part.
    n = std::min (n, (int) shot_values.size());
    if (mode > 0 && ! shot_values.empty())
    {
        if (mode != last_shot_mode)
            reset (chain, false);

        auto* values = shot_values.data();
        // No shot: the part's values are -1, where they are not so already.
        auto rest = [&] {
            if (resting_values >= n)
                return;
            std::fill (values, values + n, -1);
            resting_values = n;
        };
        // The position in a local: the values are 64-bit integers like it, so the compiler would
        // otherwise store and load it again at every sample. Below 0 the values are -1; from 0
        // they count up by one, which is a plain run.
        auto runFree = [&] {
            resting_values = 0;
            int64_t position = shot_position;
            int i = 0;
            for (; i < n && position < 0; ++i, ++position)
                values[i] = -1;
            const int64_t base = position - i;
            count_run (values + i, n - i, position);
            shot_position = base + n;
        };

        if (mode == 1)
        {
            if (! shot_active)
            {
                rest();
                if (shot_position < 0)
                    shot_active = true;
            }
            else
                runFree();
        }
        else if (mode == 2)
        {
            if (! shot_active)
                rest();
            else if (shot_release == -1)
                runFree();
            else if (shot_position >= 0)
            {
                resting_values = 0;
                // The release counts down first, so a note-off at sample t silences t onwards.
                int i = 0;
                for (; i < n; ++i)
                {
                    if (--shot_release == -1)
                        break;
                    values[i] = shot_position++;
                }
                if (shot_release == -1)
                {
                    shot_active = false;
                    shot_position = -1;
                    for (; i < n; ++i)
                        values[i] = -1;
                }
            }
            else
            {
                resting_values = 0;
                for (int i = 0; i < n; ++i)
                {
                    values[i] = shot_position < 0 ? -1 : shot_position;
                    const bool last = shot_release <= 1;
                    ++shot_position;
                    --shot_release;
                    if (last)
                    {
                        shot_active = false;
                        shot_release = 0;
                    }
                }
            }
        }

        if (shot_position >= kPositionWrapAt)
            shot_position = kPositionWrapTo;
    }
    last_shot_mode = mode;
}

void MidiShotTracker::reconcile (Engine_FX_Chain* chain)
{
    const int h = (int) held_notes.size();
    const int p = last_held_count;
    last_held_count = h;

    if ((int) shot_notes.size() == h)
    {
        if (chain != nullptr && p > 0 && h == 0)
            send (chain);
        return;
    }
    if (shot_notes.empty())
        return;

    if (h == 0)
    {
        shot_notes.clear();
        send (chain);
        return;
    }
    bool removed = false;
    for (size_t i = shot_notes.size(); i-- > 0;)
        if (! isHeld (shot_notes[i].note))
        {
            shot_notes.erase (shot_notes.begin() + (long) i);
            removed = true;
        }
    if (removed)
        send (chain);
}

void MidiShotTracker::endWhenReleased (Engine_FX_Chain* chain)
{
    if (held_notes.empty() && shot_active)
        reset (chain, false);
}
}
