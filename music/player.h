// The reader's two calls into the music player. Both do nothing when music is not enabled.
#pragma once

void start_module(const char* file_name);
void stop_music();
