/*
 * Answers platform questions for the desktop and runs the folder dialog handshake.
 * start_folder_pick creates a shared record and opens the dialog, on_folder fills the record in,
 * and take_folder_pick polls it and clears it once answered. The windowless flag is atomic and
 * stops both the dialog and the file browser from opening. The path helpers work on text alone and
 * never touch the file system.
 */
#include "engine/platform/services.h"

#include "engine/base/log.h"

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_misc.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace torv::platform {
namespace {

std::atomic<bool> g_windowless{false};

// What the dialog's callback and the main thread share; each holds a reference.
struct PickRecord {
    // Guards the three fields below, which the callback may write while the main thread polls.
    std::mutex mutex;
    bool answered = false;
    int status = kFolderDialogFailed;
    std::optional<std::string> path;
};

// The outstanding pick; touched only by the main thread.
std::shared_ptr<PickRecord> g_pick;

void on_folder(void* userdata, const char* const* list, int) {
    // Takes over the heap-held reference and deletes it on return. It is declared before the lock
    // so that the mutex is released before the record can be freed.
    std::unique_ptr<std::shared_ptr<PickRecord>> ref(static_cast<std::shared_ptr<PickRecord>*>(userdata));
    PickRecord& record = **ref;
    std::lock_guard lock(record.mutex);
    record.answered = true;
    // SDL passes a null list for an error and an empty one for a cancel.
    if (list == nullptr) {
        record.status = kFolderDialogFailed;
    } else if (list[0] == nullptr || list[0][0] == '\0') {
        // Some dialog drivers report a cancel as one empty path.
        record.status = kFolderCancelled;
    } else {
        record.status = kFolderChosen;
        // Copied because SDL's list is valid only during the callback.
        record.path = list[0];
    }
}

// Where the tree part of a document-provider URI ends, or npos.
std::size_t document_tree_end(std::string_view path) {
    constexpr std::string_view scheme = "content://";
    if (path.size() <= 10 || path.substr(0, scheme.size()) != scheme) return std::string_view::npos;
    const std::size_t authority_end = path.find('/', 10);
    if (authority_end == std::string_view::npos) return std::string_view::npos;
    constexpr std::string_view tree = "/tree/";
    if (path.substr(authority_end, tree.size()) != tree || path.size() <= authority_end + tree.size())
        return std::string_view::npos;
    const std::size_t id_start = authority_end + tree.size();
    std::size_t id_end = path.find('/', id_start);
    if (id_end == std::string_view::npos) id_end = path.size();
    if (id_end == id_start) return std::string_view::npos;
    constexpr std::string_view document = "/document/";
    if (path.size() - id_end >= 10 && path.substr(id_end, document.size()) == document) return std::string_view::npos;
    return id_end;
}

} // namespace

DisplayInsets query_display_insets() { return {}; }

bool is_document_tree_path(std::string_view path) { return document_tree_end(path) != std::string_view::npos; }

std::string document_tree_of(std::string_view path) {
    const std::size_t end = document_tree_end(path);
    return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end));
}

void keep_composited(SDL_Window*) {}

bool start_folder_pick(SDL_Window* window, const std::string& start_folder) {
    if (g_pick || g_windowless.load()) return false;
    auto record = std::make_shared<PickRecord>();
    g_pick = record;
    // The C callback takes only a raw pointer, so it gets its own heap-held reference. The record
    // then outlives whichever side lets go first.
    auto* ref = new std::shared_ptr<PickRecord>(std::move(record));
    SDL_ShowOpenFolderDialog(on_folder, ref, window, start_folder.empty() ? nullptr : start_folder.c_str(), false);
    return true;
}

std::optional<FolderPick> take_folder_pick() {
    if (!g_pick) return std::nullopt;
    FolderPick pick;
    {
        std::lock_guard lock(g_pick->mutex);
        // An unanswered pick stays in place, so the caller can poll again.
        if (!g_pick->answered) return std::nullopt;
        pick.status = g_pick->status;
        pick.path = std::move(g_pick->path);
    }
    // Done after the lock's scope ends, since dropping the last reference destroys the mutex.
    g_pick.reset();
    return pick;
}

bool music_access(const std::string&, const std::string&) { return true; }

bool open_app_settings() { return false; }

bool is_mobile() { return false; }

bool open_user_folder(const std::string& path) {
    if (g_windowless.load()) {
        log_message(LogLevel::Info, "Windowless run: not opening %s", path.c_str());
        // Reports success although nothing opens, so callers don't treat a windowless run as a
        // failure.
        return true;
    }
    std::string url = "file://";
    if (path.empty() || path[0] != '/') url += '/';
    for (const char c : path) url += c == '\\' ? '/' : c;
    return SDL_OpenURL(url.c_str());
}

std::string picked_file_name(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (path.find("://") != std::string_view::npos && !name.empty()) {
        // In a URI the folders may be encoded inside the last segment: "x%2Fa.zip" gives "a.zip".
        const std::size_t encoded = name.rfind("%2F");
        if (encoded != std::string_view::npos) name = name.substr(encoded + 3);
    }
    return std::string(name);
}

bool windowless() { return g_windowless.load(); }

void set_windowless(bool flag) { g_windowless.store(flag); }

} // namespace torv::platform
