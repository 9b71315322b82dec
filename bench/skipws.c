/*
 * A plain C loop over standard input that classifies every byte until the
 * first one that is not whitespace: what skipping a blank run costs
 * without streams.
 */
#include <ctype.h>
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    char buf[BUFSIZ];
    ssize_t n;

    while ((n = read(0, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; i++)
            if (!isspace((unsigned char)buf[i]))
                return puts("word") == EOF;
    return puts("none") == EOF;
}
