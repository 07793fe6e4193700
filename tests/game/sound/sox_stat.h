#pragma once
// sox's figures of a rendered WAV file, for the sound tests' checks from outside.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelv::audio {

struct Stat {
    double frequency = 0, rms = 0, maximum = 0, minimum = 0;
};

// sox's stat of one part of the file's left channel.
inline Stat sox_stat(const std::string& path, double start, double length) {
    const auto out = test::command_output("sox '" + path + "' -n remix 1 trim " + std::to_string(start) + " " +
                                          std::to_string(length) + " stat 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
    const auto value = [&](const std::string& label) {
        const auto at = out.out.find(label);
        EXPECT_NE(at, std::string::npos) << label << "\n" << out.out;
        if (at == std::string::npos) return 0.0;
        return std::strtod(out.out.c_str() + out.out.find(':', at) + 1, nullptr);
    };
    return {value("Rough   frequency"), value("RMS     amplitude"), value("Maximum amplitude"), value("Minimum amplitude")};
}

} // namespace kelv::audio
