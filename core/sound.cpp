/*
 * Emulates the sound unit's four channels, from register writes to the stereo frames it pushes
 * into mmu->soundFramesBuffer. stepSound and stepSoundAfterHeldBack feed runSound. runSound
 * advances the channel timers and the frame sequencer, catches up any sweep, length and envelope
 * clocks now due, then mixes one frame for every whole sound-frame period elapsed.
 * writeSoundRegister calls flushStages before touching anything, then updates both the raw NRxx
 * copies and the decoded channel fields. readSoundRegister answers from the raw copies with fixed
 * bits forced on. All state lives in the MMU, so loaded states and register writes share it
 * directly.
 */
#include "core/sound.h"
#include "core/bus.h"
#include "core/sound_ring.h"
#include "core/step.h"
#include "debugger/debug_state.h"

// Counters are stepped in unsigned arithmetic and resolved by division, so a
// state loaded from a damaged file (negative or huge counts, zero periods)
// can neither overflow a signed value nor spin in a catch-up loop.

// A sweep reaches a fixed point or switches the channel off within about
// 2,050 steps, so a longer run of steps changes nothing more.
#define MAX_SWEEP_STEPS 4096
// More noise shifts in one go only happen after a long stretch with no
// period; the register is random by then anyway.
#define MAX_NOISE_SHIFTS 65536

// Indexed by bits 7-6 of an NR11 or NR21 write; squareOutput tests bit positionInWaveForm (0-7) of
// the chosen pattern, a set bit giving +volume and a clear one -volume.
static const u32 dutyWaveForms[4] = {0x01, 0x81, 0x87, 0x7E};
// NR32 bits 6-5 to the volume shift code.
static const i32 waveVolumeShifts[4] = {0, 3, 2, 1};

// Adds n sequencer periods to a counter and returns how many clocks of a
// unit clocked every `every` periods fall due.
static inline u32 dueClocks(i32* counter, u32 n, u32 every) {
    // Summed unsigned, so a negative loaded counter wraps and is brought back into range by the
    // modulo. Example: counter 3, n 6, every 4 gives t 9, leaves counter 1 and returns 2 clocks.
    u32 t = (u32)*counter + n;
    if (t < every) {
        *counter = (i32)t;
        return 0;
    }
    *counter = (i32)(t % every);
    return t / every;
}

// Advances a channel timer by c cycles; returns the number of steps taken.
// A period of 0 means the timer never steps, though it keeps counting.
static inline u32 advanceTimer(i32* clock, u32 period, u32 c) {
    // Example: clock 10, period 8, c 20 gives fc 30, 3 steps and clock 6. With period 0, period -
    // 1 wraps to the u32 maximum, which is why the branch and its division are skipped.
    u32 fc = (u32)*clock + c;
    if (fc > period - 1) {  // never true for period 0
        u32 steps = fc / period;
        *clock = (i32)(fc - steps * period);
        return steps;
    }
    *clock = (i32)fc;
    return 0;
}

// The noise register after `steps` shifts. In 15-bit mode the feedback of
// the next 14 shifts only depends on bits that are already in the register
// (a new bit needs 13 shifts to reach bit 2), so they are done at once.
static inline u16 shiftNoise(u32 value, u32 steps, bool is7BitMode) {
    if (is7BitMode) {
        // One bit at a time: bit 1 XOR bit 2 of the current value becomes bit 7 after the right
        // shift; callers cap steps at MAX_NOISE_SHIFTS.
        while (steps-- > 0) {
            u32 feedback = ((value >> 1) ^ (value >> 2)) & 1;
            value = (value >> 1) | (feedback << 7);
        }
        return (u16)value;
    }
    while (steps > 0) {
        // Feedback bit i is bit i+1 XOR bit i+2 for all n bits at once, placed in bits 16-n to 15
        // after the shift by n and masked to 16 bits. Example: 30 steps run as 14, 14 and 2.
        u32 n = steps < 14 ? steps : 14;
        u32 feedback = ((value >> 1) ^ (value >> 2)) & ((1u << n) - 1);
        value = ((value >> n) | (feedback << (16 - n))) & 0xFFFF;
        steps -= n;
    }
    return (u16)value;
}

