/*
 * Launcher used by bench/run.py: runs one program and reports its wall time,
 * exit status and peak resident set size.
 *
 *   launch REPORT PROGRAM [ARGS...]
 *
 * The program inherits stdin, stdout and stderr. When it ends, the launcher
 * writes "STATUS MAXRSS_KB SECONDS" to the file REPORT, where STATUS is the
 * exit status (128 + signal number when a signal ended it), MAXRSS_KB is
 * ru_maxrss from wait4 and SECONDS the time from fork to the end of wait4.
 *
 * Why not wait4 straight from Python: on Linux a process's ru_maxrss also
 * counts the memory it had before exec, and a child of the Python process
 * starts as (or shares) a copy of it, so every program would report at least
 * the Python process's own peak. A child forked from this small launcher
 * starts small.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s REPORT PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror("exec");
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) {
            perror("wait4");
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    int code = WIFEXITED(status) ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
    double secs = (double)(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    FILE *f = fopen(argv[1], "w");
    if (f == NULL) {
        perror(argv[1]);
        return 2;
    }
    fprintf(f, "%d %ld %.6f\n", code, ru.ru_maxrss, secs);
    fclose(f);
    return 0;
}
