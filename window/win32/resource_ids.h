#pragma once

// Resource numbers shared by the window and the program's resource script.
#define ProgramIconId 1
#define LogoBitmapId 101
// The logo drawn for screens at 150 % and 200 %.
#define LogoBitmap96Id 102
#define LogoBitmap128Id 103
