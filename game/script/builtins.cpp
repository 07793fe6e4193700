// The members built into every kind of value.

#include "engine/base/saturate.h"
#include "game/script/c_locale.h"
#include "game/script/merge_sort.h"
#include "game/script/module.h"
#include "game/script/vm.h"

#include <algorithm>
#include <optional>
#include <bit>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <stdexcept>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelv::script {

namespace {

using Args = std::span<const Value>;
using Body = Value (*)(Vm& vm, const Value& self, Args args);

// `format` hands snprintf at most these, so that a script cannot ask the C library for a
// billion digits; the 127 characters kept of a directive stay those of the directive as
// written (see append_number).
constexpr std::uint64_t kMaxPrecision = 255;
// Large enough that lowering a width does not show. The longest capped number, a float's 39
// integer digits with sign, point and 255 decimals, takes 296 characters; 511 - 296 leaves 215 of
// padding, more than the 127 characters kept.
constexpr std::uint64_t kMaxWidth = 511;
// 127 characters and the terminating zero.
constexpr std::size_t kDirectiveBuffer = 128;

[[noreturn]] void text_too_long() {
    throw ScriptError("a text longer than " + std::to_string(kMaxTextLength) + " bytes");
}

[[noreturn]] void array_too_long() {
    throw ScriptError("an array longer than " + std::to_string(kMaxArrayLength) + " elements");
}

// Compares with the room left instead of adding sizes, so nothing can overflow. That relies on out
// being within the limit already, which is why the builders below grow their results through this
// function or test the room first.
void append_bounded(std::string& out, std::string_view piece) {
    if (piece.size() > kMaxTextLength - out.size()) text_too_long();
    out.append(piece);
}

// A numeric argument: an int as it is, a float's host value truncated and saturated (NaN 0).
template <typename T>
T number_of(const Value& v) {
    if (v.kind == Kind::integer) return v.integer;
    if (v.kind == Kind::floating) return torv::saturate_cast<T>(std::bit_cast<float>(v.float_bits));
    return 0;
}

// A missing argument counts as 0, and so does a text: "12" is not parsed here.
std::int32_t int_arg(Args args, std::size_t i) { return i < args.size() ? number_of<std::int32_t>(args[i]) : 0; }

std::string text_arg(Args args, std::size_t i, const char* missing) {
    return i < args.size() ? args[i].to_string() : std::string(missing);
}

// --- modules

Module& module_of(const Value& self) { return *heap_as<Module>(self); }

// Loads into the module itself. A missing argument or one that is not a text is ignored, and the
// result is nil in either case.
Value module_load(Vm& vm, const Value& self, Args args) {
    if (!args.empty() && args[0].kind == Kind::text) vm.load_into(module_of(self).shared(), args[0].as_string());
    return {};
}

Value module_defined(Vm&, const Value& self, Args args) {
    if (args.empty()) return Value::of_int(0);
    std::shared_ptr<Variable> variable;
    // find_entry fills variable, so it has to stand left of the &&. An entry without a Variable
    // counts as not defined.
    return Value::of_int(module_of(self).find_entry(args[0].to_string(), variable) && variable ? 1 : 0);
}

// With a name alone the member is defined as nil.
Value module_define_static(Vm&, const Value& self, Args args) {
    if (!args.empty()) module_of(self).define(args[0].to_string(), args.size() > 1 ? args[1] : Value{});
    return {};
}

Value module_remove_static(Vm&, const Value& self, Args args) {
    if (!args.empty()) module_of(self).members.erase(args[0].to_string());
    return {};
}

// Keeps the submodules and functions and drops plain data. An entry with a null Variable is
// treated as nil, so it goes too.
Value module_clear_static(Vm&, const Value& self, Args) {
    std::erase_if(module_of(self).members, [](const auto& entry) {
        const Kind kind = entry.second ? entry.second->value.kind : Kind::nil;
        return kind != Kind::module && kind != Kind::function;
    });
    return {};
}

// --- texts

Value text_at(Vm&, const Value& self, Args args) {
    const std::string& text = self.as_string();
    const std::int32_t i = int_arg(args, 0);
    // The sign is tested before the cast, which would turn -1 into a huge index. Out of range
    // gives 0, the same as a zero byte in the text.
    if (i < 0 || static_cast<std::size_t>(i) >= text.size()) return Value::of_int(0);
    // Through unsigned char, so that byte 0xE9 gives 233 and not a negative number.
    return Value::of_int(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]));
}

