// The text a person reads when a system file dialog does not open: SDL's report of a system
// without a dialog service becomes the program's sentence; other failures keep their text.

#include "game/app/file_dialog_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv {
namespace {

constexpr const char* kNoService =
    "File dialog driver unsupported (supported values for SDL_HINT_FILE_DIALOG_DRIVER are 'zenity' and 'portal')";

TEST(FileDialogText, NoDialogServiceIsSaidInTheProgramsWords) {
    struct Case {
        std::string error;
        std::string droppable;
        std::string text;
    };
    const Case cases[] = {
        {kNoService, "a save",
         "No file dialog is available on this system, which needs zenity or the desktop portal; a save can still be "
         "dropped on the window."},
        {kNoService, "a disc image",
         "No file dialog is available on this system, which needs zenity or the desktop portal; a disc image can still "
         "be dropped on the window."},
        {kNoService, "", "No file dialog is available on this system, which needs zenity or the desktop portal."},
        // The same report in other words of a later SDL still names its setting.
        {"Unsupported file dialog driver; set SDL_HINT_FILE_DIALOG_DRIVER", "a save",
         "No file dialog is available on this system, which needs zenity or the desktop portal; a save can still be "
         "dropped on the window."},
        {"Failed to send message to portal", "a save", "Failed to send message to portal"},
        {"Invalid dialog file filters: *.ps2", "", "Invalid dialog file filters: *.ps2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_dialog_failure(c.error, c.droppable), c.text) << c.error;
        EXPECT_EQ(file_dialog_failure(c.error, c.droppable).find("SDL_HINT"), std::string::npos) << c.error;
    }
    EXPECT_TRUE(no_file_dialog_service(kNoService));
    EXPECT_FALSE(no_file_dialog_service("Failed to send message to portal"));
    EXPECT_FALSE(no_file_dialog_service(""));
}

} // namespace
} // namespace kelv
