// Where the reader's own files go: its configuration, the module files, saved articles and
// pictures, screenshots and recordings.
#pragma once

#include <string>

#include "host/options.h"

// --save-dir, else the magazine folder when it can be written, else a folder of this user's:
// $XDG_DATA_HOME/qp67/<issue>, by default under ~/.local/share. The folder is made when missing.
// Otherwise false with a one-line reason.
bool choose_save_folder(const HostOptions& options, const std::string& magazine, std::string& folder,
                        std::string& error);