Value text_substr(Vm&, const Value& self, Args args) {
    const std::string& text = self.as_string();
    if (args.empty()) return Value::string(text);
    // Clamped to the text's size because std::string::substr throws beyond it: start 9 of "hello"
    // gives an empty text. A negative start counts as 0, and a negative count below gives an empty
    // text.
    const std::size_t start = std::min<std::size_t>(static_cast<std::size_t>(std::max(int_arg(args, 0), 0)), text.size());
    std::size_t count = std::string::npos;
    if (args.size() > 1) count = static_cast<std::size_t>(std::max(int_arg(args, 1), 0));
    return Value::string(text.substr(start, count));
}

Value text_split(Vm&, const Value& self, Args args) {
    const std::string& text = self.as_string();
    const std::string separator = text_arg(args, 0, " ");
    std::vector<Value> pieces;
    // An empty separator is found at every position without moving forward, so the loop below
    // would not end; the whole text becomes the one piece.
    if (separator.empty()) return Value::array({Value::string(text)});
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        // Tested before either push, so the last piece counts towards the limit as well.
        if (pieces.size() >= static_cast<std::size_t>(kMaxArrayLength)) array_too_long();
        // The rest is pushed even when it is empty: "a,b," split at "," gives "a", "b" and "", and
        // an empty text gives one empty piece.
        if (at == std::string::npos) {
            pieces.push_back(Value::string(text.substr(from)));
            break;
        }
        pieces.push_back(Value::string(text.substr(from, at - from)));
        from = at + separator.size();
    }
    return Value::array(std::move(pieces));
}

// A digit run of a directive as a number, saturated far above every cap.
std::uint64_t digits_value(std::string_view digits) {
    std::uint64_t n = 0;
    // Clamping at each step keeps n * 10 + 9 far below 2^64, however long the run is. An empty run
    // gives 0.
    for (char c : digits) n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 1'000'000'000'000ull);
    return n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The directive's flags without "l", with each width lowered to `width_cap` and each
// precision to `precision_cap`.
std::string capped_flags(std::string_view flags, std::uint64_t width_cap, std::uint64_t precision_cap = kMaxPrecision) {
    std::string out;
    for (std::size_t i = 0; i < flags.size();) {
        const char c = flags[i];
        // The values handed to snprintf are a 32-bit int, a double or a char pointer; an "l" left
        // in would make it expect a long or a wide text instead.
        if (c == 'l') {
            ++i;
            continue;
        }
        // Copies flags, the point and a leading "0", which is a flag unless it follows the point.
        // In "-08l.900" the "-" and "0" pass here, 8 is the width, "l" is dropped and 900 is
        // lowered, which gives "-08.255".
        if (!is_digit(c) || (c == '0' && (i == 0 || flags[i - 1] != '.'))) {
            out += c;
            ++i;
            continue;
        }
        const bool precision = i > 0 && flags[i - 1] == '.';
        std::size_t end = i;
        while (end < flags.size() && is_digit(flags[end])) ++end;
        const std::uint64_t n = digits_value(flags.substr(i, end - i));
        const std::uint64_t cap = precision ? precision_cap : width_cap;
        out += n > cap ? std::to_string(cap) : std::string(flags.substr(i, end - i));
        i = end;
    }
    return out;
}

// The part of a text that an "s" directive keeps: all of it, or the precision's count.
std::size_t kept_length(std::string_view flags, std::size_t length) {
    const std::size_t dot = flags.find('.');
    // Without a point the whole text is kept. A point with no digits means precision 0, as in
    // printf, and keeps nothing; ".3" keeps 3 of 10 characters.
    if (dot == std::string_view::npos) return length;
    std::size_t end = dot + 1;
    while (end < flags.size() && is_digit(flags[end])) ++end;
    return static_cast<std::size_t>(std::min<std::uint64_t>(digits_value(flags.substr(dot + 1, end - dot - 1)), length));
}

