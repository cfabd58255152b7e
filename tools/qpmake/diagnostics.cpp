/*
 * Gathers problems into one list, turns that list into sorted text, and finds near misspellings
 * for hints. Both reporting functions raise their own total before a shared helper applies the
 * limit per file, so the totals include problems the list drops. Formatting later compares the
 * per-file counts with that limit to tell how many were dropped.
 */
#include "tools/qpmake/diagnostics.h"

#include <algorithm>

namespace {

void report(Diagnostics& d, const Place& at, bool warning, const std::string& message, const std::string& hint) {
    // Counting comes before the test, so the 50th problem of a file is kept and the 51st only
    // counted; errors and warnings share the limit.
    if (++d.per_file[at.file] > kShownPerFile) return;
    d.list.push_back({at, warning, message, hint});
}

}  // namespace

void report_error(Diagnostics& d, const Place& at, const std::string& message, const std::string& hint) {
    ++d.errors;
    report(d, at, false, message, hint);
}

void report_warning(Diagnostics& d, const Place& at, const std::string& message, const std::string& hint) {
    ++d.warnings;
    report(d, at, true, message, hint);
}

std::string format_diagnostic(const Diagnostic& d) {
    std::string s = d.at.file;
    if (d.at.line) s += ":" + std::to_string(d.at.line);
    // A column without a line is left out.
    if (d.at.line && d.at.column) s += ":" + std::to_string(d.at.column);
    if (!s.empty()) s += ": ";
    if (d.warning) s += "warning: ";
    s += d.message;
    if (!d.hint.empty()) s += " (" + d.hint + ")";
    return s;
}

std::string format_diagnostics(const Diagnostics& d) {
    std::vector<const Diagnostic*> sorted;
    for (const auto& one : d.list) sorted.push_back(&one);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Diagnostic* a, const Diagnostic* b) {
        if (a->at.file != b->at.file) return a->at.file < b->at.file;
        if (a->at.line != b->at.line) return a->at.line < b->at.line;
        return a->at.column < b->at.column;
    });
    std::string s;
    for (size_t i = 0; i < sorted.size(); ++i) {
        s += format_diagnostic(*sorted[i]) + "\n";
        const std::string& file = sorted[i]->at.file;
        // Sorting has put a file's entries together, so a different next name marks its last one;
        // 53 reported then gives "and 3 more problems".
        if (i + 1 < sorted.size() && sorted[i + 1]->at.file == file) continue;
        const auto it = d.per_file.find(file);
        if (it != d.per_file.end() && it->second > kShownPerFile) {
            const unsigned more = it->second - kShownPerFile;
            s += (file.empty() ? std::string() : file + ": ") + "and " + std::to_string(more) +
                 (more == 1 ? " more problem\n" : " more problems\n");
        }
    }
    return s;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits that turn a into b: a letter changed, dropped or added, two neighbours swapped.
size_t edit_distance(const std::string& a, const std::string& b) {
    // t[i][j] is the distance between the first i letters of a and the first j of b.
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) t[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) t[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            t[i][j] = std::min({t[i - 1][j] + 1, t[i][j - 1] + 1, t[i - 1][j - 1] + change});
            // Without this step "tset" would be two edits from "test"; the swap makes it one.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                t[i][j] = std::min(t[i][j], t[i - 2][j - 2] + 1);
        }
    return t[a.size()][b.size()];
}

}  // namespace

std::string closest_name(const std::string& word, const std::vector<std::string>& names) {
    if (word.empty() || word.size() > 64) return "";
    std::string best;
    size_t best_distance = 0;
    for (const auto& name : names) {
        if (name.size() > 64) continue;
        const size_t distance = edit_distance(word, name);
        // Two edits for a long word, one for a short one; never a word changed wholesale.
        const size_t allowed = std::min<size_t>(word.size() >= 5 ? 2 : 1, std::max(word.size(), name.size()) - 1);
        // A one-letter word allows no edits against a one-letter name, so only case may differ
        // there.
        if (distance > allowed) continue;
        // On a tie the earlier name stays.
        if (best.empty() || distance < best_distance) best = name, best_distance = distance;
    }
    return best;
}
