// The host as a desktop user meets it: the keyboard's keys as the PC sees them, the command
// line, where files go.
#include <gtest/gtest.h>

#include <SDL2/SDL_keyboard.h>

#include "host/window.h"

namespace {

struct PcKey {
    uint8_t character = 0xEE, scan = 0xEE;
    bool known = false;
    bool operator==(const PcKey&) const = default;
};

PcKey pc_key(SDL_Keycode sym, uint16_t mod) {
    PcKey k;
    k.known = window_pc_key(sym, mod, &k.character, &k.scan);
    return k;
}

// With NumLock off the keypad is a second cursor block: each of its keys reaches the program
// as the cursor key it is marked with; with NumLock on it types digits on the same scan codes.
TEST(HostKeys, TheKeypadIsTheCursorBlockWithNumLockOff) {
    struct Case {
        SDL_Keycode pad, same_as;
        char digit;
    };
    const Case cases[] = {
        {SDLK_KP_8, SDLK_UP, '8'},       {SDLK_KP_2, SDLK_DOWN, '2'},     {SDLK_KP_4, SDLK_LEFT, '4'},
        {SDLK_KP_6, SDLK_RIGHT, '6'},    {SDLK_KP_7, SDLK_HOME, '7'},     {SDLK_KP_1, SDLK_END, '1'},
        {SDLK_KP_9, SDLK_PAGEUP, '9'},   {SDLK_KP_3, SDLK_PAGEDOWN, '3'}, {SDLK_KP_0, SDLK_INSERT, '0'},
        {SDLK_KP_PERIOD, SDLK_DELETE, '.'}, {SDLK_KP_ENTER, SDLK_RETURN, '\r'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.pad));
        const PcKey cursor = pc_key(c.same_as, KMOD_NONE);
        ASSERT_TRUE(cursor.known);
        EXPECT_EQ(pc_key(c.pad, KMOD_NONE), cursor);
        const PcKey typed = pc_key(c.pad, KMOD_NUM);
        EXPECT_EQ(typed.character, static_cast<uint8_t>(c.digit));
        EXPECT_EQ(typed.scan, cursor.scan);
    }
    // The cursor block itself does not care for NumLock.
    EXPECT_EQ(pc_key(SDLK_UP, KMOD_NUM), pc_key(SDLK_UP, KMOD_NONE));
    EXPECT_EQ(pc_key(SDLK_UP, KMOD_NONE), (PcKey{0, 0x48, true}));
}

}  // namespace
