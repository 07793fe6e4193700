/*
 * Checks the word given for each save result number, with numbers on both sides of the known
 * range.
 */
#include "game/save/save_result.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelv::save {
namespace {

TEST(SaveResult, WordsOfEveryValue) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "OK"},           {1, "DEVICE_ERROR"}, {2, "INVALID_FILE"}, {3, "FILE_NOT_FOUND"},
        {4, "DIFFERENT_MEMORYCARD"}, {5, "NO_CARD"}, {6, "NO_OPERATION"}, {7, "UNKOWN RESULT"},
        {-1, "UNKOWN RESULT"}, {1000, "UNKOWN RESULT"}};
    // The cast lets through numbers such as -1 and 1000, so the lookup must be bounded at both
    // ends.
    for (const auto& [value, word] : cases) EXPECT_EQ(result_name(static_cast<Result>(value)), word) << value;
}

} // namespace
} // namespace kelv::save
