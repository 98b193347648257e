// STAND-IN(physobjects): the body layer's lists and lookups that buoyancy,
// the wheel probes and the contact materials need, until the body records
// are built.
#include "physobjects/phys_obj_local.h"

namespace
{
PhysBody *standInLists[3];
PhysStandInClientEntityAdd clientEntityAdds;
}  // namespace

// STAND-IN(physobjects): the terrain query keeps no client entities yet;
// the last call is kept.
void Phys_QueryAddClientEntity(phys_body *body, const PhysClientEntity *entity, const phys_frame *relative,
                               const phys_frame *world, const phys_frame *bodyTransform, bp_query_result *, uint32_t)
{
    clientEntityAdds.calls++;
    clientEntityAdds.body = body;
    clientEntityAdds.entity = entity;
    clientEntityAdds.relative = *relative;
    clientEntityAdds.world = *world;
    clientEntityAdds.bodyTransform = *bodyTransform;
}

// STAND-IN(physobjects): see above.
PhysStandInClientEntityAdd *Phys_StandInClientEntityAdds() { return &clientEntityAdds; }

// STAND-IN(physobjects): the records listed with Phys_StandInListBody.
PhysBody *Phys_WorldListHead(int32_t list) { return list >= 0 && list < 3 ? standInLists[list] : nullptr; }

// STAND-IN(physobjects): a search of the listed records.
PhysBody *Phys_BodyOfEngineBody(const phys_body *body)
{
    if (!body)
        return nullptr;
    for (PhysBody *head : standInLists)
        for (PhysBody *record = head; record; record = record->nextInList)
            if (record->body == body)
                return record;
    return nullptr;
}

// STAND-IN(physobjects): the geometry's world transform is the record's
// local frame carried by the engine body's frame.
void PhysBody_UpdateGeometryTransform(PhysBody *record)
{
    const phys_body *body = record->body;
    phys_frame &out = record->geometryTransform;
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            out.axes[row][column] = record->localFrame.axes[row][0] * body->axes[0][column] +
                                    record->localFrame.axes[row][1] * body->axes[1][column] +
                                    record->localFrame.axes[row][2] * body->axes[2][column];
    for (int column = 0; column < 3; column++)
        out.position[column] = body->position[column] + record->localFrame.position[0] * body->axes[0][column] +
                               record->localFrame.position[1] * body->axes[1][column] +
                               record->localFrame.position[2] * body->axes[2][column];
    if (record->geometry)
        record->geometry->update_world_bounds(&out);
}

// STAND-IN(physobjects): appends the record to a world list.
void Phys_StandInListBody(int32_t list, PhysBody *body)
{
    if (list < 0 || list >= 3)
        return;
    body->nextInList = nullptr;
    PhysBody **link = &standInLists[list];
    while (*link)
        link = &(*link)->nextInList;
    *link = body;
}

// STAND-IN(physobjects): empties the world lists.
void Phys_StandInClearBodyLists()
{
    for (PhysBody *&head : standInLists)
        head = nullptr;
}
