#include "game/menu_race/pass_code.h"

#include "engine/base/ee_float.h"
#include "game/db/race_labels.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_race/safer.h"
#include "game/menu_race/table_places.h"
#include "game/save/scrambler.h"
#include "game/session/race_result.h"
#include "game/sim/fittings.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace kelv::menu {

namespace {

constexpr unsigned kCodeRounds = 13;
constexpr unsigned kTimeRounds = 10;
constexpr std::uint64_t kMaxBlockBytes = 1024;
constexpr char kNoCode[] = "--------";
constexpr std::uint32_t kRankingTag = 17;

struct KeyPlaces {
    std::mutex mutex;
    PassKeyPlaces places;
};
KeyPlaces& key_places() {
    static KeyPlaces k;
    return k;
}

using Bytes = std::vector<std::uint8_t>;

bool bit_at(const Bytes& b, std::uint64_t at, std::uint64_t from) {
    return (b[from + at / 8] >> (at % 8) & 1) != 0;
}

// The folded CRC of the block with byte 0 holding only the nibble and byte 1 zero.
std::uint32_t check_of(const Bytes& block) {
    Bytes copy = block;
    copy[0] &= 0x0F;
    copy[1] = 0;
    const std::uint32_t c = save::crc32(copy);
    return (c ^ c >> 12 ^ c >> 24) & 0xFFF;
}

std::uint8_t time_nibble(std::uint32_t seconds) {
    const PassKey zero{};
    PassKey t{};
    for (int k = 0; k < 4; ++k) t[k] = static_cast<std::uint8_t>(seconds >> (8 * k));
    std::array<std::uint8_t, 8> e1{};
    std::array<std::uint8_t, 8> e2;
    e2.fill(0xFF);
    safer::encrypt(safer::expand(zero, t, kTimeRounds), e1);
    safer::encrypt(safer::expand(t, zero, kTimeRounds), e2);
    std::uint32_t l = 0;
    for (int k = 0; k < 4; ++k) l |= std::uint32_t(e1[k] ^ e1[k + 4] ^ e2[k] ^ e2[k + 4]) << (8 * k);
    l ^= l >> 16;
    l ^= l >> 8;
    l ^= l >> 4;
    return static_cast<std::uint8_t>(l & 0x0F);
}

std::string decimal_of(Bytes number) {
    std::string text;
    bool zero = false;
    while (!zero) {
        unsigned rest = 0;
        zero = true;
        for (std::size_t i = number.size(); i-- > 0;) {
            const unsigned v = rest << 8 | number[i];
            number[i] = static_cast<std::uint8_t>(v / 10);
            rest = v % 10;
            if (number[i] != 0) zero = false;
        }
        text.push_back(static_cast<char>('0' + rest));
    }
    std::reverse(text.begin(), text.end());
    return text;
}

// The most decimal digits a number of `bytes` bytes can have.
std::uint64_t max_digits(std::uint64_t bytes) { return bytes * 8 * 30103 / 100000 + 1; }

std::uint32_t check_digit_of(std::string_view code) {
    std::uint32_t b = 0xFFFFFFFFu;
    for (std::size_t i = 1; i < code.size(); ++i) b = b * 3 + static_cast<unsigned char>(code[i]);
    return b % 10;
}

} // namespace

PassLayout full_pass_layout() { return {{5, 11, 9, 1, 12, 12, 3, 22, 4, 4}, 11, 13, 32, false}; }
PassLayout forelap_pass_layout() { return {{5, 9, 8, 1, 12, 12, 3, 22, 4, 4}, 10, 12, 30, true}; }

PassKeyPlaces pass_key_places() {
    KeyPlaces& k = key_places();
    const std::lock_guard lock(k.mutex);
    return k.places;
}

void set_pass_key_places(const PassKeyPlaces& places) {
    KeyPlaces& k = key_places();
    const std::lock_guard lock(k.mutex);
    k.places = places;
}

PassCoder::PassCoder(const PassKey& first_key, const PassKey& second_key, PassLayout layout)
    : first_(first_key), second_(second_key), layout_(std::move(layout)) {
    if (layout_.total_bytes < safer::kBlockBytes || layout_.total_bytes > kMaxBlockBytes ||
        layout_.field_bytes > layout_.total_bytes - 2)
        throw std::invalid_argument("pass code layout: no room for the check or the cipher window");
}

