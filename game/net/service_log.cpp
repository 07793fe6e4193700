/*
 * Keeps a car's pit events in key order and carries them as a record at the end of a byte block.
 * ServiceLog::add thins out repeats by kind, and end_step releases a fuel event once the fuelling
 * pauses. with_service packs the newest events that fit and service_of reads them back, so both
 * must agree on every field's width. Holds are logged only where they leave a countdown that
 * hold_at can work out for the reader, so hold and hold_at have to share expected_hold.
 */
#include "game/net/service_log.h"

#include "engine/net/message.h"

#include <algorithm>
#include <cstring>

namespace kelv::net {

namespace {

constexpr std::uint8_t kMagic[4] = {'V', '4', 'S', 'V'};
constexpr std::int64_t kStep = 50;

// The last kind-1 event of greatest key at or before `tick` (a later one wins a tie).
template <class It>
It hold_in_effect(It begin, It end, std::int64_t tick) {
    It best = end;
    for (It it = begin; it != end; ++it) {
        if (it->kind != 1 || it->time > tick) continue;
        if (best == end || service_key(*it) >= service_key(*best)) best = it;
    }
    return best;
}

// The record's length when the block ends in one, else 0.
std::size_t record_length(std::span<const std::uint8_t> block) {
    // The block ends with the record, its length in two bytes (low byte first) and the four magic
    // bytes. A length below 4 cannot contain the record's header, and one larger than the block
    // would reach before its start; both count as no record.
    if (block.size() < 6 || std::memcmp(block.data() + block.size() - 4, kMagic, 4) != 0) return 0;
    const std::size_t l = block[block.size() - 6] | std::size_t{block[block.size() - 5]} << 8;
    return l >= 4 && l + 6 <= block.size() ? l : 0;
}

// The widths here must match read_value and value_bytes. A kind-1 value is a 16-bit count plus one
// byte for the flag in bit 16.
void write_value(torv::net::Writer& w, const ServiceEvent& e) {
    const auto v = static_cast<std::uint32_t>(e.value);
    switch (e.kind) {
    case 1: w.u16_(static_cast<std::uint16_t>(v)), w.u8_(static_cast<std::uint8_t>((v >> 16) & 1)); break;
    case 2:
        w.u8_(static_cast<std::uint8_t>(v)), w.u8_(static_cast<std::uint8_t>(v >> 8));
        w.u8_(static_cast<std::uint8_t>((v >> 16) & 3));
        break;
    case 3: w.u8_(static_cast<std::uint8_t>(v & 3)); break;
    case 4: w.u8_(static_cast<std::uint8_t>(v & 15)); break;
    case 5: w.u16_(static_cast<std::uint16_t>(v)); break;
    case 9: w.u8_(static_cast<std::uint8_t>(v)); break;
    default: w.u32_(v); break; // 6, 7, 8
    }
}

std::int32_t read_value(torv::net::Reader& r, std::uint8_t kind) {
    std::uint32_t v = 0;
    switch (kind) {
    case 1: v = r.u16_(), v |= std::uint32_t{r.u8_() & 1u} << 16; break;
    case 2: v = r.u8_(), v |= std::uint32_t{r.u8_()} << 8, v |= std::uint32_t{r.u8_() & 3u} << 16; break;
    case 3: v = r.u8_() & 3u; break;
    case 4: v = r.u8_() & 15u; break;
    case 5: v = r.u16_(); break;
    case 9: v = r.u8_(); break;
    default: v = r.u32_(); break;
    }
    return static_cast<std::int32_t>(v);
}

// A time can be sent as a count of steps since the event before. The bound allows at most 65,534
// steps, because 0xFFFF marks a full time. The first event written has no predecessor in the
// record and is sent in full.
bool difference_fits(const std::vector<ServiceEvent>& events, std::size_t i, std::size_t first) {
    if (i <= first) return false;
    const std::int64_t diff = std::int64_t{events[i].time} - events[i - 1].time;
    return diff >= 0 && diff < 3276750 && diff % kStep == 0;
}

std::size_t value_bytes(std::uint8_t kind) {
    switch (kind) {
    case 1:
    case 2: return 3;
    case 3:
    case 4:
    case 9: return 1;
    case 5: return 2;
    default: return 4;
    }
}

// The count is a single byte, so the caller must choose `first` to leave at most 255 events.
void write_record(torv::net::Writer& w, const CarService& service, std::size_t first) {
    w.u8_(1);
    w.u16_(service.race_number);
    w.u8_(static_cast<std::uint8_t>(service.events.size() - first));
    for (std::size_t i = first; i < service.events.size(); ++i) {
        const ServiceEvent& e = service.events[i];
        w.u8_(e.kind);
        if (difference_fits(service.events, i, first)) {
            w.u16_(static_cast<std::uint16_t>((std::int64_t{e.time} - service.events[i - 1].time) / kStep));
        } else {
            w.u16_(0xFFFF);
            w.u32_(static_cast<std::uint32_t>(e.time));
        }
        write_value(w, e);
    }
}

} // namespace

// A hold counts down by one each step: 120 set at tick 1000 is 117 at tick 1150, and it stops at
// 0. With bit 16 set the value stands still instead.
std::uint16_t expected_hold(const ServiceEvent& e, std::int64_t tick) {
    const std::int64_t steps = e.value & 0xFFFF;
    if (e.value & 0x10000) return static_cast<std::uint16_t>(steps);
    return static_cast<std::uint16_t>(std::max<std::int64_t>(0, steps - (tick - e.time) / kStep));
}

std::uint16_t hold_at(const std::vector<ServiceEvent>& events, std::int64_t tick) {
    const auto it = hold_in_effect(events.begin(), events.end(), tick);
    return it == events.end() ? 0 : expected_hold(*it, tick);
}

void ServiceLog::log(const ServiceEvent& event) {
    const std::int64_t key = service_key(event);
    // Searches from the back, since new events usually belong near the end; events with equal keys
    // keep the order they were logged in.
    auto at = log_.end();
    while (at != log_.begin() && service_key(*std::prev(at)) > key) --at;
    log_.insert(at, event);
    changed = true;
    if (log_.size() <= kMaxServiceEvents) return;
    // Past the bound: drop what is no longer published, then (a burst) the oldest.
    const std::int64_t newest = std::max_element(log_.begin(), log_.end(), [](const auto& a, const auto& b) {
                                    return a.time < b.time;
                                })->time;
    std::erase_if(log_, [&](const ServiceEvent& e) { return e.time < newest - kRecentTicks; });
    while (log_.size() > kMaxServiceEvents) log_.pop_front();
}

// Logs a hold only when it differs from what the last logged one predicts. After 80 at one step,
// 79 at the next needs no event.
void ServiceLog::hold(std::int32_t tick, std::uint16_t v) {
    const auto it = hold_in_effect(holds_.begin(), holds_.end(), tick);
    const bool expected = it == holds_.end() ? v == 0 : expected_hold(*it, tick) == v;
    if (expected) {
        last_hold_ = v;
        return;
    }
    // A value equal to the last step's is standing still, so it is flagged: 80 followed by 80 logs
    // 0x10050. When it later drops to 79, that no longer matches and a plain event restarts the
    // countdown.
    const std::int32_t value = v != 0 && v == last_hold_ ? (v | 0x10000) : v;
    const ServiceEvent event{tick, 1, value};
    holds_.push_back(event);
    if (holds_.size() > 8) holds_.pop_front();
    last_hold_ = v;
    log(event);
}

void ServiceLog::add(const ServiceEvent& event) {
    switch (event.kind) {
    case 1: hold(event.time, static_cast<std::uint16_t>(event.value)); break;
    case 5:
        // has_pace_ lets the first value through even if it equals what last_pace_ starts with.
        if (has_pace_ && event.value == last_pace_) break;
        last_pace_ = event.value, has_pace_ = true;
        log(event);
        break;
    case 8:
        // Each fuel event replaces the one waiting, so a run of them over successive steps ends as
        // a single event with the final value.
        pending_fuel_ = event, has_pending_fuel_ = true, fuel_seen_ = true;
        break;
    case 9: {
        const auto flags = static_cast<std::uint8_t>(event.value);
        if (flags == last_flags_) break;
        last_flags_ = flags;
        log(event);
        break;
    }
    default: log(event); break;
    }
}

// Must run after the events of each step. A step with a fuel event keeps it waiting, and the first
// step without one logs it. It keeps its own earlier time, which is why log has to insert by key.
void ServiceLog::end_step(std::int64_t) {
    if (has_pending_fuel_ && !fuel_seen_) {
        has_pending_fuel_ = false;
        log(pending_fuel_);
    }
    fuel_seen_ = false;
}

std::vector<ServiceEvent> ServiceLog::recent(std::int64_t now) const {
    std::vector<ServiceEvent> out;
    for (const ServiceEvent& e : log_)
        if (e.time >= now - kRecentTicks) out.push_back(e);
    return out;
}

std::vector<std::uint8_t> with_service(std::span<const std::uint8_t> block, const CarService& service,
                                       std::size_t max) {
    const std::size_t l = record_length(block);
    // Removes a record the block already ends with, so calling this again replaces it and does not
    // stack a second one.
    std::vector<std::uint8_t> out(block.begin(), block.end() - static_cast<std::ptrdiff_t>(l ? l + 6 : 0));
    // The record's size from each first event on, newest events last; the first one fitting wins.
    const auto& events = service.events;
    const std::size_t n = events.size();
    std::vector<std::size_t> tail(n + 1, 0); // bytes of events i+1.. when i is not the first
    // Built from the back so each possible start has its size ready. A later event costs one byte
    // for its kind, two for a step count or six for a full time, and its value.
    for (std::size_t i = n; i-- > 0;)
        tail[i] = (i + 1 < n ? tail[i + 1] + 1 + (difference_fits(events, i + 1, i) ? 2 : 6) + value_bytes(events[i + 1].kind)
                             : 0);
    // Tries the longest run first and drops the oldest event each time. One kind-1 event takes 4 +
    // 1 + 6 + 3 = 14 bytes, plus 6 for the ending. At first == n the record has no events; if even
    // that is too long, the block returns without one.
    for (std::size_t first = n > 255 ? n - 255 : 0; first <= n; ++first) {
        const std::size_t size = 4 + (first < n ? 1 + 6 + value_bytes(events[first].kind) + tail[first] : 0);
        if (out.size() + size + 6 > max) continue;
        torv::net::Writer record;
        // Lends the block's bytes to the writer so the record is appended behind them, then takes
        // them back.
        record.data.swap(out);
        write_record(record, service, first);
        out.swap(record.data);
        out.push_back(static_cast<std::uint8_t>(size));
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        out.insert(out.end(), kMagic, kMagic + 4);
        break;
    }
    return out;
}

std::optional<CarService> service_of(std::span<const std::uint8_t> block) {
    const std::size_t l = record_length(block);
    if (l == 0) return std::nullopt;
    torv::net::Reader r(block.subspan(block.size() - 6 - l, l));
    if (r.u8_() != 1) return std::nullopt;
    CarService service;
    service.race_number = r.u16_();
    const std::size_t n = r.u8_();
    service.events.reserve(n);
    std::int32_t previous = 0;
    for (std::size_t i = 0; i < n && r.ok; ++i) {
        ServiceEvent e;
        e.kind = r.u8_();
        if (e.kind < 1 || e.kind > 9) return std::nullopt;
        const std::uint16_t diff = r.u16_();
        // A difference counts steps of 50 ticks from the event before. The sum is unsigned so that
        // damaged input wraps around and does not overflow a signed value.
        e.time = diff == 0xFFFF ? static_cast<std::int32_t>(r.u32_())
                                : static_cast<std::int32_t>(static_cast<std::uint32_t>(previous) + diff * 50u);
        e.value = read_value(r, e.kind);
        previous = e.time;
        service.events.push_back(e);
    }
    // The events must use up the record exactly; a short read or leftover bytes reject all of it.
    if (!r.ok || r.pos != l) return std::nullopt;
    return service;
}

} // namespace kelv::net
