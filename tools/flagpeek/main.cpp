#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("FLAGPEEK R95.8.7");
    return 1;
}
