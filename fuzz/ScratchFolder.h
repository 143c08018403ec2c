#pragma once
// The private folder a fuzz target runs its inputs in: made once per process under TMPDIR (as
// NAME-XXXXXX), removed when the process exits, and entered for each input, so that the files
// an input reads and writes are neither those of the folder the fuzzer was started in nor those
// an earlier input left. The paths libFuzzer was given stay valid outside it, but give
// -artifact_prefix as an absolute path: a crash is written while the input runs.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace scratch {

// The folder's absolute path; empty before make().
inline std::string& folder() {
  static std::string path;
  return path;
}

// What dir holds, "." and ".." left out.
inline std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(d);
  return names;
}

// Removes everything below dir; dir itself stays.
inline void removeBelow(const std::string& dir) {
  for (const std::string& name : namesIn(dir)) {
    std::string path = dir + "/" + name;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      removeBelow(path);
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
}

inline void make(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + name + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot make a scratch directory: %s\n", name, std::strerror(errno));
    std::abort();
  }
  char* absolute = ::realpath(pattern.c_str(), nullptr);
  folder() = absolute != nullptr ? absolute : pattern;
  std::free(absolute);
  std::atexit([] {
    removeBelow(folder());
    ::rmdir(folder().c_str());
  });
}

// In the folder for the life of the object; back in the folder it was made in afterwards.
class Inside {
 public:
  Inside() : home_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (home_ < 0 || ::chdir(folder().c_str()) != 0) {
      std::perror("cannot enter the scratch directory");
      std::abort();
    }
  }
  ~Inside() {
    if (::fchdir(home_) != 0) std::abort();
    ::close(home_);
  }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;

 private:
  int home_;
};

}  // namespace scratch
