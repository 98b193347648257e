// Entity collision proxies: a client-side entity that a body's terrain query
// meets collides as a framed body that follows the entity, kept while the
// queries keep touching it.  Also the piece count of a dynamic entity and
// the collision-map choice of a model.
#include "physobjects/phys_obj_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "database/db_records.h"
#include "universal/com_gamedata.h"
#include "universal/math_matrix.h"

#include <atomic>
#include <sched.h>

namespace
{
// A touch sets framesLeft to 3 and each update takes one off before testing for at least 1: 3
// becomes 2 and 2 becomes 1, both kept, then 1 becomes 0 and the proxy goes in the third update
// without a touch.
constexpr int32_t PROXY_FRAMES = 3;
constexpr uint32_t NO_MODEL = 0xFFFFFF;
constexpr int32_t PLAIN_COLLMAP_PIECE_LIMIT = 9;

static_assert(sizeof(PhysEntityProxy) <= 64);

// Singly linked through nextProxy, newest first, with at most one proxy per entity.
PhysEntityProxy *proxyList;

// The layer's recursive spin lock over the proxy list: the owning thread may
// take it again.
std::atomic<uint32_t> spinOwner{0};
// Plain integer: it is touched only by the thread that holds the lock.
int32_t spinDepth;
// Starts at 1 because an owner of 0 means the lock is free.
std::atomic<uint32_t> nextThreadToken{1};

uint32_t ThreadToken()
{
    thread_local const uint32_t token = nextThreadToken.fetch_add(1);
    return token;
}

struct PhysSpinLock
{
    PhysSpinLock()
    {
        const uint32_t self = ThreadToken();
        // Only this thread ever stores its own token, so a match proves that it already holds the
        // lock and the depth can be raised without a race.
        if (spinOwner.load(std::memory_order_acquire) == self)
        {
            spinDepth++;
            return;
        }
        uint32_t expected = 0;
        while (!spinOwner.compare_exchange_weak(expected, self, std::memory_order_acquire))
        {
            // A failed exchange writes the present owner into expected. Without the reset the next
            // try would match that owner and take a lock still held.
            expected = 0;
            sched_yield();
        }
        spinDepth = 1;
    }
    ~PhysSpinLock()
    {
        if (--spinDepth == 0)
            spinOwner.store(0, std::memory_order_release);
    }
    PhysSpinLock(const PhysSpinLock &) = delete;
    PhysSpinLock &operator=(const PhysSpinLock &) = delete;
};

void EntityPose(const PhysClientEntity *entity, phys_frame *frame)
{
    float quat[4];
    Math_QuatFromAngles(entity->angles, quat);
    Math_UnitQuatToMatrix33(quat, frame->axes);
    for (int axis = 0; axis < 3; axis++)
        frame->position[axis] = entity->origin[axis];
}

// Either map is enough here, whatever its piece count; the limit of PLAIN_COLLMAP_PIECE_LIMIT
// applies only in Phys_GetModelCollisionMap.
bool HasCollisionMap(const XModel *model) { return model && (model->physCollmap || model->collmap); }

bool SkipsEntity(const PhysClientEntity *entity)
{
    if (entity->state.eType == 8 || entity->eType2 == 8)
        return true;
    const auto ragdollType = [](int32_t type) { return type >= 10 && type <= 12; };
    if (Dvar_GetBool(ragdoll_dvars.enable) && (ragdollType(entity->state.eType) || ragdollType(entity->eType2)))
        return true;
    // An entity with no model collides without a skeleton test, except kinds 14 and 16, which go
    // on to need a skeleton whose first model has a collision map.
    if (entity->model == NO_MODEL && entity->modelKind != 14 && entity->modelKind != 16)
        return false;
    const DObj *dobj = DObj_FindForClientEntity(entity->state.number, 0);
    return !dobj || !HasCollisionMap(DObj_ModelAt(dobj, 0));
}

// The caller must have unlinked the proxy and must hold the lock, since the record goes back to
// the pool here.
void FreeProxy(PhysEntityProxy *proxy)
{
    if (proxy->body)
        phys_world_free_framed_body(proxy->body);
    PhysPool_Free(Phys_GetPool(PHYS_POOL_ENTITY_PROXY), proxy);
}
}  // namespace

PhysEntityProxy *Phys_EntityProxyList() { return proxyList; }

