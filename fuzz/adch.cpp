// The compiled-script reader and its listing on arbitrary bytes: every input is read whole or
// refused with a FormatError. A script read whole also goes through the tool's operator
// survey, which scans every string constant for a float conversion.

#include "engine/base/error.h"
#include "game/script/adch.h"
#include "tool/script_survey.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto script = kelv::script::Script::parse(std::span(data, size));
        (void)kelv::script::disassemble(*script.code, 0);
        kelvtool::ScriptSurvey survey;
        kelvtool::survey_code(*script.code, "fuzz.adc", survey);
    } catch (const torv::FormatError&) {
    }
    return 0;
}