static inline u16 sweepTarget(u16 frequency, u16 delta, bool isNegated) {
    // Computed in u16, so a subtraction below zero wraps to a large value, which the callers' >=
    // 2048 checks then treat as out of range.
    return (u16)(isNegated ? frequency - delta : frequency + delta);
}

// One sweep step; false when the sweep can do nothing (now or any more).
static bool sweepStep(MMU::SquareWave1* ch) {
    // A shift of 0 returns false, which ends clockSweep's loop at once.
    if (!ch->isEnabled || !ch->isSweepEnabled || ch->sweepShift == 0) return false;
    u32 shift = ch->sweepShift & 7;
    u16 oldFrequency = ch->toneFrequency;
    u16 oldShadow = ch->sweepShadowReg;
    u16 next = sweepTarget(ch->toneFrequency, (u16)(ch->sweepShadowReg >> shift), ch->isSweepNegated);
    // The shadow takes the new value before the range check, so it keeps even an overflowing
    // result.
    ch->sweepShadowReg = next;
    if (next >= 2048) {
        ch->isEnabled = false;
        return false;
    }
    ch->toneFrequency = next;
    // Same period formula as the NR13/NR14 writes; for example, next 1024 gives 8192 - 4096 =
    // 4096.
    ch->tonePeriod = (u16)(8192 - 4 * next);
    // A second check on the next target, computed from the new frequency, can switch the channel
    // off one step early.
    if (sweepTarget(next, (u16)(next >> shift), ch->isSweepNegated) >= 2048) {
        ch->isEnabled = false;
        return false;
    }
    // Nothing moved: every later step would repeat this one.
    return !(next == oldFrequency && next == oldShadow);
}

static void clockSweep(MMU::SquareWave1* ch, u32 clocks) {
    // Same unsigned catch-up as advanceTimer. A period of 0 only accumulates clocks, and steps
    // beyond MAX_SWEEP_STEPS are dropped while the remainder stays in sc.
    u32 sc = (u32)ch->sweepClock + clocks;
    u32 period = ch->sweepPeriod;
    if (period != 0 && sc >= period) {
        u32 steps = sc / period;
        sc -= steps * period;
        if (steps > MAX_SWEEP_STEPS) steps = MAX_SWEEP_STEPS;
        // Stops at the first false from sweepStep, so a finished or disabled sweep costs no
        // further iterations.
        while (steps-- > 0 && sweepStep(ch)) {}
    }
    ch->sweepClock = (i32)sc;
}

template <typename Channel>
static inline void clockLength(Channel* ch, u32 clocks) {
    // A zero counter or a disabled length counter leaves the channel as it is.
    if (ch->lengthCounter == 0 || !ch->isLengthCounterEnabled) return;
    // Example: counter 3 with 5 clocks switches the channel off; counter 10 with 4 clocks leaves
    // 6.
    if (ch->lengthCounter <= clocks) {
        ch->lengthCounter = 0;
        ch->isEnabled = false;
    } else {
        ch->lengthCounter = (decltype(ch->lengthCounter))(ch->lengthCounter - clocks);
    }
}

template <typename Channel>
static inline void clockEnvelope(Channel* ch, u32 clocks) {
    u32 period = ch->volumeEnvelopPeriod;
    // A period of 0 freezes the envelope, and its clock is not advanced either.
    if (period == 0) return;
    u32 steps = advanceTimer(&ch->volumeEnvelopeClock, period, clocks);
    if (steps == 0) return;
    u32 volume = ch->currentVolume;
    if (ch->shouldIncreaseVolume) {
        // Clamped rather than looped. Example: volume 12 rising by 5 steps stops at 15; volume 4
        // falling by 6 steps stops at 0.
        if (volume < 15) volume = steps >= 15 - volume ? 15 : volume + steps;
    } else {
        volume = steps >= volume ? 0 : volume - steps;
    }
    ch->currentVolume = (u8)volume;
}

template <typename Channel>
static inline i32 squareOutput(const Channel* ch) {
    // Masking keeps the output in -15..15 even for out-of-range loaded volumes.
    i32 volume = ch->currentVolume & 15;
    return (ch->waveForm >> (ch->positionInWaveForm & 7)) & 1 ? volume : -volume;
}

