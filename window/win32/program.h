#pragma once

// The whole Windows program: guards the DLL search, loads the controls, splits the command
// line by the program's own rules, runs the window until the run closes it. Returns the exit
// status (always 0).
int RunWindowsProgram();
