// libFuzzer entry over the line entry `parse`. Each input is one console session: its bytes are
// split into lines exactly as the console splits standard input (on "\n"; a last line without a
// line break is a line too) and fed one by one to a fresh engine.
//
// Around every input the harness
//  - sends std::cout to a buffer that discards everything;
//  - installs an exit handler that throws, so that EXIT, an invalid line and the fatal statement
//    errors end the input instead of the process;
//  - works in a private scratch directory (made once per process, emptied after every input so
//    that an input behaves the same whenever it runs): SAVE and OPEN write and read there. The
//    harness steps into it for the input and back out afterwards, so that the paths libFuzzer
//    is given stay valid, but give -artifact_prefix as an absolute path: a crash is written
//    while the input runs;
//  - holds the input to a memory budget: the replaced operator new throws std::bad_alloc once the
//    bytes allocated during the input and still live would pass it. Cross products and
//    INSERT ... FROM RELATION doubling then take the out-of-memory path of the statement
//    boundary instead of tripping libFuzzer's RSS limit. The budget is 64 MB, room for
//    relations of hundreds of thousands of cells and small enough that a runaway statement
//    fails fast; DBMS_FUZZ_BUDGET_MB overrides it;
//  - runs the session on a thread of its own with a stack of 256 KB (DBMS_FUZZ_STACK_KB), far
//    less than the console's, so that recursion the program does not bound by the stack it
//    really has shows as a stack overflow;
//  - bounds the lines one typed OPEN may replay to 100 (DBMS_REPLAY_LIMIT, read by the
//    program itself), so that scripts that save and reopen themselves end quickly by the
//    program's own rule. A longer replay mostly runs the same statements again, and its
//    cost grows with every script it saves: at 500 lines one input in twenty of a grown corpus ran
//    past the time budget, and replays took half of all the fuzzer's time;
//  - holds the input to a time budget: once it has run for 2 s (DBMS_FUZZ_SECONDS), the next
//    allocation ends the session as if the process had been stopped there (it throws the same
//    private exception as the exit handler; destructors run on the way out, as for an exit in
//    the middle of a statement). Such an input is reported, not hidden: a line on standard
//    error names it and its bytes are kept as slow-<hash> in the folder the fuzzer runs in. A
//    time-out that libFuzzer reports is a loop that runs without allocating;
//  - checks that every file descriptor the input opened was closed again: a leak is a crash.
// Built with DBMS_FUZZ_CHECK (the target check_fuzz), the same harness runs the checker instead,
// as dbms --check does: the input's lines up to the first line ">>> NAME" are the script, and
// the lines after each such line the file NAME.txt, written into the scratch folder beside a
// FIFO fifo.txt with no writer, for the script's OPEN lines to probe and replay. Every
// diagnostic is formatted as text and as JSON; text with a control byte but its line breaks
// and tabs, a diagnostic of another number of lines than its parts, or JSON with a control byte
// or outside UTF-8 is a crash. A FIFO that the checker waited on shows as a time-out.
// Relations are held to 20,000 rows (DBMS_ROW_LIMIT), see LLVMFuzzerInitialize.
// DBMS_FUZZ_ECHO=1 leaves std::cout alone, to see what an input does when it is run again.
// DBMS_FUZZ_COMPARE=1 runs every line twice, on two engines: through parse, which takes its
// shortcut for the common INSERT line, and through the general path alone (the line logged,
// split and dispatched). What each prints and how it ends must be the same, and so must the
// relations and the logs at the end; a difference is a crash. Comparing stops, and the input
// runs on, once an allocation of either side failed or the time ran out, where the two may
// part legitimately. What a line prints is hashed as it is written, so that capturing it
// allocates nothing.
// DBMS_FUZZ_FAIL_AT=N makes the N-th allocation of each input throw std::bad_alloc, whatever
// the budget: running an input again for N = 1, 2, 3, ... tries every point at which memory
// can run out (a leak or a crash at one of them is a fault of that failure path). The stack of
// the failing allocation is printed on standard error.
//
// A SAVE or OPEN line whose name is absolute or holds ".." is not fed: every file the input can
// reach is then one it wrote itself in the scratch directory (replayed lines were all fed lines
// once, so they pass the same rule).
//
// Any other exception that leaves `parse`, a std::bad_alloc included, is a fault: the console
// would die of it with a message on standard error. The harness does not catch it, so the
// program ends in std::terminate with the throwing frame still on the stack, and libFuzzer's
// report shows where it came from.

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "language/Parser.h"
#include "storage/DBEngine.h"
#if DBMS_FUZZ_CHECK
#include <fcntl.h>

