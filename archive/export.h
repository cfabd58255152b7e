// Export of archive streams to files in the current directory: saved articles and pictures,
// and the two module files the music player loads.
#pragma once

// Writes the article (kind 1) or picture (kind 2) of `item` to its numbered file.
void save_article(unsigned item);
void save_picture(unsigned item);
// Writes each module file that does not exist yet, printing the progress on the console.
void extract_modules();
