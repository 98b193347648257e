// The Bullet peer of the GJK benchmark: the same pairs of boxes (margin 0)
// and one btGjkPairDetector closest-points query per pair with Bullet's
// Voronoi simplex solver.  Built 64-bit with the host compiler by
// bench/physics_gjk.cmake; needs the Debian package libbullet-dev.
//
// Usage: physics_gjk_bullet_peer <runs>: prints "bullet <median seconds per
// run> <pairs within 1.02>".
#include "../gjk_scene.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
// Counts only the time this thread spends on the CPU, so waiting and other processes stay out of
// the figure.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// btMatrix3x3 takes its nine values row by row, while axes[k] holds the whole of axis k, so the
// axes go in as columns: the second value is axes[1][0], the x of axis 1. Passed straight through,
// they would give the inverse rotation.
btTransform Transform(const GjkSceneBox &box)
{
    btMatrix3x3 basis(box.axes[0][0], box.axes[1][0], box.axes[2][0], box.axes[0][1], box.axes[1][1], box.axes[2][1],
                      box.axes[0][2], box.axes[1][2], box.axes[2][2]);
    return btTransform(basis, btVector3(box.position[0], box.position[1], box.position[2]));
}
}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    // Pair i keeps its boxes at 2 * i and 2 * i + 1, in shapes and transforms alike; pair 3 is at
    // 6 and 7.
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<btTransform> transforms;
    for (int i = 0; i < GJK_SCENE_PAIRS; i++)
    {
        GjkScenePair pair = GjkScene_Pair(i);
        for (const GjkSceneBox *box : {&pair.a, &pair.b})
        {
            shapes.emplace_back(new btBoxShape(btVector3(box->half[0], box->half[1], box->half[2])));
            shapes.back()->setMargin(0.0f);
            transforms.push_back(Transform(*box));
        }
    }
    btVoronoiSimplexSolver simplex;
    std::vector<double> times;
    int near = 0;
    for (int run = 0; run < runs; run++)
    {
        // Starts afresh each run, so the printed count is the last run's alone.
        near = 0;
        const double start = CpuSeconds();
        for (int round = 0; round < GJK_SCENE_ROUNDS; round++)
        {
            for (int i = 0; i < GJK_SCENE_PAIRS; i++)
            {
                // Without a penetration-depth solver, overlapping boxes cost no extra depth pass.
                btGjkPairDetector detector(shapes[2 * i].get(), shapes[2 * i + 1].get(), &simplex, nullptr);
                // The input's default distance limit is huge, so the 1.02 cut is made on the
                // result below.
                btDiscreteCollisionDetectorInterface::ClosestPointInput input;
                input.m_transformA = transforms[2 * i];
                input.m_transformB = transforms[2 * i + 1];
                btPointCollector result;
                detector.getClosestPoints(input, result, nullptr);
                if (result.m_hasResult && result.m_distance <= 1.02f)
                    near++;
            }
        }
        times.push_back(CpuSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    // Every round repeats the same queries, so the division gives pairs per round; for 7 runs the
    // median is times[3].
    std::printf("bullet %.9f %d\n", times[times.size() / 2], near / GJK_SCENE_ROUNDS);
    return 0;
}
