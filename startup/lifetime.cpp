/*
 * Calls the reset of one subsystem after another, so state left out of these calls carries over
 * into the next run in the same process.
 */
#include "startup/lifetime.h"

#include "archive/export.h"
#include "archive/extract.h"
#include "archive/tables.h"
#include "archive/xms_store.h"
#include "display/draw.h"
#include "display/palette.h"
#include "display/screen.h"
#include "input/mouse.h"
#include "music/player.h"
#include "pictures/cel.h"
#include "pictures/intro.h"
#include "pictures/pcx.h"
#include "reader/article.h"
#include "reader/buttons.h"
#include "reader/menu.h"
#include "reader/music_menu.h"
#include "reader/viewer.h"
#include "startup/memory.h"
#include "startup/state.h"

void program_reset() {
    startup_state_reset();
    // Segment 0 holds only until program_entry sets the paragraph behind the load image, before it
    // takes an area.
    data_areas_reset(0);
    issue_tables_reset();
    extraction_reset();
    export_reset();
    xms_store_reset();
    screen_reset();
    palette_reset();
    draw_reset();
    pcx_reset();
    cel_reset();
    intro_reset();
    mouse_reset();
    menu_reset();
    music_menu_reset();
    viewer_reset();
    article_reset();
    buttons_reset();
    music_reset();
}
