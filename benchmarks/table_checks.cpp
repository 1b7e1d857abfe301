// The time of the load-time checks of Syzygy table files (tablebase/files.h)
// on every table file of each folder given, the files in the page cache: the
// median and the best of some rounds over the folder, and the verdicts.
//
// Usage: table_checks [--rounds N] [--whole-up-to BYTES] FOLDER...
// benchmarks/syzygy_load.py runs it on data/syzygy and on large tables it
// makes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tablebase/files.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace tablebase;
  int rounds = 9;
  uint64_t wholeUpTo = wholeCheckLimit;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--whole-up-to") == 0 && i + 1 < argc) {
      wholeUpTo = std::strtoull(argv[++i], nullptr, 10);
    } else {
      folders.push_back(argv[i]);
    }
  }
  if (folders.empty()) {
    std::fprintf(stderr, "usage: table_checks [--rounds N] [--whole-up-to BYTES] FOLDER...\n");
    return 2;
  }
  for (const std::string& folder : folders) {
    struct File {
      std::string path;
      Material material;
      int kind;
    };
    std::vector<File> files;
    uint64_t bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const std::string ext = entry.path().extension().string();
      File f{entry.path().string(), Material{}, ext == ".rtbz" ? dtzKind : wdlKind};
      if ((ext != ".rtbw" && ext != ".rtbz") || !parseTableName(entry.path().stem().string(), f.material)) continue;
      bytes += entry.file_size(error);
      files.push_back(f);
    }
    std::vector<double> times;
    int good = 0, whole = 0;
    for (int round = 0; round < rounds; ++round) {
      good = whole = 0;
      const auto start = std::chrono::steady_clock::now();
      for (const File& f : files) {
        const FileCheck check = checkTableFile(f.path, f.material, f.kind, wholeUpTo);
        good += check.verdict == FileVerdict::good;
        whole += check.verdict == FileVerdict::good && check.whole;
      }
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: %zu files, %.1f MB, %d good (%d read whole): median %.2f ms, best %.2f ms\n", folder.c_str(),
                files.size(), double(bytes) / 1e6, good, whole, times[times.size() / 2], times[0]);
  }
  return 0;
}
