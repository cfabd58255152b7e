// Where the reader's own files go: its configuration, the module files, saved articles and
// pictures, screenshots and recordings.
#pragma once

#include <string>

#include "host/options.h"

// --save-dir, else the folder of the program file (of its target, when it is reached through
// links) when that folder can be written and is not installed data (under the share/ folder
// beside this program's bin/), else a folder of this user's for this magazine:
// $XDG_DATA_HOME/qp67/<name> (by default under ~/.local/share), whose name is the magazine's
// folder and file name and a short hash of its full path. The folder is made when missing, and
// `notice` says so, naming it (it is empty when the files go where the user would look). Otherwise
// false with a one-line reason.
bool choose_save_folder(const HostOptions& options, const std::string& program, std::string& folder,
                        std::string& notice, std::string& error);

// The name of the user's folder for the magazine whose program file is at the full path
// `program`: "<folder>-<file>-<hash>", as in "issue67-QP#67-1f0c93a2".
std::string user_folder_name(const std::string& program);
