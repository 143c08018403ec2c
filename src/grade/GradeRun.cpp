/*
 * Grades submissions against a key by running each script in a forked child, with a private copy
 * of the key's folder and limits on time and memory. gradeCommand runs the key first and takes its
 * relations as the expected ones, then has ChildRuns run the submissions side by side. In the
 * child, runScript feeds lines to a Session and sends its report through a pipe as fields ending
 * in E. The parent collects the reports, kills children that overstay, and passes reports on in
 * path order, which gradeCommand relies on to match them to submissions.
 */
#include "grade/GradeRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "base/AsideFile.h"
#include "base/Output.h"
#include "base/LineReader.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "grade/Grade.h"
#include "session/Session.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long past the time limit a run that was asked to stop may take before it is killed.
constexpr double kGraceSeconds = 2;

// The limits of one child, the same for the key and the submissions. A memory limit of 0 cannot
// come from the command line: parseOptions sets a default of at least 64 and refuses values that
// are not above 0.
struct Limits {
  double seconds = 10;
  size_t memoryMiB = 0;  // 0: no limit
};

// The parsed command line. The order of submissions is also the order of the verdicts in the
// reports.
struct Options {
  std::string key;
  std::vector<std::string> submissions;
  std::vector<std::string> relations;  // empty: the names the key stores
  RowMatch match = RowMatch::kBag;
  bool json = false;
  std::string junitPath;
  Limits limits;
};

// A quarter of the machine's memory, at most 2 GiB: a runaway fails its own allocations long
// before the machine runs short, with room for several at a time.
size_t defaultMemoryMiB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  size_t mib = 2048;
  if (pages > 0 && pageSize > 0) {
    // Dividing before multiplying keeps the product small, and the shift applies last. With 4 GiB
    // in pages of 4096 bytes: 1048576 / 4 * 4096 is 1 GiB, shifted to 1024 MiB; with 16 GiB the
    // quarter is 4096 and the cap of 2048 wins.
    mib = std::min(mib, static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize) >> 20);
  }
  return std::max<size_t>(mib, 64);
}

// The options, or nothing after a line on err saying what is wrong.
std::optional<Options> parseOptions(const std::vector<std::string>& arguments, std::ostream& err) {
  Options options;
  options.limits.memoryMiB = defaultMemoryMiB();
  std::vector<std::string> files;
  // Kept apart from match, which shows only the last of the two options given; with both set the
  // command is refused below whatever their order.
  bool orderGiven = false, setGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    auto fail = [&](const std::string& why) {
      err << "dbms --grade: " << why << '\n' << kCommandLineUsage;
      return std::nullopt;
    };
    if (a == "--json") {
      options.json = true;
    } else if (a == "--order") {
      orderGiven = true;
      options.match = RowMatch::kOrder;
    } else if (a == "--set") {
      setGiven = true;
      options.match = RowMatch::kSet;
    } else if (a == "--junit" || a == "--timeout" || a == "--memory" || a == "--relations") {
      if (!hasValue) return fail(a + " needs a value");
      const std::string& value = arguments[++i];
      if (a == "--junit") {
        options.junitPath = value;
      } else if (a == "--relations") {
        options.relations = namedRelations(value);
        if (options.relations.empty()) return fail("--relations names no relation");
      } else {
        char* end = nullptr;
        errno = 0;
        const double number = std::strtod(value.c_str(), &end);
        // Refuses text without a number, anything left over after it ("10s"), and values out of
        // range. Writing !(number > 0) instead of number <= 0 also catches NaN, for which every
        // comparison is false.
        if (end == value.c_str() || *end != '\0' || errno != 0 || !(number > 0) ||
            number > 1e6) {
          return fail(a + " takes a positive number, not " + value);
        }
        // Rounded up so that a fraction such as 0.5 becomes 1 MiB and not 0, which would mean no
        // limit.
        if (a == "--timeout") options.limits.seconds = number;
        else options.limits.memoryMiB = static_cast<size_t>(std::ceil(number));
      }
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      return fail("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (orderGiven && setGiven) {
    err << "dbms --grade: --order and --set exclude each other\n" << kCommandLineUsage;
    return std::nullopt;
  }
  if (files.size() < 2) {
    err << "dbms --grade: a key and at least one submission are needed\n" << kCommandLineUsage;
    return std::nullopt;
  }
  options.key = files.front();
  options.submissions.assign(files.begin() + 1, files.end());
  return options;
}

// An empty file gives an empty text, not nothing: inserting no characters marks only the string
// stream as failed, and that state is not looked at.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Line n (from 1) of a file, without its line break; "" when there is none.
std::string lineOf(const std::string& path, int n) {
  // Reads the file from the start on each call, which matters little as it is used once for a run
  // that left no report. For n = 0 the loop does not run and the result is empty.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int i = 1; i <= n && std::getline(in, line); ++i) {
    if (i == n) return line;
  }
  return {};
}