std::optional<PassCoder> PassCoder::from_program(std::span<const std::uint8_t> image, std::uint32_t base) {
    const auto place = pass_key_places().forelap;
    if (!place || *place < base) return std::nullopt;
    const std::uint64_t at = *place - base;
    if (at + 16 > image.size()) return std::nullopt;
    PassKey first;
    PassKey second;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), 8, first.begin());
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at + 8), 8, second.begin());
    return PassCoder(first, second, forelap_pass_layout());
}

std::string PassCoder::encode(std::span<const std::uint32_t> fields, std::uint32_t seconds) const {
    const std::uint64_t total = layout_.total_bytes;
    const std::uint64_t from = total - layout_.field_bytes;
    const std::uint64_t area_bits = layout_.field_bytes * 8;
    Bytes block(total, 0);
    std::uint64_t cursor = 0;
    const std::size_t n = std::min(fields.size(), layout_.widths.size());
    for (std::size_t i = 0; i < n && cursor < area_bits; ++i) {
        const std::uint64_t w = layout_.widths[i];
        for (std::uint64_t j = 0; j < std::min<std::uint64_t>(w, 32) && cursor + j < area_bits; ++j)
            if (fields[i] >> j & 1) block[from + (cursor + j) / 8] |= static_cast<std::uint8_t>(1u << ((cursor + j) % 8));
        cursor += w;
    }
    block[0] = time_nibble(seconds);
    const std::uint32_t check = check_of(block);
    block[0] = static_cast<std::uint8_t>(block[0] | (check & 0x0F) << 4);
    block[1] = static_cast<std::uint8_t>(check >> 4);

    const safer::Schedule schedule = safer::expand(first_, second_, kCodeRounds);
    for (std::uint64_t s = 0; s + safer::kBlockBytes <= total; ++s)
        safer::encrypt(schedule, safer::Block(block.data() + s, safer::kBlockBytes));

    std::string code = decimal_of(std::move(block));
    if (code.size() < layout_.digits) code.insert(0, layout_.digits - code.size(), '0');
    if (layout_.check_digit) code[0] = static_cast<char>('0' + check_digit_of(code));
    return code;
}

std::string PassCoder::encode(const PassFields& fields, std::uint32_t seconds) const {
    return encode(std::span<const std::uint32_t>(fields), seconds);
}

std::optional<std::vector<std::uint32_t>> PassCoder::decode(std::string_view text) const {
    const std::uint64_t total = layout_.total_bytes;
    if (layout_.check_digit) {
        if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
        text.remove_prefix(1);
    }
    const std::uint64_t most = std::max(max_digits(total), layout_.digits - std::min<std::uint64_t>(layout_.digits, layout_.check_digit));
    if (text.empty() || text.size() > most) return std::nullopt;
    Bytes block(total, 0);
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned carry = static_cast<unsigned>(c - '0');
        for (std::uint8_t& byte : block) {
            const unsigned v = byte * 10u + carry;
            byte = static_cast<std::uint8_t>(v);
            carry = v >> 8;
        }
        if (carry != 0) return std::nullopt;
    }

    const safer::Schedule schedule = safer::expand(first_, second_, kCodeRounds);
    for (std::uint64_t s = total - safer::kBlockBytes + 1; s-- > 0;)
        safer::decrypt(schedule, safer::Block(block.data() + s, safer::kBlockBytes));
    const std::uint32_t stored = static_cast<std::uint32_t>(block[0] >> 4 | block[1] << 4);
    if (check_of(block) != stored) return std::nullopt;

    const std::uint64_t from = total - layout_.field_bytes;
    const std::uint64_t area_bits = layout_.field_bytes * 8;
    std::vector<std::uint32_t> fields;
    fields.reserve(layout_.widths.size());
    std::uint64_t cursor = 0;
    for (const std::uint32_t w : layout_.widths) {
        std::uint32_t v = 0;
        for (std::uint64_t j = 0; j < std::min<std::uint64_t>(w, 32) && cursor + j < area_bits; ++j)
            if (bit_at(block, cursor + j, from)) v |= 1u << j;
        cursor += w;
        fields.push_back(v);
    }
    return fields;
}

std::uint32_t pass_seconds(std::time_t now) {
    std::tm start{};
    start.tm_year = 100;
    start.tm_mday = 1;
    start.tm_isdst = -1;
    const std::time_t base = std::mktime(&start);
    if (base == static_cast<std::time_t>(-1) || now <= base) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now - base));
}

