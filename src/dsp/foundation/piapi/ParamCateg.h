// Parameter categories of the processor interfaces.
#pragma once

namespace ziv::piapi
{

enum ParamCateg : int
{
    ParamCateg_GLOBAL = 0, // every parameter of the system
    ParamCateg_NOTE,       // per-note parameters: kept empty by every descriptor set

    ParamCateg_NBR_ELT
};

} // namespace ziv::piapi
