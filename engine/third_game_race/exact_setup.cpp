/*
 * Turns the disc's program file, the car database and raw course bytes into what an exact race
 * starts from: program data, car equipment, a loaded course, grid figures and a data fingerprint.
 * Program data comes from a decode started early on a detached thread or from one made on the
 * spot; both run through decode_program, which turns a standard exception into an error string
 * beside a null pointer. An online car becomes an ExactCarSource, which exact_equipment resolves
 * into part ids and settings. Preparing ahead is optional, since exact_program_data falls back to
 * its own read and decode.
 */
#include "engine/third_game_race/exact_setup.h"

#include "engine/base/bytes.h"
#include "engine/base/fnv1a.h"
#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_race/arcade_car.h"
#include "engine/third_game_race/race_field.h"
#include "engine/vfs/vfs.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace torv::race {
namespace {

using sim::exact::ProgramData;

// Start value for each fnv1a64 call here. Changing it changes the course keys and the data
// fingerprint, so values made before and after would no longer match.
constexpr std::uint64_t kHashStart = 0x14650fb0739d0383ull;
constexpr const char* kPath = "disc/.core.vx3";

struct Decoded {
    ProgramDataPtr data;
    std::string error;
};

struct Cached {
    std::uint64_t hash = 0;
    ProgramDataPtr data;
    std::string error;
};

// The prepared future and its volume are written together under the mutex, so a reader never pairs
// one volume with another's decode. The volume pointer is only compared, never dereferenced.
struct Shared {
    std::mutex mutex;
    std::shared_future<Decoded> prepared;
    const Volume* prepared_volume = nullptr;
    ProgramDecoder decoder;
    Cached cached;
};

Shared& shared() {
    static Shared state;
    return state;
}

ProgramData image_decode(std::span<const std::uint8_t> bytes) {
    const CoreImage image = CoreImage::decode(bytes);
    return ProgramData::load(image.memory, image.load, image.entry);
}

// An empty decoder selects image_decode. Data whose known flag is false still counts as a success:
// it is returned and only the log line differs. An exception not derived from std::exception
// passes through to the caller.
Decoded decode_program(std::span<const std::uint8_t> bytes, const ProgramDecoder& decoder) {
    Decoded out;
    try {
        out.data = std::make_shared<const ProgramData>(decoder ? decoder(bytes) : image_decode(bytes));
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    if (out.data) {
        log_message(LogLevel::Info, "Race: %s physics%s", race_core_name(RaceCore::pistaro3),
                    out.data->known ? "" : " (this disc's own physics isn't supported yet)");
    } else {
        log_message(LogLevel::Warn, "Race: exact physics unavailable: %s", out.error.c_str());
    }
    return out;
}

struct CachedCourse {
    std::shared_ptr<const sim::exact::RaceCourse> course;
    const ProgramData* program = nullptr;
    std::uint64_t fingerprint = 0;
    std::uint64_t key = 0;
};

// One FNV-1a style step over a whole 64-bit value. Folding 0 still multiplies the hash, so a
// missing row keeps its place in the sequence and the order of folds matters.
std::uint64_t fold(std::uint64_t hash, std::uint64_t value) { return (hash ^ value) * kFnv1aPrime; }

// Hashes the row's content rather than its id, so an edited row changes the result. An id of 0 and
// an id without a row both give 0.
std::uint64_t row_hash(const data::CarDatabase& database, data::TableId table, std::uint64_t id) {
    if (id == 0) return 0;
    const std::optional<std::span<const std::uint8_t>> row = database.record(table, id);
    if (!row) return 0;
    return fnv1a64(*row, kHashStart);
}

// The first variant, in database order, labelled `label` or "_" + `label`.
const data::CarVariant* variant_named(const data::CarDatabase& database, const std::string& label) {
    for (const data::CarVariant& v : database.variants()) {
        // With label "abc", both "abc" and "_abc" match: the second has size 4 = 3 + 1, starts
        // with '_' and equals the label from index 1. "__abc" fails on size.
        if (v.label == label || (v.label.size() == label.size() + 1 && v.label[0] == '_' &&
                                 v.label.compare(1, std::string::npos, label) == 0))
            return &v;
    }
    return nullptr;
}

// Replaces NaN and infinities, which would otherwise spread through later arithmetic.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

void set_program_decoder(ProgramDecoder decoder) {
    std::lock_guard lock(shared().mutex);
    shared().decoder = std::move(decoder);
}

void prepare_program_data(const Vfs& vfs) {
    std::optional<std::vector<std::uint8_t>> bytes = vfs.read(kPath);
    if (!bytes || bytes->empty()) return;
    Shared& s = shared();
    ProgramDecoder decoder;
    {
        // The decoder is copied under the lock because the thread runs without it; a later
        // set_program_decoder does not affect a decode already under way.
        std::lock_guard lock(s.mutex);
        decoder = s.decoder;
    }
    std::promise<Decoded> promise;
    // The future must be taken before the promise is moved into the thread's lambda.
    std::shared_future<Decoded> future = promise.get_future().share();
    try {
        // The lambda owns the promise, bytes and decoder, because the detached thread can outlive
        // this call.
        std::thread([promise = std::move(promise), bytes = std::move(*bytes), decoder = std::move(decoder)]() mutable {
            try {
                promise.set_value(decode_program(bytes, decoder));
            } catch (...) {
                // Passes on what decode_program does not catch. It is rethrown by get() in
                // exact_program_data.
                promise.set_exception(std::current_exception());
            }
        }).detach();
    } catch (const std::system_error&) {
        return;
    }
    // Declared outside the locked block so that the old future, and possibly the last reference to
    // its program data, is released after the mutex.
    std::shared_future<Decoded> replaced;
    {
        std::lock_guard lock(s.mutex);
        replaced = std::exchange(s.prepared, std::move(future));
        s.prepared_volume = vfs.volume();
    }
}

void forget_program_data() {
    Shared& s = shared();
    std::shared_future<Decoded> taken;
    {
        std::lock_guard lock(s.mutex);
        // Emptying the slot under the lock sends later exact_program_data calls to the direct
        // path, while callers that already copied the future can still finish with it. The wait
        // happens unlocked so it does not hold them up, and wait(), unlike get(), does not rethrow
        // a stored exception.
        taken = std::exchange(s.prepared, {});
        s.prepared_volume = nullptr;
    }
    if (taken.valid()) taken.wait();
}

ProgramDataPtr exact_program_data(const Vfs& vfs, std::string* error) {
    Shared& s = shared();
    std::unique_lock lock(s.mutex);
    if (s.prepared.valid() && s.prepared_volume == vfs.volume()) {
        // A local copy keeps the result alive after unlocking, even if the slot is replaced
        // meanwhile, so the reference from get() stays valid until the return.
        const std::shared_future<Decoded> future = s.prepared;
        lock.unlock();
        const Decoded& result = future.get();
        if (!result.data && error) *error = result.error;
        return result.data;
    }
    // From here the mutex stays held through the read and the decode, so simultaneous callers
    // decode once and the rest find the cache filled. The decoder therefore must not call anything
    // that locks this mutex, which is not recursive.
    Cached& cached = s.cached;

    const std::optional<std::vector<std::uint8_t>> bytes = vfs.read(kPath);
    if (!bytes || bytes->empty()) {
        if (error) *error = "the disc's program (CORE.VX3) cannot be read";
        return nullptr;
    }
    const std::uint64_t hash = fnv1a64(*bytes, kHashStart);
    // A failed decode is cached too: the same bytes return the same error without another attempt.
    if (hash != cached.hash) {
        cached.hash = hash;
        Decoded result = decode_program(*bytes, s.decoder);
        cached.data = std::move(result.data);
        cached.error = std::move(result.error);
    }
    if (error && !cached.data) *error = cached.error;
    return cached.data;
}

ProgramDataPtr record_program_data(const ProgramDataPtr& data, std::uint64_t fingerprint) {
    if (!data) return nullptr;
    if (data->fingerprint() == fingerprint) return data;
    // Unchanged data ends here; only changed data has a built-in-table copy worth comparing.
    if (!data->changed()) return nullptr;
    auto builtin = std::make_shared<const ProgramData>(data->vx3_tables());
    if (builtin->fingerprint() == fingerprint) return builtin;
    return nullptr;
}

std::optional<RaceCore> race_physics(const ProgramData& data) {
    if (data.known) return RaceCore::pistaro3;
    return std::nullopt;
}

std::optional<RaceCore> online_rules(const ProgramData& data) {
    // Decides by the program value alone, whereas race_physics decides by the known flag, so the
    // two can differ for the same data.
    if (static_cast<std::uint8_t>(data.program) < 3) return RaceCore::pistaro3;
    return std::nullopt;
}

ProgramDataPtr online_program_data(const ProgramDataPtr& data) {
    if (!data) return nullptr;
    if (static_cast<std::uint8_t>(data->program) >= 3) return std::make_shared<const ProgramData>(*data);
    // The input is shared and read-only, so the tables and behaviour are set on a copy.
    ProgramData copy = data->vx3_tables();
    copy.set_behaviour(sim::own_behaviour(sim::Program::ntsc_u));
    return std::make_shared<const ProgramData>(std::move(copy));
}

const char* race_core_name(RaceCore) { return "Pistaro 3"; }

std::string exact_base_car(const data::CarDatabase& database, const std::string& label) {
    // A car label wins over variants, and a variant lookup by the full label comes before the
    // underscore match.
    if (database.car(label)) return label;
    if (const data::CarVariant* v = database.variant(label)) return v->base_label;
    if (const data::CarVariant* v = variant_named(database, label)) return v->base_label;
    return {};
}

std::optional<sim::exact::Equipment> exact_equipment(const data::CarDatabase& database, const ExactCarSource& source,
                                                     std::string* error) {
    using data::TableId;
    if (source.parts) {
        const std::string base = exact_base_car(database, source.label);
        if (base.empty()) {
            if (error) *error = "unknown car " + source.label;
            return std::nullopt;
        }
        // Parts without settings get the stock build for those parts.
        if (!source.settings) return sim::exact::stock_equipment(database, base, *source.parts);
        sim::exact::Equipment equipment = sim::exact::make_equipment(database, base, *source.parts, *source.settings);
        for (const data::CarVariant& v : database.variants()) {
            if (v.label != source.label || v.record.size() < 268) continue;
            // Joins two bytes, low byte first: 0x34 and 0x12 give 0x1234. The size test of 268
            // covers index 267. There is no break, so the last variant with this exact label
            // decides.
            equipment.settings[50] = static_cast<std::uint32_t>(v.record[266] | (v.record[267] << 8));
        }
        return equipment;
    }
    // Variants are tried before cars here, the reverse of exact_base_car: a label that names a car
    // and also has a "_" variant gets the variant's equipment, not the stock car.
    if (const data::CarVariant* v = database.variant(source.label)) return sim::exact::variant_equipment(database, *v);
    const data::CarVariant* v = variant_named(database, source.label);
    if (!v) {
        if (const data::Car* car = database.car(source.label))
            return sim::exact::stock_equipment(database, source.label, car->parts);
        if (error) *error = "unknown car " + source.label;
        return std::nullopt;
    }
    sim::exact::Equipment equipment = sim::exact::variant_equipment(database, *v);
    if (source.tire_index >= 0) {
        // An index of 2 gives "c", so the ids are hashed from "ft_" and "rt_" + base label + "_c".
        // Each axle is checked separately, and one without a row keeps the variant's own tyre.
        const std::string letter(1, static_cast<char>('a' + source.tire_index));
        const std::uint64_t front = db::id_hash("ft_" + v->base_label + "_" + letter);
        const std::uint64_t rear = db::id_hash("rt_" + v->base_label + "_" + letter);
        if (database.record(TableId::front_tire, front)) equipment.part[static_cast<std::size_t>(TableId::front_tire)] = front;
        if (database.record(TableId::rear_tire, rear)) equipment.part[static_cast<std::size_t>(TableId::rear_tire)] = rear;
    }
    return equipment;
}

ExactCarSource exact_online_source(const data::CarDatabase& database, const game::OnlineCar& car,
                                   const std::string& course, sim::EngineCondition* condition) {
    // Reset first, so every path other than a garage car leaves the default condition.
    if (condition) *condition = {};
    ExactCarSource source;
    source.label = car.label;
    if (car.kind == game::OnlineCarKind::Arcade) {
        // A negative tires value asks for number 10. If no arcade car is found, control falls
        // through to the general handling below.
        const int number = car.tires < 0 ? 10 : car.tires;
        if (std::optional<ArcadeCar> arcade = arcade_car_on(database, car.arcade_label, number, course, nullptr)) {
            source.label = arcade->name;
            source.tire_index = arcade->tire;
            return source;
        }
    } else if (car.kind == game::OnlineCarKind::Garage) {
        if (condition) {
            condition->odometer = 0;
            condition->engine = finite_or_zero(car.condition[0]);
            condition->oil = finite_or_zero(car.condition[1]);
        }
        source.parts = car.parts;
        source.settings = car.settings;
        return source;
    }
    if (car.tires >= 0 || car.custom_settings) {
        std::optional<data::Parts> parts = game::online_car_parts(database, car);
        std::optional<sim::CarSettings> settings = game::online_car_settings(database, car);
        // Both must be present; otherwise the source stays a bare label and exact_equipment
        // resolves it by name.
        if (parts && settings) {
            source.parts = *parts;
            source.settings = *settings;
        }
    }
    return source;
}

std::uint64_t exact_course_key(std::span<const std::uint8_t> bytes, const std::string& name) {
    // Seeding with the size separates inputs that differ only in trailing zero bytes, which the
    // padded last word cannot do.
    std::uint64_t h = static_cast<std::uint64_t>(bytes.size()) ^ 0x9e3779b97f4a7c15ull;
    auto mix = [&h](std::uint64_t w) {
        const std::uint64_t k = std::rotl(w * 0x87c37b91114253d5ull, 31) * 0x4cf5ad432745937full;
        h = std::rotl(h ^ k, 27) * 5 + 0x52dce729;
    };
    const std::size_t full = bytes.size() / 8;
    for (std::size_t i = 0; i < full; ++i) mix(ByteView(bytes).u64(i * 8));
    std::uint64_t rest = 0;
    // Packs the tail low byte first. For 20 bytes, full is 2 and bytes 16 to 19 land at shifts 0,
    // 8, 16 and 24; for a multiple of 8 the tail word is 0 and is still mixed.
    for (std::size_t i = full * 8; i < bytes.size(); ++i) rest |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - full * 8));
    mix(rest);
    const std::uint64_t name_hash =
        fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()), kHashStart);
    return name_hash ^ h;
}

