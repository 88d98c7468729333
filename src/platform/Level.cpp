/*
 * Turns level and template JSON into trees of objects and reports faults as a file, a JSON path
 * and a message. Load gathers the files, LoadFromMemory parses them and indexes the templates, and
 * Check builds the levels, and the templates their fields name, in a scratch world. BuildLevel and
 * Build both go through BuildNode and ApplyNode, where components read their fields through a
 * FieldReader. Paths to objects wait as deferred calls until the tree is whole, and Validate comes
 * after that. Nested builds share the depth counters, made_, names_ and toValidate_, so a library
 * builds one tree at a time.
 */
#include "platform/Level.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "platform/Limits.h"
#include "platform/Log.h"
#include "platform/World.h"

namespace fs = std::filesystem;
using nlohmann::json;

// ---- component registry ------------------------------------------------------------------------

namespace {
std::map<std::string, ComponentRegistry::Factory>& Factories() {
  // Made on the first call, so a registration that runs during static initialisation finds the map
  // ready, whatever order the source files are initialised in.
  static std::map<std::string, ComponentRegistry::Factory> f;
  return f;
}

std::string Describe(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a bool";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an int";
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "a value";
  }
}

bool IsInt32(const json& j) {
  if (j.is_number_integer()) {
    long long v = j.get<long long>();
    return v >= INT32_MIN && v <= INT32_MAX;
  }
  if (j.is_number_unsigned()) return j.get<unsigned long long>() <= static_cast<unsigned long long>(INT32_MAX);
  return false;
}

// A number that is a finite float: 1e308 is a fine double, but as a float it is infinity.
bool IsFloat(const json& j) {
  if (!j.is_number()) return false;
  double d = j.get<double>();
  return std::isfinite(d) && std::fabs(d) <= FLT_MAX;
}

// The first list or record deeper than Limits::kJsonNesting, as a JSON path ("" when there is
// none). Walked with a stack of its own, not by recursion (the nesting is what is in question),
// holding only the way down to the node at hand.
std::string TooDeep(const json& root) {
  if (!root.is_structured()) return "";
  struct Frame {
    const json* node;
    json::const_iterator at;
    size_t index = 0;
  };
  std::vector<Frame> stack{{&root, root.cbegin(), 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.at == f.node->cend()) {
      stack.pop_back();
      continue;
    }
    // The iterator moves on before the child is pushed, so a frame resumes at its next child when
    // the one above it is popped. f is not used after push_back, which may move the frames.
    const json& child = *f.at;
    ++f.at;
    ++f.index;
    if (!child.is_structured()) continue;
    // The stack holds the lists and records open now, the root counted as one, so the child would
    // be one deeper than its size. Were the limit 2, [[[]]] would be reported at /0/0.
    if (static_cast<int>(stack.size()) >= Limits::kJsonNesting) {
      std::string path;
      for (const Frame& g : stack) {
        json::const_iterator step = g.at;
        --step;  // the child taken last
        path += "/" + (g.node->is_object() ? step.key() : std::to_string(g.index - 1));
      }
      return path;
    }
    stack.push_back({&child, child.cbegin(), 0});
  }
  return "";
}

// A path hundreds of levels long is no help in a message: its start and its end are.
std::string ShortPath(const std::string& path) {
  if (path.size() <= 160) return path;
  // A path of 161 characters comes out as 80 + 5 + 60 = 145.
  return path.substr(0, 80) + "/.../" + path.substr(path.size() - 60);
}
}  // namespace

void ComponentRegistry::Add(const std::string& name, Factory f) { Factories()[name] = std::move(f); }

std::unique_ptr<Component> ComponentRegistry::Create(const std::string& name) {
  auto it = Factories().find(name);
  return it == Factories().end() ? nullptr : it->second();
}

bool ComponentRegistry::Known(const std::string& name) { return Factories().count(name) > 0; }

// ---- field reader ------------------------------------------------------------------------------

FieldReader::FieldReader(const json& fields, std::string file, std::string path,
                         std::function<void(std::function<void(Object*)>)> deferRef, LevelLibrary* lib,
                         Object* holder)
    : fields_(fields), file_(std::move(file)), path_(std::move(path)), defer_(std::move(deferRef)), lib_(lib),
      holder_(holder) {}

void FieldReader::Fail(const std::string& field, const std::string& what) const {
  // Throwing ends the read at the first fault. The methods that take a single value check before
  // they store, so a refused one leaves the variable as it was.
  throw LevelError(file_, path_ + "/" + field, what);
}

// The Get methods return without touching their variable when this is false. That is how defaults
// survive, and how an override that names one field leaves the template's other values in place.
bool FieldReader::Has(const char* name) const { return fields_.is_object() && fields_.contains(name); }

const json& FieldReader::Field(const char* name) {
  // Marks the name as read for Unread, even if its value is refused afterwards. The field must be
  // there, since at() throws json's own exception for a missing name, so ask Has first.
  read_.push_back(name);
  return fields_.at(name);
}

size_t FieldReader::RecordCount(const char* name) {
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of records");
  for (size_t i = 0; i < j.size(); ++i)
    if (!j[i].is_object()) Fail(std::string(name) + "/" + std::to_string(i), "expected a record {\"field\": value, ...}");
  return j.size();
}

