/*
 * Builds small game data files as byte vectors and gathers them into a complete synthetic disc.
 * The writers share one method: append to a zero-filled buffer, remember offsets as blocks are
 * placed, and store each offset once the block it points to exists. ProgramTextImage does the same
 * in a fixed memory block, but hands out console addresses instead of file offsets.
 * third_career_disc fills a ThirdCareerDisc with matching parts, and files() turns whatever those
 * parts hold at the time of the call into a map from path to bytes.
 */
#include "tests/support/third_career_disc.h"

#include "tests/support/font_files.h"

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/region.h"
#include "engine/third_game_data/car_parts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace kelv::test {
namespace {

using torv::data::TableId;

// Writes at any offset, first growing the buffer with zeroes if the word would not fit. An offset
// equal to the current size therefore appends, which add32 relies on.
void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    if (at + 4 > out.size()) out.resize(at + 4, 0);
    torv::put_le32_at(out, at, v);
}
void set16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    if (at + 2 > out.size()) out.resize(at + 2, 0);
    torv::put_le16_at(out, at, v);
}
void add32(std::vector<std::uint8_t>& out, std::uint32_t v) { set32(out, out.size(), v); }
// Copies at most length - 1 bytes, so a 70-character text in a 64-byte field keeps 63. The ending
// NUL is never written: the caller must have resized the buffer with zeroes over the whole field
// beforehand.
void field(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t length) {
    std::memcpy(out.data() + at, text.data(), std::min(text.size(), length - 1));
}
std::uint32_t align4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
    return static_cast<std::uint32_t>(out.size());
}

// The two sizes count differently: an item's 332 bytes include its 8-byte list head at 324, while
// a page's list head follows its 260 bytes, so a page takes 268.
constexpr std::uint32_t kPageSize = 260, kItemSize = 332;

// A list head (count, offset of the entries) at `at`, the entries appended.
void list(std::vector<std::uint8_t>& out, std::size_t at, const std::vector<std::uint32_t>& entries) {
    // The eight bytes of the head must already exist. Otherwise the offset below would be read
    // from a buffer that still ends inside the head. An empty list gets count 0 and the offset of
    // the buffer's end.
    set32(out, at, static_cast<std::uint32_t>(entries.size()));
    set32(out, at + 4, static_cast<std::uint32_t>(out.size()));
    for (std::uint32_t e : entries) add32(out, e);
}

} // namespace

std::vector<std::uint8_t> mbl_file(const std::vector<MblPageSpec>& pages) {
    std::vector<std::uint8_t> out(8 + 4 * pages.size(), 0);
    set32(out, 0, static_cast<std::uint32_t>(pages.size()));
    set32(out, 4, 8);
    std::vector<std::vector<std::uint32_t>> items(pages.size());
    // Items go out before pages because a page's list stores the offsets of its items, which have
    // to be known by then.
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (const MblItemSpec& item : pages[p].items) {
            const std::uint32_t at = static_cast<std::uint32_t>(out.size());
            out.resize(at + kItemSize, 0);
            field(out, at, item.name, 64);
            field(out, at + 64, item.name, 64);
            field(out, at + 192, item.command, 64);
            field(out, at + 256, item.target, 64);
            // Each item carries an empty list of its own; its offset is simply the end of the
            // item.
            list(out, at + kItemSize - 8, {});
            items[p].push_back(at);
        }
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::uint32_t at = static_cast<std::uint32_t>(out.size());
        out.resize(at + kPageSize + 8, 0);
        field(out, at, pages[p].name, 64);
        set16(out, at + 64, 1);
        set16(out, at + 66, 2);
        list(out, at + kPageSize, items[p]);
        // Fills this page's slot in the offset table, which was reserved right after the 8-byte
        // header.
        set32(out, 8 + 4 * p, at);
    }
    // The last word holds the file's final size, itself included: with no pages the buffer is 8
    // bytes long, so 12 is written and the file ends at 12.
    add32(out, static_cast<std::uint32_t>(out.size() + 4));
    return out;
}

