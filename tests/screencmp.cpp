// screencmp: compares a 160 x 144 binary PGM screen with an expected PNG,
// pixel for pixel after turning the PNG to grey. Exit 0 on a match, 1 on a
// difference, 2 when a file cannot be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "stb_image.h"

// Parses the header "P5 width height 255" with fscanf, allowing any whitespace between fields.
// Returns a malloc'd width × height block that the caller frees, or null on any failure, including
// short pixel data.
static unsigned char* readPGM(const char* path, int* width, int* height) {
    FILE* file = fopen(path, "rb");
    if (!file) return nullptr;
    int maxValue = 0;
    if (fscanf(file, "P5 %d %d %d", width, height, &maxValue) != 3 || maxValue != 255 ||
        *width <= 0 || *height <= 0 || *width > 4096 || *height > 4096 || fgetc(file) == EOF) {
        fclose(file);
        return nullptr;
    }
    size_t size = (size_t)*width * (size_t)*height;
    unsigned char* pixels = (unsigned char*)malloc(size);
    if (pixels && fread(pixels, 1, size, file) != size) {
        free(pixels);
        pixels = nullptr;
    }
    fclose(file);
    return pixels;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: screencmp SCREEN.pgm EXPECTED.png\n");
        return 2;
    }
    int width = 0, height = 0, expectedWidth = 0, expectedHeight = 0, channels = 0;
    unsigned char* actual = readPGM(argv[1], &width, &height);
    if (!actual) {
        fprintf(stderr, "screencmp: cannot read %s\n", argv[1]);
        return 2;
    }
    // Asking for 1 channel makes stb_image convert the PNG to 8-bit grey. `channels` receives the
    // file's own channel count.
    unsigned char* expected = stbi_load(argv[2], &expectedWidth, &expectedHeight, &channels, 1);
    if (!expected) {
        fprintf(stderr, "screencmp: cannot read %s\n", argv[2]);
        return 2;
    }
    // A size mismatch counts as a difference (exit 1), not as an unreadable file.
    if (width != expectedWidth || height != expectedHeight) {
        fprintf(stderr, "screencmp: size %dx%d, expected %dx%d\n", width, height, expectedWidth,
                expectedHeight);
        return 1;
    }
    int differences = 0, first = -1;
    // Compares byte by byte in row order. `first` is a flat index: with width 160, index 322
    // reports (2, 2).
    for (int i = 0; i < width * height; i++) {
        if (actual[i] != expected[i]) {
            if (first < 0) first = i;
            differences++;
        }
    }
    if (differences) {
        fprintf(stderr, "screencmp: %d pixels differ, first at (%d, %d): %d, expected %d\n",
                differences, first % width, first / width, actual[first], expected[first]);
        return 1;
    }
    return 0;
}
