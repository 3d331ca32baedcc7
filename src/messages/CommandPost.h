// The command record that carries every engine/interface exchange, and the outbox that collects
// records until the owner of the rings gathers them.
#pragma once

#include "messages/CommandIds.h"
#include "messages/MidiMapList.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

class NIRD_SHAPE_Store;

namespace sorbel
{
class RecordPool;

// Ids flow from the engine to the interface and the other way (CommandIds.h); nothing outside
// the first to the last of them is ever queued.
constexpr int kFirstCommandId = cmd::kFirstToInterface;
constexpr int kLastCommandId = cmd::kLastToEngine;
constexpr bool isQueueableCommandId (int id) noexcept { return id >= kFirstCommandId && id <= kLastCommandId; }
constexpr int kCommandTextBytes = 512;

// Allocates a 512-byte buffer holding a NUL-terminated copy of `source` (UTF-8, truncated to fit).
char* makeCommandText (const char* source);
// Writes that copy into a 512-byte buffer the caller holds (zeroed, or the text ends at its NUL).
void copyCommandText (char* buffer, const char* source) noexcept;
}

struct COMMAND_POST
{
    bool sender_flag = false;
    int32_t id = 0;
    bool valid = true;
    int32_t a = 0, b = 0, c = 0, d = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    int32_t e = 0, f = 0, g = 0, h = 0;
    void* payload = nullptr;
    char* text = nullptr;      // owned 512-byte buffer where used
    void* payload2 = nullptr;
    // The pool that lent the record, null for a heap record. A pooled record may carry pooled
    // texts and payloads as well as heap ones: the free path tells them apart by address.
    sorbel::RecordPool* pool = nullptr;
};

// The one free path of a record, on either thread: the payloads its id owns (see
// CommandPayloads.cpp), its text, then the record; whatever a pool lent goes back to that pool,
// the rest is deleted. Nulls the pointer.
void COMMAND_POST_delete (COMMAND_POST*& record);

// An outbox. The interface's outboxes take their records from the heap (they post on the message
// thread). The engine's outboxes lend from the instance's record pool (lend_from), so that posting
// from the audio thread allocates nothing: a post that finds no free record, text, payload slot or
// room in the outbox is dropped there (its payloads released) and counted by the pool.
class POST_COMMAND
{
public:
    // Records the outbox holds at most between two gatherings while it lends from a pool.
    static constexpr size_t kPooledOutboxRecords = 2048;

    POST_COMMAND();
    ~POST_COMMAND();
    POST_COMMAND (const POST_COMMAND&) = delete;
    POST_COMMAND& operator= (const POST_COMMAND&) = delete;

    void ___POST (bool sender_flag, int id, bool merge, int a, int b, int c, int d,
                  float x, float y, float z, int e, int f, int g, void* payload, char* text);

    void ___POST_4VALUE (bool sender_flag, int id, bool merge, int a, int b, int c, int d,
                         float x, float y, float z, float w, int e, int f, int g, int h,
                         void* payload, char* text, void* payload2);

    // As ___POST and ___POST_4VALUE (no merge), with the record's text a 512-byte copy of `text`
    // (UTF-8, cut at a character boundary; null: no text). The engine posts every text this way,
    // so that a lending outbox takes the text from the pool too.
    void ___POST_TEXT (bool sender_flag, int id, int a, int b, int c, int d, float x, float y, float z,
                       int e, int f, int g, const char* text);
    void ___POST_4VALUE_TEXT (bool sender_flag, int id, int a, int b, int c, int d, float x, float y, float z,
                              float w, int e, int f, int g, int h, const char* text);

    // Payload storage for a record of this outbox: lent by the pool when the outbox lends (null
    // when none is free: the post is dropped, counted here), from the heap otherwise.
    // A plain buffer of at most RecordPool::kBlockBytes (the heap form is std::malloc'd, as the
    // plain payloads are freed with std::free).
    void* take_plain_buffer (size_t bytes) noexcept;
    // A value-initialised T in a block (the heap form is new'd); T must fit a block.
    template <typename T>
    T* make_payload()
    {
        static_assert (sizeof (T) <= (size_t) sorbel::kCommandTextBytes && alignof (T) <= 16, "T must fit a block");
        if (record_pool == nullptr)
            return new T();
        void* block = take_pooled_block();
        return block != nullptr ? new (block) T() : nullptr;
    }
    // An empty shape store with room for RecordPool::kShapeSegments segments (the heap form is
    // new'd and grows as needed).
    NIRD_SHAPE_Store* take_shape() noexcept;
    // An empty MIDI map list with room for RecordPool::kMapEntries entries (the heap form is new'd).
    sorbel::MidiMapList* take_map_list();
    // A copy of `source` (as its copy constructor makes) in a store of take_shape(); null when the
    // pool has none free. A shape longer than that takes one of the pool's long shapes once they were
    // given room for its length (RecordPool::widen_shapes); before that, and when none is free, it
    // is copied on the heap: a long copy is never dropped.
    NIRD_SHAPE_Store* copy_shape (const NIRD_SHAPE_Store& source);

    // Releases payloads taken for a record of `id` that is not posted after all, as that record's
    // free path would (not counted as a drop).
    void release_unposted (int id, void* payload, void* payload2) noexcept;

    // Moves every non-null record with a queueable id to `out` (in order) and empties the outbox;
    // records with other ids are deleted.
    void fill_all_posts (std::vector<COMMAND_POST*>* out);

    // Frees every pending record (the owner's destructor runs this while the pool still exists).
    void release_pending() noexcept;

    // From now on records, texts and payloads of this outbox come from `pool` (not owned; it must
    // outlive every record it lends). Reserves the outbox's room once, here.
    void lend_from (sorbel::RecordPool* pool);
    sorbel::RecordPool* lender() const noexcept { return record_pool; }

    std::vector<COMMAND_POST*>* pending = nullptr;

private:
    COMMAND_POST* new_record();
    void* take_pooled_block() noexcept;
    void append (COMMAND_POST* record, bool sender_flag, int id, int a, int b, int c, int d, float x, float y,
                 float z, float w, int e, int f, int g, int h, void* payload, char* text, void* payload2);
    // A post that could not be made: releases what it carried and counts it.
    void drop (int id, void* payload, char* text, void* payload2) noexcept;
    void release (int id, void* payload, char* text, void* payload2) noexcept;

    sorbel::RecordPool* record_pool = nullptr;
};
