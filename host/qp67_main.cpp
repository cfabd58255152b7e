// qp67: the magazine reader.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "host/options.h"
#include "host/run.h"

namespace {

// The character set is the user's (LC_ALL, LC_CTYPE, LANG): the window's title is given to the
// desktop in it, and in plain ASCII where it cannot carry UTF-8. A UTF-8 locale the system lacks
// (hu_HU.UTF-8 named but never generated) still means UTF-8: C.UTF-8 carries it then. Only the
// character set is taken: numbers and times print as they always did.
void take_the_users_character_set() {
    if (std::setlocale(LC_CTYPE, "")) return;
    const char* named = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            named = value;
            break;
        }
    }
    if (named && (std::strstr(named, "UTF-8") || std::strstr(named, "utf8") || std::strstr(named, "UTF8") ||
                  std::strstr(named, "utf-8")))
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
    take_the_users_character_set();
    HostOptions options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "qp67: %s\n", printable(error).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(options_help().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("qp67 %s\n", QP_VERSION);
        return 0;
    }
    return run_reader(options);
}
