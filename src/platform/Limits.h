#pragma once
// How far outside data (level files, the preference store) may go. Level data and stored values
// come from files anyone can edit; past these bounds a value means no level anyone would make and
// only serves to exhaust the stack, the memory or the patience of a phone. Each bound is generous
// next to what the real levels use, and every check of the loader and of the stored-value
// readers takes its figure from here.
#include <cstddef>

namespace Limits {
// Objects inside objects, the insides of templates included (the real levels go 8 deep).
constexpr int kNesting = 64;
// Lists and records inside each other in one level or template file: each object level takes
// two (the object and its "children" list) and its fields a few more.
constexpr int kJsonNesting = 4 * kNesting;
// Objects one level, or one copy of a template, may make when it is built (level 1 makes a few
// thousand).
constexpr int kObjectsPerBuild = 50000;
// Counts, capacities, prices and incomes in level data (a stack that never fills says 1000000).
constexpr int kCount = 1000000;
// Customers a client manager keeps in the shop at once (each walks with its own agent).
constexpr int kClients = 256;
// Notes a cash pile shows; what is paid into it beyond that is kept as value it pays out with
// the next burst.
constexpr int kPileNotes = 300;
// Items a stored stack brings back at a start.
constexpr int kStackItems = 10000;
// Bytes of a name that a log line shows before it is cut (its length is written after it).
constexpr size_t kLoggedName = 120;
}  // namespace Limits