// "keys/a" gives "keys", "a" gives "." and "/a" gives "/", where cutting at the slash would leave
// an empty path.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The stream's default format drops trailing zeros: 10 gives "10 s" and 2.5 gives "2.5 s".
std::string secondsText(double seconds) {
  std::ostringstream text;
  text << seconds << " s";
  return text.str();
}

// ---- What a child tells its parent ----------------------------------------------------------
// Fields (see FieldWriter): the relations, where the run stopped (S, line, text, reason), the
// first line that reported a failure (F, line, text, message), and E.

// What a run reported: the result to grade, and for a key the first line that failed.
struct ChildReport {
  RunResult result;
  std::optional<Stop> failed;
  bool complete = false;  // the child reported to its end
};

// The kind goes first so that decodeReport knows where the three fields after it belong.
void writeStop(FieldWriter& w, char kind, const Stop& stop) {
  w.field(std::string(1, kind));
  w.number(static_cast<size_t>(stop.line));
  w.field(stop.text);
  w.field(stop.reason);
}

// The complete flag is not sent. The closing E stands for it, and as the last field it arrives
// only if everything before it did.
std::string encodeReport(const ChildReport& report) {
  FieldWriter w;
  w.relations(report.result.relations);
  if (report.result.stopped) writeStop(w, 'S', *report.result.stopped);
  if (report.failed) writeStop(w, 'F', *report.failed);
  w.field("E");
  return w.text();
}

// On false the stop may be half filled; decodeReport then discards it with the rest of the report.
bool readStop(FieldReader& r, Stop& stop) {
  size_t line = 0;
  if (!r.number(line) || !r.field(stop.text) || !r.field(stop.reason)) return false;
  stop.line = static_cast<int>(line);
  return true;
}

// A report cut short (a child killed or crashed while writing) is not trusted at all.
ChildReport decodeReport(std::string_view bytes) {
  ChildReport report;
  FieldReader r(bytes);
  std::string kind;
  if (!r.relations(report.result.relations)) return {};
  // S and F are both optional, so the loop reads kinds until E. An unknown kind, a broken stop or
  // the end of the bytes leads to the empty report below, whose complete is false, and reportOf
  // then gives the reason instead.
  while (r.field(kind)) {
    if (kind == "E") {
      report.complete = true;
      return report;
    }
    Stop stop;
    if ((kind != "S" && kind != "F") || !readStop(r, stop)) break;
    (kind == "S" ? report.result.stopped : report.failed) = stop;
  }
  return {};
}

// ---- The child ------------------------------------------------------------------------------

// Drops what the submission prints: what each line did is read from the session.
class Dropped : public OutputSink {
 public:
  void write(std::string_view) override {}
};

// Turns the time limit into an interrupt request, which runScript meets either as
// StatementInterrupted from a running statement or in its own check between lines.
void onAlarm(int) { requestInterrupt(); }

