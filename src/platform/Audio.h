#pragma once
// The game's sounds, synthesised when the window opens (no sound files): short effects for a
// pickup, a drop, a note landing in the balance, a payment step, a finished building, an
// upgrade and a served client, and a quiet loop under them, mixed on SDL's audio device.
//
// Headless there is no device: Play only counts what would have sounded (tests read the
// counts), which costs a map lookup. The mute switch holds in both.
#include <string>

namespace Audio {

enum class Effect { Pickup, Drop, Cash, Pay, Build, Upgrade, Served, kCount };
const char* EffectName(Effect e);

// Opens the default output device and synthesises the effects. False with a line in `error`
// when there is no device; the game then plays on without sound.
bool Open(std::string* error);
void Close();
bool IsOpen();

// Starts an effect over whatever plays (a few at once; the oldest gives way).
void Play(Effect e);
// Effects asked for since the program started (or since ResetCounts), heard or not.
int PlayedCount(Effect e);
void ResetCounts();

// The sound switch: muted, nothing is heard and the loop rests.
void SetMuted(bool muted);
bool Muted();

// The samples of one effect, as the device gets them (mono, 44.1 kHz, -1..1); for tests.
int SampleCount(Effect e);
float PeakLevel(Effect e);

}  // namespace Audio
