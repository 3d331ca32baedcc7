// Command record and outbox.
#include "messages/CommandPost.h"
#include "messages/CommandPayloads.h"
#include "messages/RecordPool.h"
#include "shapes/ShapeStore.h"

#include <cstdlib>
#include <cstring>

namespace sorbel
{
// Copies at most kCommandTextBytes - 1 bytes plus a terminator, so the buffer must hold
// kCommandTextBytes. A null source leaves the buffer exactly as it was, so a caller that may pass
// null has to have cleared it first.
void copyCommandText (char* buffer, const char* source) noexcept
{
    if (source == nullptr)
        return;
    size_t length = std::strlen (source);
    if (length > kCommandTextBytes - 1)
    {
        // The byte at the cut is the first one left out. While it is a UTF-8 continuation byte
        // (10xxxxxx) the cut would split a character, so it moves back to that character's lead
        // byte and drops it whole. With a limit of N, a three-byte character starting at N - 3 has
        // continuation bytes at N - 1 and N - 2, so the text ends at N - 3.
        length = kCommandTextBytes - 1;
        while (length > 0 && (static_cast<unsigned char> (source[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy (buffer, source, length);
    buffer[length] = 0;
}

// The buffer comes from new[], which is what releaseCommandText frees with delete[]. It is zeroed
// first, so a null source gives an empty text.
char* makeCommandText (const char* source)
{
    auto* buffer = new char[kCommandTextBytes];
    std::memset (buffer, 0, kCommandTextBytes);
    copyCommandText (buffer, source);
    return buffer;
}
}

// Texts are written into pool blocks with the same length limit as heap texts, so a smaller block
// would be overrun.
static_assert (sorbel::RecordPool::kBlockBytes == (size_t) sorbel::kCommandTextBytes, "a text fills one block");

POST_COMMAND::POST_COMMAND() : pending (new std::vector<COMMAND_POST*>()) {}

POST_COMMAND::~POST_COMMAND()
{
    release_pending();
    delete pending;
    pending = nullptr;
}

// Frees the records still queued, with their payloads and texts. Clearing keeps the list's
// capacity, which new_record relies on when a pool is set.
void POST_COMMAND::release_pending() noexcept
{
    if (pending == nullptr)
        return;
    for (auto*& record : *pending)
        COMMAND_POST_delete (record);
    pending->clear();
}

// The list gets its room here, because with a pool set new_record refuses to let it grow. The pool
// is not owned.
void POST_COMMAND::lend_from (sorbel::RecordPool* pool)
{
    record_pool = pool;
    if (pool != nullptr)
        pending->reserve (kPooledOutboxRecords);
}

// Needs a pool. It counts the drop itself, so a caller that gets null gives up without counting
// again.
void* POST_COMMAND::take_pooled_block() noexcept
{
    void* block = record_pool->take_block();
    if (block == nullptr)
        record_pool->count_drop();
    return block;
}

// The size limit holds with or without a pool, and a request beyond it returns null uncounted.
// Without a pool the buffer comes from malloc, matching the free used for plain buffers.
void* POST_COMMAND::take_plain_buffer (size_t bytes) noexcept
{
    if (bytes > sorbel::RecordPool::kBlockBytes)
        return nullptr;
    if (record_pool == nullptr)
        return std::malloc (bytes);
    return take_pooled_block();
}

NIRD_SHAPE_Store* POST_COMMAND::take_shape() noexcept
{
    if (record_pool == nullptr)
        return new (std::nothrow) NIRD_SHAPE_Store();
    auto* shape = record_pool->take_shape();
    if (shape == nullptr)
        record_pool->count_drop();
    return shape;
}

sorbel::MidiMapList* POST_COMMAND::take_map_list()
{
    if (record_pool == nullptr)
    {
        auto* list = new sorbel::MidiMapList();
        list->reserve (sorbel::RecordPool::kMapEntries);
        return list;
    }
    auto* list = record_pool->take_map();
    if (list == nullptr)
        record_pool->count_drop();
    return list;
}

// Picks the source of the copy by segment count. Up to kShapeSegments it uses an ordinary pooled
// shape and returns null, counted as a drop, when none is left. Longer shapes up to shape_room try
// a large pooled one and otherwise go to the heap, as do those beyond it.
NIRD_SHAPE_Store* POST_COMMAND::copy_shape (const NIRD_SHAPE_Store& source)
{
    const size_t n = (size_t) source.segment_count();
    if (record_pool == nullptr || n > record_pool->shape_room())
        return new NIRD_SHAPE_Store (&source);
    NIRD_SHAPE_Store* copy = nullptr;
    if (n <= (size_t) sorbel::RecordPool::kShapeSegments)
        copy = take_shape();
    else if ((copy = record_pool->take_shape (n)) == nullptr)
        return new NIRD_SHAPE_Store (&source); // a long copy is never dropped, as before the pool had room for it
    if (copy != nullptr)
    {
        copy->copy_from_store (&source);
        copy->cached_segment = 0;
    }
    return copy;
}

// Null means the post cannot be queued; the caller must then release what it meant to attach.
COMMAND_POST* POST_COMMAND::new_record()
{
    if (record_pool == nullptr)
        return new COMMAND_POST();
    // A lending outbox never grows its list: a full one drops like an empty pool.
    if (pending->size() >= pending->capacity())
        return nullptr;
    return record_pool->take_record();
}

// The id selects how the payloads are freed, so it must be the one they were meant to be posted
// under. The carrier lives on the stack; only its contents are released.
void POST_COMMAND::release (int id, void* payload, char* text, void* payload2) noexcept
{
    // The same release as for a record that was made, so what a pool lent goes back to it.
    COMMAND_POST carrier;
    carrier.id = id;
    carrier.payload = payload;
    carrier.text = text;
    carrier.payload2 = payload2;
    carrier.pool = record_pool;
    sorbel::releaseRecordContents (carrier);
}

void POST_COMMAND::drop (int id, void* payload, char* text, void* payload2) noexcept
{
    release (id, payload, text, payload2);
    if (record_pool != nullptr)
        record_pool->count_drop();
}

void POST_COMMAND::release_unposted (int id, void* payload, void* payload2) noexcept
{
    release (id, payload, nullptr, payload2);
}

// With a pool, new_record has already checked that there is room, so this push_back does not
// reallocate.
void POST_COMMAND::append (COMMAND_POST* record, bool sender_flag, int id, int a, int b, int c, int d, float x,
                           float y, float z, float w, int e, int f, int g, int h, void* payload, char* text,
                           void* payload2)
{
    record->sender_flag = sender_flag;
    record->id = id;
    record->valid = true;
    record->a = a; record->b = b; record->c = c; record->d = d;
    record->x = x; record->y = y; record->z = z; record->w = w;
    record->e = e; record->f = f; record->g = g; record->h = h;
    record->payload = payload;
    record->text = text;
    record->payload2 = payload2;
    pending->push_back (record);
}

// Always appends a new record; the merge argument has no effect here, and w and h are sent as
// zero.
void POST_COMMAND::___POST (bool sender_flag, int id, bool /*merge*/, int a, int b, int c, int d,
                            float x, float y, float z, int e, int f, int g, void* payload, char* text)
{
    if (auto* record = new_record())
        append (record, sender_flag, id, a, b, c, d, x, y, z, 0.0f, e, f, g, 0, payload, text, nullptr);
    else
        drop (id, payload, text, nullptr);
}

void POST_COMMAND::___POST_4VALUE (bool sender_flag, int id, bool merge, int a, int b, int c, int d,
                                   float x, float y, float z, float w, int e, int f, int g, int h,
                                   void* payload, char* text, void* payload2)
{
    // Merging looks for the first valid queued record with the same id and a..d and overwrites its
    // values where it stands. Two posts that differ only in x, 0.2 then 0.7, leave one record with
    // 0.7 at the first one's place in the order.
    if (merge)
    {
        for (auto* record : *pending)
        {
            if (record == nullptr || ! record->valid)
                continue;
            if (record->d == d && record->b == b && record->c == c && record->a == a && record->id == id)
            {
                record->x = x; record->y = y; record->z = z; record->w = w;
                record->e = e; record->f = f; record->g = g; record->h = h;
                // The old text has to go back before its pointer is overwritten, or nothing would
                // free it.
                sorbel::releaseCommandText (*record);
                record->text = text;
                return;
            }
        }
    }

    if (auto* record = new_record())
        append (record, sender_flag, id, a, b, c, d, x, y, z, w, e, f, g, h, payload, text, payload2);
    else
        drop (id, payload, text, payload2);
}

void POST_COMMAND::___POST_TEXT (bool sender_flag, int id, int a, int b, int c, int d, float x, float y, float z,
                                 int e, int f, int g, const char* text)
{
    ___POST_4VALUE_TEXT (sender_flag, id, a, b, c, d, x, y, z, 0.0f, e, f, g, 0, text);
}

// The text is copied, so the caller keeps its own. A null text still posts a record, just without
// one.
void POST_COMMAND::___POST_4VALUE_TEXT (bool sender_flag, int id, int a, int b, int c, int d, float x, float y,
                                        float z, float w, int e, int f, int g, int h, const char* text)
{
    char* copy = nullptr;
    if (text != nullptr)
    {
        if (record_pool == nullptr)
            copy = sorbel::makeCommandText (text);
        else if ((copy = static_cast<char*> (take_pooled_block())) == nullptr)
            return; // dropped and counted
        else
            sorbel::copyCommandText (copy, text);
    }
    ___POST_4VALUE (sender_flag, id, false, a, b, c, d, x, y, z, w, e, f, g, h, nullptr, copy, nullptr);
}

// Hands the queued records to the caller in posting order, appending to whatever out already
// holds; the caller then owns them.
void POST_COMMAND::fill_all_posts (std::vector<COMMAND_POST*>* out)
{
    if (pending == nullptr || pending->empty())
        return;

    for (auto*& record : *pending)
    {
        if (record == nullptr)
            continue;
        if (sorbel::isQueueableCommandId (record->id))
            out->push_back (record);
        else
            COMMAND_POST_delete (record); // outside the queueable range a record is freed alone
        // A handed-over record leaves null behind, so this list no longer refers to something the
        // receiver may free.
        record = nullptr;
    }
    pending->clear();
}
