// Problems found in an issue's sources, gathered so that every one is reported at once, each
// as "file:line:column: message" with a hint where one helps.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Place {
    std::string file;   // as the author named it; empty when there is none
    unsigned line = 0;  // from 1; 0 when the problem is the file as a whole
    unsigned column = 0;
};

struct Diagnostic {
    Place at;
    bool warning = false;
    std::string message, hint;
};

// At most kShownPerFile problems of one file are kept; the rest are only counted, so that a
// hostile source (a 50 MB article of TABs) costs a few lines and little memory.
constexpr unsigned kShownPerFile = 50;

struct Diagnostics {
    std::vector<Diagnostic> list;
    unsigned errors = 0, warnings = 0;
    std::map<std::string, unsigned> per_file;  // problems reported for each file
};

void report_error(Diagnostics& d, const Place& at, const std::string& message, const std::string& hint = "");
void report_warning(Diagnostics& d, const Place& at, const std::string& message, const std::string& hint = "");

// "file:line:column: message (hint)", "file: warning: message" and so on.
std::string format_diagnostic(const Diagnostic& d);
// Every diagnostic kept, one a line, sorted by file, line and column (the order of reporting
// within one place); behind a file's last, "file: and N more problems" for those not kept.
std::string format_diagnostics(const Diagnostics& d);

// The name of `names` closest to `word` (a misspelling: a letter wrong, missing, added or two
// swapped; case does not count), for a "did you mean" hint; empty when none is close.
std::string closest_name(const std::string& word, const std::vector<std::string>& names);
