#pragma once

// Platform services whose answers differ between builds: display insets, document-provider
// tree paths, the folder picker, a few fixed answers, opening a folder in the file browser
// and the engine's windowless flag. This is the desktop build: the mobile answers are the
// desktop ones and the macOS window fix-up does nothing.

#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;

namespace torv::platform {

struct DisplayInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int corner_radius = 0;
    bool valid = false;
};

// Cut-outs and rounded corners of the display; never valid on the desktop.
DisplayInsets query_display_insets();

// Tree URIs of a mobile document provider: "content://<authority>/tree/<id>", not followed
// by "/document/...". document_tree_of returns the path up to the tree's end, or empty.
bool is_document_tree_path(std::string_view path);
std::string document_tree_of(std::string_view path);

// Keeps the window's GPU layers composited; nothing to do on this platform.
void keep_composited(SDL_Window* window);

// The folder picker handshake. One pick at a time: start_folder_pick opens the system's
// folder dialog (refused while a pick is outstanding or when windowless); the dialog may
// answer on any thread; take_folder_pick, on the main thread, returns the answer once.
enum FolderPickStatus : int { kFolderChosen = 0, kFolderCancelled = 1, kFolderDialogFailed = 5 };
struct FolderPick {
    int status = kFolderDialogFailed;
    std::optional<std::string> path; // set when chosen
};
bool start_folder_pick(SDL_Window* window, const std::string& start_folder);
std::optional<FolderPick> take_folder_pick();

// Desktop builds need no permission to read a music folder.
bool music_access(const std::string& folder, const std::string& data_folder);
// Opens the application's page of the system settings; false on the desktop.
bool open_app_settings();
bool is_mobile();

// Hands the folder to the system's file browser ("file://" URL); true when handed over.
bool open_user_folder(const std::string& path);

// The display name of a file picked in a system dialog: its file name.
std::string picked_file_name(std::string_view path);

// The engine's windowless flag (false unless set).
bool windowless();
void set_windowless(bool flag);

} // namespace torv::platform
