#pragma once

// The integrated loudness that ffmpeg's ebur128 filter reports for a file (NaN when ffmpeg
// gives none), for checks of loudness figures from outside.

#include <cmath>
#include <cstdio>
#include <string>

namespace kelv::test {

inline double ffmpeg_integrated_loudness(const std::string& path) {
    const std::string cmd = "ffmpeg -hide_banner -nostats -i '" + path + "' -af ebur128 -f null - 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return NAN;
    char line[512];
    double value = NAN;
    while (std::fgets(line, sizeof line, p)) {
        double v;
        if (std::sscanf(line, " I: %lf LUFS", &v) == 1) value = v;
    }
    pclose(p);
    return value;
}

} // namespace kelv::test
