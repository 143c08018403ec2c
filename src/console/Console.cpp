#include "console/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <utility>

#include "base/AsideFile.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "language/Completion.h"
#include "console/ConsoleCommands.h"
#include "console/ConsoleTexts.h"

#if DBMS_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

// ----------------------------------------------------------------------------------------------
// Output buffer

namespace {

const size_t kOutputBlock = 1 << 18;
// The capacity asked of a pipe on standard output: room for several blocks, so that a block
// goes in at once while the reader is still taking the one before, where the default of 64 KiB
// makes the two processes take turns at every 64 KiB. A wish: the system may refuse it.
const int kPipeCapacity = 1 << 20;

}  // namespace

OutputBuffer::OutputBuffer(int fd)
    : fd_(fd), buffer_(kOutputBlock), last_('\n'), lineBuffered_(false) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
#if defined(F_SETPIPE_SZ)
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode) &&
      ::fcntl(fd_, F_GETPIPE_SZ) < kPipeCapacity) {
    ::fcntl(fd_, F_SETPIPE_SZ, kPipeCapacity);
  }
#endif
}

OutputBuffer::~OutputBuffer() { drain(); }

bool OutputBuffer::drain() {
  const char* data = pbase();
  size_t length = static_cast<size_t>(pptr() - pbase());
  if (length > 0) last_ = data[length - 1];
  while (length > 0) {
    ssize_t wrote = ::write(fd_, data, length);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      // Standard output shared with a process that made it non-blocking: wait until the
      // reader has made room.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      // Nobody reads what we print any more: stop as command-line tools do, without a word.
      // Any other failure (a full disk, an I/O error) loses output the reader expects, so
      // it is named on standard error first.
      if (errno != EPIPE) {
        char message[256];
        const int length = std::snprintf(message, sizeof message, "%s%s\n", kWriteFailed, std::strerror(errno));
        if (length > 0) {
          [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, message, static_cast<size_t>(length));
        }
      }
      std::_Exit(1);
    }
    data += wrote;
    length -= static_cast<size_t>(wrote);
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
  drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (lineBuffered_ && traits_type::to_char_type(c) == '\n') drain();
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputBuffer::xsputn(const char* data, std::streamsize count) {
  if (count <= 0) return 0;
  const bool endsLine = lineBuffered_ && std::memchr(data, '\n', static_cast<size_t>(count));
  std::streamsize left = count;
  while (left > 0) {
    std::streamsize room = epptr() - pptr();
    if (room == 0) {
      drain();
      continue;
    }
    std::streamsize part = left < room ? left : room;
    std::memcpy(pptr(), data, static_cast<size_t>(part));
    pbump(static_cast<int>(part));
    data += part;
    left -= part;
  }
  if (endsLine) drain();
  return count;
}

int OutputBuffer::sync() { return drain() ? 0 : -1; }

void OutputBuffer::hold(std::string_view text) {
  const bool lineBuffered = lineBuffered_;
  lineBuffered_ = false;
  sputn(text.data(), static_cast<std::streamsize>(text.size()));
  lineBuffered_ = lineBuffered;
}

// ----------------------------------------------------------------------------------------------
// Signals at a terminal. SIGINT asks the running statement to stop (the statement checks in its
// row loops); at the prompt the line editor sees it and abandons the line. SIGWINCH tells the
// editor the terminal changed size. On a pipe neither handler is installed.

namespace {

// Set by every Ctrl-C: the keys the editor has read ahead are dropped, as the terminal drops
// those it holds.
volatile std::sig_atomic_t gDropKeys = 0;

void onInterrupt(int) {
  gDropKeys = 1;
  requestInterrupt();
}

// Interrupted system calls other than the editor's wait resume, so no other read or write of the
// program needs to care.
void installHandler(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Line editing: readline's callback interface under a wait of our own, so that Ctrl-C at the
// prompt reaches us as an interrupted wait instead of inside readline. SIGINT and SIGWINCH stay
// blocked while readline runs and are let through only during the wait, so none slips in
// between a check and the wait.

#if DBMS_HAVE_READLINE

namespace {

volatile std::sig_atomic_t gResized = 0;

void onResize(int) { gResized = 1; }

const DBEngine* gEngine = nullptr;  // whose names completion offers
std::vector<Completion> gMatches;   // of the completion under way
size_t gNextMatch = 0;

bool gLineDone = false;
char* gLine = nullptr;  // the accepted line, or nullptr at end of input

// The keys read from the terminal and not yet handed to the editor. Read a block at a time:
// the editor's own way, a read and a select a byte, costs a paste of a large load seconds.
struct TypedKeys {
  unsigned char bytes[4096];
  size_t at = 0;
  size_t end = 0;
  bool waiting() const { return at < end; }
} gKeys;

int nextKey(FILE* stream) {
  while (!gKeys.waiting()) {
    const ssize_t n = ::read(fileno(stream), gKeys.bytes, sizeof gKeys.bytes);
    if (n > 0) {
      gKeys.at = 0;
      gKeys.end = static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return EOF;
    }
  }
  return gKeys.bytes[gKeys.at++];
}

// Whether a key follows within the time the editor gives it (its keyseq-timeout, when a key
// may begin a longer sequence).
int keysWaiting() {
  if (gKeys.waiting()) return 1;
  const int micros = rl_set_keyboard_input_timeout(0);  // read, and put back
  rl_set_keyboard_input_timeout(micros);
  pollfd ready = {fileno(rl_instream), POLLIN, 0};
  return ::poll(&ready, 1, micros / 1000) > 0 ? 1 : 0;
}

// The terminal's modes. The editor sets its own (no echo, key by key) when a line starts and
// gives back the user's when it ends; while more keys are waiting, the lines of a paste or keys
// typed ahead, its modes are kept across the statement that runs in between. That spares two
// changes of mode a line, and keeps the terminal from echoing the keys that come in meanwhile
// itself, in the middle of the output, and from turning their Enter into a line feed: they are
// shown once, when their line is taken at its prompt.
bool gPrepped = false;  // the editor's modes are in force
int gMetaFlag = 0;      // as the editor gave it to its last change of modes

// Set when the program goes on after a stop (Ctrl-Z, SIGSTOP): the shell gave the terminal its
// own modes meanwhile, so the editor's are set again.
volatile std::sig_atomic_t gContinued = 0;

void onContinue(int) { gContinued = 1; }

bool keysReady() {
  if (gKeys.waiting()) return true;
  pollfd ready = {fileno(rl_instream), POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0;
}

void prepTerminal(int meta) {
  gMetaFlag = meta;
  if (gPrepped) return;  // kept from the line before
  rl_prep_terminal(meta);
  gPrepped = true;
}

// After a stop: true when the editor's modes were set again.
bool resumeTerminal() {
  if (!gContinued) return false;
  gContinued = 0;
  if (!gPrepped) return false;
  rl_deprep_terminal();
  rl_prep_terminal(gMetaFlag);
  return true;
}

void deprepTerminal() {
  if (!gPrepped || keysReady()) return;
  rl_deprep_terminal();
  gPrepped = false;
}

// Gives the user's modes back whatever is waiting: before another program uses the terminal,
// and when the program ends.
void releaseTerminal() {
  if (!gPrepped) return;
  rl_deprep_terminal();
  gPrepped = false;
}

OutputBuffer* gOutput = nullptr;  // standard output's buffer

// A line that runs without the editor (taken as typed ahead, or the next line of a paste) is
// shown as the editor shows a line entered: after the prompt, and ended. It goes out with the
// output of the statement it holds, in one write.
void showTaken(const char* prompt, const std::string& line) {
  std::string shown = prompt;
  shown += line;
  shown += '\n';
  if (gOutput != nullptr) {
    gOutput->hold(shown);
  } else {
    std::cout << shown;
  }
}

bool boundTo(Keymap map, unsigned char key, rl_command_func_t* function) {
  return map[key].type == ISFUNC && map[key].function == function;
}

// A whole line waiting in the keys read ahead, as the editor would take it at the start of a
// line: every key inserts itself (printable ASCII that the key bindings leave so) and the last
// accepts the line, and prompt and line fit on one row of the screen, where the editor shows
// them as they stand. Taken from the keys into line, without the editor's key-by-key work; any
// other line (an editing key, a TAB, a byte past ASCII, a line that wraps) is left to the
// editor.
bool takeTypedAhead(const char* prompt, std::string& line) {
  if (!gKeys.waiting()) return false;
  // The editor starts every line in vi's insert mode (rl_editing_mode 0); in emacs mode a line
  // goes on in the keymap the last one ended in, the standard one unless a key sequence was
  // left half typed.
  const bool vi = rl_editing_mode == 0;
  const Keymap map = rl_get_keymap_by_name(vi ? "vi-insert" : "emacs");
  if (map == nullptr || (!vi && rl_get_keymap() != map)) return false;
  const unsigned char* start = gKeys.bytes + gKeys.at;
  const unsigned char* end = gKeys.bytes + gKeys.end;
  const unsigned char* key = start;
  while (key < end && *key >= 0x20 && *key < 0x7f && boundTo(map, *key, rl_insert)) ++key;
  if (key == end || !boundTo(map, *key, rl_newline)) return false;
  int rows = 0;
  int columns = 0;
  rl_get_screen_size(&rows, &columns);
  if (std::strlen(prompt) + static_cast<size_t>(key - start) >= static_cast<size_t>(columns)) {
    return false;
  }
  line.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(key - start));
  gKeys.at += static_cast<size_t>(key - start) + 1;
  return true;
}

char* nextMatch(const char*, int) {
  if (gNextMatch >= gMatches.size()) return nullptr;
  return strdup(gMatches[gNextMatch++].text.c_str());
}

char** completeAtCursor(const char* text, int start, int end) {
  rl_attempted_completion_over = 1;  // never fall back to file names
  static const std::vector<std::string_view> commands = consoleCommandNames();
  gMatches = completeWord(rl_line_buffer, static_cast<size_t>(start), static_cast<size_t>(end),
                          *gEngine, commands);
  gNextMatch = 0;
  if (gMatches.empty()) return nullptr;
  if (gMatches.size() == 1 && !gMatches[0].wordEnds) rl_completion_suppress_append = 1;
  return rl_completion_matches(text, nextMatch);
}

// Lines of a bracketed paste that have not been run yet, in order; the last may be unfinished
// (the paste did not end in a line break), in which case it waits at the prompt to be edited.
std::deque<std::string> gPasted;
bool gPasteEndsUnfinished = false;

void acceptLine(char* line) {
  gLine = line;
  gLineDone = true;
  // Removed at once, or readline would show the prompt again before the statement has run.
  rl_callback_handler_remove();
}

// Ctrl-C at the prompt: "^C" after what was typed, the line forgotten, and a fresh prompt
// below, unless prompt is null.
void abandonLine(const char* prompt) {
  rl_point = rl_end;
  rl_redisplay();
  rl_free_line_state();
  rl_callback_sigcleanup();  // leaves a search, a numeric argument or a half-typed key sequence
  rl_replace_line("", 1);
  rl_callback_handler_remove();
  gPasted.clear();  // what was left of a paste goes with the line
  gPasteEndsUnfinished = false;
  std::fputs("^C\n", rl_outstream);
  std::fflush(rl_outstream);
  if (prompt != nullptr) rl_callback_handler_install(prompt, acceptLine);
}

// A bracketed paste (the terminal sends it between ESC [200~ and ESC [201~) is text, not keys:
// a TAB in it is a blank of the statement, not a completion. Its first line goes into the line
// being edited; each line break ends a line, and the lines after it are run one by one as if
// typed, each at a prompt of its own.
int pasteAsText(int, int) {
  static const std::string kPasteEnd = "\033[201~";
  std::string text;
  for (int c; (c = rl_read_key()) >= 0;) {
    text += static_cast<char>(c);
    if (text.size() >= kPasteEnd.size() &&
        text.compare(text.size() - kPasteEnd.size(), kPasteEnd.size(), kPasteEnd) == 0) {
      text.resize(text.size() - kPasteEnd.size());
      break;
    }
  }
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  rl_insert_text(lines[0].c_str());
  rl_redisplay();
  if (lines.size() == 1) return 0;
  gPasteEndsUnfinished = !lines.back().empty();
  if (!gPasteEndsUnfinished) lines.pop_back();
  gPasted.insert(gPasted.end(), lines.begin() + 1, lines.end());
  return rl_newline(1, '\n');
}

// ----------------------------------------------------------------------------------------------
// History across sessions: one line of the file per remembered line, read at start and appended
// to as lines are entered, so that a session that is killed loses nothing. Whatever goes wrong
// with the file (missing, unreadable, a full disk) only means less history.
//
// Only a regular file that is not a symbolic link and belongs to the user running the program
// is read, cut back and appended to: anything else (a link to some other file, a FIFO, a device,
// another user's file) may be a file the program was never meant to write. Then the history is
// kept in memory for the session only, and one line on standard error says why.

const char kHistoryFileName[] = ".dbms_history";  // in the home folder
const size_t kHistoryLimit = 1000;                 // lines kept, in the file and in memory

std::string gHistoryFile;  // empty: no history file

bool isBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string::npos;
}

// DBMS_HISTORY names the file, an empty value turns it off; by default it is in the home folder.
std::string historyFileName() {
  if (const char* chosen = std::getenv("DBMS_HISTORY")) return chosen;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::string();
  return std::string(home) + "/" + kHistoryFileName;
}

// Why a file (as lstat or fstat describe it) may not hold the history; nullptr when it may.
const char* historyRefusal(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return kHistoryIsLink;
  if (!S_ISREG(info.st_mode)) return kHistoryNotRegular;
  if (info.st_uid != ::geteuid()) return kHistoryNotOwned;
  return nullptr;
}

void refuseHistoryFile(const char* refusal) {
  std::cerr << kHistoryInMemory << gHistoryFile << refusal;
  gHistoryFile.clear();
}

// Reads the last kHistoryLimit lines of the file into the editor's history. A file that has
// grown past the limit is cut back to those lines: written aside and renamed over it, so that
// a failure leaves it whole.
void loadHistory() {
  gHistoryFile = historyFileName();
  if (gHistoryFile.empty()) return;
  struct stat info;
  // No file yet: the first line typed creates it, if it can be created.
  if (::lstat(gHistoryFile.c_str(), &info) != 0) return;
  if (const char* refusal = historyRefusal(info)) return refuseHistoryFile(refusal);
  // Not following a link and not waiting, should the name have been given to another file
  // since; what was opened is looked at again.
  int fd = ::open(gHistoryFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) refuseHistoryFile(kHistoryIsLink);
    return;
  }
  std::string text;
  const char* refusal = ::fstat(fd, &info) == 0 ? historyRefusal(info) : nullptr;
  char block[1 << 16];
  for (ssize_t got; refusal == nullptr && (got = ::read(fd, block, sizeof block)) != 0;) {
    if (got > 0) {
      text.append(block, static_cast<size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  if (refusal != nullptr) return refuseHistoryFile(refusal);
  std::deque<std::string> kept;
  size_t total = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (isBlank(line)) continue;
    ++total;
    kept.push_back(std::move(line));
    if (kept.size() > kHistoryLimit) kept.pop_front();
  }
  for (const std::string& entry : kept) add_history(entry.c_str());
  if (total <= kHistoryLimit) return;
  text.clear();
  for (const std::string& entry : kept) text += entry + "\n";
  AsideFile file;
  if (file.open(gHistoryFile) && file.write(text)) file.commit();
}

// The history file, open for appending from the first line on; -1 before, or while it cannot be
// opened.
int gHistoryFd = -1;

// Lines entered and not yet in the file. The lines of a paste are written together once it has
// been taken (or every kHistoryBatch bytes): a write a line costs a large paste more than all
// the rest of its work at the terminal. A line typed on its own is written as it is entered.
std::string gHistoryPending;
const size_t kHistoryBatch = 1 << 16;

void writePendingHistory() {
  if (gHistoryPending.empty()) return;
  const std::string entries = std::exchange(gHistoryPending, std::string());
  if (gHistoryFile.empty()) return;
  struct stat info;
  // The file is looked at again before every write. Once its name is no longer its own
  // (another session cut it back and renamed the shorter copy over it, or it was removed),
  // the name is opened again.
  if (gHistoryFd >= 0 && (::fstat(gHistoryFd, &info) != 0 || info.st_nlink == 0 ||
                          historyRefusal(info) != nullptr)) {
    ::close(gHistoryFd);
    gHistoryFd = -1;
  }
  if (gHistoryFd < 0) {
    // Not following a link and not waiting; what was opened is looked at before it is kept.
    const int fd = ::open(gHistoryFile.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0600);
    if (fd < 0) return;
    if (::fstat(fd, &info) != 0 || historyRefusal(info) != nullptr) {
      ::close(fd);
      return;
    }
    gHistoryFd = fd;
  }
  // One write, so that two sessions appending at once do not split each other's lines.
  writeAll(gHistoryFd, entries.data(), entries.size());
}

void appendHistory(const std::string& line) {
  if (gHistoryFile.empty()) return;
  gHistoryPending += line;
  gHistoryPending += '\n';
  if (gHistoryPending.size() >= kHistoryBatch || (gPasted.empty() && !keysReady())) {
    writePendingHistory();
  }
}

// The corrected line last offered, while it is the newest entry of the history but not yet in
// the file: run as it stands (Up and Enter), it is written there then.
std::string gOffered;

HIST_ENTRY* newestEntry() {
  return history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
}

// Blank lines and a line equal to the one before it are not kept.
void rememberLine(const std::string& line) {
  if (isBlank(line)) return;
  const bool offered = !gOffered.empty() && line == gOffered;
  gOffered.clear();
  HIST_ENTRY* last = newestEntry();
  if (last != nullptr && line == last->line) {
    if (offered) appendHistory(line);
    return;
  }
  add_history(line.c_str());
  appendHistory(line);
}

// The newest entry of this session's history, not of the history file: a line the user has
// not typed, written to the file only once it runs.
void offerLine(const std::string& line) {
  HIST_ENTRY* last = newestEntry();
  if (last != nullptr && line == last->line) return;
  add_history(line.c_str());
  gOffered = line;
}

void startEditing(const DBEngine& engine) {
  gEngine = &engine;
  rl_readline_name = "dbms";
  rl_instream = stdin;
  rl_outstream = stdout;
  rl_catch_signals = 0;  // our handlers, see above
  rl_catch_sigwinch = 0;
  rl_getc_function = nextKey;
  rl_input_available_hook = keysWaiting;
  rl_prep_term_function = prepTerminal;
  rl_deprep_term_function = deprepTerminal;
  gOutput = dynamic_cast<OutputBuffer*>(std::cout.rdbuf());
  std::atexit(releaseTerminal);
  std::atexit(writePendingHistory);
  rl_attempted_completion_function = completeAtCursor;
  static char breaks[] = " \t\n";  // tokens are separated by blanks and nothing else
  rl_completer_word_break_characters = breaks;
  rl_initialize();
  // Pasted text keeps its TABs, and its lines run one by one as typed ones do (see
  // pasteAsText). Whether the terminal is asked to mark pastes is readline's choice and the
  // user's inputrc's: on by default, off on a dumb terminal.
  rl_bind_keyseq("\033[200~", pasteAsText);
  using_history();
  stifle_history(static_cast<int>(kHistoryLimit));
  loadHistory();
}

// Reads one line with the line editor. Ctrl-C forgets the line being typed: it prompts afresh,
// or, with interrupted given, ends the read with *interrupted set.
bool readEdited(const char* prompt, std::string& line, bool* interrupted = nullptr) {
  clearInterrupt();  // a Ctrl-C that came after the last statement had finished
  resumeTerminal();
  if (gDropKeys) {
    gDropKeys = 0;
    gKeys.at = gKeys.end;
  }
  if (gResized) {
    gResized = 0;
    rl_reset_screen_size();
  }
  // The next line of a paste runs as if typed: shown after the prompt, and ended.
  if (!gPasted.empty() && !(gPasted.size() == 1 && gPasteEndsUnfinished)) {
    line = std::move(gPasted.front());
    gPasted.pop_front();
    showTaken(prompt, line);
    return true;
  }
  if (gPasted.empty() && takeTypedAhead(prompt, line)) {
    showTaken(prompt, line);
    deprepTerminal();  // as the editor would at the end of the line
    return true;
  }

  sigset_t blocked, previous, waiting;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGWINCH);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  waiting = previous;
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGWINCH);
  gLineDone = false;
  gLine = nullptr;
  std::cout.flush();  // before the editor writes
  writePendingHistory();  // before the program may wait for keys
  rl_callback_handler_install(prompt, acceptLine);
  if (!gPasted.empty()) {  // the unfinished end of a paste, to be edited
    rl_insert_text(gPasted.front().c_str());
    gPasted.clear();
    gPasteEndsUnfinished = false;
    rl_redisplay();
  }
  const int fd = fileno(rl_instream);

  while (!gLineDone) {
    if (gDropKeys) {
      gDropKeys = 0;
      gKeys.at = gKeys.end;
    }
    int ready = 1;
    int error = 0;
    // Keys read already are handed on without a wait; signals come in once they run out.
    if (!gKeys.waiting()) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      ready = pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &waiting);
      error = errno;
      // A signal that came while input was ready is still pending: let it in now, before the
      // keys typed after it are read.
      sigprocmask(SIG_SETMASK, &waiting, nullptr);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
    }
    if (interruptRequested()) {
      clearInterrupt();
      gDropKeys = 0;
      gKeys.at = gKeys.end;
      abandonLine(interrupted != nullptr ? nullptr : prompt);
      if (interrupted != nullptr) {
        *interrupted = true;
        break;
      }
    }
    if (gResized) {
      gResized = 0;
      rl_resize_terminal();
    }
    if (resumeTerminal()) rl_forced_update_display();
    if (ready > 0) {
      rl_callback_read_char();
    } else if (ready < 0 && error != EINTR) {  // the terminal is gone: as at end of input
      rl_callback_handler_remove();
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  if (interrupted != nullptr && *interrupted) {
    line.clear();
    return true;
  }
  if (gLine == nullptr) return false;
  // Freed also when the copy runs out of memory; the line is then dropped.
  std::unique_ptr<char, void (*)(void*)> accepted(gLine, std::free);
  gLine = nullptr;
  line.assign(accepted.get());
  return true;
}

}  // namespace

#endif  // DBMS_HAVE_READLINE

// ----------------------------------------------------------------------------------------------
// Console

Console::Console(const DBEngine& engine)
    : reader_(STDIN_FILENO, true),
      atTerminal_(isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1),
      editing_(false) {
  if (!atTerminal_) return;
  installHandler(SIGINT, onInterrupt);
#if DBMS_HAVE_READLINE
  installHandler(SIGWINCH, onResize);
  installHandler(SIGCONT, onContinue);
  startEditing(engine);
  editing_ = true;
#else
  (void)engine;
#endif
}

void Console::offerCorrection(const std::string& line) {
#if DBMS_HAVE_READLINE
  if (editing_ && !line.empty()) offerLine(line);
#else
  (void)line;
#endif
}

void handTerminalOver() {
#if DBMS_HAVE_READLINE
  releaseTerminal();
#endif
}

bool Console::readLine(const char* prompt, std::string& line) {
#if DBMS_HAVE_READLINE
  if (editing_) return readEdited(prompt, line);
#endif
  std::cout << prompt;
  return reader_.readLine(line);
}

Console::More Console::readMore(const char* prompt, std::string& line) {
#if DBMS_HAVE_READLINE
  if (editing_) {
    bool interrupted = false;
    if (!readEdited(prompt, line, &interrupted)) return More::kEnd;
    return interrupted ? More::kInterrupted : More::kLine;
  }
#endif
  std::cout << prompt;
  return reader_.readLine(line) ? More::kLine : More::kEnd;
}

void Console::remember(const std::string& line) {
#if DBMS_HAVE_READLINE
  if (editing_) rememberLine(line);
#else
  (void)line;
#endif
}

bool Console::readPlainLine(std::string_view prompt, std::string_view& line) {
  // Into the output buffer directly, as the echo is (language/Parser.cpp).
  std::cout.rdbuf()->sputn(prompt.data(), static_cast<std::streamsize>(prompt.size()));
  return reader_.readLine(line);
}
