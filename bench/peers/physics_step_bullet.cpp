// The Bullet peer of the physics-step benchmark: the same 1,000 free boxes as
// rigid bodies of a btDiscreteDynamicsWorld, stepped by the same times in two
// fixed substeps per step.  Built 64-bit with the host compiler by
// bench/physics_step.cmake; needs the Debian package libbullet-dev.
//
// Prints one line: "bullet <median seconds per run> <mean height>".
#include "../physics_scene.h"
#include "bullet_peer.h"

namespace
{
double RunOnce(double *height)
{
    BulletPeerWorld peer(btVector3(0, -9.8f, 0));
    btBoxShape shape(btVector3(PHYSICS_SCENE_BOX[0] / 2, PHYSICS_SCENE_BOX[1] / 2, PHYSICS_SCENE_BOX[2] / 2));
    for (int i = 0; i < PHYSICS_SCENE_BODIES; i++)
    {
        PhysicsSceneBody scene = PhysicsScene_Body(i);
        btRigidBody *body = peer.AddBody(&shape, scene.position, scene.mass);
        body->setLinearVelocity(btVector3(scene.velocity[0], scene.velocity[1], scene.velocity[2]));
        body->setAngularVelocity(btVector3(scene.spin[0], scene.spin[1], scene.spin[2]));
        body->setActivationState(DISABLE_DEACTIVATION);
    }
    const double seconds = peer.Step(PHYSICS_SCENE_STEPS, PHYSICS_SCENE_STEP, PHYSICS_SCENE_SUBSTEPS);
    *height = peer.MeanCoordinate(1);
    return seconds;
}
}  // namespace

int main(int argc, char **argv) { return BulletPeer_Main(argc, argv, 0, RunOnce); }
