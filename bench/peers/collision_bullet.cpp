// The Bullet peer of the collision benchmark: the same scene in a
// btCollisionWorld (the brushes as convex hulls, the terrain as one
// triangle mesh) and the same queries with the engine's shapes: a ray is a
// rayTest; a box is swept as a btBoxShape against the brushes and as a
// vertical capsule (radius half.x, core half length half.z - half.x)
// against the terrain, the nearer hit counting; whether a query starts
// inside something is a contact test of its shape at the start (a sphere
// of 0.01 for a ray).  Built 64-bit with the host compiler by
// bench/collision.cmake; needs the Debian package libbullet-dev.
//
// Usage: collision_bullet_peer <results file>.  It writes one SceneResult
// per query to the file, prints "ready", and then answers each line "run"
// on its input with one timed pass over every query: "<thread CPU seconds>
// <hits>".  "quit" or the end of its input ends it.
#include "../collision_scene.h"

#include <btBulletCollisionCommon.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr int BRUSH_GROUP = 1;
constexpr int TERRAIN_GROUP = 2;

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct PenetrationCallback : btCollisionWorld::ContactResultCallback
{
    bool penetrating = false;
    btScalar addSingleResult(btManifoldPoint &point, const btCollisionObjectWrapper *, int, int,
                             const btCollisionObjectWrapper *, int, int) override
    {
        if (point.getDistance() < 0.0f)
            penetrating = true;
        return 0.0f;
    }
};

// The query's shapes, made once: the box and the capsule of a box query,
// the small sphere of a ray.
struct QueryShapes
{
    std::unique_ptr<btConvexShape> box;
    std::unique_ptr<btConvexShape> capsule;
    std::unique_ptr<btCollisionObject> boxObject;
    std::unique_ptr<btCollisionObject> capsuleObject;
};

