#include <cstdio>

int main() {
    std::printf("Kelvara %s\n", KELV_VERSION);
    return 0;
}
