// Problems found in an issue's sources, gathered so that every one is reported at once, each
// as "file:line:column: message" with a hint where one helps.
#pragma once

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

struct Diagnostics {
    std::vector<Diagnostic> list;
    unsigned errors = 0, warnings = 0;
};

void report_error(Diagnostics& d, const Place& at, const std::string& message, const std::string& hint = "");
void report_warning(Diagnostics& d, const Place& at, const std::string& message, const std::string& hint = "");

// "file:line:column: message (hint)", "file: warning: message" and so on.
std::string format_diagnostic(const Diagnostic& d);
// Every diagnostic, one a line.
std::string format_diagnostics(const Diagnostics& d);
