#pragma once

// The message of the torv::FormatError (or other error) a call throws, for tests of readers that refuse bad
// input. Header-only: the test links the library it calls.

#include "engine/base/error.h"

#include <string>

namespace kelv::test {

// The message of the error of type E (a FormatError unless named) that `call` throws, or ""
// when it throws none.
template <typename E = torv::FormatError, typename F>
std::string error_of(F&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

} // namespace kelv::test
