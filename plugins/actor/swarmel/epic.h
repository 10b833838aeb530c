// Shape files: line drawings in the \drawline command of the LaTeX epic picture syntax,
// resampled into targets spread evenly along their lines.
#pragma once

#include <cstddef>
#include <string>

namespace swarmel {

extern float totLength; // summed length of the drawn segments of the last shape read

// Reads the points of a shape file into Centers2 / newline2 / numCenters2; false when the
// file cannot be opened (logged; nothing changes).
bool loadepic2(const std::string& path);
// Reads the points of shape-file text, as loadepic2 does from a file.
void parse_epic(const char* text, size_t size);
// A shape file's points as targets (Centers, numCenters) for ptsNum particles. A file that
// cannot be opened or holds no point leaves the targets as they were.
void loadepic(const std::string& path);
// The stored points resampled into targets.
void resample_epic();

} // namespace swarmel
