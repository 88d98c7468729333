/*
 * Builds the effects and a background loop as float samples in one static State, then sums them in
 * a callback that SDL runs on its own audio thread. Open synthesises before it starts the device,
 * so the callback reads finished buffers. Play hands an effect to one of the voices under the
 * device lock, and Mix advances that voice and frees it at its end. The mute flag is atomic
 * because both threads read it without taking that lock.
 */
#include "platform/Audio.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

namespace Audio {
namespace {

constexpr int kRate = 44100;
constexpr int kVoices = 6;
constexpr size_t kEffects = static_cast<size_t>(Effect::kCount);
constexpr float kTau = 6.2831853f;

struct Voice {
  // Points into State::effects and owns nothing; null marks a free voice. The buffers must not be
  // resized while a voice plays.
  const std::vector<float>* samples = nullptr;
  size_t at = 0;
};

struct State {
  std::array<std::vector<float>, kEffects> effects;
  std::vector<float> loop;
  std::array<int, kEffects> counts{};
  SDL_AudioDeviceID device = 0;
  std::array<Voice, kVoices> voices{};
  size_t loopAt = 0;
  std::atomic<bool> muted{false};
};

State& S() {
  static State s;
  return s;
}

// A tone that starts at f0 and glides to f1, with a quick attack and an exponential tail.
void Tone(std::vector<float>& out, float start, float seconds, float f0, float f1, float level, float decay,
          bool square = false) {
  // Times become sample positions: start 0.03 s and length 0.16 s give first 1323 and n 7056, so
  // the buffer grows to 8379. It never shrinks, which lets several tones share one buffer.
  size_t first = static_cast<size_t>(start * kRate), n = static_cast<size_t>(seconds * kRate);
  if (out.size() < first + n) out.resize(first + n, 0);
  float phase = 0;
  for (size_t i = 0; i < n; ++i) {
    float t = static_cast<float>(i) / kRate;
    float f = f0 + (f1 - f0) * (t / seconds);
    // Phase is summed step by step because the frequency changes: sin(kTau * f * t) with a moving
    // f would glide at the wrong pitch.
    phase += kTau * f / kRate;
    float wave = std::sin(phase);
    if (square) wave = 0.6f * wave + 0.4f * std::sin(3 * phase) / 3;
    // The 4 ms ramp, about 176 samples, starts the tone from zero and avoids a click.
    float env = std::min(1.0f, t / 0.004f) * std::exp(-t * decay);
    out[first + i] += wave * env * level;
  }
}

void Synthesise(State& s) {
  auto& e = s.effects;
  Tone(e[static_cast<size_t>(Effect::Pickup)], 0, 0.09f, 520, 880, 0.35f, 30);
  Tone(e[static_cast<size_t>(Effect::Drop)], 0, 0.1f, 620, 330, 0.35f, 28);
  // A coin: two bright partials a fifth apart.
  Tone(e[static_cast<size_t>(Effect::Cash)], 0, 0.16f, 1568, 1568, 0.22f, 22);
  Tone(e[static_cast<size_t>(Effect::Cash)], 0.03f, 0.16f, 2093, 2093, 0.18f, 20);
  Tone(e[static_cast<size_t>(Effect::Pay)], 0, 0.05f, 980, 940, 0.22f, 60, true);
  // Built: a rising major arpeggio.
  for (int i = 0; i < 4; ++i) {
    const float notes[] = {523, 659, 784, 1047};
    Tone(e[static_cast<size_t>(Effect::Build)], 0.08f * static_cast<float>(i), 0.45f, notes[i], notes[i], 0.22f, 7);
  }
  Tone(e[static_cast<size_t>(Effect::Upgrade)], 0, 0.35f, 400, 1200, 0.25f, 6, true);
  Tone(e[static_cast<size_t>(Effect::Upgrade)], 0.2f, 0.3f, 1200, 1200, 0.15f, 10);
  // Served: a little bell, two notes down.
  Tone(e[static_cast<size_t>(Effect::Served)], 0, 0.3f, 1319, 1319, 0.22f, 10);
  Tone(e[static_cast<size_t>(Effect::Served)], 0.1f, 0.4f, 988, 988, 0.22f, 8);
  // The loop: four soft chords of two seconds, quiet enough to forget.
  s.loop.clear();
  const float chords[4][3] = {{262, 330, 392}, {220, 262, 330}, {175, 220, 262}, {196, 247, 294}};
  for (int c = 0; c < 4; ++c)
    for (float f : chords[c]) Tone(s.loop, 2.0f * static_cast<float>(c), 2.0f, f, f, 0.025f, 1.2f);
  // Pins the length to 352800 samples, four chords of 88200, so that Mix wraps exactly on the
  // chord boundary.
  s.loop.resize(static_cast<size_t>(8 * kRate), 0);
}

void Mix(void* user, Uint8* stream, int len) {
  State& s = *static_cast<State*>(user);
  float* out = reinterpret_cast<float*>(stream);
  int n = len / static_cast<int>(sizeof(float));
  std::fill(out, out + n, 0.0f);
  // Returns before any position moves, so after unmuting the loop and the running voices go on
  // from where they stopped.
  if (s.muted.load()) return;
  for (int i = 0; i < n; ++i) {
    float v = s.loop.empty() ? 0 : s.loop[s.loopAt];
    if (!s.loop.empty()) s.loopAt = (s.loopAt + 1) % s.loop.size();
    for (Voice& voice : s.voices) {
      if (!voice.samples) continue;
      v += (*voice.samples)[voice.at++];
      // Freed on the last sample, so `at` is never used past the end in the next round.
      if (voice.at >= voice.samples->size()) voice.samples = nullptr;
    }
    out[i] = std::clamp(v, -1.0f, 1.0f);
  }
}

}  // namespace

const char* EffectName(Effect e) {
  switch (e) {
    case Effect::Pickup: return "pickup";
    case Effect::Drop: return "drop";
    case Effect::Cash: return "cash";
    case Effect::Pay: return "pay";
    case Effect::Build: return "build";
    case Effect::Upgrade: return "upgrade";
    case Effect::Served: return "served";
    case Effect::kCount: break;
  }
  return "?";
}

bool Open(std::string* error) {
  State& s = S();
  if (s.device) return true;
  // Effect 0 stands for the whole set, since Synthesise fills all the buffers in one go; a
  // reopened device reuses them.
  if (s.effects[0].empty()) Synthesise(s);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no sound: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{}, got{};
  want.freq = kRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = Mix;
  want.userdata = &s;
  // The last argument allows no changes, so SDL converts where the hardware differs and Mix can
  // count on mono floats at kRate.
  s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (!s.device) {
    if (error) *error = std::string("no sound: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(s.device, 0);
  return true;
}

void Close() {
  State& s = S();
  if (!s.device) return;
  // Closing ends the callback, so the voices can be cleared afterwards without the lock.
  SDL_CloseAudioDevice(s.device);
  s.device = 0;
  s.voices = {};
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool IsOpen() { return S().device != 0; }

void Play(Effect e) {
  State& s = S();
  size_t k = static_cast<size_t>(e);
  if (k >= kEffects) return;
  // Counted before the device and mute checks, so PlayedCount also grows when nothing sounds.
  ++s.counts[k];
  if (!s.device || s.muted.load()) return;
  SDL_LockAudioDevice(s.device);
  // A free voice, else the one nearest its end.
  Voice* pick = &s.voices[0];
  for (Voice& v : s.voices) {
    if (!v.samples) {
      pick = &v;
      break;
    }
    if (v.at > pick->at) pick = &v;
  }
  pick->samples = &s.effects[k];
  pick->at = 0;
  SDL_UnlockAudioDevice(s.device);
}

int PlayedCount(Effect e) {
  size_t k = static_cast<size_t>(e);
  return k < kEffects ? S().counts[k] : 0;
}

void ResetCounts() { S().counts = {}; }

void SetMuted(bool muted) { S().muted.store(muted); }
bool Muted() { return S().muted.load(); }

int SampleCount(Effect e) {
  State& s = S();
  if (s.effects[0].empty()) Synthesise(s);
  size_t k = static_cast<size_t>(e);
  return k < kEffects ? static_cast<int>(s.effects[k].size()) : 0;
}

float PeakLevel(Effect e) {
  State& s = S();
  if (s.effects[0].empty()) Synthesise(s);
  size_t k = static_cast<size_t>(e);
  float peak = 0;
  if (k < kEffects)
    for (float v : s.effects[k]) peak = std::max(peak, std::fabs(v));
  return peak;
}

}  // namespace Audio