std::vector<std::uint8_t> pmb_text_page(const std::string& page, const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<std::uint8_t> out(16 + 4, 0);
    // The header is 20 bytes. The word at 12 is the end of that header, and the word at 16 stays
    // zero until the page node has been placed.
    set32(out, 0, 1);
    set32(out, 4, 16);
    set32(out, 8, 0);
    set32(out, 12, static_cast<std::uint32_t>(out.size()));
    const auto name = [&](const std::string& n) {
        const std::size_t at = out.size();
        out.resize(at + 64, 0);
        field(out, at, n, 64);
    };
    // Starts each text on a 4-byte boundary and returns its offset; the padding comes before the
    // text, so the buffer may end unaligned afterwards.
    const auto string = [&](const std::string& text) {
        const std::uint32_t at = align4(out);
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return at;
    };
    std::vector<std::uint32_t> elements;
    for (const auto& [element, text] : texts) {
        // Both strings must be written before the block, since the block stores their offsets and
        // nothing may be appended in the middle of it.
        const std::uint32_t text_at = string(text);
        const std::uint32_t block_name = string("font");
        const std::uint32_t block = align4(out);
        set16(out, out.size(), 1);
        set16(out, out.size(), 2);
        add32(out, 0xFFFFFFFFu);
        add32(out, text_at);
        add32(out, block_name);
        const std::uint32_t at = align4(out);
        // An element takes 108 bytes: a 64-byte name, two 16-bit zeroes, five zero words, and five
        // offsets of which just the last, the text block, is set.
        name(element);
        set16(out, out.size(), 0);
        set16(out, out.size(), 0);
        for (int i = 0; i < 5; ++i) add32(out, 0);
        for (std::uint32_t p : {0u, 0u, 0u, 0u, block}) add32(out, p);
        elements.push_back(at);
    }
    const std::uint32_t table = align4(out);
    for (std::uint32_t e : elements) add32(out, e);
    const std::uint32_t node = align4(out);
    name(page);
    add32(out, static_cast<std::uint32_t>(elements.size()));
    // A page without elements stores offset 0 rather than pointing at an empty table.
    add32(out, elements.empty() ? 0 : table);
    add32(out, 0);
    add32(out, 0);
    set32(out, 16, node);
    return out;
}

std::vector<std::uint8_t> mads_file(const std::vector<std::pair<std::string, std::string>>& tracks) {
    std::vector<std::uint8_t> out(16 + 8 * 17, 0);
    std::memcpy(out.data(), "MADS", 4);
    const std::uint32_t records = static_cast<std::uint32_t>(out.size());
    // The 17 groups are (offset, count) pairs from byte 16, and all point at the same records at
    // 152. Only the first group gets a count, at byte 20; the others keep 0.
    for (std::size_t g = 0; g < 17; ++g) set32(out, 16 + 8 * g, records);
    set32(out, 20, static_cast<std::uint32_t>(tracks.size()));
    // Reserves every 20-byte record before any string is appended, so the table stays contiguous.
    // With two tracks the records start at 152 and 172 and the first string at 192. The last word
    // of each record stays zero.
    out.resize(records + 20 * tracks.size(), 0);
    const auto string = [&](const std::string& text) {
        const std::uint32_t at = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return at;
    };
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const std::size_t at = records + 20 * k;
        set32(out, at, string(tracks[k].first));
        set32(out, at + 4, string(tracks[k].second));
        set32(out, at + 8, string("Title"));
        set32(out, at + 12, string("Artist"));
    }
    return out;
}

std::vector<std::uint8_t> carcolor_file(const std::vector<ColorNameSpec>& names, long long count) {
    std::vector<std::uint8_t> out(32, 0);
    std::memcpy(out.data(), "CCLR", 4);
    set32(out, 16, 32);
    // A count of zero or more is written as given while the entries stay as they are, so the
    // listed count can disagree with the names that follow. A negative count means the real
    // number.
    add32(out, count >= 0 ? static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(names.size()));
    for (const ColorNameSpec& n : names) {
        add32(out, n.id);
        add32(out, n.latin);
        add32(out, n.japanese);
        add32(out, 0);
    }
    return out;
}

// Both encoders mask the immediate to 16 bits. Callers of mips_addiu use this to pass a whole
// address and have its low half encoded.
std::uint32_t mips_lui(std::uint32_t rt, std::uint32_t imm) { return 0x3C000000u | (rt << 16) | (imm & 0xFFFFu); }
std::uint32_t mips_addiu(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    return 0x24000000u | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}

ProgramTextImage::ProgramTextImage(std::uint32_t base, std::size_t size) : base_(base), memory_(size, 0) {}