#include <algorithm>

#include "base/TextForms.h"
#include "session/ScriptCheck.h"
#endif

// ----------------------------------------------------------------------------------------------
// Memory and time budgets, and injected allocation failures

namespace {

std::atomic<size_t> gLive{0};         // bytes handed out by operator new and not yet freed
std::atomic<size_t> gLimit{SIZE_MAX};  // live bytes allowed while an input runs
// The budgets hold for the thread that runs the input only: libFuzzer's own threads (the RSS
// watch, its crash reports) allocate as they please.
thread_local bool tRunsInput = false;
std::atomic<bool> gTimed{false};       // whether the running input has a deadline
std::atomic<bool> gExpired{false};     // the deadline has passed: the session ends
int64_t gDeadline = 0;                 // CLOCK_MONOTONIC_COARSE, in nanoseconds
std::atomic<uint64_t> gCount{0};       // allocations of the running input
std::atomic<bool> gRanOut{false};      // an allocation of the running input failed
uint64_t gFailAt = 0;                  // the allocation that fails; 0 for none

// The coarse clock costs a few nanoseconds, little beside an allocation under the sanitizers.
int64_t nowNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

bool pastDeadline() {
  if (!tRunsInput || !gTimed.load(std::memory_order_relaxed)) return false;
  if (gExpired.load(std::memory_order_relaxed)) return true;
  if (nowNanoseconds() < gDeadline) return false;
  gExpired.store(true, std::memory_order_relaxed);
  return true;
}

// Thrown by the exit handler, and by an allocation once the time budget is spent; ends the
// input.
struct ProcessEnded {
  int status;
};

void* allocate(size_t size, size_t alignment, bool nothrow) {
  if (size == 0) size = 1;
  // Not while an exception unwinds: a destructor that allocates must not end in terminate.
  if (pastDeadline() && std::uncaught_exceptions() == 0) {
    if (nothrow) return nullptr;
    throw ProcessEnded{-1};
  }
  const size_t live = gLive.load(std::memory_order_relaxed);
  const size_t limit = tRunsInput ? gLimit.load(std::memory_order_relaxed) : SIZE_MAX;
  const bool injected = gFailAt != 0 && limit != SIZE_MAX &&
                        gCount.fetch_add(1, std::memory_order_relaxed) + 1 == gFailAt;
  void* p = nullptr;
  if (live <= limit && size <= limit - live && !injected) {
    if (alignment <= alignof(std::max_align_t)) {
      p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
      p = nullptr;
    }
  }
  if (p == nullptr) {
    if (injected) {
      std::fprintf(stderr, "dbms_fuzz: allocation %llu fails here:\n",
                   static_cast<unsigned long long>(gFailAt));
      __sanitizer_print_stack_trace();
    }
    if (tRunsInput) gRanOut.store(true, std::memory_order_relaxed);
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  gLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  gLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return allocate(size, 0, false); }
void* operator new[](size_t size) { return allocate(size, 0, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, true); }
void* operator new(size_t size, std::align_val_t a) { return allocate(size, size_t(a), false); }
void* operator new[](size_t size, std::align_val_t a) { return allocate(size, size_t(a), false); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, size_t(a), true);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, size_t(a), true);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

// ----------------------------------------------------------------------------------------------
// Session

namespace {

[[noreturn]] void throwOnExit(int status) { throw ProcessEnded{status}; }

class DiscardBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

size_t gBudget = size_t{64} << 20;
bool gCompare = false;
double gSeconds = 2;  // DBMS_FUZZ_SECONDS may be a fraction
size_t gStackBytes = size_t{256} << 10;
bool gEcho = false;

// A SAVE or OPEN line whose name could lead out of the scratch directory.
bool leavesScratch(const std::string& line) {
  TokenList tokens = tokenize(line);
  if (tokens.size() < 2 || (tokens[0] != "SAVE" && tokens[0] != "OPEN")) return false;
  const std::string name(tokens[1]);
  return name[0] == '/' || name.find("..") != std::string::npos;
}

// The descriptors open in this process, as the lines of /proc/self/fd name them, but the one
// the listing itself uses.
std::vector<std::string> openDescriptors() {
  std::vector<std::string> found;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return found;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    char target[4096] = "";
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) target[n] = '\0';
    found.push_back(std::string(e->d_name) + " -> " + target);
  }
  ::closedir(d);
  return found;
}

