#pragma once

// Removes the files named as Corvane's temporary files are (IsTemporaryFileName) that a killed
// run left in the working directory and its first-level folders (real folders only: a link may
// lead anywhere). Only safe while this run holds the folder's lock.
void RemoveTemporaryLeftovers();