// Reserves bytes at the next offset that is a multiple of 4 and returns their console address. The
// memory never grows here: a request that does not fit throws std::length_error. The first 16
// bytes are never handed out, because used_ starts at 16.
std::uint32_t ProgramTextImage::at(std::size_t bytes) {
    used_ = (used_ + 3) & ~std::size_t{3};
    if (used_ + bytes > memory_.size()) throw std::length_error("program text image full");
    const std::uint32_t address = base_ + static_cast<std::uint32_t>(used_);
    used_ += bytes;
    return address;
}

std::uint32_t ProgramTextImage::text(const std::string& value) {
    // Two extra bytes leave a zero before the text and a NUL after it, both from the zero-filled
    // memory. The address is one past the aligned start: the first text of an image at 0x00100000
    // is at 0x00100011.
    const std::uint32_t address = at(value.size() + 2) + 1;
    std::memcpy(memory_.data() + (address - base_), value.data(), value.size());
    return address;
}

std::uint32_t ProgramTextImage::words(const std::vector<std::uint32_t>& values) {
    // An empty list reserves nothing, so its address may be the same as that of the next block.
    const std::uint32_t address = at(4 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) torv::put_le32_at(memory_, address - base_ + 4 * i, values[i]);
    return address;
}

std::uint32_t ProgramTextImage::record_names(const std::vector<std::string>& names) {
    std::vector<std::uint32_t> pointers;
    for (const std::string& n : names) pointers.push_back(text(n));
    return words(pointers);
}

namespace {
constexpr std::uint32_t kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8, kGp = 28;
// addiu sign-extends its immediate, so the upper half must be one higher when bit 15 of the
// address is set. For 0x00108010 this gives 0x11, and 0x00110000 plus the sign-extended 0x8010
// (-0x7FF0) is 0x00108010 again.
std::uint32_t hi(std::uint32_t address) { return (address + 0x8000u) >> 16; }
} // namespace

std::uint32_t ProgramTextImage::group(const std::string& name, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::uint32_t> keys, texts;
    for (const auto& [k, t] : pairs) {
        keys.push_back(text(k));
        texts.push_back(text(t));
    }
    const std::uint32_t n = text(name);
    // The tables are parallel: entry i of one belongs to entry i of the other. They are written
    // after all the strings, so each is one unbroken run of pointers.
    const std::uint32_t key_table = words(keys), text_table = words(texts);
    // The count is loaded by adding to register 0, which is always zero. The call is a jal with
    // target 0, and the final zero word is the nop in its delay slot.
    return words({mips_lui(kA1, hi(n)), mips_addiu(kA1, kA1, n), mips_lui(kA2, hi(key_table)),
                  mips_addiu(kA2, kA2, key_table), mips_lui(kA3, hi(text_table)), mips_addiu(kA3, kA3, text_table),
                  mips_addiu(kT0, 0, static_cast<std::uint32_t>(pairs.size())), 0x0C000000u, 0});
}

std::uint32_t ProgramTextImage::gp_setup(std::uint32_t gp) {
    // The returned address is that of the leading zero word, a nop; the lui follows 4 bytes later.
    // For gp 0x00108000 the code loads 0x00110000 and adds -0x8000.
    return words({0, mips_lui(kA0, hi(gp)), 0x2484u << 16 | (gp & 0xFFFFu), 0x0080E02Du, 0});
}

// Writes just the name and the code. The caller must place both pointer tables at the given
// distances from gp. The casts keep the bit pattern of negative offsets: -16 is encoded as 0xFFF0,
// which addiu extends back to -16.
std::uint32_t ProgramTextImage::gp_group(const std::string& name, std::int16_t keys_from_gp, std::int16_t texts_from_gp,
                                         std::int16_t count) {
    const std::uint32_t n = text(name);
    return words({mips_lui(kA1, hi(n)), mips_addiu(kA1, kA1, n),
                  mips_addiu(kA2, kGp, static_cast<std::uint16_t>(keys_from_gp)),
                  mips_addiu(kA3, kGp, static_cast<std::uint16_t>(texts_from_gp)),
                  mips_addiu(kT0, 0, static_cast<std::uint16_t>(count)), 0x0C000000u, 0});
}

