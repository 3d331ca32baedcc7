// Command record and outbox.
#include "messages/CommandPost.h"

#include <cstring>

namespace sorbel
{
char* makeCommandText (const char* source)
{
    auto* buffer = new char[kCommandTextBytes];
    std::memset (buffer, 0, kCommandTextBytes);
    if (source == nullptr)
        return buffer;

    // Truncate on a UTF-8 character boundary so the stored text stays valid UTF-8.
    size_t length = std::strlen (source);
    if (length > kCommandTextBytes - 1)
    {
        length = kCommandTextBytes - 1;
        while (length > 0 && (static_cast<unsigned char> (source[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy (buffer, source, length);
    return buffer;
}
}

POST_COMMAND::POST_COMMAND() : pending (new std::vector<COMMAND_POST*>()) {}

POST_COMMAND::~POST_COMMAND()
{
    if (pending != nullptr)
        for (auto*& record : *pending)
            COMMAND_POST_delete (record);
    delete pending;
    pending = nullptr;
}

void POST_COMMAND::___POST (bool sender_flag, int id, bool /*merge*/, int a, int b, int c, int d,
                            float x, float y, float z, int e, int f, int g, void* payload, char* text)
{
    auto* record = new COMMAND_POST();
    record->sender_flag = sender_flag;
    record->id = id;
    record->valid = true;
    record->a = a; record->b = b; record->c = c; record->d = d;
    record->x = x; record->y = y; record->z = z; record->w = 0.0f;
    record->e = e; record->f = f; record->g = g; record->h = 0;
    record->payload = payload;
    record->text = text;
    record->payload2 = nullptr;
    pending->push_back (record);
}

void POST_COMMAND::___POST_4VALUE (bool sender_flag, int id, bool merge, int a, int b, int c, int d,
                                   float x, float y, float z, float w, int e, int f, int g, int h,
                                   void* payload, char* text, void* payload2)
{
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
                delete[] record->text;
                record->text = text;
                return;
            }
        }
    }

    auto* record = new COMMAND_POST();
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
            delete record; // outside the queueable range a record is freed alone
        record = nullptr;
    }
    pending->clear();
}
