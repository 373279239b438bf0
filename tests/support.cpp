#include "tests/support.h"
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include "foundation/memory.h"

void ensureTestMemory() {
    static bool done = false;
    if (done) return;
    done = initMemory(62914560, 52428800);
}

std::string testRomPath(const char* relative) {
    std::string path = std::string(QUIBO_TESTROMS) + "/" + relative;
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? path : std::string();
}

std::string makeTempDir() {
    char pattern[] = "/tmp/quibo-test-XXXXXX";
    char* dir = mkdtemp(pattern);
    return dir ? std::string(dir) : std::string();
}
