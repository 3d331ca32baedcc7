// One reading of a mip-mapped table: position, step, level and mode.
#pragma once

#include <cstdint>

namespace rsplold
{

struct BaseVoiceState
{
    int64_t      _pos       = 0;              // 32.32, samples of the voice's level
    int64_t      _step      = int64_t (1) << 31; // 32.32 per processed sample
    const float* _table     = nullptr;        // start of the level read
    int64_t      _table_len = 0;              // length of that level
    int32_t      _level     = 0;
    bool         _ovrspl_flag = true;         // read at twice the output rate (12 taps)
    bool         _loop_flag   = false;
    // Samples past the level's end whose reads equal the wrapped ones (the level's periodic
    // guard less the taps' reach, at most the level's length), so that a block of reads may run
    // over the end unwrapped and be brought back once; 0: every read past the end is wrapped.
    uint16_t     _wrap_room   = 0;

    // Keeps the position inside the level: modulo for a loop, held at the end otherwise.
    inline void fit_pos () noexcept
    {
        const int64_t ip = _pos >> 32;
        if (ip >= _table_len && _table_len > 0)
        {
            if (_loop_flag)
                _pos = ((ip % _table_len) << 32) | int64_t (uint32_t (_pos));
            else
                _pos = (_table_len - 1) << 32;
        }
    }
};

} // namespace rsplold