// Keeps an input that ran past its time budget beside the fuzzer's other findings.
void reportSlowInput(const uint8_t* data, size_t size) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  char name[64];
  std::snprintf(name, sizeof name, "slow-%016llx", static_cast<unsigned long long>(hash));
  std::fprintf(stderr, "dbms_fuzz: an input ran past its budget of %g s; kept as %s\n", gSeconds,
               name);
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

struct SessionInput {
  const std::vector<std::string>* lines;
};

// Takes what a line prints without keeping it: its length, a hash of its bytes and its start,
// for the report.
class HashingBuffer : public std::streambuf {
 public:
  uint64_t hash = 1469598103934665603ull;
  size_t length = 0;
  char start[512] = {};

  void reset() {
    hash = 1469598103934665603ull;
    length = 0;
    start[0] = '\0';
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char byte = traits_type::to_char_type(c);
      xsputn(&byte, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) {
      if (length < sizeof start - 1) {
        start[length] = data[i];
        start[length + 1] = '\0';
      }
      hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
      ++length;
    }
    return count;
  }
};

// One line on one side of a comparing run: what it printed, and the status it ended the
// session with, or INT_MIN when it did not.
struct LineRun {
  uint64_t hash;
  size_t length;
  int ended = INT_MIN;
  std::string describe(const HashingBuffer& out) const {
    return std::string(out.start) + (length >= sizeof out.start ? "..." : "") + " [" +
           std::to_string(length) + " bytes, ended " + std::to_string(ended) + "]";
  }
};

// Runs the line in the folder of its side, so that the scripts each side saves and opens are
// its own: the two sides run one line apart.
LineRun runLine(const std::string& line, DBEngine& engine, bool generalOnly, HashingBuffer& out) {
  if (::chdir(generalOnly ? "general" : "shortcut") != 0) std::abort();
  out.reset();
  std::streambuf* standard = std::cout.rdbuf(&out);
  int ended = INT_MIN;
  try {
    if (!generalOnly) {
      parse(line, engine);
    } else {
      bool logged = true;
      try {
        engine.storeCommands(line);
      } catch (const std::bad_alloc&) {
        std::cout << kOutOfMemory;
        logged = false;
      }
      if (logged) par_line(tokenize(line), engine);
    }
  } catch (const ProcessEnded& end) {
    ended = end.status;
  }
  std::cout.rdbuf(standard);
  if (::chdir("..") != 0) std::abort();
  return LineRun{out.hash, out.length, ended};
}

// Every relation with its columns and cells, then the log.
std::string contents(const DBEngine& engine) {
  std::string text;
  for (const Relation& r : engine.catalogue()) {
    text += r.nameRef() + ":";
    for (const Attribute& column : r.columns()) {
      text += " " + column.nameRef() + column.typeText() + "[";
      for (const std::string& cell : column.cells()) text += cell + "|";
      text += "]";
    }
    text += "\n";
  }
  engine.commandLog().forEach([&](std::string_view line) {
    text.append(line);
    text += '\n';
  });
  return text;
}

[[noreturn]] void reportDifference(const std::string& what, const std::string& shortcut,
                                   const std::string& general) {
  std::fprintf(stderr, "dbms_fuzz: the shortcut and the general path differ %s\n"
               "--- through parse:\n%s\n--- through the general path:\n%s\n",
               what.c_str(), shortcut.c_str(), general.c_str());
  std::abort();
}

