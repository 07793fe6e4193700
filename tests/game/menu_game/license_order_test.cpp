// The licence test after a test label: the class order with its coffee-break test, the
// prefixed labels and the malformed ones.

#include "game/menu_race/license_order.h"

#include <gtest/gtest.h>

namespace kelv::menu {
namespace {

TEST(LicenseOrder, TheNextTestFollowsTheClassAndItsCoffeeBreak) {
    const struct {
        const char* code;
        const char* next;
    } cases[] = {
        {"l0b0001", "l0b0002"},   {"l0b0008", "l0c0001"},   {"l0c0001", "l0b0009"},   {"l0c0005", "l0s0009"},
        {"l0s0008", "l0c0005"},   {"lia0008", "l0c0004"},   {"l0a0015", "l0a0016"},   {"usl0a0015", "usl0a0016"},
        {"usl0b0008", "usl0c0001"}, {"usl0c0002", "usl0a0009"},
        // After the sixteenth test, past the fifth coffee break and malformed labels: none.
        {"usl0a0016", ""},        {"l0c0006", ""},          {"l0c0000", ""},          {"l0b00x1", ""},
        {"usl0b00016", ""},       {"l0x0001", ""},          {"l0b001", ""},           {"m0b0001", ""},
        {"", ""},                 {"l", ""},                {"xxl0b000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(next_license_test(c.code), c.next);
    }
}

} // namespace
} // namespace kelv::menu
