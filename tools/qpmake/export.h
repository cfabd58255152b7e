// An issue as a small static website: the contents page by page in its two columns, an HTML
// page of every article with its headings, colour marks and cels, every full-screen picture as
// a PNG in its own palette, and both modules to download, and with
// `wav` each as it sounds. Works on both program-file layouts;
// the same program file always gives the same bytes.
#pragma once

#include <string>

struct ExportOptions {
    bool force = false;  // write into a folder that holds files of its own
    bool wav = false;    // also each module as the player renders it, module-N.wav beside module-N.s3m
};

// Writes the site into `dir` (made when missing). Refuses a folder that holds files an earlier
// export did not write, unless `force`. False with a one-line reason on failure.
bool export_issue(const std::string& program_file, const std::string& dir, const ExportOptions& options,
                  std::string& error);