std::vector<std::uint8_t> ProgramTextImage::file(std::uint32_t entry) const {
    // Unpacked layout: 260 zero bytes, four words (1, entry, base, memory size), then the memory
    // from byte 276. The whole memory is stored, not just the used part, so a default image
    // unpacks to 65812 bytes.
    std::vector<std::uint8_t> unpacked(260, 0);
    add32(unpacked, 1);
    add32(unpacked, entry);
    add32(unpacked, base_);
    add32(unpacked, static_cast<std::uint32_t>(memory_.size()));
    unpacked.insert(unpacked.end(), memory_.begin(), memory_.end());
    const std::vector<std::uint8_t> zlib = torv::deflate_zlib(unpacked);
    // Six bytes precede the packed data: the 16-bit 0x0101 and the unpacked size at byte 2. The
    // cut below drops zlib's 2-byte header and 4-byte checksum.
    std::vector<std::uint8_t> out(6, 0);
    set16(out, 0, 0x0101);
    set32(out, 2, static_cast<std::uint32_t>(unpacked.size()));
    out.insert(out.end(), zlib.begin() + 2, zlib.end() - 4); // the raw stream inside the zlib frame
    return out;
}

std::vector<std::string> third_record_names() {
    std::vector<std::string> names;
    const char* last[] = {"Ashford", "Brennan", "Calloway", "Dunmore", "Ellison", "Fairbank"};
    // Initials repeat after 26 names and surnames after 6, so all 30 combinations differ: index 26
    // has the initial A again, but the third surname.
    for (int i = 0; i < 30; ++i)
        names.push_back(std::string(1, static_cast<char>('A' + i % 26)) + "." + last[i % 6]);
    return names;
}

ThirdCareerDisc third_career_disc(std::size_t cars, std::size_t filler) {
    ThirdCareerDisc disc;
    for (std::size_t i = 0; i < cars; ++i) {
        // Seeds start at 1, so the first car is "Car 1" with maker 1 and price 11000, the second
        // has maker 2 and price 12000.
        const std::uint32_t seed = static_cast<std::uint32_t>(i + 1);
        ThirdCar car = add_full_third_car(disc.db, seed);
        ThirdCarRecord record;
        record.label = car.label;
        record.parts = car.parts;
        record.maker = static_cast<std::uint16_t>(1 + i % 2);
        record.names = {"Car " + std::to_string(seed), "Coupe"};
        record.pool_label = car.label;
        record.price = 10000 + 1000 * seed;
        disc.db.add_car_record(record);
        disc.cars.push_back(car.label);
    }
    for (std::size_t i = 0; i < filler; ++i)
        disc.db.add(TableId::brake, "filler_brake_" + std::to_string(i), third_record_bytes(24, static_cast<std::uint32_t>(i)));
    // The tables and menus below need two car labels. With one car both are that car; with none
    // both are "car1", which then has no record in the database.
    const std::string a = disc.cars.empty() ? "car1" : disc.cars[0];
    const std::string b = disc.cars.size() > 1 ? disc.cars[1] : a;

    GcfSectionSpec s0{0, {}, {300, 600}};
    GcfSectionSpec s4{4, {{"race_win", gcf_words({3})}, {"race_lose", gcf_words({1})}}, {}};
    const auto rec = [](std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                        std::map<std::size_t, std::string> texts) {
        GcfTableRecord r;
        r.words = {w0, w1, w2, w3};
        r.texts = std::move(texts);
        return r;
    };
    // The second word carries its number in the upper 16 bits, and the third holds the bits of a
    // float: 1.5f is stored as 0x3FC00000.
    GcfSectionSpec s8{8, {gcf_table_entry("SINGLE_RACE", {rec(0, 2u << 16, std::bit_cast<std::uint32_t>(1.5f), 0, {{0, "course_a"}}),
                                                            rec(0, 5u << 16, std::bit_cast<std::uint32_t>(2.0f), 0, {{0, "course_b"}})})},
                      {}};
    GcfSectionSpec s10{10, {gcf_value("initial", 20000), gcf_value("car_wash", 50), gcf_value("oil_change", 250),
                            gcf_value("wheel", 1500)},
                       {}};
    GcfSectionSpec s12{12, {gcf_text_entry("demo1", {0, 0, 0, 7}, {{1, "L0S0001"}, {2, "course_a"}})}, {}};
    // 1u | 3u << 16 packs two 16-bit values into one word, 0x00030001.
    GcfSectionSpec s14{14, {gcf_table_entry("CLASS_B", {rec(0, 0, 1u | 3u << 16, 2, {{0, a}, {1, "Car A"}}),
                                                         rec(0, 0, 0, 4, {{0, b}, {1, "Car B"}})})},
                       {}};
    GcfSectionSpec s15{15, {gcf_table_entry("prize_beginner", {rec(11, 0, 3, 1, {{1, a}}), rec(12, 0, 0xFFFFFFFFu, 0, {{1, "CLASS_B#1"}})})},
                       {}};
    disc.gcf = {s0, s4, s8, s10, s12, s14, s15};

    // Pages link by name: an item's target repeats the name of another page in this list, so
    // renaming a page means changing its links too. Items have either a target or a command, never
    // both.
    disc.flow = {
        {"cd/cd", {{"Japan", "", "cd/jp"}}},
        {"cd/jp", {{"Dealer One", "", "cd/dealer1"}}},
        {"cd/dealer1", {{a, "set_car_code", ""}, {b, "set_car_code", ""}, {"muffler", "set_focus_parts", ""}}},
        {"r/beginner/beginner", {{"Sunday Cup", "", "r/beginner/sunday"}}},
        {"r/beginner/sunday", {{"B0001", "set_race_code", ""}, {"B0002", "set_race_code", ""}, {"B0000", "set_race_code_champ", ""}}},
        {"lc/lc_b", {{"lb01", "go_license", ""}, {"lb02", "go_license", ""}}},
    };

    // gp lies 32 KiB above the base of the 64 KiB image, so signed 16-bit offsets from it reach
    // exactly 0x00100000 to 0x0010FFFF, the whole image.
    ProgramTextImage image(0x00100000);
    const std::uint32_t entry = image.gp_setup(0x00108000);
    image.record_names(third_record_names());
    image.group("PRIZE_RT_MSG", {{"TITLE", "Prize"}, {"BONUS_PREFIX", "Bonus: "}});
    image.group("DATABASEPARTS", {{"MUFFLER", "Muffler"}, {"TURBO", "Turbo"}});
    image.group("SETTING", {{"GEAR", "Gears"}});
    // file() copies the memory as it is now, so every text and group has to be in the image before
    // this call.
    disc.core = image.file(entry);

    // Each key is a group name, an underscore and a key from the image above. The wording differs
    // from the image's, which shows where a text was taken from, and SETTING_GEAR has an empty
    // second text.
    disc.realtime = mltx_file({"PRIZE_RT_MSG_BONUS_PREFIX", "DATABASEPARTS_MUFFLER", "SETTING_GEAR"},
                              {{"JP bonus", "JP muffler", "JP gears"}, {"Prize bonus ", "Sports muffler", ""}})
                        .bytes;
    disc.music = mads_file({{"menu_01", "menu_01.ads"}, {"race_01", "race_01.ads"}, {"race_02", "race_02.ads"}});
    disc.colors = carcolor_file({{0x100, 1, 2}, {0x101, 3, 4}});
    // The colour entries refer to positions in this list: id 0x100 uses 1 and 2, "Red" and "Aka".
    // The explicit length 5 keeps the two zero bytes after "Aka", which a plain literal would
    // lose.
    disc.color_strings = stdb_file({"-", "Red", std::string("Aka\0\0", 5), "Blue", "Ao"});
    disc.name_entry["US"] = pmb_text_page("name_entry", {{"key_a", "A"}, {"key_b", "B"}});
    return disc;
}

