#pragma once

// The result of every save, load and folder operation, and the word the menu scripts get
// for it.

#include <string>

namespace kelv::save {

enum class Result {
    OK = 0,
    DEVICE_ERROR = 1,
    INVALID_FILE = 2,
    FILE_NOT_FOUND = 3,
    DIFFERENT_MEMORYCARD = 4,
    NO_CARD = 5,
    NO_OPERATION = 6,
};

// The enumerator's name; "UNKOWN RESULT" (spelled so, as the scripts compare it) for any
// other value.
std::string result_name(Result result);

} // namespace kelv::save
