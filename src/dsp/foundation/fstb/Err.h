// Status codes shared by the toolbox functions: 0 is success, failures are negative.
#pragma once

namespace fstb
{

enum Err : int
{
    Err_OK = 0,
    Err_NOT_FOUND = -9998,
    Err_INVALID_UTF8_LEAD_BYTE = -9996,
    Err_INVALID_UTF8_CONT_BYTE = -9993
};

} // namespace fstb
