// Export of archive streams to files in the current directory: saved articles and pictures,
// and the two module files the music player loads.
#pragma once

// Writes the article (kind 1) or picture (kind 2) of `item` to its numbered file.
void save_article(unsigned item);
void save_picture(unsigned item);
// The saves whose file was created and written, counted from the program's load, and the DOS
// name of the last one: the host names each save to the user.
extern unsigned saves_written;
extern char last_save_name[13];

// The export's globals back to their values at program load.
void export_reset();

// Writes each module file that does not exist yet, printing the progress on the console.
void extract_modules();
