#pragma once

// Brings a running menu system up to date after the set of mods changed: removed mod cars
// leave the scripts' car lists (a game maker's list stays, a mod maker's list, count and
// menu places go), the game's available cars and the database's caches; garage slots that
// hold them are parked (code emptied, figures packed into the entry's console words, the
// car's row id in `unknown_code`, a current car remembered). Added mod cars enter the lists,
// and a parked slot whose id now names a car again is restored, unless it was parked in this
// run under another label. Notes "mod cars taken out: <n>" and "mod cars added: <n>".
//
// Console words of a parked slot: word 1 (`raw_words`, [0] its low half) keeps bits 27-31
// and 45-63 and takes the used flag's bits 0-1 (bit 1 also with a record), the paint in bits
// 2-8, the shown power in 9-26 and the shown weight in 32-44; word 2 (`raw_day`) keeps bits
// 24-31 and takes the day less 2,453,462 modulo 2^24; word 3 (`raw_word`) keeps all but
// bits 0-9, the ride order. An `unknown_code` outside 0 to 2^32 - 1 is never restored.
//
// Threads: the Runtime's thread.

#include <string>
#include <vector>

namespace kelv::menu {

class CarServices;

// The labels of the mod cars added.
std::vector<std::string> refresh_mod_cars(CarServices& natives);

} // namespace kelv::menu