FieldReader FieldReader::Record(const char* name, size_t i) const {
  // The record's reader keeps a read list of its own: hand it to CheckAllRead when done, or an
  // unknown field in the record goes unnoticed. Call RecordCount first, which checks that the list
  // and its records have the right form and marks the list as read.
  return FieldReader(fields_.at(name)[i], file_, path_ + "/" + name + "/" + std::to_string(i), defer_, lib_, holder_);
}

void FieldReader::UniqueName(const char* field, const std::string& value, const std::string& space) {
  // With the level number put in front, the name "2a" in level 1 and the name "a" in level 12
  // would both give "12a". This test runs on every call, while the clash test below needs a level
  // being built.
  if (!value.empty() && value[0] >= '0' && value[0] <= '9')
    Fail(field, "\"" + value + "\" begins with a digit; saved keys put the level number right before it");
  if (!lib_ || !lib_->buildingLevel_ || value.empty()) return;
  auto& names = lib_->names_[space];
  std::string here = path_ + "/" + field;
  // emplace leaves an existing entry alone, so the entry found tells who took the name first.
  // BuildLevel empties names_, which makes names unique within a level and not across levels.
  auto [it, fresh] = names.emplace(value, LevelLibrary::Where{here, holder_});
  // An override that reads the component again meets the name it gave before: that is no clash.
  if (!fresh && it->second.holder != holder_) Fail(field, "\"" + value + "\" is already the name of " + it->second.path);
}

void FieldReader::UniqueKey(const char* field, const std::string& key) {
  if (!lib_ || !lib_->buildingLevel_ || key.empty()) return;
  auto& keys = lib_->names_["saved keys"];
  auto [it, fresh] = keys.emplace(key, LevelLibrary::Where{path_ + "/" + field, holder_});
  if (!fresh && it->second.holder != holder_)
    Fail(field, "makes the saved key \"" + key + "\", which " + it->second.path + " makes too");
}

void FieldReader::CheckAllRead(const FieldReader& nested, const std::string& at) const {
  auto unread = nested.Unread();
  if (!unread.empty()) Fail(at + "/" + unread.front(), "unknown field");
}

std::vector<std::string> FieldReader::Unread() const {
  std::vector<std::string> out;
  if (!fields_.is_object()) return out;
  for (auto it = fields_.begin(); it != fields_.end(); ++it)
    if (std::find(read_.begin(), read_.end(), it.key()) == read_.end()) out.push_back(it.key());
  return out;
}

void FieldReader::Get(const char* name, int& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!IsInt32(j)) Fail(name, "expected a 32-bit int, found " + Describe(j));
  v = j.get<int>();
}

void FieldReader::Get(const char* name, int& v, int lo, int hi) {
  if (!Has(name)) return;
  // Read into a copy, so a number out of range leaves v alone. Both ends are allowed: with 0 to
  // 10, 10 passes and 11 fails. A missing field keeps its default without a range test.
  int n = v;
  Get(name, n);
  if (n < lo || n > hi)
    Fail(name, std::to_string(n) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  v = n;
}

void FieldReader::GetCount(const char* name, int& v) { Get(name, v, 0, Limits::kCount); }

void FieldReader::Get(const char* name, float& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_number()) Fail(name, "expected a number, found " + Describe(j));
  if (!IsFloat(j)) Fail(name, "expected a finite number that fits a float");
  v = j.get<float>();
}

void FieldReader::Get(const char* name, bool& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_boolean()) Fail(name, "expected true or false, found " + Describe(j));
  v = j.get<bool>();
}

void FieldReader::Get(const char* name, std::string& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_string()) Fail(name, "expected a string, found " + Describe(j));
  v = j.get<std::string>();
}

namespace {
bool NumberList(const json& j, size_t lo, size_t hi) {
  if (!j.is_array() || j.size() < lo || j.size() > hi) return false;
  for (const auto& e : j)
    if (!IsFloat(e)) return false;
  return true;
}
}  // namespace

void FieldReader::Get(const char* name, Vector2& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!NumberList(j, 2, 2)) Fail(name, "expected [x, y] of finite numbers");
  v = {j[0].get<float>(), j[1].get<float>()};
}

void FieldReader::Get(const char* name, Vector3& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!NumberList(j, 3, 3)) Fail(name, "expected [x, y, z] of finite numbers");
  v = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

void FieldReader::Get(const char* name, Quaternion& v) {
  Vector3 e;
  if (!Has(name)) return;
  Get(name, e);
  v = Quaternion::Euler(e);
}

void FieldReader::Get(const char* name, Color& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!NumberList(j, 3, 4)) Fail(name, "expected a colour [r, g, b] or [r, g, b, a]");
  // Three numbers give an opaque colour: [1, 0.5, 0] becomes (1, 0.5, 0, 1).
  v = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() > 3 ? j[3].get<float>() : 1.0f};
}

void FieldReader::Get(const char* name, std::vector<int>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of ints");
  // The list replaces what was there and is not added to it, so an instance's list takes the place
  // of its template's. A bad item throws with the earlier ones already stored.
  v.clear();
  for (size_t i = 0; i < j.size(); ++i) {
    if (!IsInt32(j[i])) Fail(std::string(name) + "/" + std::to_string(i), "expected a 32-bit int");
    v.push_back(j[i].get<int>());
  }
}

