// The status window on the local console: a framed panel drawn once before the
// transfer and filled by the two callbacks that the engine calls while it runs.
//
// Both callbacks read the shared TransferStatus block and the engine's line
// speed; they change nothing but the screen and StatusText, which they empty
// once it is shown.
#pragma once
#include <cstdint>
#include <string>

// Draws the panel with "Downloading" or "Uploading" and confines console output
// to it.
void OpenStatusWindow(bool SendMode);

// The engine's FileStartCallback: name and disposition, CRC kind, estimated
// time, size and the counters of the file that begins.
void ShowFileInfo();

// The engine's ProgressCallback: elapsed time, rate, efficiency, the progress
// bar, the byte count and a new status message.
void ShowProgress();

// Gives the whole screen back for output, the cursor at column 1, row 20; the
// panel stays visible.
void CloseStatusWindow();

// The decimal digits of Value right-aligned in Width, filled with "0"; a longer
// number is kept whole.
std::string ZeroPad(uint16_t Value, int Width);

// Writes Width cells at the cursor: full blocks for Percent of them, light
// shade for the rest.
void DrawProgressBar(uint8_t Width, uint8_t Percent);
