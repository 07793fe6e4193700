#pragma once

// A small full-edition disc for the car catalogue, as files for a disc image: five cars with
// every part of the spec sheet ("car_a" to "car_e", "car_c" priced 0, "car_d" the only one
// for sale), the main script, and the career project "vxmode" whose assembled scripts answer the
// tune shop (stage 1 of the exhaust, "SPORTS_MUFFLER", for 4,500 on every car) and the
// regulations of two events in the hall "Hall": "ev_a00001" (race row asking for 300 PS,
// passed) and "ev_b00001" (every car fails it through the verdict's "violated" and its power
// rule). The career texts "rtext/<language>.rt2" name the muffler "<language> muffler" in
// each of `languages`, and the project "boot" has a folder for each of them with a text
// table of two pages ("BootRoot::Start" with a two-line text, "BootRoot::Other").
//
// With `shop_throws` the shop's part condition throws "the shop is shut" for every car. With
// `mixed_kinds` the scripts add an integer and a float at "@901" of the shop name (once a
// car), at "@902" and "@903" of the regulation check (once an event and car).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

struct CatalogueDisc {
    std::vector<std::string> languages = {"JP", "US"};
    bool shop_throws = false;
    bool mixed_kinds = false;

    std::map<std::string, std::vector<std::uint8_t>> files() const;
};

} // namespace kelv::test
