#pragma once

// What a person reads when a system file dialog does not open. On a system without a dialog
// service (neither the desktop portal nor zenity) SDL says so in a programmer's words, naming
// its own setting; that becomes this program's sentence, with what may still be dropped on the
// window. Any other failure keeps the system's text. Pure; any thread.

#include <string>
#include <string_view>

namespace kelv {

// True for SDL's report that no dialog service is there.
bool no_file_dialog_service(std::string_view system_error);

// `droppable` names what the window takes when dropped ("a save"); empty when it takes
// nothing in place of the dialog's answer.
std::string file_dialog_failure(std::string_view system_error, std::string_view droppable);

} // namespace kelv
