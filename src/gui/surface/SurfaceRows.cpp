// The surface's side of three engine records: a knob value that undo or redo restored, the MIDI
// learn state with the map of assignments, and the randomizer's state with its category seeds.
// The payloads stay with their records (the engine lends them); the surface keeps copies.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/MidiMapList.h"

#include <cstring>

void NIRD_OPENGL_FINAL_FX::take_undo_value (int index, float value)
{
    if (index >= 0 && index < std::min (element_count(), kElements) && element (index) != nullptr)
        _____Set_Parameter_from_GUI (false, true, index, 4, value);
}

void NIRD_OPENGL_FINAL_FX::take_midi_learn_state (bool learnOn, bool upperOption, bool lowerOption, const void* mapList)
{
    if (mapList == nullptr)
        return;
    learn_upper_option = upperOption;
    learn_lower_option = lowerOption;
    if (learnOn != midi_learn_mode)
    {
        midi_learn_mode = learnOn;
        if (learnOn)
            learn_flash = 1.0f;
        learn_armed = false;
        learn_wait_angle = 0.0f;
        resized();
    }
    const auto& list = *static_cast<const sorbel::MidiMapList*> (mapList);
    midi_map.clear();
    midi_map.reserve (list.size());
    for (const auto& entry : list)
        midi_map.push_back ({ entry.channel, entry.controller, entry.parameter });
    learn_armed = false;
    learn_wait_angle = 0.0f;
    repaint();
}

void NIRD_OPENGL_FINAL_FX::take_random_seeds (bool randomOn, int category, const void* seedRecord)
{
    if (seedRecord == nullptr)
        return;
    if (randomOn && ! random_mode)
        randomize_flash = 1.0f;
    random_mode = randomOn;
    random_category = category;
    std::memcpy (seeds.data(), seedRecord, sizeof (uint64_t) * seeds.size());
    repaint();
}