static SoundFrame mixFrame(const MMU* mmu, const GameBoyDebug* debug, i32 volume) {
    SoundFrame frame = {0, 0};
    // With the sound off, runSound still pushes these silent frames at the normal rate.
    if (!mmu->isSoundEnabled) return frame;
    bool mute1 = debug && debug->isSquareWave1Disabled;
    bool mute2 = debug && debug->isSquareWave2Disabled;
    bool mute3 = debug && debug->isWaveDisabled;
    bool mute4 = debug && debug->isNoiseDisabled;

    const MMU::SquareWave1* ch1 = &mmu->squareWave1Channel;
    const MMU::SquareWave2* ch2 = &mmu->squareWave2Channel;
    const MMU::Wave* ch3 = &mmu->waveChannel;
    const MMU::Noise* ch4 = &mmu->noiseChannel;

    // A channel contributes only with its DAC on, the channel enabled and no debugger mute; debug
    // may be null, which mutes nothing.
    i32 out1 = ch1->isDACEnabled && ch1->isEnabled && !mute1 ? squareOutput(ch1) : 0;
    i32 out2 = ch2->isDACEnabled && ch2->isEnabled && !mute2 ? squareOutput(ch2) : 0;
    i32 out3 = 0;
    if (ch3->isDACEnabled && ch3->isEnabled && !mute3) {
        // The 4-bit sample is centred to -8..7. Shift code 3 passes it whole, 2 halves it, 1
        // quarters it (division truncates toward zero) and 0 silences it.
        i32 s = (i32)(ch3->currentSample & 15) - 8;
        switch (ch3->volumeShift) {
            case 3: out3 = s; break;
            case 2: out3 = s / 2; break;
            case 1: out3 = s / 4; break;
            default: out3 = 0; break;
        }
    }
    i32 out4 = 0;
    if (ch4->isDACEnabled && ch4->isEnabled && !mute4) {
        i32 v = ch4->currentVolume & 15;
        // Bit 0 of the shift register picks the sign of the noise output.
        out4 = ch4->shiftValue & 1 ? -v : v;
    }

    i32 left = 0, right = 0;
    // Bit 1 of channelEnabledState routes a channel left and bit 0 routes it right, as packed by
    // the NR51 write.
    if (ch1->channelEnabledState & 2) left += out1;
    if (ch1->channelEnabledState & 1) right += out1;
    if (ch2->channelEnabledState & 2) left += out2;
    if (ch2->channelEnabledState & 1) right += out2;
    if (ch3->channelEnabledState & 2) left += out3;
    if (ch3->channelEnabledState & 1) right += out3;
    if (ch4->channelEnabledState & 2) left += out4;
    if (ch4->channelEnabledState & 1) right += out4;

    // Truncated to 16 bits, not clipped; in range for every legal setting.
    frame.left = (i16)((i64)left * volume * mmu->masterLeftVolume);
    frame.right = (i16)((i64)right * volume * mmu->masterRightVolume);
    return frame;
}

static inline void advanceChannelTimers(MMU* mmu, u32 c) {
    MMU::SquareWave1* ch1 = &mmu->squareWave1Channel;
    MMU::SquareWave2* ch2 = &mmu->squareWave2Channel;
    MMU::Wave* ch3 = &mmu->waveChannel;
    MMU::Noise* ch4 = &mmu->noiseChannel;

    // Square positions wrap at 8 and the wave index at 32, so any step count lands in range.
    if (u32 steps = advanceTimer(&ch1->frequencyClock, ch1->tonePeriod, c)) {
        ch1->positionInWaveForm = (u8)((ch1->positionInWaveForm + steps) & 7);
    }
    if (u32 steps = advanceTimer(&ch2->frequencyClock, ch2->tonePeriod, c)) {
        ch2->positionInWaveForm = (u8)((ch2->positionInWaveForm + steps) & 7);
    }
    if (u32 steps = advanceTimer(&ch3->frequencyClock, ch3->tonePeriod, c)) {
        // The 32 indices address 16 table bytes of two 4-bit samples each: even indices take the
        // high nibble, odd the low. For example, index 5 reads the low nibble of byte 2.
        u32 index = (ch3->currentSampleIndex + steps) & 31;
        ch3->currentSampleIndex = (u8)index;
        u8 pair = ch3->waveTable[index >> 1];
        ch3->currentSample = (u8)(index & 1 ? pair & 0x0F : pair >> 4);
    }
    // A negative loaded period counts as 0, so the noise timer stops rather than being cast to a
    // huge period.
    u32 noisePeriod = ch4->tonePeriod > 0 ? (u32)ch4->tonePeriod : 0;
    if (u32 steps = advanceTimer(&ch4->frequencyClock, noisePeriod, c)) {
        if (steps > MAX_NOISE_SHIFTS) steps = MAX_NOISE_SHIFTS;
        ch4->shiftValue = shiftNoise(ch4->shiftValue, steps, ch4->is7BitMode);
    }
}

