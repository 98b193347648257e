// The Bullet peer of the physics-pile benchmark: the same 500 boxes falling
// onto a static ground box in a btDiscreteDynamicsWorld, stepped by the same
// times in two fixed substeps per step.  Built 64-bit with the host compiler
// by bench/physics_pile.cmake; needs the Debian package libbullet-dev.
//
// Prints one line: "bullet <median seconds per run> <mean height>", after one
// unmeasured run that warms the caches and the library's code.
#include "../physics_pile_scene.h"
#include "bullet_peer.h"

#include <cmath>

namespace
{
// Bullet takes the product of the two bodies' frictions for a contact: each
// body gets the square root, so that every contact has the scene's friction.
const btScalar BODY_FRICTION = std::sqrt(static_cast<btScalar>(PHYSICS_PILE_FRICTION));

double RunOnce(double *height)
{
    BulletPeerWorld peer(btVector3(0, 0, PHYSICS_PILE_GRAVITY));
    btBoxShape groundShape(
        btVector3(PHYSICS_PILE_GROUND_HALF[0], PHYSICS_PILE_GROUND_HALF[1], PHYSICS_PILE_GROUND_HALF[2]));
    const float groundOrigin[3] = {0.0f, 0.0f, -PHYSICS_PILE_GROUND_HALF[2]};
    peer.AddBody(&groundShape, groundOrigin, 0.0f, BODY_FRICTION);
    btBoxShape shape(btVector3(PHYSICS_PILE_HALF, PHYSICS_PILE_HALF, PHYSICS_PILE_HALF));
    for (int i = 0; i < PHYSICS_PILE_BODIES; i++)
    {
        PhysicsPileBody scene = PhysicsPile_Body(i);
        peer.AddBody(&shape, scene.position, scene.mass, BODY_FRICTION);
    }
    const double seconds = peer.Step(PHYSICS_PILE_STEPS, PHYSICS_PILE_STEP, PHYSICS_PILE_SUBSTEPS);
    *height = peer.MeanCoordinate(2, 1);
    return seconds;
}
}  // namespace

int main(int argc, char **argv) { return BulletPeer_Main(argc, argv, 1, RunOnce); }
