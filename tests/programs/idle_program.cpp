// A program that stays running until its standard input closes: writes "ready" once it runs, so a
// test knows its executable file is in use.
#include <cstdio>
#include <unistd.h>

int main() {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return 0;
}
