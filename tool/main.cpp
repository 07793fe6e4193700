#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelvtool %s\n", KELV_VERSION);
        return 0;
    }
    std::fprintf(stderr, "usage: kelvtool <command> <disc.iso|disc.chd> [args]\n");
    return 2;
}