// The comparing session: each line on both engines, and the engines at the end, as long as no
// allocation failed and the time lasted.
[[maybe_unused]] void compareSession(const std::vector<std::string>& lines, DBEngine& engine) {
  static HashingBuffer shortcutOut, plainOut;
  DBEngine general;
  gRanOut.store(false);
  if (::mkdir("shortcut", 0700) != 0 || ::mkdir("general", 0700) != 0) std::abort();
  for (const std::string& line : lines) {
    const LineRun shortcut = runLine(line, engine, false, shortcutOut);
    const LineRun plain = runLine(line, general, true, plainOut);
    if (gRanOut.load() || gExpired.load()) return;
    if (shortcut.hash != plain.hash || shortcut.length != plain.length ||
        shortcut.ended != plain.ended) {
      reportDifference("on the line " + line, shortcut.describe(shortcutOut),
                       plain.describe(plainOut));
    }
    if (shortcut.ended != INT_MIN) break;
  }
  // The contents are read outside the budgets: they are the harness's.
  gTimed.store(false);
  gLimit.store(SIZE_MAX);
  const std::string a = contents(engine);
  const std::string b = contents(general);
  if (a != b) reportDifference("at the end of the session", a, b);
}

#if DBMS_FUZZ_CHECK
constexpr char kScript[] = "script.txt";
constexpr std::string_view kFileMark = ">>> ";

// A name for a file of the input: a plain name, without a way out of the scratch folder.
bool fileNameFits(std::string_view name) {
  return !name.empty() && name.size() <= 64 && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." && name != "..";
}

// Writes the script and the input's files into the current folder, and the FIFO.
void writeCheckFiles(const std::vector<std::string>& lines) {
  std::FILE* file = std::fopen(kScript, "wb");
  for (const std::string& line : lines) {
    if (line.rfind(kFileMark, 0) == 0 && fileNameFits(std::string_view(line).substr(4))) {
      if (file != nullptr) std::fclose(file);
      file = std::fopen((line.substr(kFileMark.size()) + kScriptExtension).c_str(), "wb");
      continue;
    }
    if (file != nullptr) std::fprintf(file, "%s\n", line.c_str());
  }
  if (file != nullptr) std::fclose(file);
  ::mkfifo("fifo.txt", 0600);
}

[[noreturn]] void reportBadForm(const char* what, const std::string& text) {
  std::fprintf(stderr, "check_fuzz: %s:\n%s\n", what, text.c_str());
  std::abort();
}

// The forms of a diagnostic: text that cannot drive a terminal, in as many lines as its parts,
// and JSON of plain UTF-8 without control bytes.
void checkForms(size_t number, std::string_view line, const Diagnostic& d) {
  const std::string text = formatDiagnostic(kScript, number, line, d);
  const size_t lines = 3 + (d.help.empty() ? 0 : 1) + (d.fix.empty() ? 0 : 1);
  if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) != lines) {
    reportBadForm("a diagnostic of another number of lines", text);
  }
  for (size_t at = 0; at < text.size();) {
    const size_t length = std::max<size_t>(utf8Length(std::string_view(text).substr(at)), 1);
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F ||
        (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0)) {
      reportBadForm("a control byte in the text form", text);
    }
    at += length;
  }
  const std::string json = diagnosticJson(kScript, number, d);
  for (size_t at = 0; at + 1 < json.size();) {
    const size_t length = utf8Length(std::string_view(json).substr(at));
    if (length == 0 || static_cast<unsigned char>(json[at]) < 0x20) {
      reportBadForm("JSON with a control byte or outside UTF-8", json);
    }
    at += length;
  }
}

// The checker over the script, as dbms --check runs it; a form that runs out of memory is
// only not checked.
void checkSession() {
  struct Script {
    int fd = ::open(kScript, O_RDONLY | O_CLOEXEC);
    ~Script() {  // also when the time budget ends the session inside the check
      if (fd >= 0) ::close(fd);
    }
  } script;
  if (script.fd < 0) return;
  checkScript(script.fd, [](size_t number, std::string_view line, const Diagnostic& d) {
    try {
      checkForms(number, line, d);
    } catch (const std::bad_alloc&) {
    }
  });
}
#endif

