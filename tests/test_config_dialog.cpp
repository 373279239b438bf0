/*
 * Tests the controls dialog text. concatKeyString turns one key code, with or without the Command
 * flag, into its label. buildInputMapDialogText joins a header, an optional pull-up line and the
 * Keyboard and Gamepad sections built from three input maps. Maps owns those three maps, frees
 * their buffers when destroyed, and copies the dialog text into a std::string before releasing it
 * through freeInputMapDialogText. Tests that build dialog text call ensureTestMemory first.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "config/controls_dialog.h"
#include "config/input_map.h"
#include "foundation/buffer.h"
#include "foundation/memory.h"
#include "tests/support.h"

namespace {

struct Maps {
    Input::CodeToActionMap keys = {}, commandKeys = {}, gamepad = {};
    ~Maps() {
        for (auto* map : {&keys, &commandKeys, &gamepad}) {
            // Each buffer pointer goes through buf_block before free, for allMappings and for
            // every bucket.
            free(buf_block(map->allMappings));
            for (auto* bucket : map->buckets) free(buf_block(bucket));
        }
    }
    std::string text() {
        char* text = buildInputMapDialogText(&keys, &commandKeys, &gamepad);
        std::string out = text;
        freeInputMapDialogText(text);
        return out;
    }
};

const char header[] = "Below are the keyboard and gamepad controls for Quibo.\n";

TEST(ControlsDialog, KeyTexts) {
    const struct {
        i32 code;
        bool isCommand;
        const char* text;
    } cases[] = {
        {'w', false, "w Key"},
        {'A', false, "a Key"},
        {32, false, "Space Bar Key"},
        {32, true, "Command-Space Bar"},
        {13, true, "Command-Enter"},
        {0x40000052, false, "Up Arrow Key"},
        {0xF1, false, "\xC3\xB1 Key"},
        {0x20AC, true, "Command-\xE2\x82\xAC"},
        {0x4000003A, false, " Key"},  // a key without a character or a name
        {27, false, " Key"},
        {127, true, "Command-"},
    };
    for (const auto& c : cases) {
        PrintableControl control = {};
        control.code = c.code;
        control.isCommand = c.isCommand;
        char* text = nullptr;
        concatKeyString(&text, &control);
        EXPECT_STREQ(text, c.text) << c.code;
        free(buf_block(text));
    }
}

TEST(ControlsDialog, EmptyMapsGiveOnlyTheSections) {
    ensureTestMemory();
    Maps maps;
    EXPECT_EQ(maps.text(), std::string(header) + "\n[[Keyboard]]\n\n\n[[Gamepad]]\n");
}

TEST(ControlsDialog, PullUpLineNamesTheLastKeyboardBinding) {
    ensureTestMemory();
    Maps maps;
    // Gamepad rows follow registration order, and the action column is padded to the longest
    // action name shown.
    registerInputMapping(9, Input::ShowControls, &maps.gamepad);
    registerInputMapping(-3, Input::Rewind, &maps.gamepad);
    // Code 7 has no button name, so its row ends right after the arrow.
    registerInputMapping(7, Input::Mute, &maps.gamepad);  // not a button name
    EXPECT_EQ(maps.text(), std::string(header) +
                               "\n[[Keyboard]]\n\n\n[[Gamepad]]\n"
                               "Show This Message ->  Left Bumper\n"
                               "Emulator Rewind   ->  Right Trigger\n"
                               "Mute Sound        ->  \n");

    registerInputMapping('h', Input::ShowControls, &maps.commandKeys);
    registerInputMapping(32, Input::ShowControls, &maps.keys);
    registerInputMapping('x', Input::A, &maps.keys);
    registerInputMapping('k', Input::ShowControls, &maps.keys);
    std::string text = maps.text();
    // The Command section comes later, so its binding wins.
    EXPECT_EQ(text.substr(0, text.find("\n[[Keyboard]]")),
              std::string(header) + "You can pull this message up at any time with Command-h.\n");
    // The Keyboard section lists plain keys in registration order, then a blank line, then the
    // Command bindings.
    EXPECT_NE(text.find("\n[[Keyboard]]\n"
                        "Show This Message ->  Space Bar Key\n"
                        "Game Boy Button A ->  x Key\n"
                        "Show This Message ->  k Key\n"
                        "\n"
                        "Show This Message ->  Command-h\n"),
              std::string::npos)
        << text;
}

}  // namespace