// Takes the array by reference, so sizeof is the full 128 bytes. The result is the length snprintf
// would have needed, even when the text was cut; append_number measures with it.
template <typename T>
int print(char (&buffer)[kDirectiveBuffer], const std::string& directive, T value) {
    return std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
}

template <typename T>
void append_printed(std::string& out, const std::string& directive, T value) {
    char buffer[kDirectiveBuffer];
    const int n = print(buffer, directive, value);
    // n may exceed the buffer: a 300-character result appends the 127 that fit. A negative n is a
    // failed conversion and appends nothing.
    if (n > 0) append_bounded(out, std::string_view(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1)));
}

// The digit run after the "." at `dot`, as a number.
std::uint64_t precision_after(std::string_view flags, std::size_t dot) {
    std::size_t end = dot + 1;
    while (end < flags.size() && is_digit(flags[end])) ++end;
    return digits_value(flags.substr(dot + 1, end - dot - 1));
}

// A directive of the usual shape: flags, then an optional width, then an optional precision.
struct Spec {
    std::string flags;
    // Empty when the directive has no width, in which case render gets 0 and writes none.
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> precision;
};

// Splits "08.300" into the flags "0", width 8 and precision 300; the leading zero goes to the
// flags because they are read first. Text left over after the precision, as in "1.2.3", gives
// nullopt.
std::optional<Spec> parse_spec(std::string_view text) {
    Spec spec;
    std::size_t i = 0;
    while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos) spec.flags += text[i++];
    std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i > start) spec.width = digits_value(text.substr(start, i - start));
    if (i < text.size() && text[i] == '.') {
        start = ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        // A point without digits is a precision of 0, not a missing one.
        spec.precision = digits_value(text.substr(start, i - start));
    }
    if (i != text.size()) return std::nullopt;
    return spec;
}

// A width of 0 is left out, because written after the flags it would read as another "0" flag. The
// precision is written in every case.
std::string render(const Spec& spec, std::uint64_t width, std::uint64_t precision, char conversion) {
    std::string out = "%" + spec.flags;
    if (width) out += std::to_string(width);
    return out + "." + std::to_string(precision) + conversion;
}

// A number directive. Widths and precisions are lowered before snprintf sees them, keeping
// the 127 characters the uncapped directive would give: past the digits a widened float
// or an int has, more precision only adds zeros at the end (one a step, or none), so the
// full length follows from two short formats, and the pad in front is kept as far as it shows.
template <typename T>
void append_number(std::string& out, std::string_view flags_with_l, char conversion, T value) {
    // Without a precision above the cap, lowering the width alone is enough. Past this branch the
    // precision is over 255, so the subtraction from it below cannot wrap.
    if (const std::size_t dot = flags_with_l.find('.'); dot == std::string_view::npos || precision_after(flags_with_l, dot) <= kMaxPrecision) {
        append_printed(out, "%" + capped_flags(flags_with_l, kMaxWidth) + conversion, value);
        return;
    }
    std::string flags(flags_with_l);
    std::erase(flags, 'l');
    const auto spec = parse_spec(flags);
    // Flags in an unusual order cannot be measured piece by piece, so their numbers are lowered
    // where they stand.
    if (!spec || !spec->precision) {
        append_printed(out, "%" + capped_flags(flags, kMaxWidth) + conversion, value);
        return;
    }
    char buffer[kDirectiveBuffer];
    // Both formats run without a width, so their lengths are those of the bare number.
    const int at_cap = print(buffer, render(*spec, 0, kMaxPrecision, conversion), value);
    const int below_cap = print(buffer, render(*spec, 0, kMaxPrecision - 1, conversion), value);
    if (at_cap < 0 || below_cap < 0) return;
    const auto cap_length = static_cast<std::uint64_t>(at_cap);
    // 1 when one more digit of precision lengthens the output, as for "f"; 0 when it does not, as
    // for "g" without "#", which drops trailing zeros.
    const std::uint64_t step = cap_length > static_cast<std::uint64_t>(below_cap) ? 1 : 0;
    // For 1.5 with "310.300f": the capped number has 257 characters, the full one 257 + 45 = 302.
    // The padding is 310 - 302 = 8, so the width becomes 265, and the output again opens with 8
    // spaces and the same digits.
    const std::uint64_t full_length = cap_length + step * (*spec->precision - kMaxPrecision);
    std::uint64_t width = 0;
    if (spec->width && *spec->width > full_length)
        width = cap_length + std::min<std::uint64_t>(*spec->width - full_length, kDirectiveBuffer - 1);
    append_printed(out, render(*spec, width, kMaxPrecision, conversion), value);
}

