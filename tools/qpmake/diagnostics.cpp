#include "tools/qpmake/diagnostics.h"

void report_error(Diagnostics& d, const Place& at, const std::string& message, const std::string& hint) {
    d.list.push_back({at, false, message, hint});
    ++d.errors;
}

void report_warning(Diagnostics& d, const Place& at, const std::string& message, const std::string& hint) {
    d.list.push_back({at, true, message, hint});
    ++d.warnings;
}

std::string format_diagnostic(const Diagnostic& d) {
    std::string s = d.at.file;
    if (d.at.line) s += ":" + std::to_string(d.at.line);
    if (d.at.line && d.at.column) s += ":" + std::to_string(d.at.column);
    if (!s.empty()) s += ": ";
    if (d.warning) s += "warning: ";
    s += d.message;
    if (!d.hint.empty()) s += " (" + d.hint + ")";
    return s;
}

std::string format_diagnostics(const Diagnostics& d) {
    std::string s;
    for (const auto& one : d.list) s += format_diagnostic(one) + "\n";
    return s;
}
