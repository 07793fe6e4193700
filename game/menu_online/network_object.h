#pragma once

// The menu scripts' network object ("MNetwork") over the Runtime's lobby, which it reads at
// every call and never owns. A lobby is live when its session's socket is open and it hosts
// or holds a player id. Natives of the lobby answer their default (0; 1 for `netSync`) and
// change nothing without a live lobby; the member readers then read an empty record. The
// console's logins, messages and errors answer fixed values. Arguments of another kind or
// missing read as 0 or the empty text; no native raises an error.
//
// Member writes go through `Lobby::change`: sequence clamped to 0..255, client count to
// 0..127, paint the low 8 bits, the first eight entries of an entry array. Host-only natives
// (`raceMasterNotifyRaceSetting`, `raceMasterNotifyCourse`) do nothing on a guest.
//
// Threads: the Runtime's thread.

#include "game/script/value.h"

namespace kelv::menu {

class Runtime;

// A new "MNetwork" object with its natives and the plain properties `network_enable`,
// `error_exit`, `my_id` (0), `my_name`, `language` (empty) and `pipe`, `im_pipe` (nil).
script::Value make_network(Runtime& runtime);

} // namespace kelv::menu