// Fixed point: the integer's digits with a "." before the last `precision` of them.
void append_fixed(std::string& out, std::string_view flags, const Value& arg) {
    // Reads the digits behind the point and nothing else of the flags, so a width has no effect
    // here.
    std::uint64_t precision = 0;
    if (const std::size_t dot = flags.find('.'); dot != std::string_view::npos) {
        std::size_t end = dot + 1;
        while (end < flags.size() && is_digit(flags[end])) ++end;
        precision = digits_value(flags.substr(dot + 1, end - dot - 1));
    }
    const std::int64_t n = number_of<std::int64_t>(arg);
    // Negated as unsigned, because the lowest 64-bit integer has no positive counterpart and
    // negating it as signed would overflow.
    const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string digits = std::to_string(magnitude);
    // The 3 covers a leading zero, the point and the minus. Tested before the insert below, so
    // that a huge precision throws instead of allocating that many zeros.
    if (precision + 3 > kMaxTextLength - out.size()) text_too_long();
    if (precision > 0) {
        // Pads to one digit more than the precision, so that a digit stands before the point: 5
        // with ".3" becomes "0005", then "0.005". 12345 with ".2" needs no padding and gives
        // "123.45".
        if (digits.size() <= precision) digits.insert(0, static_cast<std::size_t>(precision + 1) - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(precision), 1, '.');
    }
    // Added last, so that the zeros go behind the sign: -5 with ".3" gives "-0.005".
    if (n < 0) out += '-';
    append_bounded(out, digits);
}

