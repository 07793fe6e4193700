#pragma once

#include <string>

namespace kelv::test {

// An Xvfb server on a free display for tests that need a real window; stopped when the
// object goes away, and also when the thread that made it ends without destroying it (an
// object kept to the end of the process, a crash, a kill), so no server outlives its run.
// Make it on a thread that lives as long as the server is wanted. The server keeps running,
// with its state, when its last client leaves (an App's shutdown closes every connection SDL
// had, and the next App connects at once). display() is empty when Xvfb could not start.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1280x720x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::string display_;
};

} // namespace kelv::test
