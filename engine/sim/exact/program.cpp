/*
 * Turns release and rule numbers into display text. Both functions return pointers to string
 * literals, which stay valid for the whole run and must not be freed. Numbers outside the known
 * range still give a string: releases fall back to a real name, rules to a placeholder.
 */
#include "engine/sim/exact/program.h"

namespace torv::sim {

// Behaviour::follows casts override bytes straight to Program, so a value such as 200 can arrive
// here and takes the default. A release added to the enum without a case here would also be shown
// as NTSC-U.
const char* program_name(Program release) {
    switch (release) {
    case Program::pal: return "PAL";
    case Program::ntsc_j: return "NTSC-J";
    case Program::ombrel_first: return "Ombrel first";
    case Program::ombrel_second_v102: return "Ombrel second v1.02";
    case Program::ombrel_second_v200: return "Ombrel second v2.00";
    case Program::ombrel_third_europe: return "Ombrel third Europe";
    case Program::ombrel_third_asia: return "Ombrel third Asia";
    default: return "NTSC-U";
    }
}

namespace {

// Indexed by the Rule's number, so the order must match the enum: Rule::atan2f is 24 and its text
// sits at index 24. An extra entry fails to compile, but a missing one leaves a null pointer at
// the end that the range check in rule_name does not catch.
constexpr const char* kRuleNames[kRuleCount] = {
    "the rubber band",
    "the i.LINK battle's catch-up cap",
    "the AI's oversteer indicator",
    "the pad vibration",
    "the steering-wheel force",
    "the licence test's stop",
    "the lap record",
    "the machine test's top speed",
    "the records' lock",
    "the lap time",
    "the sector time",
    "the sector difference",
    "the lap difference",
    "the angle wrap",
    "the run-up start",
    "the battle's start",
    "the battle's catch-up setting",
    "the battle's tyre wear setting",
    "the car's draw mode",
    "the replay's lap-start restore",
    "the collision commit",
    "the wall friction",
    "the wall push-out",
    "the free run's lap check",
    "atan2f",
    "the float-to-double conversion",
    "the engine condition factor",
    "the slip angle's direction",
    "the spec builder",
    "the collision body's outline",
    "the computer drivers' spread",
    "the moving start",
    "the ground query's height off the road",
    "the gear part's spec",
    "the drive layout",
    "the driveline block",
    "the AWD coupling gain",
    "the AI's driveline class",
    "the axle step",
    "the pad's clutch request",
    "the pad's control frame",
    "the driver input phase",
    "the AI's outputs",
    "the AI's decision",
    "the AI's traffic step",
    "the AI's braking",
    "the ASCC",
    "the tyre effects",
    "a pair's closing speed",
    "the AI's contact intensity",
    "the run-on after a finish",
    "the parameter converter",
    "the aids' choice",
    "the pad recorder's store",
    "the collision step's stuck nudge",
    "the soft doubles",
    "the layout 7 car's step",
    "special car 1's mood",
    "special car 1's stop count",
    "special car 2's wing",
    "the single race's flying start",
    "the stop zone's set-up",
    "the pod race's rule",
    "the pod race's line",
    "special car 1's springs",
    "the collision report",
    "the pass-by states",
    "the licence test's judge",
    "the leaf maker",
    "the sparks' emission",
};

} // namespace

const char* rule_name(Rule rule) {
    // The unsigned type makes one upper bound enough: 69 gives the last entry, 70 gives the
    // placeholder.
    const auto index = static_cast<std::uint8_t>(rule);
    return index < kRuleCount ? kRuleNames[index] : "?";
}

} // namespace torv::sim