void FieldReader::Get(const char* name, std::vector<float>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of numbers");
  v.clear();
  for (size_t i = 0; i < j.size(); ++i) {
    if (!IsFloat(j[i])) Fail(std::string(name) + "/" + std::to_string(i), "expected a finite number");
    v.push_back(j[i].get<float>());
  }
}

void FieldReader::Get(const char* name, std::vector<std::string>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of strings");
  v.clear();
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_string()) Fail(std::string(name) + "/" + std::to_string(i), "expected a string");
    v.push_back(j[i].get<std::string>());
  }
}

void FieldReader::Get(const char* name, const Template*& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (j.is_null()) {
    // Null is a value here: it lets an instance drop the template that its own template names.
    v = nullptr;
    return;
  }
  if (!j.is_string()) Fail(name, "expected a template name \"#Name\"");
  const Template* t = lib_ ? lib_->FindTemplate(j.get<std::string>()) : nullptr;
  if (!t) Fail(name, "no template named \"" + j.get<std::string>() + "\"");
  // During Check the template is queued, so that what a field may spawn is built and tested as
  // well.
  if (lib_->checking_) lib_->named_.push_back(t);
  v = t;
}

void FieldReader::Get(const char* name, std::vector<const Template*>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of template names");
  v.clear();
  for (size_t i = 0; i < j.size(); ++i) {
    std::string f = std::string(name) + "/" + std::to_string(i);
    if (!j[i].is_string()) Fail(f, "expected a template name \"#Name\"");
    const Template* t = lib_ ? lib_->FindTemplate(j[i].get<std::string>()) : nullptr;
    if (!t) Fail(f, "no template named \"" + j[i].get<std::string>() + "\"");
    if (lib_->checking_) lib_->named_.push_back(t);
    v.push_back(t);
  }
}

namespace {
// "." and ".." steps from `from`, then names down, as long as the path stays inside the tree.
Object* WalkRelative(Object* from, std::string_view path) {
  Object* cur = from;
  while (cur && !path.empty()) {
    // One step is taken off the front at a time; empty steps and "." stay put. From an object A,
    // "../B/C" goes to A's parent, to its child B and on to C. Climbing past the top or naming a
    // missing child ends the walk with null.
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part == "..") {
      cur = cur->Parent();
    } else if (!part.empty() && part != ".") {
      cur = cur->FindChild(part);
    }
  }
  return cur;
}

bool IsRelative(const std::string& ref) {
  // The slash is part of the test, so a child whose name merely begins with a dot is still looked
  // up by name from the scope.
  return ref == "." || ref == ".." || ref.rfind("./", 0) == 0 || ref.rfind("../", 0) == 0;
}
}  // namespace

Object* FieldReader::ResolvePath(Object* scope, const std::string& ref, const std::string& field) const {
  Object* o = nullptr;
  if (IsRelative(ref)) {
    // The holder's parent chain ends at the scope (a template's root, or the level's holder).
    o = holder_ ? WalkRelative(holder_, ref) : nullptr;
    // The end of the walk has to be the scope or lie below it, or a template's copy could be tied
    // to objects outside itself.
    if (o && scope && o != scope && !o->IsChildOf(scope)) o = nullptr;
  } else if (scope) {
    // Any other path starts at the scope, not at the holder; an empty one means the scope itself.
    o = ref.empty() ? scope : scope->FindChild(ref);
  }
  if (!o) Fail(field, "no object at path \"" + ref + "\"");
  return o;
}

void FieldReader::Get(const char* name, Ref<Object>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (j.is_null()) return;
  if (!j.is_string()) Fail(name, "expected a path to an object");
  std::string ref = j.get<std::string>(), field = name;
  Ref<Object>* target = &v;
  // The object named may not be built yet, so the lookup waits until Build or BuildLevel runs the
  // deferred calls with the finished tree. The reader is gone by then, hence the copies of file
  // and path and the fresh reader that reports a failure. target points into the component, which
  // must stay where it is until the call.
  defer_([lib = lib_, holder = holder_, target, ref, field, file = file_, path = path_](Object* scope) {
    FieldReader r(json::object(), file, path, nullptr, lib, holder);
    target->Set(r.ResolvePath(scope, ref, field));
  });
}

void FieldReader::Get(const char* name, std::vector<Ref<Object>>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of paths");
  // Given its full length now and filled in later. The deferred calls write by index, so the list
  // must not get shorter before they run.
  v.assign(j.size(), Ref<Object>{});
  for (size_t i = 0; i < j.size(); ++i) {
    std::string field = std::string(name) + "/" + std::to_string(i);
    if (!j[i].is_string()) Fail(field, "expected a path");
    std::string ref = j[i].get<std::string>();
    std::vector<Ref<Object>>* list = &v;
    defer_([lib = lib_, holder = holder_, list, i, ref, field, file = file_, path = path_](Object* scope) {
      FieldReader r(json::object(), file, path, nullptr, lib, holder);
      (*list)[i].Set(r.ResolvePath(scope, ref, field));
    });
  }
}

