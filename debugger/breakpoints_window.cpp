/*
 * Draws the Breakpoints window: a list of the slots in use, each with Delete and Enable/Disable
 * buttons, and under it three forms that turn typed hexadecimal text and combo choices into
 * addBreakpoint calls. The form structs are function statics in drawBreakpointsWindow, so typed
 * text, combo choices and messages carry over from frame to frame. Each submit function reads its
 * fields with parseHexField, sets the form's message when a field or the slot table refuses, and
 * empties the fields only after a breakpoint was added. Messages are timed by drawFormMessage,
 * which must run every frame for each form so that its timer advances.
 */
#include "debugger/breakpoints_window.h"
#include <imgui.h>
#include <sys/types.h>
#include <cstdio>
#include "debugger/breakpoints.h"
#include "debugger/debug_text.h"
#include "foundation/memory.h"

// The index of each entry equals its BreakpointOP value (Equal 0, LessThan 1, GreaterThan 2), so
// the PC form casts the combo index straight to the op.
const char* const opItems[3] = {"=", "<", ">"};
// Entry i stands for BreakpointExpectedValueType i + 1, because None (0) is not offered; the
// memory-write and register forms add one to the combo index.
const char* const hwBreakpointTypes[4] = {"Any Value", "Custom Value", "Bits are set",
                                          "Bits are cleared"};
// Each name is at most two letters, so it fits the three-character registerName of a Breakpoint
// together with its terminator.
const char* const registers[14] = {"A", "B", "C", "D", "E", "F", "H",
                                   "L", "AF", "BC", "DE", "HL", "SP", "PC"};

// The count in the text matches NUM_BREAKPOINTS and has to be kept in step with it.
static const char* const ALL_SLOTS_IN_USE = "All 16 breakpoints are in use!";

// Holds a stored combo index inside 0..count-1 before it indexes a table or becomes an enum, e.g.
// index 5 with count 4 gives 3 and -1 gives 0. count must be at least 1.
static i32 clampIndex(i32 index, i32 count) {
    if (index < 0) return 0;
    if (index >= count) return count - 1;
    return index;
}

// Only the pointer is kept, so the text must stay valid until the message goes away; every caller
// here passes a string literal.
void showFormMessage(FormMessage* message, const char* text) { message->errMessage = text; }

// The text is returned even on the frame in which it expires, so it is drawn one last time. At
// 16667 microseconds a frame the total passes 2000000 on the 120th frame (2000040), which shows it
// and then clears it.
const char* updateFormMessage(FormMessage* message, long long elapsedMicroseconds) {
    if (!message->errMessage) return nullptr;
    message->timeShownTheErrorMessage += elapsedMicroseconds;
    // Taken before the reset below so that the expiring frame still gets the text.
    const char* text = message->errMessage;
    if (message->timeShownTheErrorMessage > FORM_MESSAGE_TIME) {
        message->errMessage = nullptr;
        message->timeShownTheErrorMessage = 0;
    }
    return text;
}

// An empty, non-hexadecimal or too large address returns without a message and leaves the text as
// typed.
void submitPCBreakpointForm(PCForm* form, GameBoyDebug* debug) {
    u32 address = 0;
    if (parseHexField(form->inputAddr, 0xFFFF, &address) != HexFieldResult::Ok) return;
    // The expected-value type is None and the value 0 because a PC breakpoint compares only the
    // address, using the chosen op.
    if (!addBreakpoint(debug, (u16)address, nullptr, PC, BreakpointExpectedValueType::None,
                       (BreakpointOP)clampIndex(form->indexOfCurrentItem, 3), 0)) {
        showFormMessage(&form->message, ALL_SLOTS_IN_USE);
        return;
    }
    // Emptying the first character clears the field only on success; when every slot is in use the
    // address stays for another try.
    form->inputAddr[0] = 0;
}

// The value field of both forms: a byte, and not 0 for a bit mask.
static bool parseExpectedValue(const char* text, BreakpointExpectedValueType condition,
                               FormMessage* message, u32* value) {
    // Any failure, whether empty, a bad character or above 0xFF, gets the same message.
    if (parseHexField(text, 0xFF, value) != HexFieldResult::Ok) {
        showFormMessage(message, "Please enter in a value.");
        return false;
    }
    // Custom Value accepts 0; only the two bit conditions refuse it.
    if (condition != BreakpointExpectedValueType::CustomValue && *value == 0) {
        showFormMessage(message, "Value must not be 0.");
        return false;
    }
    return true;
}

