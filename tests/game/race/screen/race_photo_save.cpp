// The course gadgets as a film keeps them: 160 slots, the first bodies in order.

#include "game/race/screen/race_photo_frame.h"

#include <gtest/gtest.h>

namespace kelv::race {
namespace {

TEST(PhotoGadgetSlots, TwoHundredBodiesFillTheHundredAndSixtySlotsWithTheFirst) {
    GadgetBodies bodies;
    bodies.bodies.resize(200);
    for (std::size_t i = 0; i < bodies.bodies.size(); ++i) {
        GadgetBodies::Body& b = bodies.bodies[i];
        b.kind = 0x100 + static_cast<std::int32_t>(i);
        b.position = {static_cast<float>(i), 1, 2};
        b.angles = {0.5f, 0, static_cast<float>(i) * 0.01f};
        b.retired = i % 3 == 0;
        // Bodies with i % 4 == 0 rest on three points.
        for (std::size_t p = 0; p < (i % 4 == 0 ? 3u : 2u); ++p) b.counters[p] = 2;
    }
    const auto slots = photo_gadget_slots(bodies);
    ASSERT_EQ(slots.size(), 160u);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slots[i].present, i % 3 == 0 ? 0 : 1);
        EXPECT_EQ(slots[i].moved, i % 4 == 0 ? 0 : 1);
        EXPECT_EQ(slots[i].kind, static_cast<std::uint8_t>(i));
        EXPECT_EQ(slots[i].position[0], static_cast<float>(i));
        EXPECT_EQ(slots[i].rotation[2], static_cast<float>(i) * 0.01f);
    }
}

TEST(PhotoGadgetSlots, AFewBodiesLeaveTheOtherSlotsEmpty) {
    GadgetBodies bodies;
    bodies.bodies.resize(2);
    const auto slots = photo_gadget_slots(bodies);
    ASSERT_EQ(slots.size(), 160u);
    EXPECT_EQ(slots[1].present, 1);
    EXPECT_EQ(slots[2].present, 0);
    // An empty slot is one byte in the payload.
    EXPECT_EQ(kelv::photo::film::gadgets_payload(std::span(slots).subspan(2)).size(), 3u + 158u);
}

} // namespace
} // namespace kelv::race
