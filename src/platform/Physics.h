#pragma once
// Colliders, bodies, trigger contacts and scene queries, one idea a file: Geometry.h (shapes in
// the world and the tests between them), Colliders.h (the collider components and Rigidbody)
// and PhysicsWorld.h (the world that steps them: its grid, contacts, pushes and queries).
#include "platform/Colliders.h"
#include "platform/Geometry.h"
#include "platform/PhysicsWorld.h"
