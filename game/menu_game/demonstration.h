#pragma once

// The attract mode's demonstrations: the "MDemonstration" object over the game state's
// `demo`, the choice of the next demonstration through the scripts' "setNextDemo", and the
// steps that the menu viewer plays (a menu sequence or a replay).
//
// Notes: "setNextDemo stopped: " + the error; "the play list's replay is not on the card";
// "the demonstration's kind N (name) plays nothing here"; "the demonstration's recording
// PATH is not on the disc".
//
// Threads: the Runtime's thread.

#include <cstdint>
#include <optional>
#include <string>

namespace kelv::menu {

class GameNatives;
class Object;
class Runtime;

struct DemoStep {
    std::string sequence;
    std::string arg;
    std::string replay;
};

// Stores the "MDemonstration" object as the member "demonstration" of the game object.
void install_demonstration(GameNatives& natives, Object& game);
// Chooses the next demonstration; 1 when the run goes on after it.
std::int32_t next_demonstration(Runtime& runtime);
// The first step of a run (start) or the next one; none when the run ends.
std::optional<DemoStep> autodemo_step(Runtime& runtime, bool start);

} // namespace kelv::menu