namespace {
const char* KindName(CallArg::Kind k) {
  switch (k) {
    case CallArg::Kind::Int: return "an int";
    case CallArg::Kind::Float: return "a number";
    case CallArg::Kind::String: return "a string";
    case CallArg::Kind::Bool: return "true or false";
    default: return "nothing";
  }
}

// The argument as the operation takes it; an int serves where a number is taken.
bool ArgFor(const json& j, CallArg::Kind kind, CallArg* out) {
  out->kind = kind;
  switch (kind) {
    case CallArg::Kind::None: return false;
    case CallArg::Kind::Int:
      if (!IsInt32(j)) return false;
      out->i = j.get<int>();
      return true;
    case CallArg::Kind::Float:
      if (!j.is_number()) return false;
      out->f = j.get<float>();
      return true;
    case CallArg::Kind::String:
      if (!j.is_string()) return false;
      out->s = j.get<std::string>();
      return true;
    case CallArg::Kind::Bool:
      if (!j.is_boolean()) return false;
      out->b = j.get<bool>();
      return true;
  }
  return false;
}
}  // namespace

void FieldReader::Get(const char* name, std::vector<Binding>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of calls {\"object\": path, \"call\": name}");
  v.assign(j.size(), Binding{});
  for (size_t i = 0; i < j.size(); ++i) {
    std::string at = std::string(name) + "/" + std::to_string(i);
    const json& e = j[i];
    if (!e.is_object() || !e.contains("object") || !e["object"].is_string() || !e.contains("call") ||
        !e["call"].is_string())
      Fail(at, "expected {\"object\": path, \"call\": name}");
    // Unread looks at the component's own fields and not inside a list, so the keys of a call are
    // checked here.
    for (auto it = e.begin(); it != e.end(); ++it)
      if (it.key() != "object" && it.key() != "call" && it.key() != "arg") Fail(at + "/" + it.key(), "unknown key");
    std::string ref = e["object"].get<std::string>(), call = e["call"].get<std::string>();
    std::optional<json> arg;
    if (e.contains("arg")) arg = e["arg"];
    std::vector<Binding>* list = &v;
    defer_([lib = lib_, holder = holder_, list, i, ref, call, arg, at, file = file_, path = path_](Object* scope) {
      FieldReader r(json::object(), file, path, nullptr, lib, holder);
      Object* o = r.ResolvePath(scope, ref, at + "/object");
      // The first component of the object that declares the operation takes the call.
      for (auto& c : o->Components()) {
        const Operation* op = Operations::Find(c->TypeName(), call);
        if (!op) continue;
        CallArg a;
        // An argument must be given just when the operation takes one. A wrong type is reported at
        // the call's "/arg", and a missing argument at the call itself, since there is no arg to
        // point at.
        if (op->arg == CallArg::Kind::None && arg)
          r.Fail(at + "/arg", call + " takes no argument");
        if (op->arg != CallArg::Kind::None && (!arg || !ArgFor(*arg, op->arg, &a)))
          r.Fail(at + (arg ? "/arg" : ""), call + " takes " + KindName(op->arg));
        (*list)[i] = Binding(c.get(), op, std::move(a));
        return;
      }
      r.Fail(at + "/call", "no component of \"" + ref + "\" has an operation \"" + call + "\" to call");
    });
  }
}

int FieldReader::EnumValue(const json& j, const std::vector<std::string>& names, const std::string& field) const {
  // A name gives its place in the list, and a number must be such a place: with A, B, C both "B"
  // and 1 give 1, and 3 is refused. The order of names is therefore part of the file format.
  if (j.is_string()) {
    auto it = std::find(names.begin(), names.end(), j.get<std::string>());
    if (it == names.end()) Fail(field, "\"" + j.get<std::string>() + "\" is not one of the allowed names");
    return static_cast<int>(it - names.begin());
  }
  if (IsInt32(j)) {
    int v = j.get<int>();
    if (v < 0 || v >= static_cast<int>(names.size())) Fail(field, "value " + std::to_string(v) + " is out of range");
    return v;
  }
  Fail(field, "expected a name, found " + Describe(j));
}

// ---- fields of a template's root ---------------------------------------------------------------

const json* Template::FindRootComponent(const char* component, const Template** where) const {
  const Template* t = this;
  // Follows the chain of base templates until one has the component at its root. The limit of 16
  // ends the walk when templates name each other in a ring. where tells the caller which template
  // matched, and the result points into that template's JSON, which the next LoadFromMemory frees.
  for (int depth = 0; t && depth < 16; ++depth) {
    const json& n = *t->node;
    if (n.contains("components") && n["components"].is_object() && n["components"].contains(component) &&
        n["components"][component].is_object()) {
      if (where) *where = t;
      return &n["components"][component];
    }
    t = n.contains("template") && n["template"].is_string() && library
            ? library->FindTemplate(n["template"].get<std::string>())
            : nullptr;
  }
  return nullptr;
}

const json* Template::FindRootField(const char* component, const char* field) const {
  // The nearest template that names the field: an instance's own value wins over its base's.
  const Template* t = this;
  for (int depth = 0; t && depth < 16; ++depth) {
    const Template* at = nullptr;
    const json* c = t->FindRootComponent(component, &at);
    if (!c) return nullptr;
    if (c->contains(field)) return &(*c)[field];
    const json& n = *at->node;
    // The component was found in at, so the search goes on from the base of at. If #A gives speed
    // and its base #B gives speed and size, speed comes from #A and size from #B.
    t = n.contains("template") && n["template"].is_string() && library
            ? library->FindTemplate(n["template"].get<std::string>())
            : nullptr;
  }
  return nullptr;
}

