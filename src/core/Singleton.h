#pragma once
// Base of the level-wide managers: one per level, reached from anywhere through Instance().
//
// A manager registers itself when its object is created, so a newly loaded level's managers
// take over from the last level's at once. A level that lacks one gets an empty manager on first
// use. The registration is a weak handle, so a manager whose level was unloaded reads as absent.
#include "platform/Object.h"
#include "platform/World.h"

template <class T>
class Singleton : public ComponentOf<T> {
 public:
  static T* Instance() {
    if (T* t = Registered().Get(); t && !t->GetObject().IsDestroying()) return t;
    World* w = World::Get();
    if (!w) return nullptr;
    if (T* found = w->template FindComponent<T>()) {
      Registered().Set(found);
      return found;
    }
    Object* o = w->CreateObject(T::kTypeName);
    T* made = o->template AddComponent<T>();  // its OnCreate registers it
    Registered().Set(made);
    return made;
  }
  // True when the level has its own manager of this type (no empty one is made).
  static bool Exists() {
    T* t = Registered().Get();
    return t && !t->GetObject().IsDestroying();
  }

  void OnCreate() override { Registered().Set(static_cast<T*>(this)); }

 private:
  static Ref<T>& Registered() {
    static Ref<T> r;
    return r;
  }
};
