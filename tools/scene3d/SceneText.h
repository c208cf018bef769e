// The text form of 3D scene files and its writer and reader.
#pragma once

#include <string>

namespace scene3d {

// Builds the scene file from the text form; false with *error ("line N:
// ...") on a mistake.
bool BuildScene(const std::string& text, std::string* out, std::string* error);
// Writes the text form of a scene file; false with *error when it is not one.
bool DumpScene(const std::string& bytes, std::string* out, std::string* error);

}  // namespace scene3d
