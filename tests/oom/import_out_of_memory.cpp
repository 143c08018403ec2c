// dbms --import when memory runs out at any point: the import is run again and again with its
// N-th allocation failing, for N = 1, 2, ... until it runs through. Each run must either return
// status 1 with the one line "Failure to import: out of memory; nothing was imported." on
// standard error and no script, or (where another path took over) import everything as a run
// without a failure does; an exception that escapes, or std::terminate, is a fault too. Its own executable, since it replaces operator new for the process.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include "data/Csv.h"
#include "storage/DBEngine.h"

namespace {

size_t gAllocations = 0;
size_t gFailAt = 0;  // 0: no allocation fails

// What is written to a stream, kept in a fixed buffer: capturing must not allocate.
class FixedBuffer : public std::streambuf {
 public:
  FixedBuffer() { clear(); }
  void clear() { setp(text_, text_ + sizeof text_ - 1); }
  std::string text() const { return std::string(pbase(), pptr()); }

 private:
  char text_[4096];
};

}  // namespace

void* operator new(size_t size) {
  if (gFailAt != 0 && ++gAllocations == gFailAt) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main() {
  char folder[] = "/tmp/dbms-import-oom.XXXXXX";
  if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) return 2;
  {
    std::ofstream csv("people.csv");
    csv << "id,name,city\n";
    for (int i = 0; i < 40; ++i) csv << i << ",name" << i << ",\"city " << i % 3 << "\"\n";
  }
  const std::vector<std::string> args = {"--blanks=_", "people.csv", "people", "id"};
  const std::string wanted = "Failure to import: out of memory; nothing was imported.\n";
  FixedBuffer err, out;
  std::streambuf* standardError = std::cerr.rdbuf(&err);
  std::streambuf* standardOutput = std::cout.rdbuf(&out);
  auto script = [] {
    std::ifstream in("people.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Runs the import with allocation n failing (none for 0); returns its status, and whether the
  // import made that many allocations.
  auto import = [&](size_t n, bool* reached) {
    ::unlink("people.txt");
    DBEngine engine;
    err.clear();
    out.clear();
    gAllocations = 0;
    gFailAt = n;
    const int status = importToScript(args, engine);
    *reached = gAllocations >= n;
    gFailAt = 0;
    return status;
  };
  bool reached;
  const int clean = import(0, &reached);
  const std::string cleanScript = script();
  const std::string cleanOutput = out.text();
  int faults = 0;
  if (clean != 0 || cleanScript.empty()) {
    std::fprintf(stderr, "FAIL: the import without a failure: status %d\n", clean);
    ++faults;
  }
  size_t n = 1;
  for (; faults < 10; ++n) {
    const int status = import(n, &reached);
    if (!reached) break;
    // A failure that a statement's other path absorbed leaves the whole import in place;
    // any other ends in the one line and no script.
    const bool imported = status == 0 && script() == cleanScript && out.text() == cleanOutput &&
                          err.text().empty();
    const bool refused = status == 1 && err.text() == wanted && out.text().empty() &&
                         ::access("people.txt", F_OK) != 0;
    if (!imported && !refused) {
      std::fprintf(stderr, "FAIL: allocation %zu failing: status %d, error \"%s\", output \"%s\"\n",
                   n, status, err.text().c_str(), out.text().c_str());
      ++faults;
    }
  }
  std::cerr.rdbuf(standardError);
  std::cout.rdbuf(standardOutput);
  ::unlink("people.txt");
  ::unlink("people.csv");
  ::rmdir(folder);
  std::printf("%zu allocations failed one at a time: %d fault(s)\n", n - 1, faults);
  return faults == 0 ? 0 : 1;
}
