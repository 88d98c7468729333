#pragma once
// Level data: JSON files under levels/ (boot.json is build index 0, level1.json index 1, ...)
// and shared template files under levels/templates/.
//
// An object in the data:
//   {"name": "Shelf", "tag": "", "layer": 0, "active": true,
//    "position": [x, y, z], "rotation": [ex, ey, ez] (Euler degrees), "scale": [x, y, z] or s,
//    "template": "#Name"            (optional: start from a copy of a template),
//    "components": {"TypeName": {field: value, ...}, ...},
//    "children": [ ... ]}
//    "overrides": {"Inner/Path": {fields of that object, as above but name, template}}
//                                   (only on an instance of a template: sets fields on objects
//                                    inside the copy; a path that names nothing is a fault)
// References to objects are paths: in a level from its top ("Shop/Shelf/Points"), in a template
// from the template's own root ("Hand/Pack" a descendant), or from the object that holds the
// field when they begin with "." or ".." ("." is that object, "./Stock" its child, "../Cash" a
// sibling). A reference to a component names the object; the component is looked up on it by
// type. Templates are named "#Name". Every field's type and every reference is checked when the
// files are loaded, and the first fault is reported with the file and the JSON path.
// Hostile data is refused the same way: nesting, the objects a build makes, counts and prices
// have the bounds of platform/Limits.h, and numbers must be finite. Only the templates that a level
// uses (places, or names in a field) are checked: a template file may hold more than one game needs.
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Binding.h"
#include "platform/Limits.h"
#include "platform/Math.h"
#include "platform/Object.h"

class World;
class LevelLibrary;

struct Template {
  std::string name;  // without the '#'
  std::string file;
  std::string jsonPath;
  const nlohmann::json* node = nullptr;
  LevelLibrary* library = nullptr;

  // What a copy of this template sets a field of its root's component to: the template's own
  // value, else the one of the template it starts from. False when none of them says it.
  bool RootField(const char* component, const char* field, int& v) const;
  bool RootField(const char* component, const char* field, std::string& v) const;
  // Whether a copy's root has a component of this type, the template's own or its base's.
  bool HasRootComponent(const char* component) const { return FindRootComponent(component) != nullptr; }
  // Reads the fields that the template (or its base) gives its root's component, with the
  // template's file and path in every fault: data kept as a template, such as a price list.
  // False when the root has no such component.
  bool ReadRootComponent(const char* component, const std::function<void(FieldReader&)>& read) const;

 private:
  const nlohmann::json* FindRootField(const char* component, const char* field) const;
  // The component's fields and the template that gives them, else null.
  const nlohmann::json* FindRootComponent(const char* component, const Template** where = nullptr) const;
};

// A fault in the level data: file, JSON path and what is wrong.
struct LevelError : std::runtime_error {
  LevelError(const std::string& file, const std::string& path, const std::string& what)
      : std::runtime_error(file + ": " + (path.empty() ? "/" : path) + ": " + what) {}
};

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  template <class T>
  static void Register() {
    Add(T::kTypeName, [] { return std::make_unique<T>(); });
    if constexpr (requires(OperationTable<T>& t) { T::DeclareOperations(t); }) {
      OperationTable<T> table;
      T::DeclareOperations(table);
    }
  }
  static void Add(const std::string& name, Factory f);
  static std::unique_ptr<Component> Create(const std::string& name);
  static bool Known(const std::string& name);
};

// Fills every component type of the engine layer into the registry (game types register
// themselves through their own functions, called by the runner).
void RegisterPlatformComponents();

// Reads one component's fields. A missing field keeps the component's default; a field of the
// wrong type, an unknown field or a reference that leads nowhere is a LevelError.
class FieldReader {
 public:
  FieldReader(const nlohmann::json& fields, std::string file, std::string path,
              std::function<void(std::function<void(Object* scope)>)> deferRef,
              LevelLibrary* lib, Object* holder = nullptr);

