/*
 * Keeps the audio mute state, the stored choice and the button's look in agreement. OnStart
 * carries the stored choice to the audio and the look; Toggle starts from the audio state, flips
 * it, stores the result and redraws.
 */
#include "ui/SoundSwitch.h"

#include "platform/Audio.h"
#include "platform/Level.h"
#include "platform/Prefs.h"

void SoundSwitch::Read(FieldReader& r) {
  r.Get("button", button);
  r.Get("label", label);
  r.Get("icon", icon);
}

bool SoundSwitch::StoredOn() {
  if (!Prefs::HasKey(kKey)) return true;
  // Any number but 0 reads as on, 7 for example.
  return Prefs::GetInt(kKey, 1) != 0;
}

void SoundSwitch::OnStart() {
  if (!button) button.Set(GetObject().GetComponent<Button>());
  if (Button* b = button.Get()) b->AddListener([this] { Toggle(); });
  bool on = StoredOn();
  Audio::SetMuted(!on);
  Show(on);
}

void SoundSwitch::Toggle() {
  bool on = Audio::Muted();  // muted now: the press turns it on
  Audio::SetMuted(!on);
  Prefs::SetInt(kKey, on ? 1 : 0);
  Prefs::Save();
  Show(on);
}

void SoundSwitch::Show(bool on) {
  if (Text* t = label.Get()) t->text = on ? "SOUND ON" : "SOUND OFF";
  if (Image* i = icon.Get()) i->color.a = on ? 1.0f : 0.45f;
}
