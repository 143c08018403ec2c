"""The program's texts, for the tests that build the bytes they expect: the fault tests, the
terminal tests (through tests/terminal/support) and the transcripts made at test time. Each
text the tests need is written here once, as the program defines it once (src/base/Messages.h,
src/console/ConsoleTexts.h).

Everything is bytes: the tests feed and expect NUL and other binary bytes. text() gives the
str that the terminal tests compare. At the end are the deeply nested expressions that more
than one test feeds.
"""

PROMPT = b"Enter DBMS Commands: "
READ_FAILED = b"dbms: cannot read standard input: "
WRITE_FAILED = b"dbms: cannot write standard output: "
COMMAND_LINE_USAGE = (b"usage: dbms                                    statements from standard input\n"
                      b"       dbms --import [--blanks=CHAR] FILE.csv NAME [KEYCOLUMN]\n"
                      b"                                               a CSV file to the script NAME.txt\n"
                      b"       dbms --check [--json] FILE...           the mistakes of scripts, without their effects\n"
                      b"       dbms --grade [--json] [--junit FILE] [--order | --set] [--timeout SECONDS]\n"
                      b"                    [--memory MIB] [--relations NAME,...] KEY.txt SUBMISSION.txt...\n"
                      b"                                               scripts graded against a key's relations\n")
UNKNOWN_ARGUMENT = b"dbms: unknown argument "
FAILURE_ABANDONED = (b"Nothing was changed, and the line is not kept; on a pipe it would have "
                     b"gone on past the failure.\n")
QUERY = b"Passing query to dbEngine.\n"
MISSING_SEMICOLON = b"ERROR! missing semicolon \n"
INVALID = b"Not a valid command or query.\n"
OUT_OF_MEMORY = b"Failure to execute: out of memory; nothing was changed.\n"
TOO_DEEP = b"Failure to evaluate: the expression is nested too deeply.\n"
NOT_FOUND = b"FAILURE TO FIND: could not locate a Relation with this name."
MAX_SCRIPT_DEPTH = 64
SCRIPTS_TOO_DEEP = b"Failure to open: scripts nested deeper than %d.\n" % MAX_SCRIPT_DEPTH
SIZES_DO_NOT_MATCH = b"Failure to insert: the sizes do not match."
RELATION_RULE = b"--------------------------\n"
COLUMN_RULE = b"-------------\n"

# At a terminal only.
INTERRUPTED = b"Interrupted: nothing was changed.\n"
INTERRUPTED_SCRIPT = \
    b"Interrupted: the script stopped; the lines it had already run keep their effect.\n"
ABANDONED = b"Nothing was changed; on a pipe the program would have ended here (status 1).\n"
ABANDONED_SCRIPT = (b"The script stopped at this line; the lines before it keep their effect.\n"
                    b"On a pipe the program would have ended here (status 1).\n")
ABANDONED_COMMAND = b"(In a statement on a pipe, this error would have ended the program.)\n"


def b(text):
    return text if isinstance(text, bytes) else text.encode()


def text(data):
    """The str of bytes, one character a byte, as the terminal tests read the screen."""
    return data.decode("latin-1")


def echo(keyword):
    return b"\nPassing the following arguments to dbEngine: \nCommand: " + b(keyword) + b"\n"


def column(name, type_text, cells):
    """One column of a display; type_text as shown, e.g. "INTEGER" or "VARCHAR(20)"."""
    out = COLUMN_RULE + b(name) + b"\n" + b(type_text) + b"\n\n"
    for cell in cells:
        out += b(cell) + b"\n"
    return out + COLUMN_RULE


def relation(name, *columns):
    return RELATION_RULE + b(name) + b"\n" + b"".join(columns) + RELATION_RULE


def save_failed(name, reason):
    """SAVE name ; that could not write its script, for the reason given."""
    return b"Failure to save: could not write " + b(name) + b".txt (" + b(reason) + b").\n"


def open_failed(path, reason):
    """OPEN of a script that exists but cannot be replayed."""
    return b"Failure to open: " + b(path) + b" (" + b(reason) + b").\n"


def replay_stopped(lines):
    return b"Failure to open: the replay stopped after %d lines.\n" % lines


def already_replaying(path):
    """OPEN of a script that is being replayed; path without the .txt."""
    return b"Failure to open: " + b(path) + b".txt is already being replayed.\n"


def session(*line_outputs):
    """The whole standard output of a run whose lines printed these texts, in order: a prompt
    before every line and one after the last, when input ends."""
    return b"".join(PROMPT + b(o) for o in line_outputs) + PROMPT


def segments(output):
    """The output of each line of a run: the text between one prompt and the next."""
    parts = output.split(PROMPT)
    return parts[1:-1] if parts and parts[-1] == b"" else parts[1:]


# Expressions that more than one test feeds, over a relation a with a column k.

def union_chain(levels):
    """a + ( a + ( ... ( a + a ) ... ) ): the innermost operand sits at depth `levels`."""
    return b"a + ( " * levels + b"a" + b" )" * levels


def rename_chain(levels):
    """rename ( k ) ( rename ( k ) ( ... a ... ) ), `levels` renames deep."""
    return b"rename ( k ) ( " * levels + b"a" + b" )" * levels