// Copies the regular files of a folder into another; false when the folder cannot be read.
bool copyFolder(const std::string& from, const std::string& to) {
  DIR* dir = ::opendir(from.c_str());
  if (dir == nullptr) return false;
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string source = from + '/' + entry->d_name;
    struct stat info;
    // stat follows links, so a link to a regular file is copied as a file with its contents.
    // Subfolders, "." and ".." are passed over by the same test.
    if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) continue;  // a file the teacher may not read is not the student's either
    // O_EXCL demands a new file, which fits the freshly made folder. The permission bits come
    // along, less what the umask takes away.
    const int out = ::open((to + '/' + entry->d_name).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    ssize_t got = 0;
    while (out >= 0 && (got = ::read(in, buffer.data(), buffer.size())) > 0) {
      if (!writeAll(out, buffer.data(), static_cast<size_t>(got))) break;
    }
    // got is 0 only when the file was read to its end: a read error leaves it at -1 and a failed
    // write leaves the loop with it above 0. A failure is remembered while the remaining files are
    // still copied.
    ok = ok && out >= 0 && got == 0;
    ::close(in);
    if (out >= 0) ::close(out);
  }
  ::closedir(dir);
  return ok;
}

// Confines the process to the folder: it reads, writes and makes files beneath it only, so that
// an OPEN or SAVE of an absolute path reaches nothing outside. Does nothing where the kernel has
// no Landlock.
void confineTo(const std::string& folder) {
#ifdef SYS_landlock_create_ruleset
  // Called with no attributes and the version flag, this makes no ruleset but returns the Landlock
  // version the kernel supports, or an error where there is none.
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0,
                             LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return;
  landlock_ruleset_attr attributes{};
  // The rights listed here are denied everywhere unless a rule grants them. The one rule below
  // grants the same set beneath the folder, so a right added here is granted there too.
  attributes.handled_access_fs =
      LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
      LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
      LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
      LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
      LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
  // Later Landlock versions brought further rights. Asking for one the kernel does not know would
  // make creating the ruleset fail, so each is added only from its version on; the #ifdef does the
  // same for older headers.
  if (abi >= 2) attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  const int ruleset = static_cast<int>(
      ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) return;
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = attributes.handled_access_fs;
  beneath.parent_fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
  // An unprivileged process may restrict itself only after setting no_new_privs, so that call has
  // to come before the last one. The descriptor only names the folder for the rule and can be
  // closed afterwards.
  if (beneath.parent_fd >= 0 &&
      ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0 &&
      ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
    ::syscall(SYS_landlock_restrict_self, ruleset, 0);
  }
  if (beneath.parent_fd >= 0) ::close(beneath.parent_fd);
  ::close(ruleset);
#else
  (void)folder;
#endif
}

// Runs the script at path as a pipe runs it, line by line, in the folder (a private copy of the
// key's), and reports the graded relations it stored. Stops at a line that ends the program,
// past the time limit, or at a line that runs out of memory. Runs in the child.
ChildReport runScript(const std::string& path, const std::string& keyFolder,
                      const std::string& folder, const std::vector<std::string>& names,
                      const Limits& limits, volatile int* lineNow) {
  ChildReport report;
  // Set at once so that the early returns below count as full reports too: a script that cannot be
  // read is a result with a reason, not a crashed child.
  report.complete = true;
  // Opened before the folder changes and the confinement starts: a relative path would no longer
  // lead to the script after chdir, and confineTo would refuse a file outside the folder. A
  // descriptor already open keeps working.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report.result.stopped = Stop{0, "", std::string("cannot read the file: ") + std::strerror(errno)};
    return report;
  }
  // The copy comes before chdir because keyFolder may be relative, such as ".". After it, relative
  // names used by the script lead into the private copy.
  if (!copyFolder(keyFolder, folder) || ::chdir(folder.c_str()) != 0) {
    report.result.stopped = Stop{0, "", "cannot make a private copy of the key's folder"};
    return report;
  }
  confineTo(folder);
