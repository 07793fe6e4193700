#include "engine/input/binding.h"

#include "engine/base/text.h"
#include "engine/input/binding_text.h"

#include <algorithm>
#include <cmath>

namespace torv {

namespace bt = binding_text;

namespace {

void apply_option(Binding& binding, std::string_view token) {
    const std::size_t equals = token.find('=');
    const std::string_view key = token.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    const std::string_view value = has_value ? token.substr(equals + 1) : std::string_view{};
    const float number = has_value ? bt::leading_number(value) : 1.0f;

    if (bt::equals_lowered(key, "deadzone")) binding.deadzone = number;
    else if (bt::equals_lowered(key, "saturation")) binding.saturation = number;
    else if (bt::equals_lowered(key, "curve")) binding.curve = number;
    else if (bt::equals_lowered(key, "scale")) binding.scale = number;
    else if (bt::equals_lowered(key, "ramp")) binding.ramp = number;
    else if (bt::equals_lowered(key, "threshold")) binding.threshold = number;
    else if (bt::equals_lowered(key, "invert")) binding.invert = number != 0.0f;
    else if (bt::equals_lowered(key, "pedal")) binding.pedal = number != 0.0f;
    else if (has_value && bt::equals_lowered(key, "device")) binding.source.device = bt::percent_decode(value);
}

void append_option(std::string& text, const char* key, float value, float fallback) {
    if (value == fallback) return;
    text += ' ';
    text += key;
    text += '=';
    text += bt::format_g(value);
}

bool is_capture_axis(const InputSource& source) {
    return source.kind == InputSource::Kind::pad_axis || source.kind == InputSource::Kind::joy_axis;
}

} // namespace

std::vector<Binding> Binding::parse_line(std::string_view target_text, std::string_view value) {
    std::vector<Binding> out;
    PadTarget target;
    if (!PadTarget::parse(trim(target_text), target)) return out;

    // Walk the alternatives and tokens in place so a long value costs linear time.
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t bar = value.find('|', start);
        if (bar == std::string_view::npos) bar = value.size();
        const std::string_view alternative = trim(value.substr(start, bar - start));
        start = bar + 1;

        Binding binding;
        binding.target = target;
        bool first = true;
        bool readable = false;
        std::size_t pos = 0;
        while (pos <= alternative.size()) {
            std::size_t blank = alternative.find(' ', pos);
            if (blank == std::string_view::npos) blank = alternative.size();
            const std::string_view token = trim(alternative.substr(pos, blank - pos));
            pos = blank + 1;
            if (token.empty()) continue;
            if (first) {
                first = false;
                readable = InputSource::parse_settings_text(token, binding.source);
                if (!readable) break;
            } else {
                apply_option(binding, token);
            }
        }
        if (readable) out.push_back(std::move(binding));
    }
    return out;
}

std::string Binding::source_with_options() const {
    std::string text = source.to_settings_text();
    append_option(text, "deadzone", deadzone, 0.0f);
    append_option(text, "saturation", saturation, 1.0f);
    append_option(text, "curve", curve, 1.0f);
    append_option(text, "scale", scale, 1.0f);
    append_option(text, "ramp", ramp, 0.0f);
    append_option(text, "threshold", threshold, 0.0f);
    if (invert) text += " invert";
    if (pedal) text += " pedal";
    if (!source.device.empty()) {
        text += " device=";
        text += bt::percent_encode(source.device, " %|");
    }
    return text;
}

void Profile::add(std::string_view target, std::string_view value) {
    std::vector<Binding> parsed = Binding::parse_line(target, value);
    bindings.insert(bindings.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
}

void Profile::remove_target(const PadTarget& target) {
    std::erase_if(bindings, [&](const Binding& b) { return b.target == target; });
}

void Profile::bind(const PadTarget& target, const InputSource& source, bool replace, AxisInfo info) {
    if (replace) {
        remove_target(target);
        if (target.whole_axis()) {
            PadTarget half = target;
            half.half = InputSource::Half::positive;
            remove_target(half);
            half.half = InputSource::Half::negative;
            remove_target(half);
        }
    }
    const bool paddle = source.kind == InputSource::Kind::pad_button && source.code >= 16 && source.code <= 19;
    if (paddle) {
        std::erase_if(bindings, [&](const Binding& b) { return b.source == source && !(b.target == target); });
    }

    Binding binding;
    binding.target = target;
    binding.source = source;
    if (target.whole_axis() && source.is_axis()) binding.source.half = InputSource::Half::whole;

    if (is_capture_axis(binding.source)) {
        if (!target.whole_axis() && std::abs(info.rest) > 0.5f) {
            // An axis resting at one end is a pedal: read over its full travel.
            binding.source.half = InputSource::Half::whole;
            binding.pedal = true;
            binding.invert = info.rest > 0.0f;
        } else if (target.kind == PadTarget::Kind::axis && !info.wheel) {
            binding.deadzone = 0.08f;
        }
    }
    bindings.push_back(std::move(binding));
    name = "custom";
}

bool Profile::keyboard_only() const {
    return std::all_of(bindings.begin(), bindings.end(), [](const Binding& b) {
        return b.source.kind == InputSource::Kind::none || b.source.kind == InputSource::Kind::key ||
               b.source.kind == InputSource::Kind::mouse;
    });
}

std::vector<std::string> Profile::devices() const {
    std::vector<std::string> tags;
    for (const Binding& b : bindings) {
        if (!b.source.device.empty() && std::find(tags.begin(), tags.end(), b.source.device) == tags.end()) {
            tags.push_back(b.source.device);
        }
    }
    return tags;
}

} // namespace torv