// The sound stage for c cycles, after `held` cycles of earlier steps that
// reach no event (see flushStages): those only move the counters and the
// channel timers, so the timers take both at once unless a sweep step
// falls between them.
static void runSound(MMU* mmu, const GameBoyDebug* debug, u32 held, u32 c, i32 volume) {
    u32 periods = 0;
    // periods counts whole sequencer periods elapsed. Example: if the sum reaches two and a half
    // periods, periods is 2 and half a period stays in the counter.
    u32 sequencer = (u32)mmu->cyclesSinceLastFrameSequencer + held + c;
    bool timersDone = false;
    if (sequencer >= FRAME_SEQUENCER_PERIOD) {
        periods = sequencer / FRAME_SEQUENCER_PERIOD;
        sequencer %= FRAME_SEQUENCER_PERIOD;
        // The sweep is clocked every 4 sequencer periods, length every 2 and the envelope every 8,
        // each through its own counter.
        u32 sweeps = dueClocks(&mmu->ticksSinceLastSweep, periods, 4);
        if (sweeps) {
            // The held cycles run with the period in force before the sweep, and the c cycles run
            // with the one the sweep sets.
            advanceChannelTimers(mmu, held);
            clockSweep(&mmu->squareWave1Channel, sweeps);
            advanceChannelTimers(mmu, c);
            timersDone = true;
        }
    }
    mmu->cyclesSinceLastFrameSequencer = (i32)sequencer;
    // With no sweep due, one call covers both held and c.
    if (!timersDone) advanceChannelTimers(mmu, held + c);

    if (periods) {
        MMU::SquareWave1* ch1 = &mmu->squareWave1Channel;
        MMU::SquareWave2* ch2 = &mmu->squareWave2Channel;
        MMU::Wave* ch3 = &mmu->waveChannel;
        MMU::Noise* ch4 = &mmu->noiseChannel;
        if (u32 clocks = dueClocks(&mmu->ticksSinceLastLengthCounter, periods, 2)) {
            clockLength(ch1, clocks);
            clockLength(ch2, clocks);
            clockLength(ch3, clocks);
            clockLength(ch4, clocks);
        }
        // Channel 3 has no envelope.
        if (u32 clocks = dueClocks(&mmu->ticksSinceLastEnvelop, periods, 8)) {
            clockEnvelope(ch1, clocks);
            clockEnvelope(ch2, clocks);
            clockEnvelope(ch4, clocks);
        }
    }

    // Each due frame receives the same mix, taken once with the channel state at the end of this
    // step.
    u32 sampleCycles = (u32)mmu->cyclesSinceLastSoundSample + held + c;
    if (sampleCycles >= CYCLES_PER_SOUND_FRAME) {
        u64 frames = sampleCycles / CYCLES_PER_SOUND_FRAME;
        sampleCycles %= CYCLES_PER_SOUND_FRAME;
        // Past the ring's capacity every further frame would be dropped.
        CircularBuffer<SoundFrame>* ring = &mmu->soundFramesBuffer;
        // An empty ring counts as capacity 1, so at most one frame is pushed. Example: 5 frames
        // due with capacity 3 pushes 3.
        u64 capacity = ring->len > 0 ? (u64)ring->len : 1;
        if (frames > capacity) frames = capacity;
        SoundFrame frame = mixFrame(mmu, debug, volume);
        while (frames-- > 0) push(ring, frame);
    }
    mmu->cyclesSinceLastSoundSample = (i32)sampleCycles;
}

void stepSound(MMU* mmu, GameBoyDebug* debug, i32 cycles, i32 volume) {
    // A plain step has no held-back cycles.
    runSound(mmu, debug, 0, (u32)cycles, volume);
}

