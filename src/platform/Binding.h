#pragma once
// Operations that level data may call: a button's click names an object and an operation of one
// of its components, with at most one plain argument:
//   {"object": "Haptics", "call": "SwitchHaptics"}
//   {"object": "CameraManager", "call": "CamSmooth", "arg": 2}
// A component type says which of its operations may be called so, in a static
// DeclareOperations(OperationTable<T>&) that the registry calls when the type is registered;
// any other name is refused when the level data is loaded, as is an argument of the wrong kind.
#include <functional>
#include <map>
#include <string>

#include "platform/Object.h"

// The argument of a call: nothing, or one int, float, string or bool.
struct CallArg {
  enum class Kind { None, Int, Float, String, Bool } kind = Kind::None;
  int i = 0;
  float f = 0;
  std::string s;
  bool b = false;
};

// What the loader knows of one bindable operation.
struct Operation {
  CallArg::Kind arg = CallArg::Kind::None;
  std::function<void(Component&, const CallArg&)> call;
};

// The bindable operations of every registered type, by type name, then by operation name.
class Operations {
 public:
  static void Add(const std::string& type, const std::string& name, Operation op);
  static const Operation* Find(const std::string& type, const std::string& name);
};

template <class T>
class OperationTable {
 public:
  void Add(const char* name, void (T::*fn)()) {
    Put(name, CallArg::Kind::None, [fn](T& t, const CallArg&) { (t.*fn)(); });
  }
  void Add(const char* name, void (T::*fn)(int)) {
    Put(name, CallArg::Kind::Int, [fn](T& t, const CallArg& a) { (t.*fn)(a.i); });
  }
  void Add(const char* name, void (T::*fn)(float)) {
    Put(name, CallArg::Kind::Float, [fn](T& t, const CallArg& a) { (t.*fn)(a.f); });
  }
  void Add(const char* name, void (T::*fn)(bool)) {
    Put(name, CallArg::Kind::Bool, [fn](T& t, const CallArg& a) { (t.*fn)(a.b); });
  }
  void Add(const char* name, void (T::*fn)(const std::string&)) {
    Put(name, CallArg::Kind::String, [fn](T& t, const CallArg& a) { (t.*fn)(a.s); });
  }

 private:
  void Put(const char* name, CallArg::Kind kind, std::function<void(T&, const CallArg&)> f) {
    Operations::Add(T::kTypeName, name, Operation{kind, [f = std::move(f)](Component& c, const CallArg& a) {
                                                     if (T* t = ComponentCast<T>(&c)) f(*t, a);
                                                   }});
  }
};

// One call named in level data, resolved at load to a component of the named object.
class Binding {
 public:
  Binding() = default;
  Binding(Component* target, const Operation* op, CallArg arg) : target_(target), op_(op), arg_(std::move(arg)) {}
  // Does nothing once the target is gone: a destroyed object is never called.
  void Invoke() const {
    if (Component* c = target_.Get(); c && op_) op_->call(*c, arg_);
  }
  Component* Target() const { return target_.Get(); }

 private:
  Ref<Component> target_;
  const Operation* op_ = nullptr;
  CallArg arg_;
};