  bool Has(const char* name) const;
  void Get(const char* name, int& v);
  // An int that must lie in lo..hi (a count, a price, a capacity).
  void Get(const char* name, int& v, int lo, int hi);
  // A count, capacity, price or income: 0..Limits::kCount.
  void GetCount(const char* name, int& v);
  void Get(const char* name, float& v);  // finite, as every float of the data
  void Get(const char* name, bool& v);
  void Get(const char* name, std::string& v);
  void Get(const char* name, Vector2& v);
  void Get(const char* name, Vector3& v);
  void Get(const char* name, Quaternion& v);  // Euler degrees
  void Get(const char* name, Color& v);        // [r, g, b] or [r, g, b, a], 0..1
  void Get(const char* name, std::vector<int>& v);
  void Get(const char* name, std::vector<float>& v);
  void Get(const char* name, std::vector<std::string>& v);
  void Get(const char* name, const Template*& v);
  void Get(const char* name, std::vector<const Template*>& v);
  void Get(const char* name, Ref<Object>& v);
  void Get(const char* name, std::vector<Ref<Object>>& v);
  // Calls: {"object": path, "call": operation} with an optional "arg" (see Binding.h).
  void Get(const char* name, std::vector<Binding>& v);
  template <class T> void Get(const char* name, Ref<T>& v);
  template <class T> void Get(const char* name, std::vector<Ref<T>>& v);
  // An enumeration written as its value's name (or its number).
  template <class E> void GetEnum(const char* name, E& v, const std::vector<std::string>& names);
  template <class E> void GetEnumList(const char* name, std::vector<E>& v, const std::vector<std::string>& names);
  // A list of records ([{...}, ...]), each read by `read(FieldReader&, R&)` like a small
  // component of its own: the same checks and references, and a field it does not read is a fault.
  template <class R, class F> void GetRecords(const char* name, std::vector<R>& v, F read);
  // A name that must be unique among the names of `space` in the level being built (the names
  // that saved keys are made of), and must not begin with a digit (keys put the level number in
  // front of it with no separator).
  void UniqueName(const char* field, const std::string& value, const std::string& space);
  // A saved key (level prefix left out) that this field's name makes: refused when another
  // record of the level being built makes the same key, so no two owners share one.
  void UniqueKey(const char* field, const std::string& key);

  [[noreturn]] void Fail(const std::string& field, const std::string& what) const;
  std::vector<std::string> Unread() const;

 template <class T> T* ResolveComponent(Object* scope, const std::string& ref, const std::string& field) const;
  Object* ResolvePath(Object* scope, const std::string& ref, const std::string& field) const;

 private:
  const nlohmann::json& Field(const char* name);
  size_t RecordCount(const char* name);
  FieldReader Record(const char* name, size_t i) const;
  void CheckAllRead(const FieldReader& record, const std::string& at) const;
  int EnumValue(const nlohmann::json& j, const std::vector<std::string>& names, const std::string& field) const;

  const nlohmann::json& fields_;
  std::string file_, path_;
  std::function<void(std::function<void(Object*)>)> defer_;
  LevelLibrary* lib_;
  Object* holder_;  // the object whose fields these are: where "./" and "../" paths start
  std::vector<std::string> read_;
};

class LevelLibrary {
 public:
  LevelLibrary() = default;
  LevelLibrary(const LevelLibrary&) = delete;
  LevelLibrary& operator=(const LevelLibrary&) = delete;
  // Reads every level and template file of the folder and checks them all (by building each
  // level once, without running it). False with one line in `error` on the first fault.
  bool Load(const std::string& levelsDir, World& scratch, std::string* error);
  // For tests: levels and templates given as JSON text, keyed by file name.
  bool LoadFromMemory(const std::vector<std::pair<std::string, std::string>>& levels,
                      const std::vector<std::pair<std::string, std::string>>& templateFiles,
                      World& scratch, std::string* error);
  int LevelCount() const { return static_cast<int>(levels_.size()); }
  const std::string& LevelFile(int index) const { return levels_[static_cast<size_t>(index)].file; }
  const Template* FindTemplate(const std::string& name) const;  // "Name" or "#Name"

  // Builds the objects of a level (not yet live: the World enters them).
  std::vector<Object*> BuildLevel(World& world, int index);
  Object* Build(World& world, const Template& t);

 private:
  struct File {
    std::string file;
    nlohmann::json json;
  };
  bool Check(World& scratch, std::string* error);
  Object* BuildNode(World& world, const nlohmann::json& node, const std::string& file,
                    const std::string& path, Object* parent,
                    std::vector<std::function<void(Object*)>>& refs);
  // Sets what `node` says on `o`: transform, flags, component fields, added children. An
  // override says the same things as a node but never names or makes the object.
  void ApplyNode(World& world, Object* o, const nlohmann::json& node, const std::string& file,
                 const std::string& path, bool isOverride, std::vector<std::function<void(Object*)>>& refs);