void stepSoundAfterHeldBack(MMU* mmu, GameBoyDebug* debug, i32 held, i32 cycles, i32 volume) {
    runSound(mmu, debug, (u32)held, (u32)cycles, volume);
}

static void setDAC(bool* isDACEnabled, bool* isEnabled, u8 value, u8 onMask) {
    // Turning a DAC off also disables its channel; turning it on does not re-enable it, which only
    // a trigger does through triggerCommon.
    if (value & onMask) {
        *isDACEnabled = true;
    } else {
        *isDACEnabled = false;
        *isEnabled = false;
    }
}

template <typename Channel>
static void writeEnvelope(Channel* ch, u8 value) {
    // Bits 0-2 give the period, bit 3 the direction and bits 4-7 the starting volume, which
    // becomes current only on a trigger. The DAC is on when any of bits 3-7 is set.
    ch->volumeEnvelopPeriod = value & 0x07;
    ch->shouldIncreaseVolume = (value & 0x08) != 0;
    ch->startingVolume = value >> 4;
    setDAC(&ch->isDACEnabled, &ch->isEnabled, value, 0xF8);
}

// Triggering: the parts every channel shares.
template <typename Channel>
static void triggerCommon(MMU* mmu, Channel* ch, u16 fullLength) {
    // A trigger enables the channel only if its DAC is on.
    ch->isEnabled = ch->isDACEnabled;
    // Length reloads to full (64 or 256) only when expired; the shared ticksSinceLastLengthCounter
    // is restarted with it.
    if (ch->lengthCounter == 0) {
        ch->lengthCounter = (decltype(ch->lengthCounter))fullLength;
        mmu->ticksSinceLastLengthCounter = 0;
    }
    // The frequency clock restarts, so the first timer step comes a full period after the trigger.
    ch->frequencyClock = 0;
}

template <typename Channel>
static void triggerEnvelope(Channel* ch) {
    ch->volumeEnvelopeClock = 0;
    ch->currentVolume = ch->startingVolume;
}

static void triggerSquareWave1(MMU* mmu) {
    MMU::SquareWave1* ch = &mmu->squareWave1Channel;
    triggerCommon(mmu, ch, 64);
    triggerEnvelope(ch);
    // The shadow starts from the current frequency. With a nonzero shift, the first sweep
    // calculation runs immediately and may switch the channel off.
    ch->sweepShadowReg = ch->toneFrequency;
    ch->sweepClock = 0;
    ch->isSweepEnabled = ch->sweepPeriod != 0 || ch->sweepShift != 0;
    if (ch->sweepShift != 0) {
        u16 f = ch->toneFrequency;
        u16 next = sweepTarget(f, (u16)(f >> (ch->sweepShift & 7)), ch->isSweepNegated);
        ch->sweepShadowReg = next;
        if (next <= 2047) {
            ch->toneFrequency = next;
            ch->tonePeriod = (u16)(8192 - 4 * next);
        } else {
            ch->isEnabled = false;
        }
    }
}

static inline u16 lowFrequencyBits(u16 frequency, u8 value) {
    // Example: frequency 0x0512 with value 0x34 gives 0x0534; bits 8-10 come from NRx4 through
    // highFrequencyBits.
    return (u16)((frequency & 0x0700) | value);
}
static inline u16 highFrequencyBits(u16 frequency, u8 value) {
    return (u16)(((value & 0x07) << 8) | (frequency & 0x00FF));
}

