// The program's lifetime: program_reset puts back what a run of the reader leaves in its
// subsystems' globals, so that a second run in the same process (the tests, the fuzz targets, a
// host that starts the program again) begins as a fresh load does.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/export.h"
#include "display/draw.h"
#include "reader/article.h"
#include "reader/menu.h"
#include "reader/view.h"
#include "reader/viewer.h"
#include "startup/lifetime.h"
#include "startup/state.h"

namespace {

// What a run leaves: an article open on its third page behind the cover screen, on the second
// contents page, in save mode, after a save, with the first run's answers given.
void leave_a_run_behind() {
    selected_item = 44;
    current_menu_page = 1;
    last_menu_page = 10;
    viewer_active = true;
    article_page = 2;
    article_last_page = 5;
    current_screen = kScreenCover;
    save_mode = true;
    text_colour = 0x68;
    chipset_index = 3;
    mode_number = 0x2E;
    music_enabled = true;
    setup_step = kSetupChipset;
    saves_written = 2;
    std::strcpy(last_save_name, "QP67CIKK.044");
}

TEST(ProgramReset, WhatTheReaderShowsIsAsAtLoadAgain) {
    program_reset();
    const ReaderView fresh = reader_view();
    leave_a_run_behind();
    const ReaderView left = reader_view();
    ASSERT_EQ(left.article, 44);  // the run is seen, before the reset
    program_reset();
    const ReaderView v = reader_view();
    EXPECT_EQ(v.screen, fresh.screen);
    EXPECT_EQ(v.article, fresh.article);
    EXPECT_EQ(v.picture, fresh.picture);
    EXPECT_EQ(v.page, fresh.page);
    EXPECT_EQ(v.last_page, fresh.last_page);
    EXPECT_EQ(v.menu_page, fresh.menu_page);
    EXPECT_EQ(v.last_menu_page, fresh.last_menu_page);
    EXPECT_EQ(v.selected, fresh.selected);
    EXPECT_EQ(v.text_colour, fresh.text_colour);
    EXPECT_EQ(v.save_mode, fresh.save_mode);
    EXPECT_EQ(v.setup_step, fresh.setup_step);
    EXPECT_EQ(v.chipset, fresh.chipset);
    EXPECT_EQ(v.saves_written, fresh.saves_written);
    EXPECT_STREQ(v.last_save, fresh.last_save);
    EXPECT_EQ(mode_number, 0);
    EXPECT_FALSE(music_enabled);
    // The open flag shows only behind the cover screen: seen there after the reset, it would
    // report the article of item 0 as open.
    current_screen = kScreenCover;
    EXPECT_EQ(reader_view().article, -1);
}

}  // namespace
