#include <cstdio>

int main(int, char**) {
    std::puts("Lumora Pro");
    return 0;
}
