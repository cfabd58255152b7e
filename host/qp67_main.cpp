// qp67: the magazine reader.
#include <cstdio>

#include "base/files.h"
#include "host/options.h"
#include "host/run.h"

int main(int argc, char** argv) {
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