#if !defined(__SANITIZE_ADDRESS__)
  // Bounds the address space, so an allocation past it fails inside this process. Builds with
  // AddressSanitizer leave it out, since the sanitizer reserves far more address space than such a
  // limit allows.
  if (limits.memoryMiB > 0) {
    const rlim_t bytes = static_cast<rlim_t>(limits.memoryMiB) << 20;
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  }
#endif
  struct sigaction alarm{};
  alarm.sa_handler = onAlarm;
  // System calls that the alarm interrupts, such as a read of the script, are restarted where the
  // kernel can do so instead of failing with EINTR.
  alarm.sa_flags = SA_RESTART;
  sigemptyset(&alarm.sa_mask);
  ::sigaction(SIGALRM, &alarm, nullptr);
  // The repeat interval stays zero, so the alarm goes off once. A limit of 2.5 s becomes 2 seconds
  // and 500000 microseconds.
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(limits.seconds);
  timer.it_value.tv_usec =
      static_cast<suseconds_t>((limits.seconds - std::floor(limits.seconds)) * 1e6);
  // An all-zero value would switch the timer off, so a limit below one microsecond is raised to
  // one.
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  ::setitimer(ITIMER_REAL, &timer, nullptr);

  const std::string pastTime = "stopped past the time limit of " + secondsText(limits.seconds) +
                               ", as Ctrl-C stops a statement; what the lines before it stored is graded";
  Session session;
  Dropped dropped;
  session.setOutputSink(&dropped);
  LineReader reader(fd, false);
  std::string_view line;
  // The number goes into shared memory before the line runs, so that if the child dies in the
  // middle, the parent can still tell which line it was on.
  for (int number = 1; reader.readLine(line); ++number) {
    *lineNow = number;
    // Catches an alarm that came between statements or that the previous line did not turn into an
    // exception; the line just read is then reported without having been run.
    if (interruptRequested()) {
      report.result.stopped = Stop{number, std::string(line), pastTime};
      break;
    }
    try {
      session.runLine(line);
    } catch (const StatementInterrupted&) {
      report.result.stopped = Stop{number, std::string(line), pastTime};
      break;
    }
    const std::optional<Failure>& failure = session.lineFailure();
    // A line that ends the program with status 0 is an ordinary end: the loop is left without a
    // stop. Any other status is reported as one, with the session's reason if it has one.
    if (session.ended()) {
      if (session.exitStatus() != 0) {
        const std::string& why = session.endingFailure();
        report.result.stopped = Stop{number, std::string(line),
                                     "this line ends the program on a pipe (status 1)" +
                                         (why.empty() ? std::string() : ": " + why)};
      }
      break;
    }
    // The session reports memory shortage as a failed line, not as an exception, so it is
    // recognised by its message. It has to be tested before the general case below, which would
    // let the run go on.
    if (failure && failure->message == trimmedText(kOutOfMemory)) {
      report.result.stopped =
          Stop{number, std::string(line),
               "refused as out of memory (the memory limit is " +
                   std::to_string(limits.memoryMiB) +
                   " MiB); what the lines before it stored is graded"};
      break;
    }
    // An ordinary failed line does not stop the run, and only the first is kept. gradeCommand
    // refuses a key over it, while for a submission it is not looked at.
    if (failure && !report.failed) report.failed = Stop{number, std::string(line), failure->message};
  }
  // A zero value switches the timer off, so that no alarm falls due while the relations are being
  // taken.
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::close(fd);
  // Taking the relations needs memory under the same limit, so it can fail even after a run that
  // went well. The relations are then cleared, and this stop replaces any set earlier.
  try {
    report.result.relations = takeRelations(session, names);
  } catch (const std::bad_alloc&) {
    report.result.relations.clear();
    report.result.stopped = Stop{0, "", "ran out of memory taking the relations to grade"};
  }
  return report;
}

// ---- The parent -----------------------------------------------------------------------------

struct Job {
  // Position of the script in the list of paths, and with it the slot of its report and of its
  // line number in shared memory. Jobs leave the running list in any order, so their place there
  // cannot serve for this.
  size_t index;
  pid_t pid = -1;
  // The read end of the child's pipe, owned by the parent until wait closes it.
  int fd = -1;
  std::string folder;
  // The report as far as it has arrived; it is decoded only once the pipe has ended.
  std::string received;
  Clock::time_point killAt;
  // Set when the parent sent SIGKILL, so that it is sent once and reportOf can tell this from a
  // signal of another origin.
  bool killed = false;
  int waitStatus = 0;
};

