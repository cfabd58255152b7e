// The first-run backdrop: a 640x480 16-colour picture written straight into the VGA planes.
#pragma once

#include <cstdint>

// The plane writer's position back to plane 0, as at program load.
void intro_reset();
void show_intro_image();
// The plane writer: 38,400 bytes a plane, planes 0 to 3 in turn.
void plane_sink(const uint8_t* block, uint16_t length, void* param);
