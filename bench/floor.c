/*
 * The I/O floor of the load workload, used by bench/run.py: a program that only reads a
 * script from standard input and writes, for every line, the prompt and keyword echo that
 * dbms prints for an INSERT line. No line is parsed or stored, so its time is what reading
 * the script and writing the required output cost at the least.
 */
#include <string.h>
#include <unistd.h>

static const char kEcho[] =
    "Enter DBMS Commands: \nPassing the following arguments to dbEngine: \nCommand: INSERT\n";

static char in[1 << 16];
static char out[1 << 16];
static size_t used;

static void put(const char *data, size_t length) {
    if (used + length > sizeof out) {
        for (size_t done = 0; done < used;) {
            ssize_t n = write(1, out + done, used - done);
            if (n <= 0) _exit(1);
            done += (size_t)n;
        }
        used = 0;
    }
    memcpy(out + used, data, length);
    used += length;
}

int main(void) {
    ssize_t n;
    while ((n = read(0, in, sizeof in)) > 0) {
        const char *p = in, *end = in + n;
        while ((p = memchr(p, '\n', (size_t)(end - p))) != NULL) {
            put(kEcho, sizeof kEcho - 1);
            ++p;
        }
    }
    put("Enter DBMS Commands: ", 21);
    put("", 0);
    for (size_t done = 0; done < used;) {
        ssize_t w = write(1, out + done, used - done);
        if (w <= 0) return 1;
        done += (size_t)w;
    }
    return 0;
}
