"""The console's texts, for fault tests that build the bytes they expect.

Everything is bytes: the tests feed and expect NUL and other binary bytes.
"""

PROMPT = b"Enter DBMS Commands: "
QUERY = b"Passing query to dbEngine.\n"
MISSING_SEMICOLON = b"ERROR! missing semicolon \n"
INVALID = b"Not a valid command or query.\n"
OUT_OF_MEMORY = b"Failure to execute: out of memory; nothing was changed.\n"
TOO_DEEP = b"Failure to evaluate: the expression is nested too deeply.\n"
NOT_FOUND = b"FAILURE TO FIND: could not locate a Relation with this name."
SCRIPTS_TOO_DEEP = b"Failure to open: scripts nested deeper than 64.\n"
SIZES_DO_NOT_MATCH = b"Failure to insert: the sizes do not match."


def open_failed(path, reason):
    return b"Failure to open: " + b(path) + b" (" + b(reason) + b").\n"


def replay_stopped(lines):
    return b"Failure to open: the replay stopped after %d lines.\n" % lines


def save_failed(name, reason):
    return b"Failure to save: could not write " + b(name) + b".txt (" + b(reason) + b").\n"


def b(text):
    return text if isinstance(text, bytes) else text.encode()


def echo(keyword):
    return b"\nPassing the following arguments to dbEngine: \nCommand: " + b(keyword) + b"\n"


def column(name, type_text, cells):
    """One column of a display; type_text as shown, e.g. "INTEGER" or "VARCHAR(20)"."""
    out = b"-------------\n" + b(name) + b"\n" + b(type_text) + b"\n\n"
    for cell in cells:
        out += b(cell) + b"\n"
    return out + b"-------------\n"


def relation(name, *columns):
    return b"--------------------------\n" + b(name) + b"\n" + b"".join(columns) + \
        b"--------------------------\n"


def session(*line_outputs):
    """The whole standard output of a run whose lines printed these texts, in order: a prompt
    before every line and one after the last, when input ends."""
    return b"".join(PROMPT + b(o) for o in line_outputs) + PROMPT


def segments(output):
    """The output of each line of a run: the text between one prompt and the next."""
    parts = output.split(PROMPT)
    return parts[1:-1] if parts and parts[-1] == b"" else parts[1:]
