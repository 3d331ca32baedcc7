// The process's Live Control key flags.
#include "modules/capture/LiveControlKeys.h"

namespace sorbel::capture
{
LiveControlKeys& live_control_keys() noexcept
{
    static LiveControlKeys keys;
    return keys;
}
}