std::shared_ptr<const sim::exact::RaceCourse> exact_course(std::span<const std::uint8_t> bytes, const std::string& name,
                                                           const ProgramData& program) {
    // Holds one course, so alternating between two loads each time. It is read and written only
    // under the shared mutex.
    static CachedCourse cached;
    const std::uint64_t key = exact_course_key(bytes, name);
    const std::uint64_t fingerprint = program.fingerprint();
    std::lock_guard lock(shared().mutex);
    // An address can be reused by a later program object, so the fingerprint must match as well.
    // The stored pointer is only compared.
    if (cached.course && cached.program == &program && cached.fingerprint == fingerprint && cached.key == key)
        return cached.course;
    std::shared_ptr<const sim::exact::RaceCourse> course = sim::exact::RaceCourse::load(bytes, program);
    // Assigned after the load, so an exception from it leaves the previous entry intact.
    cached = {course, &program, fingerprint, key};
    return course;
}

std::uint8_t exact_course_category(const data::CarDatabase& database, const std::string& course_label) {
    const std::optional<std::span<const std::uint8_t>> row =
        database.record(data::TableId::course, db::id_hash(course_label));
    if (!row || row->size() < 9) return 0;
    return sim::exact::race_course_category(*row);
}

std::int32_t exact_grid_figure(const data::CarDatabase& database, const ProgramData& program,
                               const sim::exact::Equipment& equipment, bool shown_unit) {
    const sim::exact::ShowroomBuild build = sim::exact::showroom_build(database, program, equipment, {});
    // Reads a signed 16-bit value, low byte first: 0xFE and 0xFF give 65534, which becomes -2.
    const auto value = static_cast<std::int16_t>(build.spec[42] | (build.spec[43] << 8));
    return vx_grid_figure(value, sim::exact::shown_power(build.peak_power, shown_unit));
}