void Phys_TouchEntityProxy(const PhysClientEntity *entity, bp_query_result *result, uint32_t flags)
{
    if (SkipsEntity(entity))
        return;
    // Held over both the search and the insertion, so two threads that meet the same entity cannot
    // each add a proxy for it.
    PhysSpinLock lock;
    for (PhysEntityProxy *proxy = proxyList; proxy; proxy = proxy->nextProxy)
    {
        if (proxy->entity != entity)
            continue;
        // An entity whose type has become 0 still collides through its proxy, but the touch no
        // longer renews it, so the proxy runs out.
        if (entity->state.eType != 0)
            proxy->framesLeft = PROXY_FRAMES;
        Phys_QueryAddClientEntity(proxy->body, entity, &proxy->body->own_frame, &proxy->body->own_frame,
                                  &physIdentityFrame, result, flags);
        return;
    }
    // Null when the scratch is full; the pose then goes into the local, which is enough for a
    // proxy's body but not for the still piece at the end.
    auto *transform = static_cast<phys_frame *>(Phys_ScratchAlloc(int32_t(sizeof(phys_frame))));
    phys_frame local;
    phys_frame *pose = transform ? transform : &local;
    EntityPose(entity, pose);
    PhysEntityProxy *proxy = nullptr;
    phys_framed_body *body = nullptr;
    if (entity->state.eType != 0)
    {
        proxy = static_cast<PhysEntityProxy *>(PhysPool_Alloc(Phys_GetPool(PHYS_POOL_ENTITY_PROXY)));
        if (proxy)
        {
            body = phys_world_alloc_framed_body();
            if (!body)
            {
                // A proxy is of no use without a body, so the record goes back and the null sends
                // the entity down the path without a proxy.
                PhysPool_Free(Phys_GetPool(PHYS_POOL_ENTITY_PROXY), proxy);
                proxy = nullptr;
            }
        }
    }
    if (proxy)
    {
        // The body keeps its own copy of the pose: the scratch is dropped
        // after the pass.
        phys_framed_body_init(body, pose);
        phys_framed_body_set_frame(body, pose);
        proxy->body = body;
        proxy->entity = entity;
        proxy->framesLeft = PROXY_FRAMES;
        Phys_QueryAddClientEntity(body, entity, &body->own_frame, &body->own_frame, &physIdentityFrame, result, flags);
        proxy->nextProxy = proxyList;
        proxyList = proxy;
        return;
    }
    // Without a proxy the entity collides as a still piece of the world.
    // A pose that found no room in the scratch cannot outlive this call, so
    // the piece is left out then.
    if (transform)
        Phys_QueryAddClientEntity(phys_world_fixed_body(), entity, &physIdentityFrame, transform, transform, result,
                                  flags);
}

void Phys_UpdateEntityProxies()
{
    PhysSpinLock lock;
    // Walks the links rather than the records, so the head is removed like any other entry; link
    // moves on only past a proxy that is kept.
    PhysEntityProxy **link = &proxyList;
    while (PhysEntityProxy *proxy = *link)
    {
        if (--proxy->framesLeft >= 1)
        {
            phys_frame pose;
            EntityPose(proxy->entity, &pose);
            phys_framed_body_set_frame(proxy->body, &pose);
            link = &proxy->nextProxy;
            continue;
        }
        *link = proxy->nextProxy;
        FreeProxy(proxy);
    }
}

// A proxy holds a bare pointer to its entity, and the update reads the pose through it, so this
// must run before the entity's memory stops being valid.
void Phys_RemoveEntityProxy(const PhysClientEntity *entity)
{
    PhysSpinLock lock;
    for (PhysEntityProxy **link = &proxyList; *link; link = &(*link)->nextProxy)
    {
        PhysEntityProxy *proxy = *link;
        if (proxy->entity != entity)
            continue;
        *link = proxy->nextProxy;
        FreeProxy(proxy);
        return;
    }
}

// The model's physics map is preferred, then the brush model's leaf brushes. With neither, the
// entity counts as one piece.
int32_t Phys_CountDynEntPieces(const DynEntDef *dynEnt)
{
    if (dynEnt->model && dynEnt->model->physCollmap)
        return dynEnt->model->physCollmap->count;
    if (dynEnt->brushModel)
    {
        const ClipModel *clip = CM_ModelForClipHandle(dynEnt->brushModel);
        const int32_t root = clip ? clip->leaf.brushNodeIndex : 0;
        // Node 0 stands for no brushes, so valid roots run from 1 to numBrushNodes - 1; others
        // count as no pieces.
        if (root <= 0 || root >= int32_t(cm.numBrushNodes))
            return 0;
        return cm.brushNodes[root].leafBrushCount;
    }
    return 1;
}

// The model must not be null, but the result may be: a plain map of 9 pieces is returned, one of
// 10 is not.
const PhysCollisionShapeList *Phys_GetModelCollisionMap(const XModel *model)
{
    if (model->physCollmap)
        return model->physCollmap;
    if (model->collmap && model->collmap->count <= PLAIN_COLLMAP_PIECE_LIMIT)
        return model->collmap;
    return nullptr;
}
