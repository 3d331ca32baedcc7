// A control surface holding the built-in element list, painted into an image as the editor's
// opaque window would paint it.
#pragma once

#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

struct SurfaceFrame
{
    SurfaceFrame (int width, int height)
    {
        p.chain->OPENGL_Send_FFX_Data();
        std::vector<COMMAND_POST*> records;
        p.chain->COMMAND_get_ENGINE_POST_To_GUI (&records);
        for (auto* r : records)
        {
            if (r->id == sorbel::cmd::display_list && surface.set_FFX_List_And_Rebuilt_OPENGL (
                                                           static_cast<std::vector<FFX_Element*>*> (r->payload)))
                r->payload = nullptr;
            COMMAND_POST_delete (r);
        }
        surface.veil_level = 0.0f;
        surface.setSize (width, height);
        image = juce::Image (juce::Image::RGB, width, height, true);
        paint(); // the layers are made on the first paint
    }

    void paint()
    {
        juce::Graphics g (image);
        surface.paint (g);
    }

    NIRDAudioProcessor p;
    NIRD_OPENGL_FINAL_FX surface;
    juce::Image image;
};