Value text_format(Vm&, const Value& self, Args args) {
    static constexpr std::string_view kFlags = "-+ #0123456789.l";
    const std::string& text = self.as_string();
    const detail::CLocaleScope c_numbers;
    std::string out;
    std::size_t next = 0;
    // Hands out the arguments in order. Once they run out it gives nil, so a "%d" too many prints
    // 0; arguments left over are ignored.
    const auto take = [&]() -> const Value& {
        static const Value nil;
        return next < args.size() ? args[next++] : nil;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t percent = text.find('%', i);
        append_bounded(out, std::string_view(text).substr(i, percent == std::string::npos ? std::string::npos : percent - i));
        if (percent == std::string::npos) break;
        std::size_t end = percent + 1;
        while (end < text.size() && kFlags.find(text[end]) != std::string_view::npos) ++end;
        // A directive that the text ends in has no conversion, so nothing is written for it: "50%"
        // gives "50".
        if (end >= text.size()) break;
        const std::string_view flags = std::string_view(text).substr(percent + 1, end - percent - 1);
        const char conversion = text[end];
        i = end + 1;
        switch (conversion) {
        case '%': append_bounded(out, "%"); break;
        case 'd':
        case 'i':
            if (flags.find_first_not_of('l') == std::string_view::npos) {
                // The common plain form, without snprintf.
                char digits[16];
                // An int32 needs at most 11 characters. to_chars writes no terminating zero, so
                // the length comes from done.ptr.
                const auto done = std::to_chars(digits, digits + sizeof digits, number_of<std::int32_t>(take()));
                append_bounded(out, std::string_view(digits, static_cast<std::size_t>(done.ptr - digits)));
                break;
            }
            [[fallthrough]];
        case 'u':
        case 'x':
        case 'X':
        case 'c':
            // These conversions share one 32-bit value; a float argument is truncated first, so
            // 2.9 prints as 2.
            append_number(out, flags, conversion, number_of<std::int32_t>(take()));
            break;
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            const Value& arg = take();
            double d = 0;
            // An int goes through float before it is widened, so it shows a float's accuracy:
            // 16777217 prints as 16777216 with "%.0f". Values that are not numbers print as 0.
            if (arg.kind == Kind::integer) d = static_cast<float>(arg.integer);
            else if (arg.kind == Kind::floating) d = std::bit_cast<float>(arg.float_bits);
            append_number(out, flags, conversion, d);
            break;
        }
        case 's': {
            const Value& arg = take();
            // Gives what "%s" would without calling snprintf: it stops at the first zero byte and
            // keeps at most 127 bytes.
            if (flags.find_first_not_of('l') == std::string_view::npos && arg.kind == Kind::text) {
                const std::string& t = arg.as_string();
                append_bounded(out, std::string_view(t.c_str(), std::min(std::strlen(t.c_str()), kDirectiveBuffer - 1)));
                break;
            }
            const std::string s = arg.to_string();
            // The width cap grows with the text, so the padding in front still fills the 127
            // characters kept. A 1000-byte text with width 2000 has 1000 spaces in front; the cap
            // of 1127 leaves 127, and the output is the same.
            const std::uint64_t cap = std::max<std::uint64_t>(kMaxWidth, (kDirectiveBuffer - 1) + kept_length(flags, s.size()));
            // The precision keeps at most the whole text, so it is lowered to the text's length.
            append_printed(out, "%" + capped_flags(flags, cap, s.size()) + conversion, s.c_str());
            break;
        }
        case 't': append_fixed(out, flags, take()); break;
        // An unknown conversion is copied as written and takes no argument: "%5q" stays "%5q".
        default: append_bounded(out, std::string_view(text).substr(percent, end + 1 - percent)); break;
        }
    }
    return Value::string(std::move(out));
}

// The placeholder's number; a run past 2^64 fails as std::stoull does.
std::uint64_t placeholder_number(std::string_view digits) {
    std::uint64_t n = 0;
    for (char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n itself cannot wrap around.
        if (n > (UINT64_MAX - digit) / 10) throw std::out_of_range("stoull");
        n = n * 10 + digit;
    }
    return n;
}

// Replaces "{n}" by argument n, counted from 0. The search moves on through the source text, so
// braces inside an inserted argument are not expanded.
Value text_build(Vm&, const Value& self, Args args) {
    const std::string_view text = self.as_string();
    std::string out;
    out.reserve(text.size() + 16 * args.size());
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t open = text.find('{', from);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find('}', open + 1);
        // With no complete pair of braces left, the rest is plain text.
        if (close == std::string::npos) {
            append_bounded(out, text.substr(from));
            break;
        }
        const std::string_view digits = text.substr(open + 1, close - open - 1);
        // "{}" and "{name}" are not placeholders. Neither is "{{0}": the pair opens at the first
        // brace, which makes its content "{0".
        const bool numbered = !digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit);
        const std::uint64_t n = numbered ? placeholder_number(digits) : 0;
        if (numbered && n < args.size()) {
            append_bounded(out, text.substr(from, open - from));
            const Value& arg = args[static_cast<std::size_t>(n)];
            if (arg.kind == Kind::text) append_bounded(out, arg.as_string());
            else append_bounded(out, arg.to_string());
        } else {
            // Copied with its braces, also when the number has no argument: "{0}-{3}" built with
            // "x" alone gives "x-{3}".
            append_bounded(out, text.substr(from, close + 1 - from));
        }
        from = close + 1;
    }
    return Value::string(std::move(out));
}

// Works byte by byte and changes ASCII letters only, so the bytes of multi-byte UTF-8 characters
// pass unchanged. The cast keeps the converter's input within 0 to 255.
template <int (*Convert)(int)>
Value text_case(Vm&, const Value& self, Args) {
    std::string out = self.as_string();
    for (char& c : out) c = static_cast<char>(Convert(static_cast<unsigned char>(c)));
    return Value::string(std::move(out));
}

int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// --- arrays

