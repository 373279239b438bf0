#pragma once
// Helpers shared by the test programs.
#include <memory>
#include <string>
#include <vector>
#include "core/machine.h"
#include "foundation/types.h"

struct GameBoyDebug;
struct ProgramState;

// Reserves the program's memory arena once per test process (60 MiB, of
// which 50 MiB are the general stack), as start-up does.
void ensureTestMemory();

// A path under ../shared/testroms, or "" when the folder is not there.
std::string testRomPath(const char* relative);

// A fresh empty directory under the system's temporary folder.
std::string makeTempDir();

// The whole file ("" when it cannot be read), and a file holding exactly `bytes`.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// ------------------------------------------------------------ cartridges

// Sets the header checksum and the big-endian global checksum of the image.
void fixChecksums(std::vector<u8>& rom);

// A 32 KiB image with right checksums: `code` at 0x0100, the title (at most
// 16 bytes of it) at 0x0134, the cartridge type and the RAM-size byte.
std::vector<u8> makeTestROM(u8 type, u8 ramSize, const std::vector<u8>& code, const char* title);

// Puts `rom` into a zeroed MMU as a cartridge of `type`: the ROM bank mask
// fits its size and bank 1 is in the switchable window.
void insertTestROM(MMU* mmu, MBCType type, std::vector<u8>& rom);

// A zeroed MMU with 32 KiB of zeros (NOPs) as a ROM-only cartridge, and
// nothing else set up: enough for the bus.
struct RomOnlyMachine {
    std::unique_ptr<MMU> mmu{new MMU()};
    std::vector<u8> rom = std::vector<u8>(0x8000, 0);

    RomOnlyMachine() { insertTestROM(mmu.get(), MBC0, rom); }
};

// ------------------------------------------------- the whole machine

// The four records, zeroed, and the general stack's top marked; the records
// and all taken from the general stack since go back at the end.
struct TestRecords {
    u8* mark = nullptr;
    ProgramState* programState = nullptr;
    GameBoyDebug* debug = nullptr;
    CPU* cpu = nullptr;
    MMU* mmu = nullptr;

    TestRecords();
    ~TestRecords();
    TestRecords(const TestRecords&) = delete;
    TestRecords& operator=(const TestRecords&) = delete;
};

// The machine as the main loop sets it up around `image`, with one 4 MiB
// "fileMem" stack and the battery file (RAM, then the clock block) held in a
// plain buffer. With `clockAhead` the clock block's time is ahead of the
// host's, so no clock update changes the clock registers.
struct TestMachine : TestRecords {
    std::vector<u8> rom;
    std::vector<u8> battery;

    explicit TestMachine(std::vector<u8> image, bool clockAhead = false);
    // Pops every waiting notification, oldest first.
    std::vector<std::string> notifications();
};

// The config.txt the program writes on a first start with a US keyboard
// layout; tests also write it to keep the controls dialog from opening.
extern const char US_DEFAULT_CONFIG[];
