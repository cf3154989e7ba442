#pragma once

// Resource numbers shared by the window and the program's resource script.
#define ProgramIconId 1
#define LogoBitmapId 101
