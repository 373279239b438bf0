/*
 * Exercises the sound unit through its register read and write functions and stepSound, on an MMU
 * and debug record that are zeroed anew for each test. The Sound fixture points the MMU's frame
 * ring at a vector it owns, so frames pushed by stepSound land in test memory. run feeds cycles in
 * fixed-size steps, and mix empties the ring and steps once so that exactly one frame is pushed
 * and returned. Most tests set channels up through register writes, then overwrite timer or
 * position fields directly to hold a known output level before mixing. The last test checks
 * stepSoundAfterHeldBack byte for byte against two plain stepSound calls.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/sound.h"
#include "core/sound_ring.h"
#include "debugger/breakpoints.h"
#include "debugger/debug_state.h"

namespace {

// A zeroed machine (as after reset: sound off, all channel state 0) with a
// full-size sound ring.
struct Sound : ::testing::Test {
    MMU* mmu = nullptr;
    GameBoyDebug* debug = nullptr;
    // Backing store for the MMU's sound ring; it must outlive mmu, because stepSound writes frames
    // through mmu->soundFramesBuffer.data.
    std::vector<SoundFrame> frames;
    // Output scale passed to every stepSound call; mixer tests raise it to 50 so each level shows
    // up multiplied, e.g. 15 * 50 * 8.
    i32 volume = 1;

    void SetUp() override {
        // calloc gives the all-zero state described above; both records are used as plain memory,
        // so no constructor runs and free releases them.
        mmu = (MMU*)calloc(1, sizeof(MMU));
        debug = (GameBoyDebug*)calloc(1, sizeof(GameBoyDebug));
        frames.resize(SOUND_RING_CAPACITY);
        mmu->soundFramesBuffer.data = frames.data();
        mmu->soundFramesBuffer.len = SOUND_RING_CAPACITY;
    }
    void TearDown() override {
        free(mmu);
        free(debug);
    }

    // Writes take the debug record so write breakpoints can fire; reads need only the MMU.
    void write(u16 address, u8 value) { writeSoundRegister(value, address, mmu, debug); }
    u8 read(u16 address) { return readSoundRegister(address, mmu); }

    // Sound on, full master volumes, every channel to both sides.
    void powerOn() {
        // NR52 must come first, because NR50 and NR51 writes are dropped while the power is off;
        // NR50 = 0 then gives master volumes of 0 + 1 = 1 on each side.
        write(0xFF26, 0x80);
        write(0xFF24, 0x00);
        write(0xFF25, 0xFF);
    }

    // The last step takes whatever remains, e.g. run(4095) with the default chunk makes 1023 steps
    // of 4 and one of 3; a larger chunk checks that results do not depend on how cycles are split.
    void run(i64 cycles, i32 chunk = 4) {
        while (cycles > 0) {
            i32 c = cycles < chunk ? (i32)cycles : chunk;
            stepSound(mmu, debug, c, volume);
            cycles -= c;
        }
    }

    // The frame the mixer produces for the current state.
    SoundFrame mix() {
        CircularBuffer<SoundFrame>& ring = mmu->soundFramesBuffer;
        // With the ring emptied, the next pushed frame lands at data[0].
        ring.readIndex = ring.writeIndex = ring.numItemsQueued = 0;
        // A frame is pushed every 95 cycles, so starting at 94 one cycle pushes exactly one; that
        // cycle also advances channel timers, which tests hold with tonePeriod = 0 first.
        mmu->cyclesSinceLastSoundSample = 94;
        stepSound(mmu, debug, 1, volume);
        EXPECT_EQ(ring.numItemsQueued, 1);
        return ring.data[0];
    }

    // Channel 1 playing its high level at volume v, timer stopped.
    void playSquare1High(u8 v) {
        write(0xFF11, 0x80);  // duty 0x87: position 0 is high
        // The upper nibble is the starting volume, bit 3 keeps the DAC on, and envelope period 0
        // holds the volume.
        write(0xFF12, (u8)(v << 4 | 0x08));
        // Trigger; it leaves the duty position alone, hence the explicit position below.
        write(0xFF14, 0x80);
        mmu->squareWave1Channel.tonePeriod = 0;
        mmu->squareWave1Channel.positionInWaveForm = 0;
    }
};

// ---- registers ----

TEST_F(Sound, ReadsSetTheUnreadableBitsAndWriteOnlyRegistersReadFF) {
    powerOn();
    // Each write reads back as the written byte ORed with orMask, so mask bits read as 1 and a
    // mask of 0xFF means the register reads all ones; NR52 is left out because writing it switches
    // the power.
    struct Case { u16 address; u8 orMask; };
    const Case cases[] = {
        {0xFF10, 0x80}, {0xFF11, 0x3F}, {0xFF12, 0x00}, {0xFF13, 0xFF}, {0xFF14, 0xBF},
        {0xFF16, 0x3F}, {0xFF17, 0x00}, {0xFF18, 0xFF}, {0xFF19, 0xBF}, {0xFF1A, 0x7F},
        {0xFF1B, 0xFF}, {0xFF1C, 0x9F}, {0xFF1D, 0xFF}, {0xFF1E, 0xBF}, {0xFF20, 0xFF},
        {0xFF21, 0x00}, {0xFF22, 0x00}, {0xFF23, 0xBF}, {0xFF24, 0x00}, {0xFF25, 0x00},
    };
    // Three patterns: all clear, mixed bits, and all bits but 7; e.g. NR14 with 0x7F reads 0x7F |
    // 0xBF = 0xFF.
    for (u8 value : {u8(0x00), u8(0x35), u8(0x7F)}) {
        for (const Case& c : cases) {
            write(c.address, value);
            EXPECT_EQ(read(c.address), (u8)(value | c.orMask)) << std::hex << c.address;
        }
    }
    // These frequency-low and length registers are decoded into channel state, but their raw bytes
    // are not stored, so the fields stay 0 after all three passes.
    EXPECT_EQ(mmu->NR13 | mmu->NR23 | mmu->NR31 | mmu->NR33 | mmu->NR41, 0);

    // Wave RAM keeps whole bytes with no read mask; a * 7 gives each of the 16 addresses a
    // different byte.
    for (u16 a = 0xFF30; a <= 0xFF3F; a++) write(a, (u8)(a * 7));
    for (u16 a = 0xFF30; a <= 0xFF3F; a++) EXPECT_EQ(read(a), (u8)(a * 7));
}

TEST_F(Sound, NR52ShowsTheSwitchAndTheRunningChannels) {
    // The zeroed machine reads 0x70: bit 7 (power) is clear and bits 4-6 read as 1.
    EXPECT_EQ(read(0xFF26), 0x70);
    powerOn();
    EXPECT_EQ(read(0xFF26), 0xF0);
    write(0xFF12, 0xF0);
    // Channel 1's trigger starts it only because NR12 0xF0 has its DAC on; channel 1 sets bit 0
    // and channel 3 sets bit 2, giving 0xF0 | 0x01 | 0x04 = 0xF5, while untriggered channel 2
    // leaves bit 1 clear.
    write(0xFF14, 0x80);
    write(0xFF1A, 0x80);
    write(0xFF1E, 0x80);
    EXPECT_EQ(read(0xFF26), 0xF5);
    // Noise adds bit 3: 0xF5 | 0x08 = 0xFD.
    write(0xFF21, 0xF0);
    write(0xFF23, 0x80);
    EXPECT_EQ(read(0xFF26), 0xFD);
}

TEST_F(Sound, RegisterDecoding) {
    powerOn();
    write(0xFF10, 0x7B);  // period 7, negate, shift 3
    EXPECT_EQ(mmu->squareWave1Channel.sweepPeriod, 7);
    EXPECT_TRUE(mmu->squareWave1Channel.isSweepNegated);
    EXPECT_EQ(mmu->squareWave1Channel.sweepShift, 3);

    // Bits 6-7 of NR21 pick one of these 8-step patterns, and the low bits 0x3F load a length of
    // 64 - 63 = 1 each time.
    const u32 duties[4] = {0x01, 0x81, 0x87, 0x7E};
    for (u8 d = 0; d < 4; d++) {
        write(0xFF16, (u8)(d << 6 | 0x3F));
        EXPECT_EQ(mmu->squareWave2Channel.waveForm, duties[d]);
        EXPECT_EQ(mmu->squareWave2Channel.lengthCounter, 1);
    }

    // The 11-bit frequency takes its low byte from NRx3 and its top three bits from NRx4; the
    // square period is 8192 - 4 * f, here 8192 - 5328 = 2864.
    write(0xFF13, 0x34);
    write(0xFF14, 0x05);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x534);
    EXPECT_EQ(mmu->squareWave1Channel.tonePeriod, 8192 - 4 * 0x534);
    // Frequency 0x7FF gives the wave channel period 2, and the power-off test sees 4096 for
    // frequency 0.
    write(0xFF1D, 0xFF);
    write(0xFF1E, 0x07);
    EXPECT_EQ(mmu->waveChannel.toneFrequency, 0x7FF);
    EXPECT_EQ(mmu->waveChannel.tonePeriod, 2);

    // Bits 5-6 of NR32 pick the level: code 1 gives volumeShift 3, code 2 gives 2, code 3 gives 1
    // and code 0 gives 0; 0x9F shows the other bits are ignored.
    const struct { u8 nr32; i32 shift; } levels[] = {{0x00, 0}, {0x20, 3}, {0x40, 2}, {0x60, 1}, {0x9F, 0}};
    for (auto l : levels) {
        write(0xFF1C, l.nr32);
        EXPECT_EQ(mmu->waveChannel.volumeShift, l.shift) << int(l.nr32);
    }

    write(0xFF24, 0x5A);  // bits 7 and 3 have no effect
    // Each side is its 3-bit field plus one: 0x5A holds 5 in bits 4-6 and 2 in bits 0-2, giving 6
    // and 3.
    EXPECT_EQ(mmu->masterLeftVolume, 6);
    EXPECT_EQ(mmu->masterRightVolume, 3);
    write(0xFF24, 0x88);
    EXPECT_EQ(mmu->masterLeftVolume, 1);
    EXPECT_EQ(mmu->masterRightVolume, 1);

    write(0xFF25, 0x1E);  // left: ch1; right: ch2, ch3, ch4
    // Bits 0-3 send channels 1-4 right and bits 4-7 send them left, so channelEnabledState 2 here
    // means left only and 1 means right only.
    EXPECT_EQ(mmu->squareWave1Channel.channelEnabledState, 2);
    EXPECT_EQ(mmu->squareWave2Channel.channelEnabledState, 1);
    EXPECT_EQ(mmu->waveChannel.channelEnabledState, 1);
    EXPECT_EQ(mmu->noiseChannel.channelEnabledState, 1);
}

TEST_F(Sound, NoisePeriods) {
    powerOn();
    // Bits 0-2 pick a divisor (0 gives 8, r gives 16 * r), bits 4-7 shift it left, and bit 3
    // selects 7-bit mode; 0x21 is 16 << 2 = 64 and 0xF7 is 112 << 15 = 3670016.
    const struct { u8 nr43; i32 period; bool is7Bit; } cases[] = {
        {0x00, 8, false}, {0x01, 16, false}, {0x0F, 112, true}, {0x21, 64, false}, {0xF7, 3670016, false},
    };
    for (auto c : cases) {
        write(0xFF22, c.nr43);
        EXPECT_EQ(mmu->noiseChannel.tonePeriod, c.period) << int(c.nr43);
        EXPECT_EQ(mmu->noiseChannel.is7BitMode, c.is7Bit);
    }
}

TEST_F(Sound, WritesWithTheSoundOffKeepOnlyTheLengthParts) {
    // With the power off only length data is taken: NR11 0x00 loads 64 - 0 = 64, while its duty
    // bits are dropped.
    write(0xFF11, 0x00);
    EXPECT_EQ(mmu->squareWave1Channel.lengthCounter, 64);
    write(0xFF12, 0xF0);
    write(0xFF14, 0xC0);  // length enable taken, trigger not
    // NR31 gives 256 - 0x10 = 240 and NR41 gives 64 - 0x3E = 2; bit 6 of NR44 sets noise length
    // enable.
    write(0xFF1B, 0x10);
    write(0xFF20, 0x3E);
    write(0xFF23, 0x40);
    // NR50, NR51 and the NR12 envelope and DAC byte are dropped, so master volume and routing stay
    // 0.
    write(0xFF24, 0x77);
    write(0xFF25, 0xFF);
    // Wave RAM stays writable with the power off.
    write(0xFF31, 0xAB);

    EXPECT_EQ(mmu->NR11, 0);
    EXPECT_EQ(mmu->NR12, 0);
    EXPECT_EQ(mmu->NR14, 0);
    EXPECT_EQ(mmu->squareWave1Channel.waveForm, 0u);
    EXPECT_FALSE(mmu->squareWave1Channel.isDACEnabled);
    EXPECT_FALSE(mmu->squareWave1Channel.isEnabled);
    EXPECT_TRUE(mmu->squareWave1Channel.isLengthCounterEnabled);
    EXPECT_EQ(mmu->waveChannel.lengthCounter, 256 - 0x10);
    EXPECT_EQ(mmu->noiseChannel.lengthCounter, 2);
    EXPECT_TRUE(mmu->noiseChannel.isLengthCounterEnabled);
    EXPECT_EQ(mmu->masterLeftVolume, 0);
    EXPECT_EQ(mmu->squareWave1Channel.channelEnabledState, 0);
    EXPECT_EQ(read(0xFF31), 0xAB);
}

// ---- DACs and triggers ----

TEST_F(Sound, EnvelopeRegisterSwitchesTheDAC) {
    powerOn();
    struct Channel { u16 nrx2, nrx4; bool* dac; bool* enabled; };
    const Channel channels[] = {
        {0xFF12, 0xFF14, &mmu->squareWave1Channel.isDACEnabled, &mmu->squareWave1Channel.isEnabled},
        {0xFF17, 0xFF19, &mmu->squareWave2Channel.isDACEnabled, &mmu->squareWave2Channel.isEnabled},
        {0xFF21, 0xFF23, &mmu->noiseChannel.isDACEnabled, &mmu->noiseChannel.isEnabled},
    };
    // The DAC is on when any of bits 3-7 of NRx2 is set; clearing it stops a playing channel at
    // once, and leaving it on keeps the channel playing.
    const struct { u8 value; bool dacOn; } cases[] = {{0x08, true}, {0x00, false}, {0x07, false}, {0x10, true}};
    for (const Channel& ch : channels) {
        for (auto c : cases) {
            // Each case retriggers first so that it starts from a playing channel.
            write(ch.nrx2, 0xF0);
            write(ch.nrx4, 0x80);
            ASSERT_TRUE(*ch.enabled);
            write(ch.nrx2, c.value);
            EXPECT_EQ(*ch.dac, c.dacOn) << std::hex << ch.nrx2 << " " << int(c.value);
            EXPECT_EQ(*ch.enabled, c.dacOn);
        }
    }
}

TEST_F(Sound, TriggerWithTheDACOffStillReloadsLengthAndResetsTimers) {
    powerOn();
    MMU::SquareWave1& ch = mmu->squareWave1Channel;
    // With the DAC off, the trigger below cannot start the channel but still does its other work.
    write(0xFF12, 0x00);
    ch.lengthCounter = 0;
    ch.frequencyClock = 77;
    ch.volumeEnvelopeClock = 3;
    // The shared length phase is reset only when a zero length is reloaded; the second half shows
    // a non-zero length leaving it alone.
    mmu->ticksSinceLastLengthCounter = 1;
    write(0xFF14, 0x80);
    EXPECT_FALSE(ch.isEnabled);
    EXPECT_EQ(ch.lengthCounter, 64);
    EXPECT_EQ(mmu->ticksSinceLastLengthCounter, 0);
    EXPECT_EQ(ch.frequencyClock, 0);
    EXPECT_EQ(ch.volumeEnvelopeClock, 0);

    // A non-zero length is kept, and so is the shared length phase.
    ch.lengthCounter = 5;
    mmu->ticksSinceLastLengthCounter = 1;
    write(0xFF14, 0x80);
    EXPECT_EQ(ch.lengthCounter, 5);
    EXPECT_EQ(mmu->ticksSinceLastLengthCounter, 1);

    // The wave channel reloads 256 and restarts at sample index 0.
    mmu->waveChannel.lengthCounter = 0;
    mmu->waveChannel.currentSampleIndex = 9;
    write(0xFF1E, 0x80);
    EXPECT_FALSE(mmu->waveChannel.isEnabled);
    EXPECT_EQ(mmu->waveChannel.lengthCounter, 256);
    EXPECT_EQ(mmu->waveChannel.currentSampleIndex, 0);

    // A noise trigger fills the shift register with 0xFFFF and sets the length to 64.
    mmu->noiseChannel.shiftValue = 1;
    write(0xFF23, 0x80);
    EXPECT_EQ(mmu->noiseChannel.lengthCounter, 64);
    EXPECT_EQ(mmu->noiseChannel.shiftValue, 0xFFFF);
}

TEST_F(Sound, TriggerLoadsTheStartingVolumeAndKeepsTheDutyPosition) {
    powerOn();
    mmu->squareWave2Channel.positionInWaveForm = 5;
    mmu->squareWave2Channel.currentVolume = 2;
    // NR22 0xA3 means starting volume 10, decreasing, period 3; the trigger copies 10 into
    // currentVolume, replacing 2.
    write(0xFF17, 0xA3);
    write(0xFF19, 0x80);
    EXPECT_TRUE(mmu->squareWave2Channel.isEnabled);
    EXPECT_EQ(mmu->squareWave2Channel.currentVolume, 10);
    // Duty position 5 survives the trigger.
    EXPECT_EQ(mmu->squareWave2Channel.positionInWaveForm, 5);
}

// ---- sweep ----

TEST_F(Sound, SweepAtTriggerPastTheTopTurnsChannelOneOff) {
    powerOn();
    write(0xFF10, 0x11);  // period 1, shift 1, up
    write(0xFF12, 0xF0);
    write(0xFF13, 0x00);
    write(0xFF14, 0x87);  // frequency 0x700, trigger
    // At trigger the sweep computes 0x700 + (0x700 >> 1) = 0xA80, above the 11-bit maximum 0x7FF,
    // so channel 1 goes off and NR52 bit 0 clears; the computed value stays in the shadow
    // register.
    EXPECT_FALSE(mmu->squareWave1Channel.isEnabled);
    EXPECT_EQ(mmu->squareWave1Channel.sweepShadowReg, 0xA80);
    EXPECT_EQ(read(0xFF26) & 0x01, 0);
}

TEST_F(Sound, SweepWithPeriodZeroOnlyStepsAtTrigger) {
    powerOn();
    write(0xFF10, 0x01);  // period 0, shift 1, up
    write(0xFF12, 0xF0);
    write(0xFF13, 0x00);
    write(0xFF14, 0x84);  // frequency 0x400, trigger
    // Period 0 still takes one step at trigger: 0x400 + 0x200 = 0x600, and the period becomes 8192
    // - 6144 = 2048.
    EXPECT_TRUE(mmu->squareWave1Channel.isEnabled);
    EXPECT_TRUE(mmu->squareWave1Channel.isSweepEnabled);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x600);
    EXPECT_EQ(mmu->squareWave1Channel.tonePeriod, 8192 - 4 * 0x600);
    // A full CPU_CLOCK_HZ of cycles in 44-cycle steps brings no further step, though sweepClock
    // keeps counting.
    run(CPU_CLOCK_HZ, 44);
    EXPECT_TRUE(mmu->squareWave1Channel.isEnabled);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x600);
    EXPECT_GT(mmu->squareWave1Channel.sweepClock, 100);  // kept counting
}

TEST_F(Sound, SweepClocksCountedWithPeriodZeroAreTakenAtOnceLater) {
    powerOn();
    write(0xFF10, 0x09);  // period 0, shift 1, down
    write(0xFF12, 0xF0);
    write(0xFF14, 0x84);  // 0x400 - 0x200 at trigger
    ASSERT_EQ(mmu->squareWave1Channel.toneFrequency, 0x200);
    // The sequencer and sweep phases are lined up so that each 32768 cycles makes exactly one
    // sweep clock.
    mmu->cyclesSinceLastFrameSequencer = 0;
    mmu->ticksSinceLastSweep = 0;
    run(5 * 32768);  // five sweep clocks
    EXPECT_EQ(mmu->squareWave1Channel.sweepClock, 5);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x200);

    write(0xFF10, 0x19);  // period 1: the sixth clock takes six steps
    // The count of 6 meets period 1, so six halvings are applied: 0x200 >> 6 = 8, which gives
    // period 8192 - 32 = 8160, and sweepClock returns to 0.
    run(32768);
    EXPECT_EQ(mmu->squareWave1Channel.sweepClock, 0);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x200 >> 6);
    EXPECT_EQ(mmu->squareWave1Channel.tonePeriod, 8192 - 4 * (0x200 >> 6));
    EXPECT_TRUE(mmu->squareWave1Channel.isEnabled);
}

TEST_F(Sound, SweepStepTurnsTheChannelOffWhenTheNextValueOverflows) {
    powerOn();
    write(0xFF10, 0x21);  // period 2, shift 1, up
    write(0xFF12, 0xF0);
    write(0xFF13, 0x00);
    write(0xFF14, 0x83);  // 0x300 + 0x180 = 0x480 at trigger
    ASSERT_EQ(mmu->squareWave1Channel.toneFrequency, 0x480);
    // Aligned so that 2 * 32768 cycles are two sweep clocks, which with period 2 make one step.
    mmu->cyclesSinceLastFrameSequencer = 0;
    mmu->ticksSinceLastSweep = 0;
    run(2 * 32768);  // one sweep step: 0x480 + 0x240 = 0x6C0; next 0xA20 overflows
    // The new value 0x6C0 is stored in both frequency and shadow even though the overflow check
    // that follows switches the channel off.
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x6C0);
    EXPECT_EQ(mmu->squareWave1Channel.sweepShadowReg, 0x6C0);
    EXPECT_FALSE(mmu->squareWave1Channel.isEnabled);
}

// ---- frame sequencer: length and envelope ----

TEST_F(Sound, LengthOneTurnsEachChannelOffAtTheNextLengthClock) {
    powerOn();
    struct Channel { u16 length; u8 lengthValue; u16 dac; u8 dacValue; u16 trigger; u8 bit; };
    const Channel channels[] = {
        {0xFF11, 0x3F, 0xFF12, 0xF0, 0xFF14, 0x01},
        {0xFF16, 0x3F, 0xFF17, 0xF0, 0xFF19, 0x02},
        {0xFF1B, 0xFF, 0xFF1A, 0x80, 0xFF1E, 0x04},
        {0xFF20, 0x3F, 0xFF21, 0xF0, 0xFF23, 0x08},
    };
    // Each channel gets length 1 (64 - 63, or 256 - 255 for the wave channel), its DAC on and a
    // trigger with length enable; from phase 8191, 16384 cycles reach the length clock that clears
    // its NR52 bit. The channels run one after another on the same machine.
    for (const Channel& ch : channels) {
        mmu->cyclesSinceLastFrameSequencer = 8191;  // start at an awkward phase
        write(ch.length, ch.lengthValue);
        write(ch.dac, ch.dacValue);
        write(ch.trigger, 0xC0);
        EXPECT_TRUE(read(0xFF26) & ch.bit);
        run(16384);
        EXPECT_FALSE(read(0xFF26) & ch.bit) << std::hex << ch.trigger;
    }
}

TEST_F(Sound, LengthPhaseIsSharedAndResetByAnyReloadingTrigger) {
    powerOn();
    // With the phase at 0 the sequencer ticks every 8192 cycles; after the first tick the counter
    // reads 1 and channel 2 has not been clocked yet.
    mmu->cyclesSinceLastFrameSequencer = 0;
    mmu->ticksSinceLastLengthCounter = 0;
    write(0xFF16, 0x3F);
    write(0xFF17, 0xF0);
    write(0xFF19, 0xC0);  // channel 2, length 1
    run(8192);
    ASSERT_EQ(mmu->ticksSinceLastLengthCounter, 1);
    // A zero length makes channel 1's trigger a reloading one, which sets the shared phase back to
    // 0.
    mmu->squareWave1Channel.lengthCounter = 0;
    write(0xFF12, 0xF0);
    write(0xFF14, 0x80);  // channel 1 reload restarts the shared phase
    run(8192);
    // Without that reset this tick would have clocked channel 2 off; now it takes one more.
    EXPECT_TRUE(mmu->squareWave2Channel.isEnabled);
    run(8192);
    EXPECT_FALSE(mmu->squareWave2Channel.isEnabled);
}

TEST_F(Sound, LengthDisabledKeepsPlaying) {
    powerOn();
    // Length 1, but NR14 0x80 leaves bit 6 clear, so 65536 cycles of length clocks do not count it
    // down.
    write(0xFF11, 0x3F);
    write(0xFF12, 0xF0);
    write(0xFF14, 0x80);
    run(65536);
    EXPECT_TRUE(mmu->squareWave1Channel.isEnabled);
    EXPECT_EQ(mmu->squareWave1Channel.lengthCounter, 1);
}

TEST_F(Sound, EnvelopeStopsAtTheEnds) {
    powerOn();
    // An envelope clock comes every 65536 cycles (see the next test); each case takes one, then
    // three more to show the volume holds at 15, at 0, or never moves with period 0.
    const struct { u8 nr12; u8 first; u8 afterOne; } cases[] = {
        {0xE9, 14, 15},  // up from 14, period 1
        {0x11, 1, 0},    // down from 1, period 1
        {0xF8, 15, 15},  // period 0: stopped
    };
    for (auto c : cases) {
        write(0xFF12, c.nr12);
        write(0xFF14, 0x80);
        EXPECT_EQ(mmu->squareWave1Channel.currentVolume, c.first);
        run(65536);
        EXPECT_EQ(mmu->squareWave1Channel.currentVolume, c.afterOne) << int(c.nr12);
        run(3 * 65536);
        EXPECT_EQ(mmu->squareWave1Channel.currentVolume, c.afterOne) << int(c.nr12);
    }
}

TEST_F(Sound, EnvelopePeriodSpacesTheVolumeSteps) {
    powerOn();
    // Phase at 0, so envelope clocks fall every 65536 cycles; with period 3 the volume steps on
    // the third clock and again three clocks later, 7 to 6 to 5.
    mmu->cyclesSinceLastFrameSequencer = 0;
    mmu->ticksSinceLastEnvelop = 0;
    write(0xFF21, 0x73);  // noise: 7, down, period 3
    write(0xFF23, 0x80);
    run(2 * 65536);
    EXPECT_EQ(mmu->noiseChannel.currentVolume, 7);
    run(65536);
    EXPECT_EQ(mmu->noiseChannel.currentVolume, 6);
    run(3 * 65536);
    EXPECT_EQ(mmu->noiseChannel.currentVolume, 5);
}

// ---- channel timers ----

TEST_F(Sound, SquareTimerStepsTheDutyPosition) {
    powerOn();
    write(0xFF12, 0xF0);
    write(0xFF13, 0x00);
    write(0xFF14, 0x84);  // 0x400: period 4096
    // Set after the trigger, which leaves the position alone.
    mmu->squareWave1Channel.positionInWaveForm = 6;
    // The position advances once every 4096 cycles: not at 4095, at 4096, and position 7 wraps to
    // 0 on the eighth step.
    run(4095);
    EXPECT_EQ(mmu->squareWave1Channel.positionInWaveForm, 6);
    run(1);
    EXPECT_EQ(mmu->squareWave1Channel.positionInWaveForm, 7);
    run(4096);
    EXPECT_EQ(mmu->squareWave1Channel.positionInWaveForm, 0);
    // 44-cycle steps do not divide 4096, so expiries fall inside steps and the leftover cycles
    // must carry; 7 * 4096 is a whole number of periods, so frequencyClock ends at 0.
    run(7 * 4096, 44);
    EXPECT_EQ(mmu->squareWave1Channel.positionInWaveForm, 7);
    EXPECT_EQ(mmu->squareWave1Channel.frequencyClock, 0);
}

TEST_F(Sound, WaveChannelPlaysNibblesHighFirstFromIndexOne) {
    powerOn();
    // RAM begins 0x12 0x34 and ends 0xEF with zeros between; each byte holds two 4-bit samples,
    // high nibble first.
    write(0xFF30, 0x12);
    write(0xFF31, 0x34);
    for (u16 a = 0xFF32; a <= 0xFF3F; a++) write(a, 0x00);
    write(0xFF3F, 0xEF);
    write(0xFF1A, 0x80);
    write(0xFF1D, 0xFF);
    write(0xFF1E, 0x87);  // period 2
    // The trigger loads no sample, so the preset 9 stays until the timer first fires.
    mmu->waveChannel.currentSample = 9;
    EXPECT_EQ(mmu->waveChannel.currentSample, 9);  // kept until the first step
    // The trigger sets index 0 and the first step moves to index 1, so samples come out as 2 (low
    // of 0x12), then 3 and 4 (high and low of 0x34).
    const u8 expected[] = {2, 3, 4};
    for (u8 e : expected) {
        run(2, 2);
        EXPECT_EQ(mmu->waveChannel.currentSample, e);
    }
    run(2 * 28, 2);  // to index 31, then back to 0
    // Index 31 is the low nibble of 0xEF; one more step wraps to index 0, the high nibble of 0x12.
    EXPECT_EQ(mmu->waveChannel.currentSample, 0xF);
    run(2, 2);
    EXPECT_EQ(mmu->waveChannel.currentSampleIndex, 0);
    EXPECT_EQ(mmu->waveChannel.currentSample, 0x1);
}

TEST_F(Sound, NoiseShiftRegisterFeedback) {
    powerOn();
    // Each shift moves the register right by one and ORs bit 1 XOR bit 2 of the old value into bit
    // 15, or into bit 7 in 7-bit mode; 0x0002 has bit 1 set and bit 2 clear, so 0x0001 becomes
    // 0x8001.
    const struct { u8 nr43; u16 before; u16 after; } cases[] = {
        {0x00, 0x0002, 0x8001},  // feedback 1 into bit 15
        {0x08, 0x0002, 0x0081},  // into bit 7
        {0x08, 0x0100, 0x0080},  // 7-bit: bit 7 already 1 stays 1
        {0x00, 0x0006, 0x0003},  // feedback 0
    };
    for (auto c : cases) {
        write(0xFF22, c.nr43);  // period 8
        // frequencyClock 0 with period 8 makes run(8) exactly one shift.
        mmu->noiseChannel.frequencyClock = 0;
        mmu->noiseChannel.shiftValue = c.before;
        run(8);
        EXPECT_EQ(mmu->noiseChannel.shiftValue, c.after) << std::hex << c.before;
    }
}

// Many shifts in one step (a short period after a long step) end where the
// same number of single shifts ends, in both widths.
TEST_F(Sound, NoiseShiftsInOneStepMatchSingleShifts) {
    powerOn();
    for (u8 nr43 : {(u8)0x00, (u8)0x08}) {
        // Seeds cover one low bit, all bits, a mixed pattern and the top bit only, each in 15-bit
        // and 7-bit mode.
        for (u32 seed : {0x0001u, 0xFFFFu, 0xACE1u, 0x8000u}) {
            write(0xFF22, nr43);  // period 8
            u16 expected = (u16)seed;
            for (int i = 0; i < 5; i++) {  // 44 cycles: 5 shifts
                // Reference model: the feedback comes from bits 1 and 2 of the current value and
                // goes in after the right shift.
                u32 feedback = ((expected >> 1) ^ (expected >> 2)) & 1;
                expected = (u16)((expected >> 1) | (feedback << (nr43 ? 7 : 15)));
            }
            mmu->noiseChannel.frequencyClock = 0;
            mmu->noiseChannel.shiftValue = (u16)seed;
            // One 44-cycle step at period 8 takes 5 shifts and leaves 4 cycles over.
            run(44, 44);
            EXPECT_EQ(mmu->noiseChannel.shiftValue, expected) << std::hex << seed;

            // 200 shifts at once against 200 single ones.
            u16 single = (u16)seed, batch = (u16)seed;
            for (int i = 0; i < 200; i++) {
                mmu->noiseChannel.frequencyClock = 0;
                mmu->noiseChannel.shiftValue = single;
                run(8, 8);
                single = mmu->noiseChannel.shiftValue;
            }
            mmu->noiseChannel.frequencyClock = 0;
            mmu->noiseChannel.shiftValue = batch;
            // With the period forced to 1, one 200-cycle step makes 200 shifts; it is compared
            // with 200 separate 8-cycle steps at period 8.
            mmu->noiseChannel.tonePeriod = 1;
            run(200, 200);
            batch = mmu->noiseChannel.shiftValue;
            EXPECT_EQ(batch, single) << std::hex << seed;
        }
    }
}

// ---- mixer ----

TEST_F(Sound, MixerScalesByVolumeAndMasterWithoutClipping) {
    powerOn();
    // Scale 50 with NR50 0x70 (left field 7 gives 8, right field 0 gives 1) makes channel 1 at 15
    // mix as 15 * 50 * 8 = 6000 left and 750 right.
    volume = 50;
    write(0xFF24, 0x70);  // left 8, right 1
    playSquare1High(15);
    SoundFrame f = mix();
    EXPECT_EQ(f.left, 15 * 50 * 8);
    EXPECT_EQ(f.right, 15 * 50 * 1);

    mmu->squareWave1Channel.positionInWaveForm = 3;  // low level
    f = mix();
    EXPECT_EQ(f.left, -15 * 50 * 8);

    // Everything at the loudest: 15 + 15 + 7 + 15.
    write(0xFF24, 0x77);
    // Channel 2 uses duty 2 at volume 15; the wave is at full level with sample 15, giving 15 - 8
    // = 7; noise is at 15 with shift-register bit 0 clear. The total 52 * 50 * 8 = 20800 still
    // fits an i16 frame.
    write(0xFF16, 0x80);
    write(0xFF17, 0xF8);
    write(0xFF19, 0x80);
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x20);
    write(0xFF1E, 0x80);
    write(0xFF21, 0xF8);
    write(0xFF23, 0x80);
    // Periods are held at 0 and both squares sit at a high duty position, so the mixing cycle sees
    // exactly these levels.
    mmu->squareWave1Channel.positionInWaveForm = 0;
    mmu->squareWave2Channel.positionInWaveForm = 0;
    mmu->squareWave2Channel.tonePeriod = 0;
    mmu->waveChannel.currentSample = 15;
    mmu->waveChannel.tonePeriod = 0;
    mmu->noiseChannel.shiftValue = 0xFFFE;
    mmu->noiseChannel.tonePeriod = 0;
    f = mix();
    EXPECT_EQ(f.left, 52 * 50 * 8);
    EXPECT_EQ(f.right, 52 * 50 * 8);
}

TEST_F(Sound, WaveVolumeShiftRoundsTowardZero) {
    powerOn();
    write(0xFF1A, 0x80);
    write(0xFF1E, 0x80);
    // The timer is held, so the preset sample is the one mixed.
    mmu->waveChannel.tonePeriod = 0;
    // At full level (0x20, shift 3) a sample plays as sample - 8; shift 2 halves that and shift 1
    // quarters it, rounding toward zero: (1 - 8) / 2 = -3.5 gives -3 and (15 - 8) / 4 = 1.75 gives
    // 1.
    const struct { u8 nr32; u8 sample; i16 out; } cases[] = {
        {0x60, 1, -1}, {0x60, 15, 1}, {0x60, 0, -2}, {0x40, 1, -3}, {0x40, 0, -4},
        {0x20, 1, -7}, {0x20, 15, 7}, {0x00, 0, 0},
    };
    for (auto c : cases) {
        write(0xFF1C, c.nr32);
        mmu->waveChannel.currentSample = c.sample;
        EXPECT_EQ(mix().left, c.out) << int(c.nr32) << " " << int(c.sample);
    }
}

TEST_F(Sound, NoiseOutputIsHighWhenBitZeroIsClear) {
    powerOn();
    // Volume 5 with the DAC on; with master volume 1 and scale 1 the frame is plus or minus 5.
    write(0xFF21, 0x50);
    write(0xFF23, 0x80);
    mmu->noiseChannel.tonePeriod = 0;
    mmu->noiseChannel.shiftValue = 0x0002;
    EXPECT_EQ(mix().left, 5);
    mmu->noiseChannel.shiftValue = 0x0003;
    EXPECT_EQ(mix().left, -5);
}

TEST_F(Sound, NR51RoutesTheChannels) {
    powerOn();
    // Each channel's level is a distinct bit, so each sum shows which channels are routed: channel
    // 1 +1, channel 2 +2 (NR22 0x28), wave +4, noise +8 (NR42 0x88, shift register 0).
    playSquare1High(1);
    write(0xFF16, 0x80);
    write(0xFF17, 0x28);
    write(0xFF19, 0x80);
    mmu->squareWave2Channel.tonePeriod = 0;
    mmu->squareWave2Channel.positionInWaveForm = 0;
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x20);
    write(0xFF1E, 0x80);
    mmu->waveChannel.tonePeriod = 0;
    mmu->waveChannel.currentSample = 12;  // +4
    write(0xFF21, 0x88);
    write(0xFF23, 0x80);
    mmu->noiseChannel.tonePeriod = 0;
    mmu->noiseChannel.shiftValue = 0;  // +8

    // 0x12 routes channel 2 right and channel 1 left; 0x84 routes channel 3 right and channel 4
    // left.
    const struct { u8 nr51; i16 left; i16 right; } cases[] = {
        {0xF0, 15, 0}, {0x0F, 0, 15}, {0x12, 1, 2}, {0x84, 8, 4}, {0x00, 0, 0},
    };
    for (auto c : cases) {
        write(0xFF25, c.nr51);
        SoundFrame f = mix();
        EXPECT_EQ(f.left, c.left) << std::hex << int(c.nr51);
        EXPECT_EQ(f.right, c.right) << std::hex << int(c.nr51);
    }
}

TEST_F(Sound, NR30ClearSilencesTheWaveChannelAtOnce) {
    powerOn();
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x20);
    write(0xFF1E, 0x80);
    mmu->waveChannel.tonePeriod = 0;
    // Sample 0 at full level is 0 - 8 = -8.
    mmu->waveChannel.currentSample = 0;
    EXPECT_EQ(mix().left, -8);
    // Clearing NR30 turns the DAC off, which stops the channel and clears NR52 bit 2 without
    // waiting for any sequencer event.
    write(0xFF1A, 0x00);
    EXPECT_FALSE(mmu->waveChannel.isEnabled);
    EXPECT_EQ(read(0xFF26) & 0x04, 0);
    EXPECT_EQ(mix().left, 0);
}

TEST_F(Sound, DebuggerMutesWorkWithTheWindowClosed) {
    powerOn();
    // The mixer applies the mute flags even with the debugger closed: 1 + 4 = 5, muting the wave
    // leaves 1, and muting channel 1 leaves 0.
    ASSERT_FALSE(debug->isDebuggerOpen);
    playSquare1High(1);
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x20);
    write(0xFF1E, 0x80);
    mmu->waveChannel.tonePeriod = 0;
    mmu->waveChannel.currentSample = 12;  // +4
    EXPECT_EQ(mix().left, 5);
    debug->isWaveDisabled = true;
    EXPECT_EQ(mix().left, 1);
    debug->isSquareWave1Disabled = true;
    EXPECT_EQ(mix().left, 0);
}

TEST_F(Sound, SoundOffMixesSilence) {
    powerOn();
    playSquare1High(15);
    EXPECT_NE(mix().left, 0);
    // The flag is cleared directly, without an NR52 write, so only the mixer's own check of it can
    // silence the output.
    mmu->isSoundEnabled = false;
    EXPECT_EQ(mix().left, 0);
}

// ---- frame push ----

TEST_F(Sound, OneFramePer95CyclesOnOrOff) {
    CircularBuffer<SoundFrame>& ring = mmu->soundFramesBuffer;
    // Zeroed, sound off: 94 cycles push nothing, and the 95th pushes one frame and resets the
    // counter.
    run(94, 94);
    EXPECT_EQ(ring.numItemsQueued, 0);
    run(1, 1);
    EXPECT_EQ(ring.numItemsQueued, 1);
    EXPECT_EQ(mmu->cyclesSinceLastSoundSample, 0);
    // 38000 cycles in 4-cycle steps push 400 more frames with the power still off.
    run(95 * 4 * 100);  // 4-cycle steps, sound off
    EXPECT_EQ(ring.numItemsQueued, 401);
    powerOn();
    // 41807 cycles make 440 frames with 7 left in the counter; a 190-cycle step from 7 reaches 197
    // = 2 * 95 + 7, so it pushes two frames.
    run(95 * 44 * 10 + 7, 44);
    EXPECT_EQ(ring.numItemsQueued, 401 + 440);
    EXPECT_EQ(mmu->cyclesSinceLastSoundSample, 7);
    run(190, 190);  // two frames due in one step
    EXPECT_EQ(ring.numItemsQueued, 401 + 442);
}

TEST_F(Sound, FullRingDropsTheNewestFrames) {
    CircularBuffer<SoundFrame>& ring = mmu->soundFramesBuffer;
    // Full ring with both indices at 123: the 10 frames due are dropped, so neither the count nor
    // writeIndex moves.
    ring.numItemsQueued = ring.len;
    ring.readIndex = ring.writeIndex = 123;
    run(95 * 10);
    EXPECT_EQ(ring.numItemsQueued, ring.len);
    EXPECT_EQ(ring.writeIndex, 123);
}

TEST_F(Sound, PopnTakesTheOldestFramesInOrderInAtMostTwoPieces) {
    CircularBuffer<SoundFrame>& ring = mmu->soundFramesBuffer;
    const i64 len = ring.len;
    struct Case {
        const char* name;
        i64 start, pushes, n, taken, readIndexAfter;
    };
    // start is where both indices begin and pushes is how many frames are pushed from there; the
    // wrapping cases split the copy at the end of the ring. In the full-ring case 5 pushes are
    // dropped, so frames 0 to len - 1 come out and readIndex returns to 7.
    const Case cases[] = {
        {"empty ring", 10, 0, 4, 0, 10},
        {"n above the count", 10, 3, 8, 3, 13},
        {"2 from the end and 3 from the start", len - 2, 5, 5, 5, 3},
        {"up to the end exactly", len - 4, 6, 4, 4, 0},
        {"full ring", 7, len + 5, len, len, 7},
    };
    // Frame number j as a frame: the low and the high 15 bits.
    auto frame = [](i64 j) { return SoundFrame{(i16)(j & 0x7FFF), (i16)(j >> 15)}; };
    std::vector<SoundFrame> out((size_t)len + 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring.readIndex = ring.writeIndex = c.start;
        ring.numItemsQueued = 0;
        for (i64 j = 0; j < c.pushes; j++) push(&ring, frame(j));
        const i64 queued = ring.numItemsQueued;
        const i64 writeIndex = ring.writeIndex;
        // -1 marks slots popn must leave untouched.
        std::fill(out.begin(), out.end(), SoundFrame{-1, -1});

        ASSERT_EQ(popn(c.n, &ring, out.data()), c.taken);
        i64 wrong = 0;
        // Mismatches are counted rather than asserted one by one, so a bad run reports one failure
        // instead of up to len.
        for (i64 j = 0; j < c.taken; j++) {
            wrong += out[j].left != frame(j).left || out[j].right != frame(j).right;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(out[c.taken].left, -1);  // nothing past the frames taken
        EXPECT_EQ(ring.readIndex, c.readIndexAfter);
        EXPECT_EQ(ring.numItemsQueued, queued - c.taken);
        EXPECT_EQ(ring.writeIndex, writeIndex);
        if (ring.numItemsQueued == 0) {
            EXPECT_EQ(ring.readIndex, ring.writeIndex);
        }
    }
}

// ---- power ----

TEST_F(Sound, PowerOffClearsTheRegistersAndPowerOnChangesNothing) {
    // Every register gets a non-default value and all four channels are triggered, so NR52 reads
    // 0xFF before the power-off.
    powerOn();
    write(0xFF24, 0x77);
    write(0xFF10, 0x7F);
    write(0xFF11, 0xC5);
    write(0xFF12, 0xF3);
    write(0xFF13, 0x55);
    write(0xFF14, 0xC3);
    write(0xFF17, 0xF3);
    write(0xFF19, 0xC7);
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x20);
    write(0xFF1E, 0xC1);
    write(0xFF21, 0xF3);
    write(0xFF22, 0x5B);
    write(0xFF23, 0xC0);
    write(0xFF30, 0x9A);
    // Fields that no register backs, set to see what power-off keeps.
    mmu->squareWave1Channel.positionInWaveForm = 3;
    mmu->noiseChannel.shiftValue = 0x1234;
    mmu->ticksSinceLastEnvelop = 5;
    ASSERT_EQ(read(0xFF26), 0xFF);

    // Power-off clears the registers so that each reads back as its mask alone, and power-on
    // restores none of the old values.
    write(0xFF26, 0x00);
    EXPECT_FALSE(mmu->isSoundEnabled);
    EXPECT_EQ(read(0xFF26), 0x70);
    write(0xFF26, 0x80);
    EXPECT_EQ(read(0xFF26), 0xF0);
    EXPECT_EQ(read(0xFF24), 0x00);
    // NR50 reads 0, so each master volume is 0 + 1.
    EXPECT_EQ(mmu->masterLeftVolume, 1);
    EXPECT_EQ(mmu->masterRightVolume, 1);
    EXPECT_EQ(read(0xFF10), 0x80);
    EXPECT_EQ(read(0xFF11), 0x3F);
    EXPECT_EQ(read(0xFF12), 0x00);
    EXPECT_EQ(read(0xFF14), 0xBF);
    EXPECT_EQ(read(0xFF1A), 0x7F);
    EXPECT_EQ(read(0xFF1C), 0x9F);
    EXPECT_EQ(read(0xFF22), 0x00);
    EXPECT_EQ(read(0xFF25), 0x00);

    const MMU::SquareWave1& ch1 = mmu->squareWave1Channel;
    EXPECT_EQ(ch1.sweepPeriod | ch1.sweepShift | ch1.isSweepNegated, 0);
    // Decoded state follows the cleared registers: duty 0 gives pattern 0x01, frequency 0 gives
    // 8192 - 0 = 8192 for the squares and 4096 for the wave channel, and noise code 0 gives 8.
    EXPECT_EQ(ch1.waveForm, 0x01u);
    EXPECT_EQ(mmu->squareWave2Channel.waveForm, 0x01u);
    EXPECT_EQ(ch1.startingVolume, 0);
    EXPECT_EQ(ch1.currentVolume, 15);  // kept
    EXPECT_EQ(ch1.positionInWaveForm, 3);
    EXPECT_EQ(ch1.tonePeriod, 8192);
    EXPECT_EQ(mmu->squareWave2Channel.tonePeriod, 8192);
    EXPECT_EQ(mmu->waveChannel.tonePeriod, 4096);
    EXPECT_EQ(mmu->waveChannel.volumeShift, 0);
    EXPECT_EQ(mmu->noiseChannel.tonePeriod, 8);
    EXPECT_FALSE(mmu->noiseChannel.is7BitMode);
    // The noise shift register, the envelope phase and wave RAM keep their values.
    EXPECT_EQ(mmu->noiseChannel.shiftValue, 0x1234);
    EXPECT_EQ(mmu->ticksSinceLastEnvelop, 5);
    EXPECT_EQ(read(0xFF30), 0x9A);

    // Lengths return to their maxima with length enable off, and every DAC is off.
    EXPECT_EQ(ch1.lengthCounter, 64);
    EXPECT_EQ(mmu->squareWave2Channel.lengthCounter, 64);
    EXPECT_EQ(mmu->waveChannel.lengthCounter, 256);
    EXPECT_EQ(mmu->noiseChannel.lengthCounter, 64);
    EXPECT_FALSE(ch1.isLengthCounterEnabled || mmu->squareWave2Channel.isLengthCounterEnabled ||
                 mmu->waveChannel.isLengthCounterEnabled || mmu->noiseChannel.isLengthCounterEnabled);
    EXPECT_FALSE(ch1.isDACEnabled || mmu->squareWave2Channel.isDACEnabled ||
                 mmu->waveChannel.isDACEnabled || mmu->noiseChannel.isDACEnabled);
}

TEST_F(Sound, PowerOffWithTheSoundOffStillResetsLengths) {
    // The sound is already off, yet the power-off write still does its length part.
    mmu->squareWave1Channel.lengthCounter = 3;
    mmu->waveChannel.lengthCounter = 3;
    mmu->noiseChannel.isLengthCounterEnabled = true;
    mmu->NR50 = 0x77;
    write(0xFF26, 0x00);
    EXPECT_EQ(mmu->squareWave1Channel.lengthCounter, 64);
    EXPECT_EQ(mmu->waveChannel.lengthCounter, 256);
    EXPECT_FALSE(mmu->noiseChannel.isLengthCounterEnabled);
    EXPECT_EQ(mmu->NR50, 0x77);  // "on" parts skipped
    EXPECT_EQ(mmu->masterLeftVolume, 0);
}

TEST_F(Sound, PowerOffWritesPassTheMemoryWriteBreakpointCheck) {
    powerOn();
    write(0xFF24, 0x35);
    // The debugger is marked open with a hardware breakpoint on 0xFF24 for any value; clearing
    // NR50 during power-off must hit it like a CPU write.
    debug->isDebuggerOpen = true;
    addBreakpoint(debug, 0xFF24, nullptr, Hardware, BreakpointExpectedValueType::AnyValue, Equal, 0);
    write(0xFF26, 0x00);
    ASSERT_NE(debug->hitBreakpoint, nullptr);
    EXPECT_EQ(debug->hitBreakpoint->oldValue, 0x35);  // read before the write, sound still on
    EXPECT_EQ(debug->hitBreakpoint->newValue, 0x00);
}

// ---- damaged state ----

TEST_F(Sound, AnyFieldValuesStayInBoundsAndFinish) {
    // Each pattern floods every byte from NR10 through masterRightVolume, and three i64 ring
    // fields from writeIndex on; the ring's data pointer and length are then put back so frames
    // still land in the vector.
    auto start = std::chrono::steady_clock::now();
    for (u8 fill : {u8(0xFF), u8(0x80), u8(0x7F), u8(0x01)}) {
        SoundFrame* data = mmu->soundFramesBuffer.data;
        i64 len = mmu->soundFramesBuffer.len;
        u8* first = (u8*)&mmu->NR10;
        u8* end = (u8*)&mmu->masterRightVolume + sizeof(mmu->masterRightVolume);
        memset(first, fill, (size_t)(end - first));
        memset(&mmu->soundFramesBuffer.writeIndex, fill, 3 * sizeof(i64));
        mmu->soundFramesBuffer.data = data;
        mmu->soundFramesBuffer.len = len;
        // Keep the flags valid booleans.
        mmu->isSoundEnabled = true;
        for (bool* b : {&mmu->squareWave1Channel.isEnabled, &mmu->squareWave1Channel.isDACEnabled,
                        &mmu->squareWave1Channel.isSweepEnabled, &mmu->squareWave1Channel.isSweepNegated,
                        &mmu->squareWave1Channel.isLengthCounterEnabled,
                        &mmu->squareWave1Channel.shouldIncreaseVolume,
                        &mmu->squareWave2Channel.isEnabled, &mmu->squareWave2Channel.isDACEnabled,
                        &mmu->squareWave2Channel.isLengthCounterEnabled,
                        &mmu->squareWave2Channel.shouldIncreaseVolume,
                        &mmu->waveChannel.isEnabled, &mmu->waveChannel.isDACEnabled,
                        &mmu->waveChannel.isLengthCounterEnabled,
                        &mmu->noiseChannel.isEnabled, &mmu->noiseChannel.isDACEnabled,
                        &mmu->noiseChannel.isLengthCounterEnabled, &mmu->noiseChannel.is7BitMode,
                        &mmu->noiseChannel.shouldIncreaseVolume}) {
            *b = true;
        }
        volume = 50;
        // Run, trigger every channel, run again and read each register; afterwards the ring
        // indices and count must be in range and popn must return at most len.
        run(70224, 44);
        write(0xFF14, 0x80);
        write(0xFF19, 0x80);
        write(0xFF1E, 0x80);
        write(0xFF23, 0x80);
        run(70224, 44);
        for (u16 a = 0xFF10; a <= 0xFF3F; a++) (void)read(a);
        CircularBuffer<SoundFrame>& ring = mmu->soundFramesBuffer;
        EXPECT_GE(ring.writeIndex, 0);
        EXPECT_LT(ring.writeIndex, ring.len);
        EXPECT_LE(ring.numItemsQueued, ring.len);
        std::vector<SoundFrame> out(SOUND_RING_CAPACITY);
        EXPECT_LE(popn(SOUND_RING_CAPACITY, &ring, out.data()), ring.len);
    }
    // The whole loop must end within two seconds, so no filled value may make stepping run long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace

// Cycles held back from earlier steps (reaching no event) and then the
// stage of an event step, taken in one call, leave every byte exactly as the
// two stages one after the other: across sweep steps, length and envelope
// clocks, and frame pushes, for playing channels.
TEST_F(Sound, HeldBackCyclesAndTheNextStageEqualTwoStages) {
    powerOn();
    volume = 50;
    // Channel 1 with a sweep that keeps lowering its frequency, the others
    // playing too.
    write(0xFF10, 0x1F);
    write(0xFF11, 0x80);
    write(0xFF12, 0xF1);
    write(0xFF13, 0xF0);
    write(0xFF14, 0x87);
    write(0xFF16, 0x41);
    write(0xFF17, 0xA9);
    write(0xFF18, 0x90);
    write(0xFF19, 0x86);
    for (u16 a = 0xFF30; a < 0xFF40; a++) write(a, (u8)(a * 37));
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x20);
    write(0xFF1D, 0x10);
    write(0xFF1E, 0x87);
    write(0xFF21, 0xF3);
    write(0xFF22, 0x12);
    write(0xFF23, 0x80);

    std::vector<SoundFrame> otherFrames(SOUND_RING_CAPACITY);
    // other is overwritten from mmu at the start of each round, so it needs no zeroing.
    MMU* other = (MMU*)malloc(sizeof(MMU));
    // The seed is fixed, so a failing round number reproduces.
    srand(7);
    for (int round = 0; round < 20000; round++) {
        // Held-back cycles never reach the next push or sequencer period.
        u32 toPush = CYCLES_PER_SOUND_FRAME - (u32)mmu->cyclesSinceLastSoundSample;
        u32 toPeriod = FRAME_SEQUENCER_PERIOD - (u32)mmu->cyclesSinceLastFrameSequencer;
        // held stays below both distances, so the held-back cycles alone reach neither a push nor
        // a sequencer tick; room is 0 when either is one cycle away, and held is then 0.
        u32 room = (toPush < toPeriod ? toPush : toPeriod) - 1;
        i32 held = room ? (i32)(rand() % (room + 1)) : 0;
        // The event stage is 4 to 44 cycles, in steps of 4.
        i32 cycles = 4 * (1 + rand() % 11);

        // other starts each round as an exact copy, with its own ring storage so the two runs push
        // into separate buffers.
        memcpy(other, mmu, sizeof(MMU));
        memcpy(otherFrames.data(), frames.data(), frames.size() * sizeof(SoundFrame));
        other->soundFramesBuffer.data = otherFrames.data();

        stepSoundAfterHeldBack(mmu, debug, held, cycles, volume);
        stepSound(other, debug, held, volume);
        stepSound(other, debug, cycles, volume);

        // Point other's ring back at frames so the pointer values match in the byte compare.
        other->soundFramesBuffer.data = frames.data();
        ASSERT_EQ(0, memcmp(mmu, other, sizeof(MMU))) << "round " << round;
        ASSERT_EQ(0, memcmp(frames.data(), otherFrames.data(), frames.size() * sizeof(SoundFrame)));
    }
    free(other);
}