  friend class FieldReader;
  struct Where {
    std::string path;
    Object* holder = nullptr;
  };
  std::map<std::string, std::map<std::string, Where>> names_;  // space -> name -> where
  // The components read during the build under way, with the file and path of their last read,
  // to be validated once the whole build is done.
  struct ReadAt {
    Component* component;
    std::string file, path;
  };
  std::vector<ReadAt> toValidate_;
  void ValidateBuilt();
  // Templates that a field names (copies made while playing): checked on their own at load.
  bool validateCopies_ = false;  // while the load checks the templates copied at run time
  bool buildingLevel_ = false;
  std::vector<File> levels_;
  std::vector<std::unique_ptr<File>> templateFiles_;
  std::map<std::string, Template> templates_;
  int buildDepth_ = 0;
  // The objects being built inside each other now, and the objects the outermost build has
  // made so far (both against platform/Limits.h).
  int nodeDepth_ = 0;
  int made_ = 0;
  // Templates named by a field of something built while checking; each is checked in turn.
  std::vector<const Template*> named_;
  bool checking_ = false;  // only the load's check keeps that list
};

// Builds a copy of a template (not yet live).
Object* BuildTemplate(World& world, const Template& t);

// ---- template members --------------------------------------------------------------------------

template <class T>
T* FieldReader::ResolveComponent(Object* scope, const std::string& ref, const std::string& field) const {
  Object* o = ResolvePath(scope, ref, field);
  T* c = o->GetComponent<T>();
  if (!c) Fail(field, "object \"" + ref + "\" has no " + T::kTypeName);
  return c;
}

template <class T>
void FieldReader::Get(const char* name, Ref<T>& v) {
  if (!Has(name)) return;
  const auto& j = Field(name);
  if (j.is_null()) return;
  if (!j.is_string()) Fail(name, std::string("expected a path to an object with ") + T::kTypeName);
  std::string ref = j.get<std::string>();
  std::string field = name;
  Ref<T>* target = &v;
  defer_([lib = lib_, holder = holder_, target, ref, field, file = file_, path = path_](Object* scope) {
    FieldReader r(nlohmann::json::object(), file, path, nullptr, lib, holder);
    target->Set(r.ResolveComponent<T>(scope, ref, field));
  });
}

template <class T>
void FieldReader::Get(const char* name, std::vector<Ref<T>>& v) {
  if (!Has(name)) return;
  const auto& j = Field(name);
  if (!j.is_array()) Fail(name, std::string("expected a list of paths to objects with ") + T::kTypeName);
  v.assign(j.size(), Ref<T>{});
  for (size_t i = 0; i < j.size(); ++i) {
    std::string field = std::string(name) + "/" + std::to_string(i);
    if (!j[i].is_string()) Fail(field, "expected a path");
    std::string ref = j[i].get<std::string>();
    std::vector<Ref<T>>* list = &v;
    defer_([lib = lib_, holder = holder_, list, i, ref, field, file = file_, path = path_](Object* scope) {
      FieldReader r(nlohmann::json::object(), file, path, nullptr, lib, holder);
      (*list)[i].Set(r.ResolveComponent<T>(scope, ref, field));
    });
  }
}

template <class R, class F>
void FieldReader::GetRecords(const char* name, std::vector<R>& v, F read) {
  if (!Has(name)) return;
  size_t n = RecordCount(name);
  v.assign(n, R{});
  for (size_t i = 0; i < n; ++i) {
    FieldReader record = Record(name, i);
    read(record, v[i]);
    CheckAllRead(record, std::string(name) + "/" + std::to_string(i));
  }
}

template <class E>
void FieldReader::GetEnum(const char* name, E& v, const std::vector<std::string>& names) {
  if (!Has(name)) return;
  v = static_cast<E>(EnumValue(Field(name), names, name));
}

template <class E>
void FieldReader::GetEnumList(const char* name, std::vector<E>& v, const std::vector<std::string>& names) {
  if (!Has(name)) return;
  const auto& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list");
  v.clear();
  for (size_t i = 0; i < j.size(); ++i)
    v.push_back(static_cast<E>(EnumValue(j[i], names, std::string(name) + "/" + std::to_string(i))));
}