struct Peer
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btConvexHullShape>> hulls;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::unique_ptr<btTriangleMesh> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> terrain;
    btSphereShape point{0.01f};
    btCollisionObject pointObject;
    std::vector<QueryShapes> shapes;

    void Build(const std::vector<SceneBrush> &brushes, const std::vector<float> &triangles,
               const std::vector<SceneQuery> &queries)
    {
        for (const SceneBrush &b : brushes)
        {
            auto hull = std::make_unique<btConvexHullShape>();
            for (int corner = 0; corner < 8; ++corner)
                hull->addPoint(btVector3((corner & 1) ? b.maxs[0] : b.mins[0], (corner & 2) ? b.maxs[1] : b.mins[1],
                                         (corner & 4) ? b.maxs[2] : b.mins[2]),
                               corner == 7);
            hull->setMargin(0.0f);
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(hull.get());
            world.addCollisionObject(object.get(), BRUSH_GROUP, btBroadphaseProxy::AllFilter);
            hulls.push_back(std::move(hull));
            objects.push_back(std::move(object));
        }
        mesh = std::make_unique<btTriangleMesh>();
        for (size_t t = 0; t + 9 <= triangles.size(); t += 9)
            mesh->addTriangle(btVector3(triangles[t], triangles[t + 1], triangles[t + 2]),
                              btVector3(triangles[t + 3], triangles[t + 4], triangles[t + 5]),
                              btVector3(triangles[t + 6], triangles[t + 7], triangles[t + 8]));
        terrain = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
        auto ground = std::make_unique<btCollisionObject>();
        ground->setCollisionShape(terrain.get());
        world.addCollisionObject(ground.get(), TERRAIN_GROUP, btBroadphaseProxy::AllFilter);
        objects.push_back(std::move(ground));
        world.updateAabbs();
        pointObject.setCollisionShape(&point);

        for (const SceneQuery &q : queries)
        {
            QueryShapes s;
            if (q.half[0] > 0.0f)
            {
                auto box = std::make_unique<btBoxShape>(btVector3(q.half[0], q.half[1], q.half[2]));
                box->setMargin(0.0f);
                s.box = std::move(box);
                const float radius = std::min(q.half[0], q.half[2]);
                s.capsule = std::make_unique<btCapsuleShapeZ>(radius, 2.0f * (q.half[2] - radius));
                s.boxObject = std::make_unique<btCollisionObject>();
                s.boxObject->setCollisionShape(s.box.get());
                s.capsuleObject = std::make_unique<btCollisionObject>();
                s.capsuleObject->setCollisionShape(s.capsule.get());
            }
            shapes.push_back(std::move(s));
        }
    }

    bool StartsInside(btCollisionObject *object, const btVector3 &at, int group)
    {
        btTransform place;
        place.setIdentity();
        place.setOrigin(at);
        object->setWorldTransform(place);
        PenetrationCallback callback;
        callback.m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
        callback.m_collisionFilterMask = group;
        world.contactTest(object, callback);
        return callback.penetrating;
    }

    static void Sweep(btCollisionWorld &world, const btConvexShape *shape, const btVector3 &from, const btVector3 &to,
                      int group, SceneResult *result)
    {
        btTransform a, b;
        a.setIdentity();
        b.setIdentity();
        a.setOrigin(from);
        b.setOrigin(to);
        btCollisionWorld::ClosestConvexResultCallback callback(from, to);
        callback.m_collisionFilterMask = group;
        world.convexSweepTest(shape, a, b, callback);
        if (callback.hasHit() && callback.m_closestHitFraction < result->fraction)
        {
            result->fraction = callback.m_closestHitFraction;
            for (int k = 0; k < 3; ++k)
                result->normal[k] = callback.m_hitNormalWorld[k];
        }
    }

    SceneResult Query(size_t i, const SceneQuery &q)
    {
        SceneResult result{1.0f, {0.0f, 0.0f, 0.0f}, 0.0f};
        const btVector3 from(q.start[0], q.start[1], q.start[2]);
        const btVector3 to(q.end[0], q.end[1], q.end[2]);
        QueryShapes &s = shapes[i];
        if (!s.box)
        {
            if (StartsInside(&pointObject, from, BRUSH_GROUP | TERRAIN_GROUP))
            {
                result.fraction = 0.0f;
                result.startSolid = 1.0f;
                return result;
            }
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            world.rayTest(from, to, callback);
            if (callback.hasHit())
            {
                result.fraction = callback.m_closestHitFraction;
                for (int k = 0; k < 3; ++k)
                    result.normal[k] = callback.m_hitNormalWorld[k];
            }
            return result;
        }
        if (StartsInside(s.boxObject.get(), from, BRUSH_GROUP) ||
            StartsInside(s.capsuleObject.get(), from, TERRAIN_GROUP))
        {
            result.fraction = 0.0f;
            result.startSolid = 1.0f;
            return result;
        }
        Sweep(world, s.box.get(), from, to, BRUSH_GROUP, &result);
        Sweep(world, s.capsule.get(), from, to, TERRAIN_GROUP, &result);
        return result;
    }
};
}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <results file>\n", argv[0]);
        return 1;
    }
    std::vector<SceneBrush> brushes;
    std::vector<SceneQuery> queries;
    std::vector<float> triangles;
    Scene_Generate(brushes, queries);
    Scene_Terrain(triangles);
    auto peer = std::make_unique<Peer>();
    peer->Build(brushes, triangles, queries);

    std::vector<SceneResult> results(queries.size());
    for (size_t i = 0; i < queries.size(); ++i)
        results[i] = peer->Query(i, queries[i]);
    FILE *file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(results.data(), sizeof(SceneResult), results.size(), file) != results.size())
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fclose(file);
    std::printf("ready\n");
    std::fflush(stdout);

    char line[64];
    while (std::fgets(line, sizeof(line), stdin) && std::strncmp(line, "run", 3) == 0)
    {
        int hits = 0;
        const double begin = CpuSeconds();
        for (size_t i = 0; i < queries.size(); ++i)
        {
            const SceneResult r = peer->Query(i, queries[i]);
            hits += (r.fraction < 1.0f || r.startSolid != 0.0f) ? 1 : 0;
        }
        std::printf("%.6f %d\n", CpuSeconds() - begin, hits);
        std::fflush(stdout);
    }
    return 0;
}
