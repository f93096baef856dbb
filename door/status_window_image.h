// The picture of the status window as the door holds it: 25 rows of 80
// (character, attribute) cells, character first.
#pragma once
#include "platform/console/screen.h"

// Only columns 15 to 66 and rows 5 to 20 are drawn; every other cell is a blank
// with attribute 0Fh.
extern const ScreenCells StatusScreenImage;
