#pragma once

#include <string>

namespace kelv::test {

// An Xvfb server on a free display for tests that need a real window; stopped when the
// object goes away. display() is empty when Xvfb could not start.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1280x720x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

} // namespace kelv::test