// The session, on the thread with the small stack: a fresh engine fed every line, under the
// memory and time budgets.
void* runSession(void* argument) {
  const std::vector<std::string>& lines = *static_cast<SessionInput*>(argument)->lines;
  DBEngine engine;
  gCount.store(0);
  tRunsInput = true;
  gLimit.store(gLive.load() + gBudget);
  gDeadline = nowNanoseconds() + static_cast<int64_t>(gSeconds * 1e9);
  gExpired.store(false);
  gTimed.store(true);
  try {
#if DBMS_FUZZ_CHECK
    static_cast<void>(lines);  // written to the folder already
    checkSession();
#else
    if (gCompare) {
      compareSession(lines, engine);
    } else {
      for (const std::string& line : lines) parse(line, engine);
    }
#endif
  } catch (const ProcessEnded&) {
    // EXIT, an invalid line, a fatal statement error or the time budget: the session is over.
  }
  gTimed.store(false);
  gLimit.store(SIZE_MAX);
  tRunsInput = false;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* kb = std::getenv("DBMS_FUZZ_STACK_KB")) gStackBytes = std::strtoull(kb, nullptr, 10) << 10;
  setenv("DBMS_REPLAY_LIMIT", "100", 0);
#if DBMS_FUZZ_CHECK
  // The checker runs each line with its output watched for failures, a line at a time, where
  // the line entry's target drops it: a SHOW of a cross product of a few hundred thousand rows
  // then takes the sanitized build longer than libFuzzer's time-out, without an allocation at
  // which the time budget could end it. Relations stay below 20,000 rows here.
  setenv("DBMS_ROW_LIMIT", "20000", 0);
#endif
  if (const char* mb = std::getenv("DBMS_FUZZ_BUDGET_MB")) gBudget = std::strtoull(mb, nullptr, 10) << 20;
  if (const char* seconds = std::getenv("DBMS_FUZZ_SECONDS")) gSeconds = std::strtod(seconds, nullptr);
  if (const char* n = std::getenv("DBMS_FUZZ_FAIL_AT")) gFailAt = std::strtoull(n, nullptr, 10);
  const char* compare = std::getenv("DBMS_FUZZ_COMPARE");
  gCompare = compare != nullptr && std::strcmp(compare, "1") == 0;
  const char* echo = std::getenv("DBMS_FUZZ_ECHO");
  gEcho = echo != nullptr && std::strcmp(echo, "1") == 0;
  scratch::make("dbms-fuzz");
  setExitHandler(throwOnExit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The lines are cut and screened before the budget applies: the harness's own allocations
  // must not be what runs out.
  std::vector<std::string> lines;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl != nullptr ? nl : end;
    std::string line(p, static_cast<size_t>(stop - p));
    if (!leavesScratch(line)) lines.push_back(std::move(line));
    p = nl != nullptr ? nl + 1 : end;
  }

  {
    scratch::Inside inside;
    static DiscardBuffer discard;
    std::streambuf* standard = gEcho ? std::cout.rdbuf() : std::cout.rdbuf(&discard);
    std::cout.clear();

#if DBMS_FUZZ_CHECK
    writeCheckFiles(lines);
#endif
    const std::vector<std::string> before = openDescriptors();
    SessionInput input{&lines};
    pthread_attr_t attr;
    pthread_t session;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, gStackBytes) != 0 ||
        pthread_create(&session, &attr, runSession, &input) != 0 ||
        pthread_join(session, nullptr) != 0) {
      std::perror("dbms_fuzz: cannot run the session on its own thread");
      std::abort();
    }
    pthread_attr_destroy(&attr);
    const std::vector<std::string> after = openDescriptors();
    if (after.size() > before.size()) {
      std::fprintf(stderr, "dbms_fuzz: the input left file descriptors open; open now:\n");
      for (const std::string& d : after) std::fprintf(stderr, "  %s\n", d.c_str());
      std::abort();
    }

    std::cout.flush();
    std::cout.rdbuf(standard);
    scratch::removeBelow(scratch::folder());
  }  // out of the scratch folder again: a slow input is kept where the fuzzer runs
  if (gExpired.load()) reportSlowInput(data, size);
  return 0;
}
