// The Bullet peer of the collision benchmark: the same brushes as convex
// hulls in a btCollisionWorld, the same rays (rayTest) and moving boxes
// (convexSweepTest of a btBoxShape).  Built 64-bit with the host compiler by
// bench/collision.cmake; needs the Debian package libbullet-dev.
//
// Prints one line: "bullet <median seconds per pass> <hits>".
#include "../collision_scene.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<SceneBrush> brushes;
    std::vector<SceneQuery> queries;
    Scene_Generate(brushes, queries);

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    std::vector<std::unique_ptr<btConvexHullShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (const SceneBrush &b : brushes)
    {
        auto shape = std::make_unique<btConvexHullShape>();
        for (int corner = 0; corner < 8; ++corner)
            shape->addPoint(btVector3((corner & 1) ? b.maxs[0] : b.mins[0], (corner & 2) ? b.maxs[1] : b.mins[1],
                                      (corner & 4) ? b.maxs[2] : b.mins[2]),
                            corner == 7);
        shape->setMargin(0.0f);
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape.get());
        world.addCollisionObject(object.get());
        shapes.push_back(std::move(shape));
        objects.push_back(std::move(object));
    }
    world.updateAabbs();

    std::vector<std::unique_ptr<btBoxShape>> boxes;
    for (const SceneQuery &q : queries)
    {
        boxes.push_back(q.half[0] > 0.0f ? std::make_unique<btBoxShape>(btVector3(q.half[0], q.half[1], q.half[2]))
                                         : nullptr);
        if (boxes.back())
            boxes.back()->setMargin(0.0f);
    }

    std::vector<double> times;
    int hits = 0;
    for (int pass = 0; pass < passes; ++pass)
    {
        hits = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (size_t i = 0; i < queries.size(); ++i)
        {
            const SceneQuery &q = queries[i];
            const btVector3 from(q.start[0], q.start[1], q.start[2]);
            const btVector3 to(q.end[0], q.end[1], q.end[2]);
            if (!boxes[i])
            {
                btCollisionWorld::ClosestRayResultCallback callback(from, to);
                world.rayTest(from, to, callback);
                hits += callback.hasHit() ? 1 : 0;
            }
            else
            {
                btTransform a, b;
                a.setIdentity();
                b.setIdentity();
                a.setOrigin(from);
                b.setOrigin(to);
                btCollisionWorld::ClosestConvexResultCallback callback(from, to);
                world.convexSweepTest(boxes[i].get(), a, b, callback);
                hits += callback.hasHit() ? 1 : 0;
            }
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("bullet %.6f %d\n", times[times.size() / 2], hits);
    return 0;
}
