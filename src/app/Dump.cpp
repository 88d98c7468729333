/*
 * Builds one JSON object from the world's level, time, stored prefs, widgets and object counts,
 * then passes it to AddGameDump, which adds the game's own keys to it. WriteDump puts the result
 * in a file and reports failure through its error string.
 */
#include "app/Dump.h"

#include <fstream>
#include <map>

#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "platform/World.h"

using nlohmann::json;

namespace {
json PrefsJson() {
  json out = json::object();
  for (const Prefs::Entry& e : Prefs::All()) {
    switch (e.type) {
      case Prefs::Entry::Int: out[e.key] = {{"type", "int"}, {"value", e.i}}; break;
      case Prefs::Entry::Float: out[e.key] = {{"type", "float"}, {"value", e.f}}; break;
      case Prefs::Entry::String: out[e.key] = {{"type", "string"}, {"value", e.s}}; break;
    }
  }
  return out;
}

json ObjectsJson(World& world);
}  // namespace

json WidgetsJson(World& world) {
  json out = json::array();
  for (const Widgets::WidgetInfo& w : Widgets::Collect(world)) {
    json j = {{"name", w.name}, {"path", w.path}, {"shown", w.shown}};
    // Text, fill and button are left out when a widget has none, so a reader must test for the
    // key.
    if (w.text) j["text"] = *w.text;
    if (w.fill) j["fill"] = *w.fill;
    if (w.button) j["button"] = true;
    out.push_back(j);
  }
  return out;
}

namespace {
json ObjectsJson(World& world) {
  std::map<std::string, int> byComponent;
  int total = 0;
  world.ForEachObject([&](Object* o) {
    ++total;
    // Counts components, not objects: one object with two of a type adds 2 here and 1 to the
    // total.
    for (auto& c : o->Components()) ++byComponent[c->TypeName()];
  });
  return {{"total", total}, {"byComponent", byComponent}};
}
}  // namespace

json MakeDump(World& world) {
  json d;
  d["level"] = world.LevelIndex();
  d["time"] = world.Time();
  d["prefs"] = PrefsJson();
  d["widgets"] = WidgetsJson(world);
  d["objects"] = ObjectsJson(world);
  AddGameDump(world, d);
  return d;
}

bool WriteDump(World& world, const std::string& file, std::string* error) {
  std::ofstream out(file, std::ios::trunc);
  if (!out) {
    *error = file + ": the dump cannot be written";
    return false;
  }
  out << MakeDump(world).dump(2) << "\n";
  // Closing flushes what is still buffered, so a full disk may show only now; the stream is
  // therefore tested again afterwards.
  out.close();
  if (!out) {
    *error = file + ": the dump could not be written in full";
    return false;
  }
  return true;
}