namespace {

// The licence class and test number of a RACE label: class -4 and test -1 unless it has at
// least 9 characters with "l" third.
std::pair<std::int32_t, std::int32_t> licence_fields(const std::string& label) {
    if (label.size() < 9 || label[2] != 'l') return {-4, -1};
    const char y = label[3];
    const char x = label[4];
    std::int32_t klass = -4;
    if (x == 'b') klass = y == 'i' ? 2 : 0;
    else if (x == 'a') klass = y == 'i' ? 3 : 1;
    else if (x == 's') klass = 4;
    else if (x == 'c') klass = 5;
    std::int64_t number = 0;
    for (std::size_t i = 5; i < label.size() && label[i] >= '0' && label[i] <= '9'; ++i)
        number = std::min<std::int64_t>(number * 10 + (label[i] - '0'), INT32_MAX);
    return {klass, static_cast<std::int32_t>(number - 1)};
}

void note(Database& database, const std::string& text) {
    if (database.runtime) database.runtime->note(text);
}

} // namespace

std::string ranking_pass_code(Database& database, const RaceResult& result, std::int32_t mode, std::uint32_t value,
                              const std::function<std::time_t()>& now) {
    const auto place = pass_key_places().full;
    if (!database.program.image || !database.db || database.db->forelap() || !result.equipment || !place ||
        *place > UINT32_MAX - 15)
        return kNoCode;
    // A recognised program reads 0 outside the tables it located: no code from made-up keys.
    if (database.program.built_in && (!database.program.vx4_table_at(*place) || !database.program.vx4_table_at(*place + 15)))
        return kNoCode;
    PassKey first;
    PassKey second;
    for (std::uint32_t k = 0; k < 8; ++k) {
        first[k] = database.program.b(*place + k);
        second[k] = database.program.b(*place + 8 + k);
    }
    const PassCoder coder(first, second, full_pass_layout());
    const sim::Equipment& equipment = *result.equipment;

    std::string car;
    for (const RaceResult::Finisher& f : result.finishers)
        if (f.entry == 0) car = f.car_label;

    PassFields fields{};
    fields[0] = kRankingTag;
    fields[1] = static_cast<std::uint32_t>(forelap_table_place(database, "GENERIC_CAR", kKindCar, car));
    fields[2] = static_cast<std::uint32_t>(forelap_table_place(database, "COURSE", kKindCourse, result.course_label));
    try {
        if (const sim::Showroom* showroom = database.showroom())
            if (const auto figures = showroom->figures(equipment, torv::ee::from_int(1))) {
                fields[4] = static_cast<std::uint32_t>(std::max(torv::ee::to_int(figures->power), 0));
                fields[5] = static_cast<std::uint32_t>(static_cast<std::int32_t>(figures->weight));
            }
    } catch (const std::exception& e) {
        note(database, std::string("a pass code's car figures: ") + e.what());
    }
    if (mode == 1 || mode == 3) {
        try {
            sim::Equipment stock;
            bool same = sim::stock_car(*database.db, database.program, car, stock);
            for (std::uint32_t at = 32; same && at <= 224; at += 8)
                if (at != 96 && at != 104 && equipment.part(at) != stock.part(at)) same = false;
            fields[3] = same ? 1 : 0;
        } catch (const std::exception& e) {
            note(database, std::string("a pass code's stock car: ") + e.what());
        }
    }
    fields[6] = static_cast<std::uint32_t>(mode);
    fields[7] = value;
    if (mode == 2) {
        std::string label;
        const std::string region = database.runtime ? database.runtime->config().region : std::string();
        for (const std::string& candidate : db::race_labels(result.race_label, region))
            if (!candidate.empty() && database.code(kKindRace, candidate) != -1) {
                label = candidate;
                break;
            }
        const auto [klass, test] = licence_fields(label);
        fields[8] = static_cast<std::uint32_t>(klass);
        fields[9] = static_cast<std::uint32_t>(test);
    } else {
        try {
            fields[8] = sim::tire_kind(*database.db, equipment, 0);
            fields[9] = sim::tire_kind(*database.db, equipment, 1);
        } catch (const std::exception& e) {
            note(database, std::string("a pass code's tyres: ") + e.what());
        }
    }
    return coder.encode(fields, pass_seconds(now ? now() : std::time(nullptr)));
}

} // namespace kelv::menu
