// The control surface in a real window with the built-in document: it asks for the element list
// and takes it over, and the groups of the document switch their elements.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;

TEST (SurfaceModelWindow, TheBuiltInListArrivesWithinASecond)
{
    WindowSession s;
    const auto opened = VirtualClock::now();
    const auto* asked = s.await (false, RecordLog::id (cmd::send_display_list), 1000);
    ASSERT_NE (asked, nullptr);
    const auto* list = s.await (true, RecordLog::id (cmd::display_list), 1000 - (VirtualClock::now() - opened));
    ASSERT_NE (list, nullptr);
    EXPECT_LE (VirtualClock::now() - opened, 1000u);
    pump (20);

    auto& surface = *s.main().surface();
    ASSERT_GT (surface.element_count(), 100);
    EXPECT_LE (surface.element_count(), NIRD_OPENGL_FINAL_FX::kLargestList);
    // Once the list is there the surface stops asking.
    const auto asks = RecordLog::count (s.log.sent, RecordLog::id (cmd::send_display_list));
    pump (400);
    EXPECT_EQ (RecordLog::count (s.log.sent, RecordLog::id (cmd::send_display_list)), asks);

    // The document's groups: every slave of a group whose master is off is inactive, the others
    // active; the unison control is found.
    int slaves = 0;
    for (int i = 0; i < surface.element_count(); ++i)
    {
        const auto* e = surface.element (i);
        if (e == nullptr)
            continue;
        bool expected = true;
        for (int b = 0; b < NIRD_OPENGL_FINAL_FX::kMasterSlots; ++b)
            if ((surface.slave_masks[(size_t) i] >> b & 1) != 0)
            {
                ++slaves;
                const int m = surface.master_element[(size_t) b];
                ASSERT_GE (m, 0);
                expected = expected && surface.element (m)->current_out >= 0.5f;
            }
        EXPECT_EQ (surface.is_element_active (i), expected) << e->label;
    }
    EXPECT_GT (slaves, 20);
    EXPECT_GE (surface.specials.unison, 0);
}