bool Template::ReadRootComponent(const char* component, const std::function<void(FieldReader&)>& read) const {
  const Template* at = nullptr;
  const json* c = FindRootComponent(component, &at);
  if (!c) return false;
  // Gives read the nearest record as it stands; fields left to a base template are not filled in,
  // unlike with RootField. The reader has no deferRef, so read must not ask it for object paths or
  // calls.
  FieldReader r(*c, at->file, at->jsonPath + "/components/" + component, nullptr, at->library);
  read(r);
  return true;
}

bool Template::RootField(const char* component, const char* field, int& v) const {
  const json* j = FindRootField(component, field);
  if (!j || !IsInt32(*j)) return false;
  v = j->get<int>();
  return true;
}

bool Template::RootField(const char* component, const char* field, std::string& v) const {
  const json* j = FindRootField(component, field);
  if (!j || !j->is_string()) return false;
  v = j->get<std::string>();
  return true;
}

// ---- bindable operations -----------------------------------------------------------------------

namespace {
std::map<std::string, std::map<std::string, Operation>>& OperationsByType() {
  static std::map<std::string, std::map<std::string, Operation>> ops;
  return ops;
}
}  // namespace

void Operations::Add(const std::string& type, const std::string& name, Operation op) {
  OperationsByType()[type][name] = std::move(op);
}

const Operation* Operations::Find(const std::string& type, const std::string& name) {
  auto& all = OperationsByType();
  auto t = all.find(type);
  if (t == all.end()) return nullptr;
  auto o = t->second.find(name);
  // Entries of a std::map stay where they are as others are added, so the pointer handed to a
  // Binding stays good. Adding the same type and name again changes the entry in place.
  return o == t->second.end() ? nullptr : &o->second;
}

// ---- the library -------------------------------------------------------------------------------

namespace {
void DeleteBuilt(Object* o);
}  // namespace

const Template* LevelLibrary::FindTemplate(const std::string& name) const {
  std::string key = !name.empty() && name[0] == '#' ? name.substr(1) : name;
  auto it = templates_.find(key);
  return it == templates_.end() ? nullptr : &it->second;
}

bool LevelLibrary::Load(const std::string& levelsDir, World& scratch, std::string* error) {
  fs::path dir(levelsDir);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    *error = levelsDir + ": no such level folder";
    return false;
  }
  std::vector<std::pair<std::string, std::string>> levels, templates;
  auto slurp = [&](const fs::path& p, std::vector<std::pair<std::string, std::string>>& into) {
    std::ifstream in(p);
    if (!in) {
      *error = p.string() + ": cannot be read";
      return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    into.emplace_back(p.string(), ss.str());
    return true;
  };
  if (!fs::exists(dir / "boot.json")) {
    *error = (dir / "boot.json").string() + ": missing (the boot level, build index 0)";
    return false;
  }
  if (!slurp(dir / "boot.json", levels)) return false;
  int count = 0;
  // The first missing number ends the list. The boot level was read first, so level N lands at
  // index N of levels.
  for (int i = 1;; ++i) {
    fs::path p = dir / ("level" + std::to_string(i) + ".json");
    if (!fs::exists(p)) break;
    if (!slurp(p, levels)) return false;
    count = i;
  }
  // A level past a gap would never be reached, and the ones after it would shift down if the
  // gap were closed by accident: both are faults of the folder, not something to skip.
  for (auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() <= 10 || n.rfind("level", 0) != 0 || n.substr(n.size() - 5) != ".json") continue;
    std::string digits = n.substr(5, n.size() - 10);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    // More than 6 digits are refused before stoi could overflow. With levels 1 to 3 present,
    // level5.json fails here and level4.json is named as missing.
    if (digits.size() > 6 || std::stoi(digits) > count) {
      *error = e.path().string() + ": level" + std::to_string(count + 1) +
               ".json is missing; levels are numbered from 1 without gaps";
      return false;
    }
  }
  if (fs::is_directory(dir / "templates", ec)) {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir / "templates"))
      if (e.path().extension() == ".json") files.push_back(e.path());
    // Directory order is unspecified; sorting makes a duplicate name fail with the same message on
    // each run.
    std::sort(files.begin(), files.end());
    for (auto& f : files)
      if (!slurp(f, templates)) return false;
  }
  return LoadFromMemory(levels, templates, scratch, error);
}