// Register writes; `on` parts are skipped while the sound is off.
void writeSoundRegister(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug) {
    // flushStages is called before any field changes, so what it runs sees the registers as they
    // were before this write.
    flushStages(mmu);
    bool on = mmu->isSoundEnabled;
    MMU::SquareWave1* ch1 = &mmu->squareWave1Channel;
    MMU::SquareWave2* ch2 = &mmu->squareWave2Channel;
    MMU::Wave* ch3 = &mmu->waveChannel;
    MMU::Noise* ch4 = &mmu->noiseChannel;

    // Wave RAM is written whether the sound is on or off.
    if (address >= 0xFF30 && address <= 0xFF3F) {
        ch3->waveTable[address - 0xFF30] = value;
        return;
    }

    switch (address) {
        case 0xFF10:
            if (!on) break;
            mmu->NR10 = value;
            ch1->sweepShift = value & 0x07;
            ch1->isSweepNegated = (value & 0x08) != 0;
            ch1->sweepPeriod = (value >> 4) & 0x07;
            break;
        case 0xFF11:
            if (on) {
                mmu->NR11 = value;
                ch1->waveForm = dutyWaveForms[value >> 6];
            }
            // Length loads are taken even while the sound is off. Example: value 0x8A has low bits
            // 10 and gives 54.
            ch1->lengthCounter = (u8)(64 - (value & 0x3F));
            break;
        case 0xFF12:
            if (!on) break;
            mmu->NR12 = value;
            writeEnvelope(ch1, value);
            break;
        case 0xFF13:
            if (!on) break;
            ch1->toneFrequency = lowFrequencyBits(ch1->toneFrequency, value);
            ch1->tonePeriod = (u16)(8192 - 4 * ch1->toneFrequency);
            break;
        case 0xFF14:
            // The length-enable bit is taken even while the sound is off; the frequency and the
            // trigger need power.
            ch1->isLengthCounterEnabled = (value & 0x40) != 0;
            if (!on) break;
            mmu->NR14 = value;
            ch1->toneFrequency = highFrequencyBits(ch1->toneFrequency, value);
            ch1->tonePeriod = (u16)(8192 - 4 * ch1->toneFrequency);
            // The trigger runs after the frequency update, so the sweep starts from the new
            // frequency.
            if (value & 0x80) triggerSquareWave1(mmu);
            break;

        case 0xFF16:
            if (on) {
                mmu->NR21 = value;
                ch2->waveForm = dutyWaveForms[value >> 6];
            }
            ch2->lengthCounter = (u8)(64 - (value & 0x3F));
            break;
        case 0xFF17:
            if (!on) break;
            mmu->NR22 = value;
            writeEnvelope(ch2, value);
            break;
        case 0xFF18:
            if (!on) break;
            ch2->toneFrequency = lowFrequencyBits(ch2->toneFrequency, value);
            ch2->tonePeriod = (u16)(8192 - 4 * ch2->toneFrequency);
            break;
        case 0xFF19:
            ch2->isLengthCounterEnabled = (value & 0x40) != 0;
            if (!on) break;
            mmu->NR24 = value;
            ch2->toneFrequency = highFrequencyBits(ch2->toneFrequency, value);
            ch2->tonePeriod = (u16)(8192 - 4 * ch2->toneFrequency);
            if (value & 0x80) {
                triggerCommon(mmu, ch2, 64);
                triggerEnvelope(ch2);
            }
            break;

        case 0xFF1A:
            if (!on) break;
            mmu->NR30 = value;
            setDAC(&ch3->isDACEnabled, &ch3->isEnabled, value, 0x80);
            break;
        case 0xFF1B:
            // All 8 bits count here, so value 0 gives the full 256.
            ch3->lengthCounter = (u16)(256 - value);
            break;
        case 0xFF1C:
            if (!on) break;
            mmu->NR32 = value;
            ch3->volumeShift = waveVolumeShifts[(value >> 5) & 0x03];
            break;
        case 0xFF1D:
            if (!on) break;
            ch3->toneFrequency = lowFrequencyBits(ch3->toneFrequency, value);
            // Channel 3 uses its own formula; for example, frequency 2047 gives a period of 2.
            ch3->tonePeriod = (u16)(4096 - 2 * ch3->toneFrequency);
            break;
        case 0xFF1E:
            ch3->isLengthCounterEnabled = (value & 0x40) != 0;
            if (!on) break;
            mmu->NR34 = value;
            ch3->toneFrequency = highFrequencyBits(ch3->toneFrequency, value);
            ch3->tonePeriod = (u16)(4096 - 2 * ch3->toneFrequency);
            if (value & 0x80) {
                triggerCommon(mmu, ch3, 256);
                ch3->currentSampleIndex = 0;
            }
            break;

        case 0xFF20:
            ch4->lengthCounter = (u16)(64 - (value & 0x3F));
            break;
        case 0xFF21:
            if (!on) break;
            mmu->NR42 = value;
            writeEnvelope(ch4, value);
            break;
        case 0xFF22: {
            if (!on) break;
            mmu->NR43 = value;
            ch4->divisorCode = value & 0x07;
            ch4->is7BitMode = (value & 0x08) != 0;
            // Divisor code 0 uses 8, any other code 16 times the code, and that base is shifted
            // left by the top nibble. Example: value 0x23 gives 48 << 2 = 192.
            i32 base = ch4->divisorCode ? 16 * ch4->divisorCode : 8;
            ch4->tonePeriod = base << (value >> 4);
            break;
        }
        case 0xFF23:
            ch4->isLengthCounterEnabled = (value & 0x40) != 0;
            if (!on) break;
            mmu->NR44 = value;
            if (value & 0x80) {
                triggerCommon(mmu, ch4, 64);
                triggerEnvelope(ch4);
                // A trigger refills the noise shift register with all ones.
                ch4->shiftValue = 0xFFFF;
            }
            break;

        case 0xFF24:
            if (!on) break;
            mmu->NR50 = value;
            // The master volumes range 1-8, and mixFrame multiplies each side by them.
            mmu->masterLeftVolume = ((value >> 4) & 0x07) + 1;
            mmu->masterRightVolume = (value & 0x07) + 1;
            break;
        case 0xFF25:
            if (!on) break;
            mmu->NR51 = value;
            // NR51 bits 0-3 send channels 1-4 right and bits 4-7 send them left, repacked per
            // channel as bit 0 right and bit 1 left.
            ch1->channelEnabledState = ((value >> 0) & 1) | (((value >> 4) & 1) << 1);
            ch2->channelEnabledState = ((value >> 1) & 1) | (((value >> 5) & 1) << 1);
            ch3->channelEnabledState = ((value >> 2) & 1) | (((value >> 6) & 1) << 1);
            ch4->channelEnabledState = ((value >> 3) & 1) | (((value >> 7) & 1) << 1);
            break;
        case 0xFF26:
            // Only bit 7 is stored, with bits 4-6 forced on; the channel status bits are computed
            // on read.
            mmu->NR52 = (u8)((value & 0x80) | 0x70);
            if (value & 0x80) {
                mmu->isSoundEnabled = true;
            } else {
                // Through the bus, like a program's writes, so memory-write
                // breakpoints see them; the sound is still in its old state.
                for (u32 a = 0xFF10; a <= 0xFF25; a++) writeByte(0, (u16)a, mmu, debug);
                mmu->isSoundEnabled = false;
            }
            break;
        default:
            break;
    }
}

