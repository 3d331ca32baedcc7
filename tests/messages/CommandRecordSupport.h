// A bare command record for the ring and exchange tests.
#pragma once

#include "messages/CommandPost.h"

inline COMMAND_POST* makeRecord (int id, int e = 0)
{
    auto* r = new COMMAND_POST();
    r->id = id;
    r->e = e;
    return r;
}
