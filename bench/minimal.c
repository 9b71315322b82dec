/*
 * The least a filter can do: read standard input once and write one line.
 * Its cost is the cost of starting a process, the floor sablona is
 * measured against.
 */
#include <unistd.h>

int main(void)
{
    char buf[4096];

    if (read(0, buf, sizeof buf) < 0)
        return 1;
    return write(1, "unknown\n", 8) == 8 ? 0 : 1;
}
