/*
 * rounds N INPUT PROGRAM...: runs every PROGRAM N times with standard input
 * from INPUT and standard output to /dev/null, the programs in a fresh
 * random order each round so that none always runs right after another,
 * and prints each program's median wall time in microseconds.  Fails when
 * a program cannot be started, exits non-zero or is killed.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now_us(void)
{
    struct timespec t;

    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int by_value(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;

    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: rounds N INPUT PROGRAM...\n");
        return 2;
    }
    int rounds = atoi(argv[1]), programs = argc - 3;
    const char* input = argv[2];
    double* times = calloc((size_t)rounds * programs, sizeof *times);
    int* order = calloc(programs, sizeof *order);

    if (rounds < 1 || !times || !order)
        return 2;
    srand((unsigned)time(NULL));
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < programs; i++)
            order[i] = i;
        for (int i = programs - 1; i > 0; i--) {
            int j = rand() % (i + 1), t = order[i];

            order[i] = order[j];
            order[j] = t;
        }
        for (int k = 0; k < programs; k++) {
            int p = order[k], status;
            char* args[] = {argv[3 + p], NULL};
            posix_spawn_file_actions_t fa;
            pid_t pid;

            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 0, input, O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            double start = now_us();
            if (posix_spawn(&pid, args[0], &fa, NULL, args, environ) != 0
                || waitpid(pid, &status, 0) != pid) {
                fprintf(stderr, "rounds: %s did not run\n", args[0]);
                return 1;
            }
            /* A run that failed or was killed did not do the work timed. */
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "rounds: %s failed (wait status %#x)\n", args[0], status);
                return 1;
            }
            times[(size_t)p * rounds + r] = now_us() - start;
            posix_spawn_file_actions_destroy(&fa);
        }
    }
    for (int p = 0; p < programs; p++) {
        double* t = times + (size_t)p * rounds;

        qsort(t, rounds, sizeof *t, by_value);
        printf("%s %.1f\n", argv[3 + p], t[rounds / 2]);
    }
    return 0;
}
