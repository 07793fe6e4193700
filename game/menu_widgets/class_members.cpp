// The container layout members of live widgets and the picture size of image faces.

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "game/menu/member_support.h"
#include "game/menu/menu_services.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

using members::float_value;
using members::method;

using Args = std::span<const Value>;


// Floating values are held as raw bits and must go through to_host before use; kinds other than
// the two numbers give the fallback.
float as_number(const Value& v, float fallback) {
    if (v.kind == Kind::integer) return static_cast<float>(v.integer);
    if (v.kind == Kind::floating) return torv::ee::to_host(v.float_bits);
    return fallback;
}

std::int32_t as_integer(const Value& v, std::int32_t fallback) {
    if (v.kind == Kind::integer) return v.integer;
    if (v.kind == Kind::floating) return torv::saturate_cast<std::int32_t>(torv::ee::to_host(v.float_bits));
    return fallback;
}


// Sizes the container to its largest face in each direction: faces of 100 × 20 and 60 × 50 give
// 100 × 50. Without faces it becomes 0 × 0.
void adjust_size(Runtime* runtime, LiveWidget& container) {
    float width = 0, height = 0;
    for (const auto& c : container.children) {
        if (!is_face(*c)) continue;
        float w = 0, h = 0;
        PictureSize picture;
        if (c->is("ImageFace") || c->is("FrameImageFace") || c->is("ProgressFace")) picture = picture_size(runtime, *c);
        // A picture's own size wins; the face's "w" and "h" serve when no picture is found or the
        // class has none.
        if (picture.found) {
            w = picture.width;
            h = picture.height;
        } else {
            w = as_number(c->get("w"), 0);
            h = as_number(c->get("h"), 0);
        }
        // Only a face that declares a geometry is moved to the container's origin.
        if (c->widget.find("geometry")) {
            c->set_property("x", float_value(0));
            c->set_property("y", float_value(0));
        }
        width = std::max(width, w);
        height = std::max(height, h);
    }
    container.set_property("w", float_value(width));
    container.set_property("h", float_value(height));
}

// A grid of the shown child containers: `columns` fills rows first, else columns first.
void arrange_grid(LiveWidget& container, Args args, bool columns) {
    std::int32_t n = args.empty() ? 1 : as_integer(args[0], 1);
    // Counts below 2 become 1, which also keeps a zero out of the division and modulo below.
    if (n < 2) n = 1;
    const float gap_x = args.size() > 1 ? as_number(args[1], 0) : 0.0f;
    const float gap_y = args.size() > 2 ? as_number(args[2], 0) : 0.0f;
    std::int64_t k = 0;
    float bottom = 0;
    for (const auto& c : container.children) {
        // Hidden children and faces take no cell, because k advances only for the placed ones.
        if (c->widget.find("visible") && c->widget.number("visible") == 0) continue;
        if (is_face_class(c->widget.class_name)) continue;
        const auto g = c->geometry();
        const float w = g ? g->width : 0.0f, h = g ? g->height : 0.0f;
        // With n = 3 the sixth child, k = 5, goes to column 2, row 1 when `columns` is set, and to
        // column 1, row 2 when it is not.
        const auto column = static_cast<float>(columns ? k % n : k / n);
        const auto row = static_cast<float>(columns ? k / n : k % n);
        // The offset uses this child's own size, so the grid lines up only when the children are
        // equally large: width 100 and gap 10 put column 2 at x = 220.
        c->set_property("x", float_value((gap_x + w) * column));
        c->set_property("y", float_value((gap_y + h) * row));
        // The child's lower edge: height 40, gap 5 and row 1 give 45 × 1 + 40 = 85.
        bottom = std::max(bottom, std::fma(gap_y + h, row, h));
        ++k;
    }
    if (bottom > 0) container.set_property("h", float_value(bottom));
}

} // namespace

// The returned methods share ownership of the widget, so they stay usable after it leaves the
// tree; the runtime is held by plain pointer and must outlive them.
std::shared_ptr<script::Reference> container_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& w,
                                                    const std::string& name) {
    script::Vm& vm = runtime.vm();
    if (name == "adjustSize")
        return method(vm, name, [w, rt = &runtime](script::Vm&, const Value&, Args) {
            adjust_size(rt, *w);
            return Value{};
        });
    if (name == "arrangeColAuto" || name == "arrangeRowAuto") {
        const bool columns = name == "arrangeColAuto";
        return method(vm, name, [w, columns](script::Vm&, const Value&, Args args) {
            arrange_grid(*w, args, columns);
            return Value{};
        });
    }
    return nullptr;
}

// Without "from_disk" the page's project is asked first, then the mod cars. With it, only the file
// at the path counts. Failures end as a size with `found` false.
PictureSize picture_size(Runtime* runtime, LiveWidget& widget) {
    LiveWidget* page = widget.page();
    std::string path = widget.widget.text("image_path");
    if (widget.widget.number("from_disk") == 0) {
        const auto project = runtime && page ? runtime->project_of(*page) : nullptr;
        if (project && !path.empty()) {
            try {
                if (const Picture picture = project->image(page->name, path, false))
                    return {static_cast<float>(picture->width), static_cast<float>(picture->height), true};
            } catch (const std::exception&) {
                // A damaged pack is no picture; the mod cars may still have it.
            }
        }
        if (!path.empty() && runtime) {
            const ModPictureSize mod = menu_services().mod_picture_size(*runtime, path);
            return {mod.width, mod.height, mod.found};
        }
        return {};
    }
    // A path made only of slashes becomes empty here, since erasing up to "not found" removes
    // everything, and is refused next.
    path.erase(0, path.find_first_not_of('/'));
    if (path.empty() || !runtime || !runtime->read_file()) return {};
    try {
        const auto bytes = runtime->read_file()(path);
        if (!bytes || !torv::Tex1::is_tex1(*bytes)) return {};
        const torv::Tex1 set = torv::Tex1::parse(*bytes);
        if (set.textures.empty()) return {};
        auto memory = std::make_unique<torv::GsMemory>();
        // The decoder reads from the memory that this upload fills, so the order matters. Only the
        // first texture gives the size.
        set.upload(*bytes, *memory);
        const torv::Tex1::Image image = set.decode(*memory, 0);
        return {static_cast<float>(image.width), static_cast<float>(image.height), true};
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kelv::menu
