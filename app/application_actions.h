#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krel
{
class orvane_model;

// Registers the actions that act on the program and the machine rather than
// on the show: the interface and its windows, quitting, restarting, rebooting
// and powering off after the windows faded out, undo and redo, the
// operating-system tools, the console, the project selection dialogs, the new
// project, the two-phase commit of all servers and the support files.
void connect_application_actions(orvane_model& model);

// This system's form of an operating-system tool of the System menu, by the
// id of its entry (and 39221 for "commit"): the program and its arguments,
// empty when the tool has no counterpart here (then the action only logs).
std::vector<std::string> system_tool_command(int32_t id);

// The system's folder picker of "Browse..." in the project selection: the
// chosen folder, empty when none. Without one the toolkit's own file dialog
// asks, as with the new file dialog option.
using folder_picker = std::function<std::string(const std::string& title, const std::string& start)>;
void set_project_folder_picker(folder_picker picker);

} // namespace krel
