// The MIDI map written as the user's default mapping file: in a real-time block the audio thread
// copies the map into reserved room and the job worker writes the file; elsewhere it is written
// in place. Either way the file is written whole through a temporary file that then replaces it,
// so that a failed write leaves the old file as it was, and a chain without a map leaves no file.
#include "plugin/PluginProcessor.h"

namespace
{
void write_mapping_file (const sorbel::MidiMapList* map)
{
    const juce::File target = Engine_FX_Chain::default_midi_mapping_file();
    if (map == nullptr)
    {
        target.deleteFile();
        return;
    }
    juce::TemporaryFile temp (target);
    const auto text = Engine_FX_Chain::midi_mapping_text (*map);
    if (temp.getFile().replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        temp.overwriteTargetFileWithTemporary();
}

// Runs on the worker, in the order the audio thread handed its objects back.
void write_handed_mapping (void* object)
{
    auto& w = *static_cast<NIRDAudioProcessor::MappingWrite*> (object);
    write_mapping_file (w.has_map ? &w.entries : nullptr);
    w.written_on.store (std::this_thread::get_id());
    w.waiting.store (false, std::memory_order_release);
}
}

bool NIRDAudioProcessor::write_default_mapping()
{
    const auto* map = chain->midi_map();
    auto& w = mapping_write;
    // A map beyond the room (a user's file of many lines) came with room for it, made where the
    // file was read: the write takes that room and leaves its own.
    auto& larger = chain->mapping_room;
    if (map != nullptr && map->size() > w.entries.capacity() && larger != nullptr
        && larger->capacity() >= map->size() && ! w.waiting.load (std::memory_order_acquire))
        w.entries.swap (*larger);
    // The commands after a handed write wait for it, so none is waiting here in a real-time block.
    const bool handOver = ! chain->load_work_in_place && jobs != nullptr && ! w.waiting.load (std::memory_order_acquire)
                          && (map == nullptr || map->size() <= w.entries.capacity());
    if (! handOver)
    {
        write_mapping_file (map);
        w.written_on.store (std::this_thread::get_id());
        return false;
    }
    w.has_map = map != nullptr;
    w.entries.clear();
    if (map != nullptr)
        w.entries.insert (w.entries.end(), map->begin(), map->end()); // within the reserved room
    w.waiting.store (true, std::memory_order_release);
    jobs->retire_object (&w, write_handed_mapping);
    return true;
}
