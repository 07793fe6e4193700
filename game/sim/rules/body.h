#pragma once

// The body globals of the car step: damper model, blend figures and attitude gains.
// Their fields come with the steps that read them.
//
// Threads: a plain value; read from any thread once built.

namespace kelv::sim::rules {

struct BodyGlobals {};

} // namespace kelv::sim::rules
