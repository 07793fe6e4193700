#pragma once

// The third game's career files built in code: the menu flow (mbl, full layout), name-entry
// page layouts (pmb), the streamed-music index (MADS), colour names, a program image with
// record names and text groups at call sites, and a whole synthetic career disc over the car
// database builder. Pure code without GoogleTest, so benchmarks and fuzz harnesses can use it.

#include "engine/base/region.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_gcf.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

struct MblItemSpec {
    std::string name;
    std::string command; // the fourth text
    std::string target;  // the fifth text
};
struct MblPageSpec {
    std::string name;
    std::vector<MblItemSpec> items;
};
// A flow file of the full layout (pages of 260 bytes, items of 332).
std::vector<std::uint8_t> mbl_file(const std::vector<MblPageSpec>& pages);

// A layout file of one page whose elements each carry a text block: (element name, text).
std::vector<std::uint8_t> pmb_text_page(const std::string& page, const std::vector<std::pair<std::string, std::string>>& texts);

// A streamed-music index with the tracks (label, file) in its first group.
std::vector<std::uint8_t> mads_file(const std::vector<std::pair<std::string, std::string>>& tracks);

// A colour file whose name table (offset at byte 16) lists the entries; each entry is (id,
// string index of the Latin name, string index of the Japanese name). `count` overrides the
// listed count when set.
struct ColorNameSpec {
    std::uint32_t id = 0;
    std::uint32_t latin = 0;
    std::uint32_t japanese = 0;
};
std::vector<std::uint8_t> carcolor_file(const std::vector<ColorNameSpec>& names, long long count = -1);

// MIPS instruction words.
std::uint32_t mips_lui(std::uint32_t rt, std::uint32_t imm);
std::uint32_t mips_addiu(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm);

// Program memory at a console base address: texts, pointer tables and the code of call sites.
class ProgramTextImage {
public:
    explicit ProgramTextImage(std::uint32_t base, std::size_t size = 64 * 1024);

    std::uint32_t base() const { return base_; }
    std::vector<std::uint8_t>& memory() { return memory_; }
    const std::vector<std::uint8_t>& memory() const { return memory_; }
    // Appends a NUL-ended text after a zero byte; its address.
    std::uint32_t text(const std::string& value);
    // Appends 4-aligned words; the address of the first.
    std::uint32_t words(const std::vector<std::uint32_t>& values);
    // A table of 30 pointers to the names; its address.
    std::uint32_t record_names(const std::vector<std::string>& names);
    // A call site loading the group's name (a1), key table (a2), text table (a3) and count
    // (t0) with lui/addiu pairs; its address.
    std::uint32_t group(const std::string& name, const std::vector<std::pair<std::string, std::string>>& pairs);
    // The entry code that sets gp: lui a0 / addiu a0 / daddu gp,a0,zero; its address.
    std::uint32_t gp_setup(std::uint32_t gp);
    // A call site whose tables are addressed from gp; the table addresses are gp + the offsets.
    std::uint32_t gp_group(const std::string& name, std::int16_t keys_from_gp, std::int16_t texts_from_gp,
                           std::int16_t count);
    // The program file: the memory as one segment at the base, with the entry address.
    std::vector<std::uint8_t> file(std::uint32_t entry) const;

private:
    std::uint32_t at(std::size_t bytes);
    std::uint32_t base_;
    std::vector<std::uint8_t> memory_;
    std::size_t used_ = 16;
};

// A whole career disc: its database (cars "car1".. with records, priced, makers 1 and 2), the
// configuration file, the menu flow, colours, a program image, text/realtime.dat, the music
// index and the US name-entry page. Change the parts, then take `files()`.
struct ThirdCareerDisc {
    ThirdCarDatabaseBuilder db;
    std::vector<std::string> cars;
    std::vector<GcfSectionSpec> gcf;
    std::vector<MblPageSpec> flow;
    std::vector<std::uint8_t> core;
    std::vector<std::uint8_t> realtime;
    std::vector<std::uint8_t> music;
    std::vector<std::uint8_t> colors;
    std::vector<std::uint8_t> color_strings;
    std::map<std::string, std::vector<std::uint8_t>> name_entry; // by menu language code
    std::string language;                                         // disc/.language; empty for none
    torv::RegionData region;                                      // disc/.region; America by default

    ThirdFiles files() const;
};
// `cars` disc cars; `filler` more records in the part tables (for a database of some size).
ThirdCareerDisc third_career_disc(std::size_t cars = 4, std::size_t filler = 0);

// The 30 record holder names of the disc's program image.
std::vector<std::string> third_record_names();

} // namespace kelv::test
