// Showing the in-memory screen on an ANSI/VT terminal.
#pragma once
#include <string>

#include "platform/console/screen.h"

// Appends to Out what turns the terminal's picture Shown into Now: cursor moves,
// colour changes and the UTF-8 forms of the changed cells only, then makes Shown
// equal to Now. With Repaint the terminal is cleared and every cell is drawn.
void RenderScreenChanges(ScreenCells& Shown, const ScreenCells& Now, bool Repaint, std::string& Out);
