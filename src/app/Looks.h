#pragma once
// What the shapes of the game's things look like in the window: the body of a client, of the
// player and of a worker becomes a person, an item a chair or a vase of its kind, a shelf's box a
// shelf, and so on. Decided once per shape from the components around it, so a level only places
// its things and they look the part.
#include <string>

class Object;
class Shape;

// The model (platform/window/Models.h) a shape takes; "" keeps its plain primitive.
std::string PickLook(const Object& object, const Shape& shape);
// Hands PickLook to the renderer.
void InstallLooks();
