#pragma once

// Runs a python3 script of this test folder with the given arguments and reads the lines
// "name 0xBITS" it prints; a failing run fails the calling test.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace kelv::test {

inline std::map<std::string, std::uint32_t> script_values(const std::string& script, const std::string& arguments = "") {
    const char* dir = std::getenv("KELV_PHYSICS_TEST_DIR");
    const auto run = command_output("python3 " + std::string(dir ? dir : ".") + "/" + script + arguments);
    EXPECT_EQ(run.status, 0);
    std::map<std::string, std::uint32_t> values;
    std::istringstream lines(run.out);
    std::string name, hex;
    while (lines >> name >> hex) values[name] = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    return values;
}

} // namespace kelv::test
