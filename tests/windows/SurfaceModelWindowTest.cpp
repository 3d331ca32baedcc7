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
    auto& surface = *s.main().surface();
    // The built-in document shows its masters: the list comes with the opening.
    EXPECT_EQ (RecordLog::count (s.log.taken, RecordLog::id (cmd::display_list)), 1);
    ASSERT_GT (surface.element_count(), 100);
    EXPECT_LE (surface.element_count(), NIRD_OPENGL_FINAL_FX::kLargestList);

    // Without it the surface asks, and the engine answers within a second.
    s.processor.chain->editor_link.master_show_mode = 0;
    s.reopen();
    auto& reopened = *s.main().surface();
    EXPECT_EQ (reopened.element_count(), 0);
    const auto opened = VirtualClock::now();
    const auto since = s.log.taken.size();
    ASSERT_NE (s.await (false, RecordLog::id (cmd::send_display_list), 1000, s.log.sent.size()), nullptr);
    ASSERT_NE (s.await (true, RecordLog::id (cmd::display_list), 1000 - (VirtualClock::now() - opened), since), nullptr);
    EXPECT_LE (VirtualClock::now() - opened, 1000u);
    pump (20);
    ASSERT_GT (reopened.element_count(), 100);
    // Once the list is there the surface stops asking.
    const auto asks = RecordLog::count (s.log.sent, RecordLog::id (cmd::send_display_list));
    pump (400);
    EXPECT_EQ (RecordLog::count (s.log.sent, RecordLog::id (cmd::send_display_list)), asks);

    // The document's groups: every slave of a group whose master is off is inactive, the others
    // active; the unison control is found.
    int slaves = 0;
    for (int i = 0; i < reopened.element_count(); ++i)
    {
        const auto* e = reopened.element (i);
        if (e == nullptr)
            continue;
        bool expected = true;
        for (int b = 0; b < NIRD_OPENGL_FINAL_FX::kMasterSlots; ++b)
            if ((reopened.slave_masks[(size_t) i] >> b & 1) != 0)
            {
                ++slaves;
                const int m = reopened.master_element[(size_t) b];
                ASSERT_GE (m, 0);
                expected = expected && reopened.element (m)->current_out >= 0.5f;
            }
        EXPECT_EQ (reopened.is_element_active (i), expected) << e->label;
    }
    EXPECT_GT (slaves, 20);
    EXPECT_GE (reopened.specials.unison, 0);
}
