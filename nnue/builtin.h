#pragma once
// The network built into the program: the bytes of a network file, put into
// the program when it is built (so that the program is all a user copies),
// and that file's name.
#include <cstddef>
#include <cstdint>

namespace nnue {

struct BuiltInFile {
  const uint8_t* data;
  size_t size;
  const char* name;  // the file's name without its folder
};

BuiltInFile builtInFile();

}  // namespace nnue
