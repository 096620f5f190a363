// The floor of a folder scan, for scripts that time mirelka-cli's scan in rounds
// (bench/cli-start.py): each chromatogram (*.stg) of FOLDER opened and its first 8 KiB
// read, one file after the other, as bench_browser's OpenAndRead8KiBOfEach does. Prints the
// median of PASSES passes (5 unless given) in milliseconds, after one pass unmeasured.
//
//   build/bin/bench_scan_floor FOLDER [PASSES]

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace {

bool isChromatogram(const char* name) {
  const std::size_t length = std::strlen(name);
  return length >= 4 && ::strcasecmp(name + length - 4, ".stg") == 0;
}

// One pass; false when a file cannot be opened or holds less than 8 KiB.
bool readEach(const std::vector<std::string>& paths) {
  char buffer[8192];
  bool all = true;
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::read(fd, buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer)) all = false;
    if (fd >= 0) ::close(fd);
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
  if (argc < 2 || argc > 3 || passes < 1 || passes > 1000) {
    std::fprintf(stderr, "usage: bench_scan_floor FOLDER [PASSES] (PASSES from 1 to 1000)\n");
    return 2;
  }
  const std::string folder = argv[1];
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    std::fprintf(stderr, "bench_scan_floor: %s cannot be listed: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<std::string> paths;
  while (const dirent* d = ::readdir(dir))
    if (d->d_type != DT_DIR && isChromatogram(d->d_name)) paths.push_back(folder + '/' + d->d_name);
  ::closedir(dir);
  std::sort(paths.begin(), paths.end());
  if (paths.empty() || !readEach(paths)) {
    std::fprintf(stderr, "bench_scan_floor: %s holds no chromatograms of 8 KiB that can be read\n", folder.c_str());
    return 1;
  }
  std::vector<double> times;
  for (int i = 0; i < passes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    readEach(paths);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  std::printf("%.3f\n", times[times.size() / 2]);
  return 0;
}
