// Compiled into every test program. KELV_TEST_ENV holds the test's environment settings
// ("NAME=value" lines), applied before any test runs; an ASAN_OPTIONS line replaces the
// sanitizer defaults, which must be known before the program starts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#ifndef KELV_TEST_ENV
#define KELV_TEST_ENV ""
#endif


// Runs before the sanitizer runtime is set up: no allocation and no library calls.
extern "C" __attribute__((no_sanitize("address", "undefined"))) const char* __asan_default_options() {
    static char options[256] = "detect_leaks=1";
    static const char kKey[] = "ASAN_OPTIONS=";
    const char* line = KELV_TEST_ENV;
    while (*line) {
        std::size_t k = 0;
        while (kKey[k] && line[k] == kKey[k]) ++k;
        const char* p = line + k;
        if (!kKey[k]) {
            std::size_t n = 0;
            while (p[n] && p[n] != '\n' && n + 1 < sizeof options) {
                options[n] = p[n];
                ++n;
            }
            options[n] = 0;
        }
        while (*p && *p != '\n') ++p;
        line = *p ? p + 1 : p;
    }
    return options;
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char** argv) {
    const std::string all = KELV_TEST_ENV;
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        at = end + 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
