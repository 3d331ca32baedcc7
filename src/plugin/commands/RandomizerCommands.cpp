// Randomizer commands: plain random values for every host parameter, the preset category,
// randomize now or one section at once, seed codes, the category choice, random mode on and off,
// and new seeds. The randomize itself is carried out by the chain's processing from the request
// placed here.
#include "plugin/commands/CommandDispatch.h"

#include "plugin/PluginProcessor.h"
#include "randomizer/SeedCode.h"

#include <algorithm>
#include <cstring>

namespace sorbel::commands
{
namespace
{
// The seed record indexes nine categories: a category from outside is kept within them.
int category (int c) noexcept { return std::clamp (c, 0, kSeedCategories - 1); }

// The MIDI-shot reset of a MIDI reset message, with both preview-note requests dropped.
void reset_midishot (NIRDAudioProcessor& p)
{
    p.resetMidiShot (true);
    p.preview_note_on = false;
    p.preview_note_off = false;
}
}

End randomizer_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    if (chain == nullptr)
        return End::done;
    switch (r.id)
    {
        case cmd::random_parameters: // every host parameter's node takes a plain random value
            return p.place_random_values() ? End::held : End::done;
        case cmd::preset_category:
            chain->preset_bar.preset_category = r.e;
            break;
        case cmd::randomize_now:
            reset_midishot (p);
            chain->request_randomize (r.f == 1, false);
            break;
        case cmd::randomize_section:
            chain->random_sequence.seed_category = category (chain->preset_bar.preset_category - 3);
            return p.place_section_randomize (r.f == 1, r.e) ? End::held : End::done;
        case cmd::apply_seed_code:
        {
            if (r.text == nullptr || r.text[0] == 0)
                break;
            int byte = -1, cat = -1;
            uint64_t seed = 0;
            // Read in place: the text ends within its 512 bytes (the record's text is always cut so).
            if (strnlen (r.text, kCommandTextBytes) < (size_t) kCommandTextBytes
                && SORBEL_RANDOM_decode_seed (r.text, &byte, &cat, &seed) && byte == 0)
            {
                chain->random_sequence.seeds[(size_t) cat] = seed;
                chain->random_sequence.seed_category = cat;
                chain->request_randomize (false, true);
            }
            break;
        }
        case cmd::random_category:
            reset_midishot (p);
            chain->random_sequence.seed_category = category (r.e);
            chain->request_randomize (false, true);
            chain->post_random_seeds();
            break;
        case cmd::random_mode_on:
            chain->set_SORBEL_RANDOM_ENABLED (true, true);
            break;
        case cmd::random_mode_off:
            chain->set_SORBEL_RANDOM_ENABLED (false, true);
            break;
        case cmd::new_seed_randomize:
        {
            const int c = category (chain->random_sequence.seed_category);
            juce::Random random ((int64_t) c * 1000003 + juce::Time::currentTimeMillis());
            chain->random_sequence.seeds[(size_t) c] = (uint64_t) random.nextInt64() & kSeedMask;
            chain->request_randomize (false, true);
            break;
        }
        case cmd::fresh_seeds_randomize:
            chain->SORBEL_RANDOM_fullRandom();
            chain->request_randomize (false, true);
            break;
        default:
            break;
    }
    return End::done;
}
}