u8 readSoundRegister(u16 address, MMU* mmu) {
    // Wave RAM reads back as stored.
    if (address >= 0xFF30 && address <= 0xFF3F) return mmu->waveChannel.waveTable[address - 0xFF30];
    switch (address) {
        // The OR masks force bits that cannot be read to 1; for example, a stored NR11 of 0x8A
        // reads back as 0xBF.
        case 0xFF10: return mmu->NR10 | 0x80;
        case 0xFF11: return mmu->NR11 | 0x3F;
        case 0xFF12: return mmu->NR12;
        case 0xFF14: return mmu->NR14 | 0xBF;
        case 0xFF16: return mmu->NR21 | 0x3F;
        case 0xFF17: return mmu->NR22;
        case 0xFF19: return mmu->NR24 | 0xBF;
        case 0xFF1A: return mmu->NR30 | 0x7F;
        case 0xFF1C: return mmu->NR32 | 0x9F;
        case 0xFF1E: return mmu->NR34 | 0xBF;
        case 0xFF21: return mmu->NR42;
        case 0xFF22: return mmu->NR43;
        case 0xFF23: return mmu->NR44 | 0xBF;
        case 0xFF24: return mmu->NR50;
        case 0xFF25: return mmu->NR51;
        case 0xFF26:
            // The low nibble reports live enable flags for channels 4 down to 1, above the stored
            // power bit.
            return (u8)((mmu->NR52 & 0xF0) | 0x70 | (mmu->noiseChannel.isEnabled ? 0x08 : 0) |
                        (mmu->waveChannel.isEnabled ? 0x04 : 0) |
                        (mmu->squareWave2Channel.isEnabled ? 0x02 : 0) |
                        (mmu->squareWave1Channel.isEnabled ? 0x01 : 0));
        default: return 0xFF;  // NR13, NR23, NR31, NR33, NR41 are write-only
    }
}
