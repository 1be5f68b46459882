// Runs the zipfile's compress or extract once, for timing beside Info-ZIP:
//   zip_bench compress <source folder> <archive>   (every file of the folder)
//   zip_bench extract <archive> <destination>
// Prints the result text when it is not empty and exits with 1 then.
#include <cstdio>
#include <cstring>
#include <string>

#include "zip/zipfile_operations.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zip_bench compress|extract <from> <to>\n");
    return 2;
  }
  std::string res;
  if (std::strcmp(argv[1], "compress") == 0) {
    res = varnock::CompressToZip(argv[2], "*", argv[3]);
  } else if (std::strcmp(argv[1], "extract") == 0) {
    res = varnock::ExtractFromZip(argv[2], "*", argv[3]);
  } else {
    std::fprintf(stderr, "unknown action %s\n", argv[1]);
    return 2;
  }
  if (!res.empty()) std::fprintf(stderr, "%s\n", res.c_str());
  return res.empty() ? 0 : 1;
}
