#pragma once

// A course's sun, sky-effect and lighting set, read from its environment section: for now the
// fields the replay effects read. A plain value, copied by its holders.
//
// Any thread.

namespace torv::race {

struct SunParams {
    bool valid = false;           // the course's sun block was present
    float replay_focus_min = 4.0f; // smallest focus distance of replay depth of field, metres
    bool haze_on = false;         // the course asks for heat haze
    bool vignette_on = false;     // the course asks for the replay vignette
};

} // namespace torv::race