bool exact_has_pit_box(const sim::exact::RaceCourse& course) { return course.ai.lines[4].size() > 3; }

std::uint64_t exact_data_fingerprint(const data::CarDatabase& database, std::span<const sim::exact::StartEntry> entries,
                                     std::span<const std::uint8_t> course_bytes) {
    using data::TableId;
    // Where a tyre row keeps the ids of its compound, force and size rows.
    static constexpr std::pair<std::size_t, TableId> kTyreRows[] = {
        {32, TableId::tire_compound}, {64, TableId::tire_force_vol}, {40, TableId::tire_compound},
        {72, TableId::tire_force_vol}, {48, TableId::tire_compound}, {80, TableId::tire_force_vol},
        {24, TableId::tire_size},
    };
    // The entries are folded in order, so the same cars in another order give a different
    // fingerprint.
    std::uint64_t hash = fnv1a64(course_bytes, kHashStart);
    for (const sim::exact::StartEntry& entry : entries) {
        const sim::exact::Equipment& equipment = entry.equipment;
        hash = fold(hash, row_hash(database, TableId::car, equipment.car));
        const sim::exact::Electric electric = sim::exact::electric_drive(&database, equipment);
        // Folded only when on, behind a marker value, so other cars contribute nothing at this
        // step.
        if (electric.on) {
            hash = fold(hash, 0xe1ec7d01u);
            hash = fold(hash, electric.max_torque.bits);
            hash = fold(hash, electric.power.bits);
        }
        for (std::size_t i = 0; i < sim::exact::kEquipmentParts; ++i) {
            const auto table = static_cast<TableId>(i);
            hash = fold(hash, row_hash(database, table, equipment.part[i]));
            // Only tables from 28 on are followed into their sub-rows, and only for a fitted part.
            if (i < 28 || equipment.part[i] == 0) continue;
            const std::optional<std::span<const std::uint8_t>> tyre = database.record(table, equipment.part[i]);
            // The furthest id starts at offset 80 and takes 8 bytes, up to index 87, so a row
            // needs at least 88 bytes. A shorter one still counts through its own row hash above.
            if (!tyre || tyre->size() <= 87) continue;
            for (const auto& [offset, sub] : kTyreRows) hash = fold(hash, row_hash(database, sub, ByteView(*tyre).u64(offset)));
        }
    }
    return hash;
}

} // namespace torv::race