bool LevelLibrary::LoadFromMemory(const std::vector<std::pair<std::string, std::string>>& levels,
                                  const std::vector<std::pair<std::string, std::string>>& templateFiles,
                                  World& scratch, std::string* error) {
  levels_.clear();
  templateFiles_.clear();
  templates_.clear();
  auto parse = [&](const std::string& file, const std::string& text, json* out) {
    try {
      *out = json::parse(text);
    } catch (const json::exception& e) {  // parse errors, and numbers too large for a double
      *error = file + ": malformed JSON (" + e.what() + ")";
      return false;
    }
    if (std::string deep = TooDeep(*out); !deep.empty()) {
      *error = file + ": " + ShortPath(deep) + ": nested more than " + std::to_string(Limits::kJsonNesting) +
               " lists and records deep";
      return false;
    }
    return true;
  };
  for (auto& [file, text] : templateFiles) {
    // Templates keep pointers into this JSON, so the File lives on the heap: moving its owner into
    // templateFiles_ leaves it in place. Levels are reached by index and may be stored by value.
    auto f = std::make_unique<File>();
    f->file = file;
    if (!parse(file, text, &f->json)) return false;
    if (!f->json.is_object() || !f->json.contains("templates") || !f->json["templates"].is_array()) {
      *error = file + ": /: expected {\"templates\": [ ... ]}";
      return false;
    }
    const json& list = f->json["templates"];
    for (size_t i = 0; i < list.size(); ++i) {
      std::string path = "/templates/" + std::to_string(i);
      if (!list[i].is_object() || !list[i].contains("name") || !list[i]["name"].is_string()) {
        *error = file + ": " + path + ": a template needs a \"name\"";
        return false;
      }
      std::string name = list[i]["name"].get<std::string>();
      if (templates_.count(name)) {
        *error = file + ": " + path + "/name: template \"" + name + "\" is defined twice (also in " +
                 templates_[name].file + ")";
        return false;
      }
      // The template points back at this library, which must therefore not be moved while
      // templates are in use.
      templates_[name] = Template{name, file, path, &list[i], this};
    }
    templateFiles_.push_back(std::move(f));
  }
  for (auto& [file, text] : levels) {
    File f;
    f.file = file;
    if (!parse(file, text, &f.json)) return false;
    if (!f.json.is_object() || !f.json.contains("objects") || !f.json["objects"].is_array()) {
      *error = file + ": /: expected {\"objects\": [ ... ]}";
      return false;
    }
    levels_.push_back(std::move(f));
  }
  return Check(scratch, error);
}

bool LevelLibrary::Check(World& scratch, std::string* error) {
  // Building a level checks the templates it places; the templates its fields name (what
  // spawns at run time) are then built once each, and so are the ones those name. Those must be
  // whole by themselves, while one that only levels place may leave to each instance what it must
  // say (a stack's idName).
  named_.clear();
  checking_ = true;
  struct Checked {
    bool& flag;
    ~Checked() { flag = false; }
  } checked{checking_};
  try {
    for (int i = 0; i < LevelCount(); ++i)
      for (Object* o : BuildLevel(scratch, i)) DeleteBuilt(o);
    validateCopies_ = true;
    // Building a template can queue more of them, and templates may name one another. With A
    // naming B and B naming A, both are built once and the second A is skipped, so the loop ends.
    std::set<const Template*> built;
    while (!named_.empty()) {
      const Template* t = named_.back();
      named_.pop_back();
      if (!built.insert(t).second) continue;
      if (Object* o = Build(scratch, *t)) DeleteBuilt(o);
    }
  } catch (const LevelError& e) {
    validateCopies_ = false;
    named_.clear();
    *error = e.what();
    return false;
  }
  validateCopies_ = false;
  return true;
}

void LevelLibrary::ValidateBuilt() {
  std::vector<ReadAt> all;
  // Taken out before the loop, so a throw leaves no stale pointers in toValidate_ for the next
  // build.
  all.swap(toValidate_);
  for (ReadAt& r : all) {
    // The reader has no fields; it gives Validate the file, path and holder for messages and name
    // checks. A component read from a template and again by an instance is listed twice, and so
    // validated twice.
    FieldReader reader(json::object(), r.file, r.path, nullptr, this, r.component->object());
    r.component->Validate(reader);
  }
}

namespace {
void DeleteBuilt(Object* o) {
  std::vector<Object*> all{o};
  // Parents are listed before their children and deleted in reverse, so no object goes before
  // those below it. With R holding A and B, and A holding C, the order is C, B, A, R.
  for (size_t i = 0; i < all.size(); ++i)
    for (Object* c : all[i]->Children()) all.push_back(c);
  for (auto it = all.rbegin(); it != all.rend(); ++it) delete *it;
}
}  // namespace

namespace {
// A JSON pointer step: "/" and "~" inside a key are written "~1" and "~0".
std::string PointerStep(const std::string& key) {
  std::string out;
  // "Body/Arm" becomes "Body~1Arm", one step instead of two.
  for (char ch : key) {
    if (ch == '~') out += "~0";
    else if (ch == '/') out += "~1";
    else out += ch;
  }
  return out;
}
}  // namespace

