#pragma once

// Binding texts for tests: pad targets and input sources read from their texts (a text that
// does not read fails the test), and bindings written back as "target=source" lines or
// looked up by target.

#include "engine/input/binding.h"
#include "engine/input/input_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::test {

inline torv::PadTarget target_of(const char* text) {
    torv::PadTarget target;
    EXPECT_TRUE(torv::PadTarget::parse(text, target)) << text;
    return target;
}

inline torv::InputSource source_of(const char* text) {
    torv::InputSource source;
    EXPECT_TRUE(torv::InputSource::parse(text, source)) << text;
    return source;
}

inline std::vector<std::string> lines_of(const std::vector<torv::Binding>& bindings) {
    std::vector<std::string> lines;
    for (const torv::Binding& b : bindings) lines.push_back(b.target.to_string() + "=" + b.source_with_options());
    return lines;
}

inline std::vector<std::string> lines_of(const torv::Profile& profile) { return lines_of(profile.bindings); }

// True when one of the profile's lines is `line`.
inline bool binds(const torv::Profile& profile, const std::string& line) {
    for (const std::string& l : lines_of(profile)) {
        if (l == line) return true;
    }
    return false;
}

// True when the profile binds something to the target named `target`.
inline bool has_target(const torv::Profile& profile, const std::string& target) {
    for (const torv::Binding& b : profile.bindings) {
        if (b.target.to_string() == target) return true;
    }
    return false;
}

} // namespace kelv::test