// Unlinks the entries directly in the folder, which is enough for what copyFolder puts there as it
// copies no subfolders. rmdir succeeds only on an empty folder, so it comes last.
void removeFolder(const std::string& folder) {
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") ::unlink((folder + '/' + entry->d_name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

// An empty TMPDIR counts as unset; otherwise the folders would be made in the root.
std::string temporaryBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Runs scripts, at most parallel at a time, each in a child; returns their reports in order.
class ChildRuns {
 public:
  // parallel is raised to at least 1, since with 0 the loop in run would start nothing and give up
  // at once.
  ChildRuns(std::string keyFolder, std::vector<std::string> names, Limits limits, size_t parallel)
      : keyFolder_(std::move(keyFolder)),
        names_(std::move(names)),
        limits_(limits),
        parallel_(std::max<size_t>(parallel, 1)) {}

  // done is called with each report, in the order of the paths.
  template <typename Done>
  bool run(const std::vector<std::string>& paths, Done done) {
    // One line number for each path, in memory shared with the children. It has to be mapped
    // before the first fork, because in ordinary memory a child's writes would stay in its own
    // copy.
    lines_ = static_cast<volatile int*>(::mmap(nullptr, sizeof(int) * paths.size(),
                                               PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                                               -1, 0));
    if (lines_ == MAP_FAILED) return false;
    // Children end in any order but done must see the reports in path order. If the third script
    // ends first, its report waits in its slot until the first two have been handed over.
    std::vector<std::optional<ChildReport>> reports(paths.size());
    std::vector<Job> running;
    size_t next = 0, reported = 0;
    bool ok = true;
    while (reported < paths.size()) {
      // Fills the free places. Once a start fails no more are tried, but the children already
      // running are still waited for and reported before run returns false.
      while (ok && running.size() < parallel_ && next < paths.size()) {
        std::optional<Job> job = start(paths[next], next, running);
        if (!job) {
          ok = false;
          break;
        }
        running.push_back(std::move(*job));
        ++next;
      }
      // With reports still due, nothing runs only after a failed start; waiting here would read
      // the front of an empty list.
      if (running.empty()) break;
      wait(running, paths, reports);
      while (reported < paths.size() && reports[reported]) done(*reports[reported++]);
    }
    ::munmap(const_cast<int*>(lines_), sizeof(int) * paths.size());
    return ok && reported == paths.size();
  }

 private:
  // Makes the folder and the pipe, then forks. On success the job owns the process, the read end
  // and the folder until wait releases them; on failure whatever was already made is undone here.
  std::optional<Job> start(const std::string& path, size_t index, const std::vector<Job>& running) {
    Job job;
    job.index = index;
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string.
    std::string pattern = temporaryBase() + "/dbms-grade-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    job.folder = pattern;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      removeFolder(job.folder);
      return std::nullopt;
    }
    lines_[index] = 0;
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::cout.flush();
    std::cerr.flush();
    job.pid = ::fork();
    if (job.pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      removeFolder(job.folder);
      return std::nullopt;
    }
    if (job.pid == 0) {
      ::close(ends[0]);
      // The fork also copied the read ends of the other running jobs. They belong to the parent,
      // and this child has no use for them.
      for (const Job& other : running) ::close(other.fd);
      // Puts the three standard streams on /dev/null, so that stray output of the child cannot mix
      // with the reports and nothing waits for input from the terminal.
      const int null = ::open("/dev/null", O_RDWR);
      for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, standard);
      std::string report;
      // No exception may leave this block, or the child would carry on as a second parent. _exit
      // ends it without running exit handlers or flushing buffers that were copied from the
      // parent.
      try {
        report = encodeReport(runScript(path, keyFolder_, job.folder, names_, limits_, &lines_[index]));
      } catch (...) {
        ::_exit(1);  // reported as a run that ended without a report
      }
      writeAll(ends[1], report.data(), report.size());
      ::_exit(0);
    }
    ::close(ends[1]);
    // With the parent's write end closed, the child holds the last one, so reading gives 0 once
    // the child is gone. If it stayed open, wait would never see the end of the report.
    job.fd = ends[0];
    // A limit of 10 s gives 12 s from the fork. The child's own alarm should end the run before
    // that; this deadline is for one that does not react to it.
    job.killAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(limits_.seconds + kGraceSeconds));
    return job;
  }

  // Waits until a child has something to say or must be killed; collects the reports of the
  // children that ended.
  void wait(std::vector<Job>& running, const std::vector<std::string>& paths,
            std::vector<std::optional<ChildReport>>& reports) {
    std::vector<pollfd> polled;
    // poll may sleep only until the earliest deadline. The front job gives the starting value, so
    // running must not be empty here.
    Clock::time_point soonest = running.front().killAt;
    for (const Job& job : running) {
      polled.push_back({job.fd, POLLIN, 0});
      soonest = std::min(soonest, job.killAt);
    }
    // The cast cuts off fractions, so one millisecond is added to avoid waking just short of the
    // deadline: 0.4 ms left gives 0 and then 1. A deadline already past is raised to 0, because
    // poll takes a negative timeout as no limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now());
    ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long>(left.count() + 1, 0)));
    const Clock::time_point now = Clock::now();
    std::vector<char> buffer(1 << 16);
    // Goes backwards because finished jobs are erased on the way: that shifts only entries already
    // handled, so polled[i] keeps belonging to running[i].
    for (size_t i = running.size(); i-- > 0;) {
      Job& job = running[i];
      bool finished = false;
      // Any event leads to a read, also a hang-up without data, which is how the end of a child
      // shows. At most 64 KiB are taken per round; the rest makes the next poll return at once.
      if (polled[i].revents != 0) {
        const ssize_t got = ::read(job.fd, buffer.data(), buffer.size());
        if (got > 0) job.received.append(buffer.data(), static_cast<size_t>(got));
        finished = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
      }
      // A killed job is not finished yet: its pipe ends when the process is gone, and a later
      // round then collects it like any other.
      if (!finished && !job.killed && now >= job.killAt) {
        ::kill(job.pid, SIGKILL);
        job.killed = true;
      }
      if (!finished) continue;
      ::close(job.fd);
      // Reaps the child, which would otherwise stay a zombie, and fills in the status reportOf
      // needs. Only after this is the folder removed, when the child can no longer write to it.
      while (::waitpid(job.pid, &job.waitStatus, 0) < 0 && errno == EINTR) {
      }
      removeFolder(job.folder);
      reports[job.index] = reportOf(job, paths[job.index]);
      running.erase(running.begin() + static_cast<long>(i));
    }
  }

  // A complete report counts however the process ended afterwards. Without one the reason is
  // worked out, with killed tested first because a child killed by the parent also shows as ended
  // by a signal.
  ChildReport reportOf(const Job& job, const std::string& path) const {
    ChildReport report = decodeReport(job.received);
    if (report.complete) return report;
    const int line = lines_[job.index];
    std::string reason;
    if (job.killed) {
      reason = "did not stop within " + secondsText(kGraceSeconds) + " of the time limit of " +
               secondsText(limits_.seconds) + " and was killed; nothing it stored can be graded";
    } else if (WIFSIGNALED(job.waitStatus)) {
      reason = "ended by signal " + std::to_string(WTERMSIG(job.waitStatus)) +
               " (a memory limit of " + std::to_string(limits_.memoryMiB) +
               " MiB applies); nothing it stored can be graded";
    } else {
      reason = "ended without a report; nothing it stored can be graded";
    }
    // The child's own account is lost, so the line number comes from shared memory and its text is
    // read again from the script; 0 means that no line had begun.
    report.result.stopped = Stop{line, line > 0 ? lineOf(path, line) : "", reason};
    return report;
  }

  std::string keyFolder_;
  std::vector<std::string> names_;
  Limits limits_;
  size_t parallel_;
  volatile int* lines_ = nullptr;
};

