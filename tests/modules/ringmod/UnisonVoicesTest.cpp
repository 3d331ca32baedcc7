// The voice groups' mask of sounding groups: after every step of a run of notes (starts, releases
// that end inside a block, steals that restart a group, latched tails, relayouts, resets) it names
// exactly the groups whose state is not Free, the groups the renderer visits.
#include "modules/ringmod/UnisonVoices.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

using sorbel::ShotNote;
using sorbel::ringmod::MidiShotNotes;
using sorbel::ringmod::NoteGroup;
using sorbel::ringmod::UnisonVoices;

namespace
{
// One step: the held notes change (and are allocated), the groups advance some blocks (a
// relayout that falls due is finished first, as the renderer does), the latched tail ends, or the
// voices reset.
struct Step
{
    enum Kind { Hold, Blocks, EndLatched, Reset } kind;
    std::vector<int> notes = {}; // Hold: the held notes, oldest first
    int unison = 2;              // Hold: voices per note
    int count = 1;               // Blocks: how many
    bool legato = false;
};

struct NoteRun
{
    const char* name;
    std::vector<Step> steps;
    int sounding_at_end; // groups sounding after the last step
};

uint32_t states_mask (const UnisonVoices& vs)
{
    uint32_t m = 0;
    for (int g = 0; g < UnisonVoices::kMaxGroups; ++g)
        if (vs.groups[(size_t) g].sounding())
            m |= 1u << g;
    return m;
}

// Release and steal steps that end a fade a few samples into a 64-sample block, so a group is
// freed (or restarts its pending note) inside a block, not at its edge.
constexpr int kBlock = 64;
constexpr float kAttack = 0.05f, kRelease = 0.3f, kSteal = 0.4f;

void play (const NoteRun& run)
{
    UnisonVoices vs;
    MidiShotNotes notes;
    ASSERT_EQ (vs.sounding_groups(), 0u);
    bool legato = false;
    for (size_t i = 0; i < run.steps.size(); ++i)
    {
        const Step& s = run.steps[i];
        switch (s.kind)
        {
            case Step::Hold:
            {
                std::vector<ShotNote> list;
                for (size_t k = 0; k < s.notes.size(); ++k)
                    list.push_back ({ s.notes[k], (juce::uint32) (k + 1) });
                notes.take (list.data(), (int) list.size());
                legato = s.legato;
                vs.allocate (notes, s.unison, legato);
                break;
            }
            case Step::Blocks:
                for (int b = 0; b < s.count; ++b)
                {
                    if (vs.relayout_due())
                        vs.finish_relayout (notes, legato);
                    for (int g = 0; g < UnisonVoices::kMaxGroups; ++g)
                    {
                        float start = 0.0f, end = 0.0f;
                        vs.advance (g, kBlock, kAttack, kRelease, kSteal, start, end);
                        ASSERT_EQ (vs.sounding_groups(), states_mask (vs)) << run.name << ", step " << i << ", block " << b << ", group " << g;
                    }
                }
                break;
            case Step::EndLatched:
                vs.end_latched();
                break;
            case Step::Reset:
                vs.reset_light();
                break;
        }
        ASSERT_EQ (vs.sounding_groups(), states_mask (vs)) << run.name << ", step " << i;
    }
    EXPECT_EQ (std::popcount (vs.sounding_groups()), run.sounding_at_end) << run.name;
}
}

TEST (UnisonVoices, SoundingMaskFollowsEveryStartAndEnd)
{
    using S = Step;
    const NoteRun runs[] = {
        // Two notes; one lets go while the other holds: its release ends inside a block.
        { "release inside a block", { { S::Hold, { 60, 64 } }, { S::Blocks, {}, 2, 3 }, { S::Hold, { 60 } }, { S::Blocks, {}, 2, 2 } }, 1 },
        // The last key up latches the tail; ending it frees the group.
        { "latched tail ended", { { S::Hold, { 60 } }, { S::Blocks, {}, 2, 2 }, { S::Hold, {} }, { S::Blocks, {}, 2, 2 }, { S::EndLatched } }, 0 },
        // 27 voices leave room for two groups: a third note steals the quieter one, which fades
        // and restarts with the new note; then all keys go up.
        { "steal restarts a group",
          { { S::Hold, { 60, 62 }, 27 }, { S::Blocks, {}, 27, 3 }, { S::Hold, { 60, 62, 65 }, 27 }, { S::Blocks, {}, 27, 3 },
            { S::Hold, { 60, 62, 65, 67 }, 27 }, { S::Blocks, {}, 27, 1 }, { S::Hold, {}, 27 }, { S::Blocks, {}, 27, 3 } },
          1 },
        // Two steals in a row: each fading group is handed a note of its own and restarts with it.
        { "steal of a pending group",
          { { S::Hold, { 60, 62 }, 27 }, { S::Blocks, {}, 27, 1 }, { S::Hold, { 60, 62, 65 }, 27 }, { S::Hold, { 60, 62, 65, 69 }, 27 },
            { S::Blocks, {}, 27, 4 } },
          2 },
        // A new voice count fades every group out; the layout comes back with the held notes.
        { "relayout", { { S::Hold, { 60, 64, 67 } }, { S::Blocks, {}, 2, 2 }, { S::Hold, { 60, 64, 67 }, 5 }, { S::Blocks, {}, 5, 3 } }, 3 },
        // A relayout with no key held brings the latched tail back alone.
        { "relayout of a latched tail",
          { { S::Hold, { 60 } }, { S::Blocks, {}, 2, 2 }, { S::Hold, {} }, { S::Hold, {}, 4 }, { S::Blocks, {}, 4, 3 } },
          1 },
        // Legato glides one group; the others release and free themselves.
        { "legato", { { S::Hold, { 60, 64 } }, { S::Blocks, {}, 2, 2 }, { S::Hold, { 60, 64, 67 }, 2, 1, true }, { S::Blocks, {}, 2, 3, true } }, 1 },
        // A reset frees everything at once, and the next note starts from nothing.
        { "reset while sounding", { { S::Hold, { 60, 64, 67 } }, { S::Blocks, {}, 2, 1 }, { S::Reset }, { S::Hold, { 72 } }, { S::Blocks, {}, 2, 1 } }, 1 },
    };
    for (const auto& run : runs)
        play (run);
}
