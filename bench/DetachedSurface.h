// A control surface holding the built-in element list of a chain of its own (no processor, no
// window), sized as the editor shows it, with the chain's host parameters.
#pragma once

#include "engine/chain/DetachedChain.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"

struct DetachedSurface : sorbel::chain::DetachedChain
{
    static constexpr int kWidth = 1408, kHeight = 217;

    DetachedSurface() : DetachedChain (48000.0)
    {
        load_built_in();
        if (chain.host_param_list() == nullptr)
            chain.HOST_PARAM_create_vector();
        chain.OPENGL_Send_FFX_Data();
        std::vector<COMMAND_POST*> records;
        chain.COMMAND_get_ENGINE_POST_To_GUI (&records);
        for (auto* r : records)
        {
            if (r->id == sorbel::cmd::display_list && surface.element_count() == 0)
                if (surface.set_FFX_List_And_Rebuilt_OPENGL (static_cast<std::vector<FFX_Element*>*> (r->payload)))
                    r->payload = nullptr;
            COMMAND_POST_delete (r);
        }
        surface.setSize (kWidth, kHeight);
        surface.take_host_parameters (chain.host_param_list());
    }

    // Frees what the surface posted.
    void drain()
    {
        std::vector<COMMAND_POST*> out;
        surface.fill_all_posts (&out);
        for (auto* r : out)
            COMMAND_POST_delete (r);
    }

    NIRD_OPENGL_FINAL_FX surface;
};
