#include "platform/Level.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Log.h"
#include "platform/World.h"

namespace fs = std::filesystem;
using nlohmann::json;

// ---- component registry ------------------------------------------------------------------------

namespace {
std::map<std::string, ComponentRegistry::Factory>& Factories() {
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
}  // namespace

void ComponentRegistry::Add(const std::string& name, Factory f) { Factories()[name] = std::move(f); }

std::unique_ptr<Component> ComponentRegistry::Create(const std::string& name) {
  auto it = Factories().find(name);
  return it == Factories().end() ? nullptr : it->second();
}

bool ComponentRegistry::Known(const std::string& name) { return Factories().count(name) > 0; }

// ---- field reader ------------------------------------------------------------------------------

FieldReader::FieldReader(const json& fields, std::string file, std::string path,
                         std::function<void(std::function<void(Object*)>)> deferRef, LevelLibrary* lib)
    : fields_(fields), file_(std::move(file)), path_(std::move(path)), defer_(std::move(deferRef)), lib_(lib) {}

void FieldReader::Fail(const std::string& field, const std::string& what) const {
  throw LevelError(file_, path_ + "/" + field, what);
}

bool FieldReader::Has(const char* name) const { return fields_.is_object() && fields_.contains(name); }

const json& FieldReader::Field(const char* name) {
  read_.push_back(name);
  return fields_.at(name);
}

const json* FieldReader::Raw(const char* name) {
  if (!Has(name)) return nullptr;
  return &Field(name);
}

void FieldReader::UniqueName(const char* field, const std::string& value, const std::string& space) {
  if (!value.empty() && value[0] >= '0' && value[0] <= '9')
    Fail(field, "\"" + value + "\" begins with a digit; saved keys put the level number right before it");
  if (!lib_ || !lib_->buildingLevel_ || value.empty()) return;
  auto& names = lib_->names_[space];
  std::string here = path_ + "/" + field;
  auto [it, fresh] = names.emplace(value, here);
  if (!fresh) Fail(field, "\"" + value + "\" is already the name of " + it->second);
}

void FieldReader::UniqueKey(const char* field, const std::string& key) {
  if (!lib_ || !lib_->buildingLevel_ || key.empty()) return;
  auto& keys = lib_->names_["saved keys"];
  auto [it, fresh] = keys.emplace(key, path_ + "/" + field);
  if (!fresh) Fail(field, "makes the saved key \"" + key + "\", which " + it->second + " makes too");
}

FieldReader FieldReader::Nested(const json& record, const std::string& at) const {
  return FieldReader(record, file_, path_ + "/" + at, defer_, lib_);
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

void FieldReader::Get(const char* name, float& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_number()) Fail(name, "expected a number, found " + Describe(j));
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
    if (!e.is_number()) return false;
  return true;
}
}  // namespace

void FieldReader::Get(const char* name, Vector2& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!NumberList(j, 2, 2)) Fail(name, "expected [x, y]");
  v = {j[0].get<float>(), j[1].get<float>()};
}

void FieldReader::Get(const char* name, Vector3& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!NumberList(j, 3, 3)) Fail(name, "expected [x, y, z]");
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
  v = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() > 3 ? j[3].get<float>() : 1.0f};
}

void FieldReader::Get(const char* name, std::vector<int>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of ints");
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
    if (!j[i].is_number()) Fail(std::string(name) + "/" + std::to_string(i), "expected a number");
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
    v = nullptr;
    return;
  }
  if (!j.is_string()) Fail(name, "expected a template name \"#Name\"");
  const Template* t = lib_ ? lib_->FindTemplate(j.get<std::string>()) : nullptr;
  if (!t) Fail(name, "no template named \"" + j.get<std::string>() + "\"");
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
    v.push_back(t);
  }
}

Object* FieldReader::ResolvePath(Object* scope, const std::string& ref, const std::string& field) const {
  Object* o = nullptr;
  if (scope) o = (ref == "." || ref.empty()) ? scope : scope->FindChild(ref);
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
  defer_([lib = lib_, target, ref, field, file = file_, path = path_](Object* scope) {
    FieldReader r(json::object(), file, path, nullptr, lib);
    target->Set(r.ResolvePath(scope, ref, field));
  });
}

void FieldReader::Get(const char* name, std::vector<Ref<Object>>& v) {
  if (!Has(name)) return;
  const json& j = Field(name);
  if (!j.is_array()) Fail(name, "expected a list of paths");
  v.assign(j.size(), Ref<Object>{});
  for (size_t i = 0; i < j.size(); ++i) {
    std::string field = std::string(name) + "/" + std::to_string(i);
    if (!j[i].is_string()) Fail(field, "expected a path");
    std::string ref = j[i].get<std::string>();
    std::vector<Ref<Object>>* list = &v;
    defer_([lib = lib_, list, i, ref, field, file = file_, path = path_](Object* scope) {
      FieldReader r(json::object(), file, path, nullptr, lib);
      (*list)[i].Set(r.ResolvePath(scope, ref, field));
    });
  }
}