void submitMemoryWriteForm(MemoryWriteForm* form, GameBoyDebug* debug) {
    u32 address = 0;
    if (parseHexField(form->inputAddr, 0xFFFF, &address) != HexFieldResult::Ok) {
        showFormMessage(&form->message, "Please enter in an address.");
        return;
    }
    // Combo index 0..3 becomes condition 1..4, e.g. "Bits are set" at index 2 gives BitsAreSet
    // (3).
    auto condition = (BreakpointExpectedValueType)(clampIndex(form->indexOfHWBreakpointType, 4) + 1);
    // With Any Value the value field is not read and 1 is stored as the expected value.
    u32 value = 1;
    // Any Value is the only condition whose value field drawConditionFields hides, so its text is
    // neither read nor emptied.
    bool needsValue = condition != BreakpointExpectedValueType::AnyValue;
    if (needsValue && !parseExpectedValue(form->inputExpectedValue, condition, &form->message, &value)) {
        return;
    }
    // The op is always Equal here; the condition alone says how the written value is compared.
    if (!addBreakpoint(debug, (u16)address, nullptr, Hardware, condition, Equal, (u16)(value & 0xFF))) {
        showFormMessage(&form->message, ALL_SLOTS_IN_USE);
        return;
    }
    form->inputAddr[0] = 0;
    if (needsValue) form->inputExpectedValue[0] = 0;
}

void submitRegisterForm(RegisterForm* form, GameBoyDebug* debug) {
    // The register combo index picks the name; the address passed below is 0 since the name says
    // what is watched.
    const char* name = registers[clampIndex(form->currentRegisterIndex, 14)];
    auto condition =
        (BreakpointExpectedValueType)(clampIndex(form->indexOfRegisterBreakpointType, 4) + 1);
    u32 value = 0;
    bool needsValue = condition != BreakpointExpectedValueType::AnyValue;
    if (needsValue && !parseExpectedValue(form->inputExpectedValue, condition, &form->message, &value)) {
        return;
    }
    // With Any Value the expected value stays 0.
    if (!addBreakpoint(debug, 0, name, Register, condition, Equal, (u16)value)) {
        showFormMessage(&form->message, ALL_SLOTS_IN_USE);
        return;
    }
    // The register form has no address text, so only the value field can need emptying.
    if (needsValue) form->inputExpectedValue[0] = 0;
}

// Used both for the row of the breakpoint that fired and for form messages.
static const ImVec4 RED(1.0f, 0.0f, 0.0f, 1.0f);

