/*
 * Builds a fixed table of models from small lists of placed primitives and lets the renderer look
 * them up by name or index. Build runs once, on the first call of All; its blocks collect parts
 * through Make, wrap them with Character or Thing, and append the result. Find turns a name into
 * an index into that table, and since the table is const afterwards, the renderer can keep the
 * index in a shape. Apart from the table, the one piece of shared state is the picker, which
 * SetPicker replaces and GetPicker hands out.
 */
#include "platform/window/Models.h"

#include <utility>

namespace Models {
namespace {

using P = Primitive;

// The defaults give a part with a fixed colour, no limb and no turn. A rotation comes last in the
// argument list, so a turned part has to spell out the tint flag and Limb::None before it.
Part Make(P p, Vector3 at, Vector3 size, Color c, bool tinted = false, Limb limb = Limb::None, Vector3 rot = {}) {
  Part part;
  part.primitive = p;
  part.position = at;
  part.size = size;
  part.rotation = rot;
  part.color = c;
  part.tinted = tinted;
  part.limb = limb;
  return part;
}

const Color kSkin{0.96f, 0.78f, 0.62f, 1};
const Color kHair{0.32f, 0.2f, 0.12f, 1};
const Color kEye{0.12f, 0.1f, 0.1f, 1};
const Color kShoe{0.2f, 0.17f, 0.15f, 1};
// On a tinted part white is the neutral factor: multiplied by the shape's colour it gives exactly
// that colour, while a grey such as 0.8 gives a darker shade of it.
const Color kWhite{1, 1, 1, 1};

// A person of 1.7 units, origin at the middle of the body (as the level's body capsules are):
// feet at -0.85, hips at -0.1, shoulders at 0.42, the head above.
std::vector<Part> Person(Color trousers) {
  std::vector<Part> v;
  // Side -1 is the left and has negative x. AddModel counts on this, because it negates the
  // pivot's x for left limbs.
  for (int side = -1; side <= 1; side += 2) {
    // The same 0.13 as the hip's x in Character; change both together or the legs swing about a
    // point beside them.
    float x = 0.13f * static_cast<float>(side);
    Limb leg = side < 0 ? Limb::LeftLeg : Limb::RightLeg;
    Limb arm = side < 0 ? Limb::LeftArm : Limb::RightArm;
    v.push_back(Make(P::Capsule, {x, -0.47f, 0}, {0.21f, 0.8f, 0.21f}, trousers, false, leg));
    // The shoe carries its leg's limb, so both turn about the same hip and the shoe stays on the
    // foot. Its centre is pushed to z 0.05, because people face +z.
    v.push_back(Make(P::Box, {x, -0.8f, 0.05f}, {0.2f, 0.1f, 0.3f}, kShoe, false, leg));
    // Arms hang at x 0.35, the shoulder's x in Character. The factor of 0.92 makes the sleeves a
    // little darker than the white-factored torso, so they stand out against it.
    v.push_back(Make(P::Capsule, {0.35f * static_cast<float>(side), 0.16f, 0}, {0.16f, 0.6f, 0.16f},
                     {0.92f, 0.92f, 0.92f, 1}, true, arm));
    v.push_back(Make(P::Box, {0.35f * static_cast<float>(side), -0.15f, 0}, {0.13f, 0.13f, 0.13f}, kSkin, false, arm));
    // The eye's front lies at z 0.2 + 0.02 = 0.22, just past the head's radius of 0.21, so it
    // shows on the face instead of sinking into the sphere.
    v.push_back(Make(P::Box, {0.085f * static_cast<float>(side), 0.8f, 0.2f}, {0.06f, 0.08f, 0.04f}, kEye));
  }
  // The torso spans y -0.19 to 0.53 and so covers the hip at -0.1 and the shoulder at 0.42, which
  // hides the joints when the limbs swing.
  v.push_back(Make(P::Capsule, {0, 0.17f, 0}, {0.56f, 0.72f, 0.38f}, kWhite, true));
  v.push_back(Make(P::Sphere, {0, 0.76f, 0}, {0.42f, 0.44f, 0.42f}, kSkin));
  return v;
}

// Adds to the parts what a walking figure needs: a ground shadow and the two pivots. The nominal
// size is the shape size at which the parts appear unstretched, not their measured extent: a
// player shape of 0.9 x 2.0 x 0.9 shows the 1.7 unit person at its written size.
Model Character(const char* name, Vector3 nominal, std::vector<Part> parts) {
  Model m;
  m.name = name;
  m.nominal = nominal;
  m.parts = std::move(parts);
  m.shadow = 0.9f;
  // Both pivots are given for the right-hand side in the same units as the parts; they have to
  // follow any change to the limb positions in Person.
  m.hip = {0.13f, -0.1f, 0};
  m.shoulder = {0.35f, 0.42f, 0};
  return m;
}

// Leaves hip and shoulder unset, so parts passed here must not name a limb. With the default
// shadow of 0 the renderer draws no disc under the model.
Model Thing(const char* name, Vector3 nominal, std::vector<Part> parts, float shadow = 0) {
  Model m;
  m.name = name;
  m.nominal = nominal;
  m.parts = std::move(parts);
  m.shadow = shadow;
  return m;
}

// The order of the blocks fixes the indices, but lookups go by name, so blocks may be moved or
// added freely. Names should stay unique, because Find stops at the first match.
std::vector<Model> Build() {
  std::vector<Model> book;

  // Customers: a shirt in the client's colour (it turns red when they lose patience), hair.
  {
    std::vector<Part> v = Person({0.26f, 0.3f, 0.42f, 1});
    // Wider than the head (0.45 against 0.42) but set back by 0.03: its front ends at z 0.195,
    // short of the head's 0.21, so the hair covers the skull and leaves the face clear.
    v.push_back(Make(P::Sphere, {0, 0.86f, -0.03f}, {0.45f, 0.3f, 0.45f}, kHair));
    book.push_back(Character("client", {0.7f, 1.7f, 0.7f}, std::move(v)));
  }
  // The player: the level's orange for the shirt, a blue cap with a peak, a backpack strap.
  {
    std::vector<Part> v = Person({0.22f, 0.3f, 0.5f, 1});
    v.push_back(Make(P::Sphere, {0, 0.88f, 0}, {0.46f, 0.26f, 0.46f}, {0.2f, 0.36f, 0.75f, 1}));
    // The peak runs from z 0.14 to 0.34. It starts inside the cap, whose radius is 0.23, and so
    // sticks out 0.11 over the face with no gap between them.
    v.push_back(Make(P::Box, {0, 0.88f, 0.24f}, {0.34f, 0.04f, 0.2f}, {0.2f, 0.36f, 0.75f, 1}));
    // Spans z -0.27 to -0.13 while the torso's back is at -0.19, so it is rooted in the body and
    // stands out 0.08 behind.
    v.push_back(Make(P::Box, {0, 0.2f, -0.2f}, {0.42f, 0.5f, 0.14f}, {0.55f, 0.35f, 0.2f, 1}));
    book.push_back(Character("player", {0.9f, 2.0f, 0.9f}, std::move(v)));
  }
  // Staff: green overalls over the shirt and a yellow hard hat, so nobody takes them for a client.
  {
    std::vector<Part> v = Person({0.2f, 0.45f, 0.3f, 1});
    // Shifted forward by 0.04, the front reaches z 0.22 and covers the torso's 0.19. It ends at y
    // 0.3, so the tinted shirt still shows above it; the green itself is untinted and ignores the
    // shape's colour.
    v.push_back(Make(P::Box, {0, 0.05f, 0.04f}, {0.5f, 0.5f, 0.36f}, {0.22f, 0.55f, 0.32f, 1}));
    v.push_back(Make(P::Sphere, {0, 0.9f, 0}, {0.48f, 0.3f, 0.48f}, {0.98f, 0.8f, 0.15f, 1}));
    v.push_back(Make(P::Cylinder, {0, 0.85f, 0}, {0.56f, 0.03f, 0.56f}, {0.98f, 0.8f, 0.15f, 1}));
    book.push_back(Character("worker", {0.7f, 1.7f, 0.7f}, std::move(v)));
  }

  // Goods. Each fills the box the level gives the item, so piles stack as they always did.
  {
    std::vector<Part> v;
    v.push_back(Make(P::Box, {0, 0.03f, 0}, {0.55f, 0.07f, 0.55f}, kWhite, true));
    for (float x : {-0.22f, 0.22f})
      for (float z : {-0.22f, 0.22f}) v.push_back(Make(P::Box, {x, -0.07f, z}, {0.07f, 0.16f, 0.07f}, {0.8f, 0.8f, 0.8f, 1}, true));
    // The back posts rise to y 0.55, well above the nominal box's top at 0.15. The legs, from
    // -0.15 up, are what meets the bottom of that box.
    for (float x : {-0.22f, 0.22f}) v.push_back(Make(P::Box, {x, 0.3f, -0.24f}, {0.07f, 0.5f, 0.07f}, {0.8f, 0.8f, 0.8f, 1}, true));
    v.push_back(Make(P::Box, {0, 0.36f, -0.24f}, {0.5f, 0.12f, 0.05f}, kWhite, true));
    v.push_back(Make(P::Box, {0, 0.5f, -0.24f}, {0.5f, 0.1f, 0.05f}, kWhite, true));
    book.push_back(Thing("chair", {0.55f, 0.3f, 0.55f}, std::move(v)));
  }
  {
    std::vector<Part> v;
    // The seat's top is 0.16 + 0.04 = 0.2, half the nominal height of 0.4, so another item placed
    // on the box rests on the seat.
    v.push_back(Make(P::Cylinder, {0, 0.16f, 0}, {0.5f, 0.08f, 0.5f}, kWhite, true));
    for (Vector3 at : {Vector3{0.15f, -0.04f, 0}, Vector3{-0.15f, -0.04f, 0}, Vector3{0, -0.04f, 0.15f}, Vector3{0, -0.04f, -0.15f}})
      v.push_back(Make(P::Box, at, {0.06f, 0.34f, 0.06f}, {0.75f, 0.75f, 0.75f, 1}, true));
    // A ring of radius 0.18 reaches the legs' outer faces (0.15 + 0.03) and ties the four
    // together.
    v.push_back(Make(P::Cylinder, {0, -0.08f, 0}, {0.36f, 0.03f, 0.36f}, {0.7f, 0.7f, 0.7f, 1}, true));
    book.push_back(Thing("stool", {0.5f, 0.4f, 0.5f}, std::move(v)));
  }
  {
    std::vector<Part> v;
    v.push_back(Make(P::Sphere, {0, -0.08f, 0}, {0.35f, 0.38f, 0.35f}, kWhite, true));
    v.push_back(Make(P::Cylinder, {0, 0.16f, 0}, {0.15f, 0.22f, 0.15f}, kWhite, true));
    v.push_back(Make(P::Cylinder, {0, 0.28f, 0}, {0.22f, 0.05f, 0.22f}, kWhite, true));
    v.push_back(Make(P::Cylinder, {0, -0.27f, 0}, {0.2f, 0.06f, 0.2f}, {0.8f, 0.8f, 0.8f, 1}, true));
    // Slightly wider than the 0.35 body, so the band stands proud of it instead of flickering at
    // the same depth. Being untinted, it keeps its colour on a vase of any colour.
    v.push_back(Make(P::Cylinder, {0, -0.04f, 0}, {0.356f, 0.05f, 0.356f}, {0.98f, 0.92f, 0.6f, 1}));
    book.push_back(Thing("vase", {0.35f, 0.6f, 0.35f}, std::move(v)));
  }
  {
    std::vector<Part> v;
    // Cylinders are built along y. The size is applied before the turn, so the length of 0.8 stays
    // in the y slot and the 90 degrees about z lay it along x, the nominal box's long side.
    v.push_back(Make(P::Cylinder, {0, 0, 0}, {0.3f, 0.8f, 0.3f}, kWhite, true, Limb::None, {0, 0, 90}));
    // The discs are centred just beyond the ends at 0.4 and reach 0.406, so the pale cut wood
    // covers the tinted cylinder's end faces.
    for (float x : {-0.401f, 0.401f})
      v.push_back(Make(P::Cylinder, {x, 0, 0}, {0.24f, 0.01f, 0.24f}, {0.9f, 0.74f, 0.5f, 1}, false, Limb::None, {0, 0, 90}));
    book.push_back(Thing("log", {0.8f, 0.3f, 0.3f}, std::move(v)));
  }
  {
    std::vector<Part> v;
    v.push_back(Make(P::Box, {0, 0, 0}, {0.9f, 0.12f, 0.32f}, kWhite, true));
    // The strips' tops are at 0.063, over the plank's 0.06; flush with the surface they would
    // compete with it for the same depth.
    for (float z : {-0.08f, 0.06f})
      v.push_back(Make(P::Box, {0, 0.061f, z}, {0.86f, 0.004f, 0.025f}, {0.78f, 0.72f, 0.66f, 1}, true));
    book.push_back(Thing("plank", {0.9f, 0.12f, 0.32f}, std::move(v)));
  }
  {
    std::vector<Part> v;
    v.push_back(Make(P::Box, {0, 0, 0}, {0.6f, 0.06f, 0.45f}, kWhite, true));
    // Factors above 1 make the streak brighter than the pane. AddModel cuts the product at 1: a
    // red of 0.5 becomes 0.8, while 0.7 would give 1.12 and ends as 1.
    v.push_back(Make(P::Box, {-0.1f, 0.031f, 0.05f}, {0.3f, 0.002f, 0.04f}, {1.6f, 1.4f, 1.2f, 1}, true, Limb::None, {0, 35, 0}));
    // The pane is 0.06 thick in a nominal height of 0.1, which leaves 0.02 free above and below,
    // so panes piled by their box stay visibly apart.
    book.push_back(Thing("glass", {0.6f, 0.1f, 0.45f}, std::move(v)));
  }
  {
    std::vector<Part> v;
    v.push_back(Make(P::Box, {0, 0, 0}, {0.55f, 0.08f, 0.32f}, kWhite, true));
    // The band is a slightly larger box through the note: 0.002 higher on top and 0.001 further
    // out on both long sides, enough to win the depth test there.
    v.push_back(Make(P::Box, {0, 0.001f, 0}, {0.2f, 0.082f, 0.322f}, {0.7f, 0.8f, 0.7f, 1}, true));
    book.push_back(Thing("note", {0.55f, 0.08f, 0.32f}, std::move(v)));
  }

  // Furniture of the shop, each over the box that collides.
  {
    // A shelf of boards between two sides, open towards the player; the stock stands on top.
    std::vector<Part> v;
    for (float x : {-1.36f, 1.36f}) v.push_back(Make(P::Box, {x, 0, 0}, {0.08f, 1.1f, 0.9f}, kWhite, true));
    // Boards are 2.64 long, the clear width between the sides' inner faces at -1.32 and 1.32.
    for (float y : {-0.5f, -0.04f}) v.push_back(Make(P::Box, {0, y, 0}, {2.64f, 0.07f, 0.86f}, {1.1f, 1.1f, 1.1f, 1}, true));
    // The back panel sits at positive z, which makes negative z the open side.
    v.push_back(Make(P::Box, {0, 0, 0.38f}, {2.64f, 1.1f, 0.06f}, {0.6f, 0.6f, 0.6f, 1}, true));
    // A dark block fills the space between the boards. Its front at z -0.3 lies 0.13 behind the
    // boards' edge at -0.43, so the shelf looks deep without modelled contents.
    v.push_back(Make(P::Box, {0, -0.27f, 0}, {2.64f, 0.4f, 0.6f}, {0.45f, 0.45f, 0.45f, 1}, true));
    v.push_back(Make(P::Box, {0, 0.2f, 0}, {2.64f, 0.4f, 0.6f}, {0.45f, 0.45f, 0.45f, 1}, true));
    book.push_back(Thing("shelf", {2.8f, 1.1f, 0.9f}, std::move(v)));
  }
  {
    // The till: a dark body, a keypad, a screen turned to the cashier.
    std::vector<Part> v;
    // The till has no tinted part: the shape's colour changes nothing here except through its
    // alpha, which AddModel gives to the whole model.
    v.push_back(Make(P::Box, {0, -0.08f, 0}, {0.6f, 0.14f, 0.45f}, {0.25f, 0.26f, 0.3f, 1}));
    v.push_back(Make(P::Box, {0, 0.02f, 0.08f}, {0.44f, 0.06f, 0.22f}, {0.85f, 0.85f, 0.82f, 1}));
    v.push_back(Make(P::Box, {0, 0.12f, -0.12f}, {0.46f, 0.26f, 0.05f}, {0.2f, 0.2f, 0.24f, 1}, false, Limb::None, {-15, 0, 0}));
    // Uses the same -15 degree tilt as the casing so the two faces stay parallel; the 0.03 offset
    // in z puts the screen's face in front of the casing's.
    v.push_back(Make(P::Box, {0, 0.12f, -0.09f}, {0.38f, 0.19f, 0.02f}, {0.45f, 0.9f, 0.75f, 1}, false, Limb::None, {-15, 0, 0}));
    v.push_back(Make(P::Box, {0, -0.14f, 0.2f}, {0.5f, 0.05f, 0.06f}, {0.98f, 0.82f, 0.25f, 1}));
    book.push_back(Thing("register", {0.6f, 0.3f, 0.45f}, std::move(v)));
  }
  {
    // A counter with a panelled front and a kick plate.
    std::vector<Part> v;
    v.push_back(Make(P::Box, {0, 0, 0}, {3.2f, 1.1f, 1.0f}, kWhite, true));
    // The panels reach z -0.525, 0.025 in front of the counter's face at -0.5, and their 0.9 width
    // at a spacing of 1.05 leaves grooves of 0.15.
    for (float x : {-1.05f, 0.0f, 1.05f})
      v.push_back(Make(P::Box, {x, 0.05f, -0.51f}, {0.9f, 0.7f, 0.03f}, {1.15f, 1.15f, 1.15f, 1}, true));
    v.push_back(Make(P::Box, {0, -0.5f, -0.52f}, {3.2f, 0.1f, 0.04f}, {0.5f, 0.5f, 0.5f, 1}, true));
    book.push_back(Thing("counter", {3.2f, 1.1f, 1.0f}, std::move(v)));
  }
  {
    // A conveyor: the frame on four legs, rollers at both ends, a motor box at the far end.
    std::vector<Part> v;
    for (float x : {-0.64f, 0.64f}) v.push_back(Make(P::Box, {x, 0.22f, 0}, {0.12f, 0.34f, 6.4f}, {1.2f, 1.25f, 1.35f, 1}, true));
    for (float x : {-0.55f, 0.55f})
      for (float z : {-3.0f, -1.0f, 1.0f, 3.0f}) v.push_back(Make(P::Box, {x, -0.2f, z}, {0.12f, 0.6f, 0.12f}, {0.7f, 0.7f, 0.75f, 1}, true));
    // Turned to lie along x, a roller of length 1.2 ends at 0.6, slightly inside the side rails
    // that begin at 0.58, so no gap shows.
    for (float z : {-3.0f, 3.0f})
      v.push_back(Make(P::Cylinder, {0, 0.32f, z}, {0.3f, 1.2f, 0.3f}, {0.85f, 0.85f, 0.88f, 1}, false, Limb::None, {0, 0, 90}));
    v.push_back(Make(P::Box, {0, 0.05f, 0}, {1.1f, 0.25f, 6.2f}, {0.8f, 0.8f, 0.8f, 1}, true));
    v.push_back(Make(P::Box, {0.72f, 0.1f, 2.6f}, {0.3f, 0.45f, 0.8f}, {0.95f, 0.6f, 0.2f, 1}));
    book.push_back(Thing("conveyor", {1.4f, 0.8f, 6.4f}, std::move(v)));
  }
  {
    // The floor in boards: strips of two shades, no wider a picture than the plain plane.
    std::vector<Part> v;
    // 24 strips one unit apart, centred on the origin from -11.5 to 11.5. At 0.97 wide they leave
    // dark seams of 0.03, and their tops lie at y 0 and not at half the nominal height.
    for (int i = 0; i < 24; ++i) {
      // Three factors repeat across the floor so that neighbours differ: strip 4 gives 4 % 3 = 1,
      // hence 0.95, at x -7.5.
      float k = i % 3 == 0 ? 1.0f : i % 3 == 1 ? 0.95f : 1.03f;
      v.push_back(Make(P::Box, {-11.5f + static_cast<float>(i), -0.05f, 0}, {0.97f, 0.1f, 32}, {k, k * 0.99f, k * 0.97f, 1}, true));
    }
    book.push_back(Thing("floorboards", {24, 0.1f, 32}, std::move(v)));
  }
  // Harvest fields: what lies round the bed says what grows there.
  {
    std::vector<Part> v;
    // The slab's top is at y 0 and the nominal height is just 0.02. The vertical stretch is the
    // shape's height over that, so a shape 0.04 high would also double the height of the logs
    // round the bed.
    v.push_back(Make(P::Box, {0, -0.01f, 0}, {5.4f, 0.02f, 5.4f}, kWhite, true));
    for (int i = 0; i < 6; ++i) {
      float z = -2.5f + static_cast<float>(i);
      // The turn about x lays the log along z. Its centre height equals its radius, 0.17, so it
      // rests on y 0; 0.9 long logs at a spacing of 1 leave gaps of 0.1.
      v.push_back(Make(P::Cylinder, {-2.95f, 0.17f, z}, {0.34f, 0.9f, 0.34f}, {0.55f, 0.35f, 0.2f, 1}, false, Limb::None, {90, 0, 0}));
      v.push_back(Make(P::Cylinder, {2.95f, 0.17f, z}, {0.34f, 0.9f, 0.34f}, {0.5f, 0.32f, 0.18f, 1}, false, Limb::None, {90, 0, 0}));
    }
    for (int i = 0; i < 3; ++i)
      v.push_back(Make(P::Cylinder, {-2.0f + 0.36f * static_cast<float>(i), 0.2f + (i == 1 ? 0.3f : 0.0f), 3.1f},
                       {0.36f, 1.6f, 0.36f}, {0.55f, 0.36f, 0.2f, 1}, false, Limb::None, {0, 0, 90}));
    book.push_back(Thing("logbed", {5.4f, 0.02f, 5.4f}, std::move(v)));
  }
  {
    std::vector<Part> v;
    v.push_back(Make(P::Box, {0, -0.01f, 0}, {5.4f, 0.02f, 5.4f}, kWhite, true));
    // The two long boards run through the corners; the other pair is 5.4 long and fits between
    // their inner faces at -2.7 and 2.7, so the frame has no overlapping faces.
    for (float x : {-2.85f, 2.85f}) v.push_back(Make(P::Box, {x, 0.1f, 0}, {0.3f, 0.2f, 5.9f}, {0.86f, 0.66f, 0.42f, 1}));
    for (float z : {-2.85f, 2.85f}) v.push_back(Make(P::Box, {0, 0.1f, z}, {5.4f, 0.2f, 0.3f}, {0.8f, 0.6f, 0.38f, 1}));
    // A step of 0.13 for boards 0.12 thick leaves thin gaps, and odd boards have 0.03 less red, so
    // the stack reads as separate planks.
    for (int i = 0; i < 4; ++i)
      v.push_back(Make(P::Box, {-1.6f, 0.3f + 0.13f * static_cast<float>(i), 3.3f}, {1.8f, 0.12f, 0.5f},
                       {0.86f - 0.03f * static_cast<float>(i % 2), 0.66f, 0.42f, 1}));
    book.push_back(Thing("plankbed", {5.4f, 0.02f, 5.4f}, std::move(v)));
  }
  {
    std::vector<Part> v;
    v.push_back(Make(P::Box, {0, -0.01f, 0}, {5.4f, 0.02f, 5.4f}, kWhite, true));
    for (float x : {-2.85f, 2.85f}) v.push_back(Make(P::Box, {x, 0.12f, 0}, {0.3f, 0.24f, 5.9f}, {0.75f, 0.72f, 0.68f, 1}));
    for (float z : {-2.85f, 2.85f}) v.push_back(Make(P::Box, {0, 0.12f, z}, {5.4f, 0.24f, 0.3f}, {0.72f, 0.7f, 0.66f, 1}));
    // The heaps are flattened spheres centred close to y 0: this one reaches from -0.2 to 0.4, and
    // the part under floor level is what gives it a broad base.
    v.push_back(Make(P::Sphere, {-1.7f, 0.1f, 3.4f}, {1.4f, 0.6f, 0.9f}, {0.95f, 0.86f, 0.6f, 1}));
    v.push_back(Make(P::Sphere, {-0.6f, 0.05f, 3.35f}, {0.9f, 0.4f, 0.7f}, {0.93f, 0.84f, 0.58f, 1}));
    book.push_back(Thing("sandbed", {5.4f, 0.02f, 5.4f}, std::move(v)));
  }
  return book;
}

// A function-local static is constructed on first use, so installing a picker works even from
// another file's static initialisation. Until then the slot holds an empty function, which must be
// tested before it is called.
Picker& PickerSlot() {
  static Picker picker;
  return picker;
}

}  // namespace

// The first call pays for building the table; the language makes that initialisation thread-safe.
// References and indices stay valid afterwards because nothing can alter the const vector.
const std::vector<Model>& All() {
  static const std::vector<Model> book = Build();
  return book;
}

// A linear, case-sensitive scan. That is cheap enough because the renderer stores the answer in
// the shape and does not ask again each frame.
int Find(const std::string& name) {
  const std::vector<Model>& book = All();
  for (size_t i = 0; i < book.size(); ++i)
    if (book[i].name == name) return static_cast<int>(i);
  return -1;
}

// Replaces any earlier picker, but shapes that already have a resolved look keep it; hence the
// need to install it before drawing starts.
void SetPicker(Picker picker) { PickerSlot() = std::move(picker); }
const Picker& GetPicker() { return PickerSlot(); }

}  // namespace Models
