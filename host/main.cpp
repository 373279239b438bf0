#include <cstdio>

int main() {
    fprintf(stderr, "Quibo is not runnable yet: the program itself is still being built.\n");
    return 1;
}
