// The command record that carries every engine/interface exchange, and the outbox that collects
// records until the owner of the rings gathers them.
#pragma once

#include "messages/CommandIds.h"

#include <cstdint>
#include <vector>

namespace sorbel
{
// Ids flow from the engine to the interface and the other way (CommandIds.h); nothing outside
// the first to the last of them is ever queued.
constexpr int kFirstCommandId = cmd::kFirstToInterface;
constexpr int kLastCommandId = cmd::kLastToEngine;
constexpr bool isQueueableCommandId (int id) noexcept { return id >= kFirstCommandId && id <= kLastCommandId; }
constexpr int kCommandTextBytes = 512;

// Allocates a 512-byte buffer holding a NUL-terminated copy of `source` (UTF-8, truncated to fit).
char* makeCommandText (const char* source);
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
};

// Deletes a record with the payloads its id owns (see CommandPayloads.cpp) and nulls the pointer.
void COMMAND_POST_delete (COMMAND_POST*& record);

class POST_COMMAND
{
public:
    POST_COMMAND();
    ~POST_COMMAND();
    POST_COMMAND (const POST_COMMAND&) = delete;
    POST_COMMAND& operator= (const POST_COMMAND&) = delete;

    void ___POST (bool sender_flag, int id, bool merge, int a, int b, int c, int d,
                  float x, float y, float z, int e, int f, int g, void* payload, char* text);

    void ___POST_4VALUE (bool sender_flag, int id, bool merge, int a, int b, int c, int d,
                         float x, float y, float z, float w, int e, int f, int g, int h,
                         void* payload, char* text, void* payload2);

    // Moves every non-null record with a queueable id to `out` (in order) and empties the outbox;
    // records with other ids are deleted.
    void fill_all_posts (std::vector<COMMAND_POST*>* out);

    std::vector<COMMAND_POST*>* pending = nullptr;
};
