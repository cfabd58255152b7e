#include "pc/loader.h"

#include <cstring>

#include "pc/state.h"

bool pc_load_program(const uint8_t* image, uint32_t image_size, const std::string& tail,
                     const std::vector<std::string>& environment) {
    const uint32_t load = linear(kLoadSegment, 0);
    if (tail.size() > 126 || image_size > kConventionalTop - load) return false;

    // Environment block: NAME=VALUE strings, an empty one, then the program's own path.
    uint32_t env = linear(kEnvironmentSegment, 0);
    const uint32_t env_end = linear(kPspSegment, 0);
    auto put = [&](const std::string& s) {
        if (env + s.size() + 1 > env_end) return false;
        pc_write(env, s.c_str(), static_cast<uint32_t>(s.size() + 1));
        env += static_cast<uint32_t>(s.size() + 1);
        return true;
    };
    for (const auto& var : environment) {
        if (!put(var)) return false;
    }
    if (!put("") || env + 2 > env_end) return false;
    pc_poke16(env, 1);
    env += 2;
    if (!put("C:\\QP#67.EXE")) return false;

    // PSP: INT 20h at 0, the top of memory at 2, the environment at 2Ch, the tail at 80h.
    const uint32_t psp = linear(kPspSegment, 0);
    pc_poke16(psp, 0x20CD);
    pc_poke16(psp + 2, kConventionalTop >> 4);
    pc_poke16(psp + 0x2C, kEnvironmentSegment);
    pc_poke(psp + 0x80, static_cast<uint8_t>(tail.size()));
    pc_write(psp + 0x81, tail.data(), static_cast<uint32_t>(tail.size()));
    pc_poke(psp + 0x81 + static_cast<uint32_t>(tail.size()), '\r');

    pc_write(load, image, image_size);
    return true;
}