Object* LevelLibrary::BuildNode(World& world, const json& node, const std::string& file,
                                const std::string& path, Object* parent,
                                std::vector<std::function<void(Object*)>>& refs) {
  if (!node.is_object()) throw LevelError(file, path, "expected an object");
  // Counted across nested templates, since Build comes back here with nodeDepth_ still raised.
  // Deeper lowers it again on a throw too, so a failed copy does not use up depth for later ones.
  if (nodeDepth_ >= Limits::kNesting)
    throw LevelError(file, ShortPath(path), "objects nest more than " + std::to_string(Limits::kNesting) +
                                                " deep (templates included)");
  struct Deeper {
    int& depth;
    explicit Deeper(int& d) : depth(d) { ++depth; }
    ~Deeper() { --depth; }
  } deeper{nodeDepth_};

  Object* o = nullptr;
  const Template* tp = nullptr;
  // Entries of toValidate_ from here on come from this node and what lies under it; the loop near
  // the end rewrites none before them.
  size_t firstRead = toValidate_.size();
  if (node.contains("template")) {
    const json& t = node["template"];
    if (!t.is_string()) throw LevelError(file, path + "/template", "expected a template name \"#Name\"");
    tp = FindTemplate(t.get<std::string>());
    if (!tp) throw LevelError(file, path + "/template", "no template named \"" + t.get<std::string>() + "\"");
    // The copy comes back complete, with its own paths already resolved inside it. This node's
    // fields are then laid over it, so what the node leaves out keeps the template's value.
    o = Build(world, *tp);
  } else {
    // Counted as they are made: a node that places a template is the template's own root.
    if (++made_ > Limits::kObjectsPerBuild)
      throw LevelError(file, ShortPath(path), "makes more than " + std::to_string(Limits::kObjectsPerBuild) +
                                                  " objects (templates included)");
    o = world.NewObject();
  }
  if (parent) {
    o->parent_ = parent;
    parent->children_.push_back(o);
  }
  try {
    if (node.contains("name") || !tp) {
      if (!node.contains("name") || !node["name"].is_string())
        throw LevelError(file, path + "/name", "every object needs a name");
      o->name = node["name"].get<std::string>();
    }
    ApplyNode(world, o, node, file, path, false, refs);
    if (node.contains("overrides")) {
      const json& ov = node["overrides"];
      std::string opath = path + "/overrides";
      if (!tp) throw LevelError(file, opath, "only an instance of a template has objects to override");
      if (!ov.is_object()) throw LevelError(file, opath, "expected {\"Path/Inside\": {fields}}");
      for (auto it = ov.begin(); it != ov.end(); ++it) {
        std::string at = opath + "/" + PointerStep(it.key());
        // Looked up after ApplyNode has built the node's own children, so an override can reach
        // those too. The root has no path of its own: an empty key is refused, and the root's
        // fields belong on the instance itself.
        Object* inner = it.key().empty() ? nullptr : o->FindChild(it.key());
        if (!inner)
          throw LevelError(file, at, "no object \"" + it.key() + "\" inside \"#" + tp->name + "\"");
        if (!it.value().is_object()) throw LevelError(file, at, "expected an object of fields");
        ApplyNode(world, inner, it.value(), file, at, true, refs);
      }
    }
    if (tp) {
      // A fault that Validate finds in a field the instance left to its template is reported
      // where the instance would have to say it.
      for (size_t i = firstRead; i < toValidate_.size(); ++i) {
        // Entries that already point into this file are left alone. A template's component on Arm
        // under Body, placed by object 2 of a level, is reported at
        // /objects/2/overrides/Body~1Arm/components/ followed by its type.
        ReadAt& r = toValidate_[i];
        if (r.file == file) continue;
        std::string inner;
        for (Object* p = r.component->object(); p && p != o; p = p->parent_)
          inner = inner.empty() ? p->name : p->name + "/" + inner;
        r.file = file;
        r.path = path + (inner.empty() ? "" : "/overrides/" + PointerStep(inner)) + "/components/" +
                 r.component->TypeName();
      }
    }
  } catch (...) {
    // The parent must forget o before o is deleted, or unwinding would delete it a second time
    // along with the parent.
    if (parent) {
      auto& v = parent->children_;
      v.erase(std::find(v.begin(), v.end(), o));
    }
    DeleteBuilt(o);
    throw;
  }
  return o;
}

