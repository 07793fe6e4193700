// The developer page in a window with its GPU context (Mesa's software Vulkan under Xvfb):
// with cars and courses on the disc it offers "Drive".

#include "game/screens/screens.h"

#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/home_disc.h"
#include "tests/support/race_world_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv {
namespace {

std::vector<std::string> entry_labels(const std::vector<torv::UiDraw>& log) {
    std::vector<std::string> out;
    for (const torv::UiDraw& d : log)
        if (d.kind == torv::UiDraw::Kind::Text && d.x == 30) out.push_back(d.text);
    return out;
}

TEST(DeveloperPageGpu, CarsAndCoursesWithAGpuContextOfferDrive) {
    test::WindowApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    ASSERT_EQ(t.open(test::full_disc(test::home_disc_files({"course_dry"}))), "");
    t.app.push(make_hub_screen(true));
    std::vector<torv::UiDraw> log;
    t.app.ui()->draw_log = &log;
    t.app.iterate();
    t.app.iterate();
    t.app.ui()->draw_log = nullptr;
    EXPECT_EQ(entry_labels(log), (std::vector<std::string>{"Cars", "Courses", "Drive", "Asset browser", "Back"}));
}

} // namespace
} // namespace kelv
