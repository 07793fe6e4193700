/*
 * Gives each Result its own text; the switch has no default, so a number outside the enumerators
 * falls through to the last return.
 */
#include "game/save/save_result.h"

namespace kelv::save {

std::string result_name(Result result) {
    switch (result) {
    case Result::OK: return "OK";
    case Result::DEVICE_ERROR: return "DEVICE_ERROR";
    case Result::INVALID_FILE: return "INVALID_FILE";
    case Result::FILE_NOT_FOUND: return "FILE_NOT_FOUND";
    case Result::DIFFERENT_MEMORYCARD: return "DIFFERENT_MEMORYCARD";
    case Result::NO_CARD: return "NO_CARD";
    case Result::NO_OPERATION: return "NO_OPERATION";
    }
    return "UNKOWN RESULT";
}

} // namespace kelv::save