ThirdFiles ThirdCareerDisc::files() const {
    ThirdCarDatabaseBuilder::FileOptions options;
    // The region decides the database suffix here and the path of the configuration file below, so
    // changing it on the disc moves both together.
    options.suffix = region.db_suffix();
    ThirdFiles out = db.files(options);
    const std::string region_text = region.to_text();
    out["disc/.region"] = std::vector<std::uint8_t>(region_text.begin(), region_text.end());
    if (!language.empty()) out["disc/.language"] = std::vector<std::uint8_t>(language.begin(), language.end());
    out[region.gcf_path()] = gcf_file(gcf);
    out["menu/vx_mode.mbl"] = mbl_file(flow);
    // Clearing one of these byte vectors leaves its file off the disc. The region, configuration
    // and flow files are written even when their lists are empty.
    if (!core.empty()) out["disc/.core.vx3"] = core;
    if (!realtime.empty()) out["text/realtime.dat"] = realtime;
    if (!music.empty()) out["bgm/ads.inf"] = music;
    if (!colors.empty()) out["database/carcolor.db"] = colors;
    if (!color_strings.empty()) out["database/carcolor.sdb"] = color_strings;
    for (const auto& [code, bytes] : name_entry) out["menu/" + code + "/name_entry1.pmb"] = bytes;
    return out;
}

} // namespace kelv::test
