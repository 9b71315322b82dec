// The least any iostream program pays: the standard library's locale and
// streams set up before main, one answer written through std::cout and
// flushed, the streams torn down after.  sablona's cost beyond this is
// what its own work adds.
#include <iostream>

int main()
{
    std::cout << 3 << '\n';
    return std::cout.flush() ? 0 : 1;
}
