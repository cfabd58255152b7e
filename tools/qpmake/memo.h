// What a build made that the next build of the same process may take again unchanged (qpmake
// watch builds the issue once for every change): the builder's art, the converted PNG files and
// the compressed streams, each by all it was made from. It keeps nothing until watching starts;
// an entry that a whole build did not ask for is dropped, so it holds about one build's worth.
#pragma once

#include <string>
#include <unordered_map>

void memo_enable(bool on);  // off (the start): every build makes everything itself
bool memo_enabled();
void memo_next_build();  // a build starts: drops what the build before the last did not use

template <class Value>
struct Memo {
    struct Entry {
        Value value;
        unsigned build;
    };
    std::unordered_map<std::string, Entry> entries;
    unsigned swept = 0;
};

unsigned memo_build();

// The value kept under `key`, or null; `keep` stores one. Both do nothing while it is off.
template <class Value>
const Value* memo_find(Memo<Value>& m, const std::string& key) {
    if (!memo_enabled()) return nullptr;
    if (m.swept != memo_build()) {
        for (auto it = m.entries.begin(); it != m.entries.end();)
            it = it->second.build + 1 < memo_build() ? m.entries.erase(it) : std::next(it);
        m.swept = memo_build();
    }
    auto it = m.entries.find(key);
    if (it == m.entries.end()) return nullptr;
    it->second.build = memo_build();
    return &it->second.value;
}

template <class Value>
void memo_keep(Memo<Value>& m, const std::string& key, const Value& value) {
    if (memo_enabled()) m.entries[key] = {value, memo_build()};
}
