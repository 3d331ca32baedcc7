// The flat-picture surface of the surface window tests.
#include "windows/harness/FlatSurface.h"

namespace sorbel_window
{
FlatSurface::FlatSurface (std::vector<FFX_Element*>* list)
{
    juce::Image flat (juce::Image::RGB, 64, 32, false);
    flat.clear (flat.getBounds(), kFlatGround);
    const auto file = picture();
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (flat, out);
    }
    pump (1200); // the built-in list arrives first; the fixture replaces it
    surface = s.main().surface();
    s.main().veil_level = 0.0f;
    surface->veil_level = 0.0f;
    surface->reload_user_background (s.main().preferences_folder());
    EXPECT_TRUE (surface->set_FFX_List_And_Rebuilt_OPENGL (list));
    pump (20);
}

FlatSurface::~FlatSurface() { picture().deleteFile(); }

juce::File FlatSurface::picture() { return s.main().preferences_folder().getChildFile ("alternategui.png"); }
}