// 20 submissions on 8 cores give 8 children at a time, and 3 submissions give 3. If the number of
// cores is unknown, they run one by one.
size_t parallelRuns(size_t wanted) {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return std::min<size_t>(wanted, cores > 0 ? static_cast<size_t>(cores) : 1);
}

std::string stopWhere(const Stop& stop) {
  return "line " + std::to_string(stop.line) + " (" + stop.text + "): " + stop.reason;
}

}  // namespace

// Returns 0 when every submission passed every relation, 1 when one did not, and 2 when the
// grading could not be carried out. Messages about the latter go to err, the verdicts to out.
int gradeCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const std::optional<Options> options = parseOptions(arguments, err);
  if (!options) return 2;
  const std::optional<std::string> keyText = readFile(options->key);
  if (!keyText) {
    err << "dbms --grade: cannot read the key " << options->key << ": " << std::strerror(errno)
        << '\n';
    return 2;
  }
  const std::vector<std::string> names =
      options->relations.empty() ? storedNames(*keyText) : options->relations;
  if (names.empty()) {
    err << "dbms --grade: the key " << options->key
        << " stores no relation with <- ; name the graded ones with --relations\n";
    return 2;
  }

  // The key runs as a submission does, in a copy of its own folder.
  std::optional<ChildReport> key;
  ChildRuns keyRunner(folderOf(options->key), names, options->limits, 1);
  // The result of run is not needed: key is filled only if the child was started and its report
  // handed over, and the test below goes by that.
  keyRunner.run({options->key}, [&](const ChildReport& r) { key = r; });
  if (!key) {
    err << "dbms --grade: cannot start a process to run the key\n";
    return 2;
  }
  // The key is held to more than a submission: any stop or failed line ends the command, since
  // relations from a half-run key would be a wrong measure for everyone.
  if (key->result.stopped) {
    err << "dbms --grade: the key " << options->key << " stopped at "
        << stopWhere(*key->result.stopped) << '\n';
    return 2;
  }
  if (key->failed) {
    err << "dbms --grade: the key " << options->key << " fails at " << stopWhere(*key->failed)
        << '\n';
    return 2;
  }
  // Names given with --relations, or found in the key's text, need not have been stored by the
  // run. After this loop each look-up below is sure to find its relation, so the pointers can be
  // dereferenced.
  for (const std::string& name : names) {
    if (findRelation(key->result.relations, name) == nullptr) {
      err << "dbms --grade: the key " << options->key << " stores no relation named " << name
          << '\n';
      return 2;
    }
  }
  std::vector<GradedRelation> expected;
  for (const std::string& name : names) expected.push_back(*findRelation(key->result.relations, name));

  std::vector<Verdict> verdicts;
  // The submissions also run in copies of the key's folder, not of their own, so that they start
  // from the same files as the key did.
  ChildRuns runner(folderOf(options->key), names, options->limits, parallelRuns(options->submissions.size()));
  const bool ran = runner.run(options->submissions, [&](const ChildReport& report) {
    // Reports come in the order of the paths, so the number of verdicts so far is the index of the
    // submission this one belongs to. Each verdict is printed as soon as its turn comes.
    verdicts.push_back(grade(options->submissions[verdicts.size()], expected, report.result,
                             options->match));
    out << (options->json ? jsonReport(verdicts.back()) : readableReport(verdicts.back()));
    out.flush();
  });
  // Verdicts already printed stay printed, but no JUnit file is written for a partial result.
  if (!ran) {
    err << "dbms --grade: cannot start a process to run a submission: " << std::strerror(errno)
        << '\n';
    return 2;
  }
  if (!options->junitPath.empty()) {
    std::ofstream junit(options->junitPath, std::ios::binary | std::ios::trunc);
    junit << junitReport(verdicts);
    // Closed before the test, because an error such as a full disk may show only when the last
    // buffered bytes are written.
    junit.close();
    if (!junit) {
      err << "dbms --grade: cannot write " << options->junitPath << '\n';
      return 2;
    }
  }
  const bool allPassed = std::all_of(verdicts.begin(), verdicts.end(),
                                     [](const Verdict& v) { return v.allPassed(); });
  return allPassed ? 0 : 1;
}