std::vector<Value>& items_of(const Value& self) { return *self.items(); }

// The min keeps the subtraction from wrapping should the array be past the limit already; the room
// is then 0, and adding nothing is still accepted.
void check_growth(const std::vector<Value>& items, std::size_t more) {
    if (more > static_cast<std::size_t>(kMaxArrayLength) - std::min(items.size(), static_cast<std::size_t>(kMaxArrayLength)))
        array_too_long();
}

Value array_push(Vm&, const Value& self, Args args) {
    auto& items = items_of(self);
    check_growth(items, args.size());
    items.insert(items.end(), args.begin(), args.end());
    return {};
}

// An empty array gives nil, which a caller cannot tell from a nil element.
Value array_pop(Vm&, const Value& self, Args) {
    auto& items = items_of(self);
    if (items.empty()) return {};
    Value last = std::move(items.back());
    items.pop_back();
    return last;
}

// Erasing at the front moves the remaining elements down by one, so the cost grows with the
// length, unlike array_pop.
Value array_shift(Vm&, const Value& self, Args) {
    auto& items = items_of(self);
    if (items.empty()) return {};
    Value first = std::move(items.front());
    items.erase(items.begin());
    return first;
}

// The arguments keep their order: unshifting 1 and 2 onto [3] gives [1, 2, 3].
Value array_unshift(Vm&, const Value& self, Args args) {
    auto& items = items_of(self);
    check_growth(items, args.size());
    items.insert(items.begin(), args.begin(), args.end());
    return {};
}

Value array_erase(Vm&, const Value& self, Args args) {
    auto& items = items_of(self);
    // Without this return the missing index would read as 0 and remove the first element.
    if (args.empty()) return {};
    const std::int32_t i = int_arg(args, 0);
    if (i >= 0 && static_cast<std::size_t>(i) < items.size()) items.erase(items.begin() + i);
    return {};
}

Value array_join(Vm&, const Value& self, Args args) {
    const std::string separator = text_arg(args, 0, "");
    std::string out;
    // A copy: an element's text may be computed by code that changes the array.
    const std::vector<Value> items = items_of(self);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each element but the first, so one element is joined without
        // it.
        if (i) append_bounded(out, separator);
        append_bounded(out, items[i].to_string());
    }
    return Value::string(std::move(out));
}

// The operator texts that go to vm.binary next to the Operator value.
const std::string kLess = "<";
const std::string kEqual = "==";

// Expects the array in ascending order by the script's "<". Finds the leftmost match: for 3 in [1,
// 3, 3, 7] the range shrinks from 0..4 to 0..2, 0..1 and 1..1, and the result is 1. No match gives
// -1.
Value array_bsearch(Vm& vm, const Value& self, Args args) {
    const auto& items = items_of(self);
    if (args.empty() || items.empty()) return Value::of_int(-1);
    std::size_t lo = 0, hi = items.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (mid >= items.size()) break; // the comparison may have shrunk the array
        if (vm.binary(Operator::lt, kLess, items[mid], args[0]).truthy()) lo = mid + 1;
        else hi = mid;
    }
    // lo is where the value would belong, so equality still has to be tested. The size is read
    // again because the comparisons may have changed the array.
    if (lo < items.size() && vm.binary(Operator::eq, kEqual, items[lo], args[0]).truthy()) return Value::of_int(static_cast<std::int32_t>(lo));
    return Value::of_int(-1);
}

Value array_sort(Vm& vm, const Value& self, Args args) {
    // Sorts a copy and stores it at the end. Comparisons may run script code, which sees the old
    // order meanwhile; what it changes in the array is overwritten, and if it throws, the array
    // keeps its old order.
    std::vector<Value> sorted = items_of(self);
    if (!args.empty() && args[0].heap) {
        // A copy of its own, so that the comparison function outlives whatever the calls do to the
        // place it came from.
        const Value less = args[0];
        merge_sort(sorted, [&](const Value& a, const Value& b) {
            const Value pair[] = {a, b};
            return vm.call(less, pair).truthy();
        });
    } else if (std::all_of(sorted.begin(), sorted.end(), [](const Value& v) { return v.kind == Kind::integer; })) {
        // Equal ints cannot be told apart, so any sort of the numbers is the stable one.
        std::vector<std::int32_t> numbers(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) numbers[i] = sorted[i].integer;
        std::sort(numbers.begin(), numbers.end());
        for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i].integer = numbers[i];
    } else {
        // Mixed or other kinds are compared by the machine's own "<", the same order array_bsearch
        // searches by.
        merge_sort(sorted, [&](const Value& a, const Value& b) { return vm.binary(Operator::lt, kLess, a, b).truthy(); });
    }
    items_of(self) = std::move(sorted);
    return {};
}