int FieldReader::EnumValue(const json& j, const std::vector<std::string>& names, const std::string& field) const {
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
  for (int i = 1;; ++i) {
    fs::path p = dir / ("level" + std::to_string(i) + ".json");
    if (!fs::exists(p)) break;
    if (!slurp(p, levels)) return false;
  }
  if (fs::is_directory(dir / "templates", ec)) {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir / "templates"))
      if (e.path().extension() == ".json") files.push_back(e.path());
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
    return true;
  };
  for (auto& [file, text] : templateFiles) {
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
  try {
    for (auto& [name, t] : templates_) {
      if (Object* o = Build(scratch, t)) DeleteBuilt(o);
    }
    for (int i = 0; i < LevelCount(); ++i)
      for (Object* o : BuildLevel(scratch, i)) DeleteBuilt(o);
  } catch (const LevelError& e) {
    *error = e.what();
    return false;
  }
  return true;
}

namespace {
void DeleteBuilt(Object* o) {
  std::vector<Object*> all{o};
  for (size_t i = 0; i < all.size(); ++i)
    for (Object* c : all[i]->Children()) all.push_back(c);
  for (auto it = all.rbegin(); it != all.rend(); ++it) delete *it;
}
}  // namespace

Object* LevelLibrary::BuildNode(World& world, const json& node, const std::string& file,
                                const std::string& path, Object* parent,
                                std::vector<std::function<void(Object*)>>& refs) {
  if (!node.is_object()) throw LevelError(file, path, "expected an object");
  static const std::vector<std::string> kKeys = {"name", "tag", "layer", "active", "position", "rotation",
                                                 "scale", "template", "components", "children", "comment"};
  for (auto it = node.begin(); it != node.end(); ++it)
    if (std::find(kKeys.begin(), kKeys.end(), it.key()) == kKeys.end())
      throw LevelError(file, path + "/" + it.key(), "unknown key");

  Object* o = nullptr;
  if (node.contains("template")) {
    const json& t = node["template"];
    if (!t.is_string()) throw LevelError(file, path + "/template", "expected a template name \"#Name\"");
    const Template* tp = FindTemplate(t.get<std::string>());
    if (!tp) throw LevelError(file, path + "/template", "no template named \"" + t.get<std::string>() + "\"");
    o = Build(world, *tp);
  } else {
    o = world.NewObject();
  }
  if (parent) {
    o->parent_ = parent;
    parent->children_.push_back(o);
  }
  try {
    FieldReader r(node, file, path, nullptr, this);
    if (node.contains("name") || !node.contains("template")) {
      if (!node.contains("name") || !node["name"].is_string())
        throw LevelError(file, path + "/name", "every object needs a name");
      o->name = node["name"].get<std::string>();
    }
    r.Get("tag", o->tag);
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
      for (auto it = comps.begin(); it != comps.end(); ++it) {
        std::string cpath = path + "/components/" + it.key();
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
                       this);
        c->Read(fr);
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
  } catch (...) {
    if (parent) {
      auto& v = parent->children_;
      v.erase(std::find(v.begin(), v.end(), o));
    }
    DeleteBuilt(o);
    throw;
  }
  return o;
}

Object* LevelLibrary::Build(World& world, const Template& t) {
  if (++buildDepth_ > 16) {
    buildDepth_ = 0;
    throw LevelError(t.file, t.jsonPath, "templates nest too deep (a template that contains itself?)");
  }
  std::vector<std::function<void(Object*)>> refs;
  Object* root = nullptr;
  try {
    root = BuildNode(world, *t.node, t.file, t.jsonPath, nullptr, refs);
    for (auto& f : refs) f(root);
  } catch (...) {
    if (root) DeleteBuilt(root);
    --buildDepth_;
    throw;
  }
  --buildDepth_;
  return root;
}

std::vector<Object*> LevelLibrary::BuildLevel(World& world, int index) {
  const File& f = levels_[static_cast<size_t>(index)];
  names_.clear();
  buildingLevel_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{buildingLevel_};
  std::vector<std::function<void(Object*)>> refs;
  Object* holder = world.NewObject();
  const json& objs = f.json["objects"];
  try {
    for (size_t i = 0; i < objs.size(); ++i)
      BuildNode(world, objs[i], f.file, "/objects/" + std::to_string(i), holder, refs);
    for (auto& fn : refs) fn(holder);
  } catch (...) {
    DeleteBuilt(holder);
    throw;
  }
  std::vector<Object*> roots = holder->children_;
  for (Object* r : roots) r->parent_ = nullptr;
  holder->children_.clear();
  delete holder;
  return roots;
}

Object* BuildTemplate(World& world, const Template& t) {
  try {
    return t.library->Build(world, t);
  } catch (const LevelError& e) {
    // Templates were checked at load, so this only happens to data built by hand in a test.
    Log::Error(e.what());
    return nullptr;
  }
}