void LevelLibrary::ApplyNode(World& world, Object* o, const json& node, const std::string& file,
                             const std::string& path, bool isOverride,
                             std::vector<std::function<void(Object*)>>& refs) {
  static const std::vector<std::string> kKeys = {"name",     "tag",      "layer",      "active",
                                                 "position", "rotation", "scale",      "template",
                                                 "overrides", "components", "children", "comment"};
  static const std::vector<std::string> kOverrideKeys = {"tag",   "layer",      "active",   "position", "rotation",
                                                         "scale", "components", "children", "comment"};
  // An override changes an object that exists, so it may not rename it or give it another
  // template.
  const auto& keys = isOverride ? kOverrideKeys : kKeys;
  for (auto it = node.begin(); it != node.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end())
      throw LevelError(file, path + "/" + it.key(), isOverride ? "not a field an override may set" : "unknown key");

  FieldReader r(node, file, path, nullptr, this);
  r.Get("tag", o->tag);
  // Starts from the object's present value, as position, rotation and scale do below, so a key
  // that is absent keeps what the template set.
  int layer = o->Layer();
  r.Get("layer", layer);
  if (layer < 0 || layer > 31) r.Fail("layer", "a layer is 0..31");
  o->SetLayer(layer);
  r.Get("active", o->activeSelf_);
  Vector3 position = o->LocalPosition(), scale = o->LocalScale();
  Quaternion rotation = o->LocalRotation();
  r.Get("position", position);
  r.Get("rotation", rotation);
  if (node.contains("scale") && node["scale"].is_number()) {
    if (!IsFloat(node["scale"])) r.Fail("scale", "expected a finite number");
    // One number scales all three axes: 2 gives (2, 2, 2).
    float s = node["scale"].get<float>();
    scale = {s, s, s};
  } else {
    r.Get("scale", scale);
  }
  o->SetLocalPosition(position);
  o->SetLocalRotation(rotation);
  o->SetLocalScale(scale);
  if (node.contains("components")) {
    const json& comps = node["components"];
    if (!comps.is_object()) throw LevelError(file, path + "/components", "expected {\"Type\": {fields}}");
    // json holds keys in sorted order, so new components are added by type name and not in the
    // file's order. That order decides which one a Binding finds first.
    for (auto it = comps.begin(); it != comps.end(); ++it) {
      std::string cpath = path + "/components/" + it.key();
      // A type that is already on the object is not added again: its component reads once more,
      // with just the fields given here.
      auto existing = std::find_if(o->components_.begin(), o->components_.end(),
                                   [&](auto& c) { return it.key() == c->TypeName(); });
      Component* c = nullptr;
      if (existing != o->components_.end()) {
        c = existing->get();  // a template's component, with fields overridden here
      } else {
        auto made = ComponentRegistry::Create(it.key());
        if (!made) throw LevelError(file, cpath, "unknown component type \"" + it.key() + "\"");
        made->object_ = o;
        made->TypeIndex();  // learnt while the component is whole
        c = made.get();
        o->components_.push_back(std::move(made));
      }
      if (!it.value().is_object()) throw LevelError(file, cpath, "expected an object of fields");
      FieldReader fr(it.value(), file, cpath, [&refs](std::function<void(Object*)> f) { refs.push_back(std::move(f)); },
                     this, o);
      c->Read(fr);
      // Copies made while playing were checked at load, and are made often: they skip this.
      if (buildingLevel_ || validateCopies_) toValidate_.push_back({c, file, cpath});
      // Known after Read alone, since a component declares its fields by asking for them.
      auto unread = fr.Unread();
      if (!unread.empty()) throw LevelError(file, cpath + "/" + unread.front(), "unknown field of " + it.key());
    }
  }
  if (node.contains("children")) {
    const json& ch = node["children"];
    if (!ch.is_array()) throw LevelError(file, path + "/children", "expected a list");
    for (size_t i = 0; i < ch.size(); ++i)
      BuildNode(world, ch[i], file, path + "/children/" + std::to_string(i), o, refs);
  }
}

Object* LevelLibrary::Build(World& world, const Template& t) {
  if (buildDepth_ == 0 && nodeDepth_ == 0) made_ = 0;  // a copy made at run time counts alone
  if (++buildDepth_ > 16) {
    --buildDepth_;
    throw LevelError(t.file, t.jsonPath, "templates nest too deep (a template that contains itself?)");
  }
  // A list of its own makes the template's paths resolve against its root, wherever the copy is
  // placed.
  std::vector<std::function<void(Object*)>> refs;
  Object* root = nullptr;
  try {
    root = BuildNode(world, *t.node, t.file, t.jsonPath, nullptr, refs);
    // Run once the whole tree stands, so a path may name an object written later in the file.
    for (auto& f : refs) f(root);
    // A copy inside a level is validated with the level, once its overrides are in.
    if (buildDepth_ == 1 && !buildingLevel_) {
      if (validateCopies_) ValidateBuilt();
      toValidate_.clear();
    }
  } catch (...) {
    // BuildNode deletes its own tree when it throws; root is set when a deferred path or Validate
    // was the one to fail.
    if (root) DeleteBuilt(root);
    if (buildDepth_ == 1) toValidate_.clear();
    --buildDepth_;
    throw;
  }
  --buildDepth_;
  return root;
}

std::vector<Object*> LevelLibrary::BuildLevel(World& world, int index) {
  // index is not checked here: it must be 0 to LevelCount() - 1.
  const File& f = levels_[static_cast<size_t>(index)];
  names_.clear();
  made_ = 0;
  buildingLevel_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{buildingLevel_};
  std::vector<std::function<void(Object*)>> refs;
  // A temporary parent for the level's roots. It is the scope that paths resolve against, so "A/B"
  // begins at a root named A, and "../B" leads from one root to its sibling B.
  Object* holder = world.NewObject();
  const json& objs = f.json["objects"];
  try {
    for (size_t i = 0; i < objs.size(); ++i)
      BuildNode(world, objs[i], f.file, "/objects/" + std::to_string(i), holder, refs);
    for (auto& fn : refs) fn(holder);
    ValidateBuilt();
  } catch (...) {
    toValidate_.clear();
    DeleteBuilt(holder);
    throw;
  }
  std::vector<Object*> roots = holder->children_;
  // The roots are cut loose on both sides before the holder is deleted, so they come out as
  // objects without a parent.
  for (Object* r : roots) r->parent_ = nullptr;
  holder->children_.clear();
  delete holder;
  return roots;
}

Object* BuildTemplate(World& world, const Template& t) {
  try {
    // The caller gets null when the build fails this way; exceptions other than LevelError pass
    // through.
    return t.library->Build(world, t);
  } catch (const LevelError& e) {
    // Templates were checked at load, so this only happens to data built by hand in a test.
    Log::Error(e.what());
    return nullptr;
  }
}
