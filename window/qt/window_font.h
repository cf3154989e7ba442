#pragma once

#include <QFont>

// The window's font: Tahoma, 11 pixels, regular (Wine's Tahoma where the system has none).
QFont WindowFont();

// The window's font in bold, drawn from a face whose strokes are bold.
QFont BoldWindowFont();