// --- every kind

Value to_string_body(Vm&, const Value& self, Args) { return Value::string(self.to_string()); }
// The result is a new value; self is not converted in place.
Value to_int_body(Vm&, const Value& self, Args) { return Value::of_int(value_int(self)); }
Value to_float_body(Vm&, const Value& self, Args) { return Value::of_float(value_float(self)); }

struct Method {
    std::string_view name;
    Body body;
};

constexpr Method kModuleMethods[] = {
    {"load", module_load},
    {"defined", module_defined},
    {"defineStatic", module_define_static},
    {"removeStatic", module_remove_static},
    {"clearStatic", module_clear_static},
};

constexpr Method kTextMethods[] = {
    {"at", text_at},
    {"substr", text_substr},
    {"split", text_split},
    {"format", text_format},
    {"build", text_build},
    {"upcase", text_case<ascii_upper>},
    {"downcase", text_case<ascii_lower>},
};

constexpr Method kArrayMethods[] = {
    {"push", array_push},     {"pop", array_pop},   {"shift", array_shift}, {"unshift", array_unshift},
    {"erase", array_erase},   {"join", array_join}, {"bsearch", array_bsearch}, {"sort", array_sort},
};

// Tried after a kind's own table, so a method of the same name there would win.
constexpr Method kConversions[] = {
    {"toString", to_string_body},
    {"toInt", to_int_body},
    {"toFloat", to_float_body},
};

// Takes the table by reference so that its length is deduced. Names must match exactly, case
// included; nullptr means the table has no such method.
template <std::size_t N>
Body find_body(const Method (&table)[N], const std::string& name) {
    for (const Method& m : table)
        if (m.name == name) return m.body;
    return nullptr;
}

} // namespace

// Finds a built-in property or method by the value's kind and wraps it in a new Variable; null
// means there is none. Nil has no members, not even the conversions, while kinds without a case of
// their own have just the conversions.
std::shared_ptr<Reference> Vm::builtin_member(const Value& value, const std::string& name) {
    Body body = nullptr;
    switch (value.kind) {
    case Kind::nil: return nullptr;
    case Kind::module:
        if (!heap_as<Module>(value)) break;
        // Properties are computed at the time of the lookup and held in a Variable of their own,
        // so a later change of the value does not show in one already fetched.
        if (name == "name") return std::make_shared<Variable>(Value::string(heap_as<Module>(value)->name));
        body = find_body(kModuleMethods, name);
        break;
    case Kind::text:
        if (name == "size") return std::make_shared<Variable>(Value::of_int(static_cast<std::int32_t>(value.as_string().size())));
        if (name == "value") return std::make_shared<Variable>(value);
        body = find_body(kTextMethods, name);
        break;
    case Kind::array:
        // An array value without storage skips its own members but still reaches the conversions.
        if (!value.items()) break;
        if (name == "size") return std::make_shared<Variable>(Value::of_int(static_cast<std::int32_t>(value.items()->size())));
        body = find_body(kArrayMethods, name);
        break;
    default: break;
    }
    if (!body) body = find_body(kConversions, name);
    if (!body) return nullptr;
    Value method = native(name, [body](Vm& vm, const Value& self, std::span<const Value> args) { return body(vm, self, args); });
    // Ties the method to the value it was looked up on, which the Function then holds for the
    // call.
    heap_as<Function>(method)->self = value;
    return std::make_shared<Variable>(std::move(method));
}

} // namespace kelv::script