// Wide enough for the field's characters and no wider.
static float fieldWidth(const char* widest) {
    // Text width plus frame padding on both sides; the combo callers add the frame height for the
    // combo's arrow button.
    return ImGui::CalcTextSize(widest).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// The "##index" suffix is hidden by the interface library but makes each button's ID unique per
// slot. The longest label, "Disable##15", is 11 characters plus its terminator, exactly the 12
// bytes given for indices below 100.
static void formatRowLabels(const Breakpoint* slot, i64 index, char* deleteLabel, char* toggleLabel) {
    snprintf(deleteLabel, 12, "Delete##%zd", (ssize_t)index);
    snprintf(toggleLabel, 12, slot->isDisabled ? "Enable##%zd" : "Disable##%zd", (ssize_t)index);
}

// Only the slot that fired, and only a register or memory-write one, has old and new values to
// show; a PC slot has none.
static bool showsValues(const Breakpoint* slot, const GameBoyDebug* debug) {
    return debug->hitBreakpoint == slot && (slot->type == Register || slot->type == Hardware);
}

// How wide a row is laid out: its texts and two buttons, side by side.
static float rowWidth(const Breakpoint* slot, i64 index, const GameBoyDebug* debug) {
    const ImGuiStyle& style = ImGui::GetStyle();
    char text[64];
    // For a combination with no description the text is empty and adds no width.
    formatBreakpointDescription(slot, text, sizeof(text));
    float width = ImGui::CalcTextSize(text).x;
    if (showsValues(slot, debug)) {
        snprintf(text, sizeof(text), "-- Old Value: %X, New Value: %X", slot->oldValue, slot->newValue);
        width += style.ItemSpacing.x + ImGui::CalcTextSize(text).x;
    }
    char deleteLabel[12], toggleLabel[12];
    formatRowLabels(slot, index, deleteLabel, toggleLabel);
    // Passing true hides the "##index" part from the measured width, as the buttons hide it when
    // drawn.
    width += ImGui::CalcTextSize(deleteLabel, nullptr, true).x +
             ImGui::CalcTextSize(toggleLabel, nullptr, true).x;
    // Each of the two buttons adds the spacing before it and padding on both sides of its label.
    return width + (style.ItemSpacing.x + style.FramePadding.x * 2.0f) * 2.0f;
}

static void drawSlotList(GameBoyDebug* debug) {
    // A fired row with its values can be wider than the forms, which set the
    // window's width: the list scrolls sideways then, and makes room for its
    // scroll bar so that no row goes under it.
    float widest = 0.0f;
    // First pass only measures; drawing happens in the second loop once the list's height is
    // known.
    for (i64 i = 0; i < NUM_BREAKPOINTS; i++) {
        const Breakpoint* slot = &debug->breakpoints[i];
        if (!slot->isActive) continue;
        float width = rowWidth(slot, i, debug);
        if (width > widest) widest = width;
    }
    // One row per slot in use, e.g. 3 slots at 25 pixels per row give 74 pixels.
    float height = (float)debug->numBreakpoints * ImGui::GetFrameHeightWithSpacing() - 1.0f;
    if (widest > ImGui::GetContentRegionAvail().x) height += ImGui::GetStyle().ScrollbarSize;
    // The horizontal scroll bar flag lets rows wider than the child scroll instead of being cut.
    ImGui::BeginChild("##breakpoint_scrolling", ImVec2(0.0f, height), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    for (i64 i = 0; i < NUM_BREAKPOINTS; i++) {
        Breakpoint* slot = &debug->breakpoints[i];
        if (!slot->isActive) continue;
        bool isHit = debug->hitBreakpoint == slot;
        // The red colour is pushed only around the texts, so the buttons on the same row keep
        // their normal colours.
        if (isHit) ImGui::PushStyleColor(ImGuiCol_Text, RED);
        drawBreakpointDescription(slot);
        if (showsValues(slot, debug)) {
            ImGui::SameLine();
            ImGui::Text("-- Old Value: %X, New Value: %X", slot->oldValue, slot->newValue);
        }
        if (isHit) ImGui::PopStyleColor();

        // The arena's top is saved and restored after each row, so the two 12-byte labels of every
        // row reuse the same space.
        u8* mark = generalMemory->top;
        char* deleteLabel = (char*)pushMemory(12);
        char* toggleLabel = (char*)pushMemory(12);
        formatRowLabels(slot, i, deleteLabel, toggleLabel);
        ImGui::SameLine();
        if (ImGui::Button(deleteLabel)) deleteBreakpoint(slot, debug);
        ImGui::SameLine();
        // Disabling only flips the flag; the slot stays in use and keeps its row.
        if (ImGui::Button(toggleLabel)) slot->isDisabled = !slot->isDisabled;
        popMemory(mark);
    }
    ImGui::EndChild();
    // Drawn after the child ends, so the button does not scroll with the list.
    if (ImGui::Button("Clear all")) clearAllBreakpoints(debug);
}

// The condition, its value (for every condition but "Any Value") and the
// Add button of the memory-write and register forms.
struct ConditionFields {
    const char* label;
    const char* comboId;
    const char* valueId;
    const char* buttonId;
    // Both widths are worked out by drawBreakpointsWindow every frame from the current style.
    float comboWidth;
    float valueWidth;
};

// The combo writes its choice straight into the form's stored index; returns true only on the
// frame the Add button is clicked.
static bool drawConditionFields(const ConditionFields& fields, i32* conditionIndex, char* value,
                                size_t valueSize) {
    ImGui::Text("%s", fields.label);
    ImGui::SameLine();
    ImGui::PushItemWidth(fields.comboWidth);
    ImGui::Combo(fields.comboId, conditionIndex, hwBreakpointTypes, 4);
    ImGui::PopItemWidth();
    // Index 0 is "Any Value", which needs no value field.
    if (*conditionIndex != 0) {
        ImGui::Text("Value:");
        ImGui::SameLine();
        ImGui::PushItemWidth(fields.valueWidth);
        ImGui::InputText(fields.valueId, value, valueSize, ImGuiInputTextFlags_CharsHexadecimal);
        ImGui::PopItemWidth();
    }
    // The Add button follows the value field, or the combo when the field is hidden.
    ImGui::SameLine();
    return ImGui::Button(fields.buttonId);
}

// Must be called every frame even when nothing is shown, since updateFormMessage is where the
// message's time accumulates.
static void drawFormMessage(FormMessage* message, long long elapsedMicroseconds) {
    if (const char* text = updateFormMessage(message, elapsedMicroseconds)) {
        ImGui::TextColored(RED, "%s", text);
    }
}

void drawBreakpointsWindow(GameBoyDebug* debug, long long elapsedMicroseconds) {
    // Form state outlives the window and the debugger; the interface context does not.
    static PCForm pcForm;
    static MemoryWriteForm memoryWriteForm;
    static RegisterForm registerForm;

    // Sets the size only on first use; the auto-resize flag below then sizes the window to its
    // contents.
    ImGui::SetNextWindowSize(ImVec2(300.0f, 200.0f), ImGuiCond_Once);
    // The close button writes false into showBreakpoints, which drawDebugger checks before calling
    // this again.
    ImGui::Begin("Breakpoints", &debug->showBreakpoints, ImGuiWindowFlags_AlwaysAutoResize);
    if (debug->numBreakpoints > 0) drawSlotList(debug);

    // The widest condition name plus the combo's arrow button.
    const float comboWidth = fieldWidth("Bits are cleared") + ImGui::GetFrameHeight();
    // Two characters fit every op and every register name.
    const float smallComboWidth = fieldWidth("AF") + ImGui::GetFrameHeight();
    const float addressWidth = fieldWidth("FFFFF");
    const float valueWidth = fieldWidth("FFF");

    ImGui::Text("Break if PC ");
    ImGui::SameLine();
    ImGui::PushItemWidth(smallComboWidth);
    ImGui::Combo("##opselect", &pcForm.indexOfCurrentItem, opItems, 3);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Text("address: ");
    ImGui::SameLine();
    ImGui::PushItemWidth(addressWidth);
    // The PC form has no Add button; it submits only when Enter is pressed in the address field.
    if (ImGui::InputText("##regbp", pcForm.inputAddr, sizeof(pcForm.inputAddr),
                         ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue)) {
        submitPCBreakpointForm(&pcForm, debug);
    }
    ImGui::PopItemWidth();
    drawFormMessage(&pcForm.message, elapsedMicroseconds);

    ImGui::Separator();
    ImGui::NewLine();

    ImGui::Text("Break if writing value to address:");
    ImGui::SameLine();
    ImGui::PushItemWidth(addressWidth);
    // Read only when the Add button of the condition fields is clicked.
    ImGui::InputText("##hwbp", memoryWriteForm.inputAddr, sizeof(memoryWriteForm.inputAddr),
                     ImGuiInputTextFlags_CharsHexadecimal);
    ImGui::PopItemWidth();
    // Distinct "##" IDs keep the two forms' widgets apart, since both are drawn by the same
    // helper.
    ConditionFields memoryWriteFields = {"When to break:", "##hwbp_type", "##expectedvalue",
                                         "Add##addbp", comboWidth, valueWidth};
    if (drawConditionFields(memoryWriteFields, &memoryWriteForm.indexOfHWBreakpointType,
                            memoryWriteForm.inputExpectedValue,
                            sizeof(memoryWriteForm.inputExpectedValue))) {
        submitMemoryWriteForm(&memoryWriteForm, debug);
    }
    drawFormMessage(&memoryWriteForm.message, elapsedMicroseconds);

    ImGui::Separator();
    ImGui::NewLine();

    ImGui::Text("Break if writing value to register:");
    ImGui::SameLine();
    ImGui::PushItemWidth(smallComboWidth);
    ImGui::Combo("##registers", &registerForm.currentRegisterIndex, registers, 14);
    ImGui::PopItemWidth();
    ImGui::Spacing();
    ImGui::SameLine();
    ImGui::Spacing();
    ImGui::SameLine();
    ConditionFields registerFields = {"Any Value:", "##registerbp_type", "##registerexpectedvalue",
                                      "Add##addregbp", comboWidth, valueWidth};
    // The register form uses the same four conditions and the same combo items as the memory-write
    // form.
    if (drawConditionFields(registerFields, &registerForm.indexOfRegisterBreakpointType,
                            registerForm.inputExpectedValue, sizeof(registerForm.inputExpectedValue))) {
        submitRegisterForm(&registerForm, debug);
    }
    drawFormMessage(&registerForm.message, elapsedMicroseconds);
    ImGui::End();
}
