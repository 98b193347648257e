// The collision shapes of the things the physics simulates or collides with:
// models with their collision maps, brush models of the clip map, game
// entities and dynamic entities; and a body's bounds and inertia once its
// shape is placed.
#include "physobjects/phys_obj_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "database/db_records.h"
#include "game/g_world.h"
#include "server/server.h"
#include "universal/com_gamedata.h"

#include <algorithm>
#include <vector>

namespace
{
// Turns models, brush models and entities into collision shapes, and places a body's shape in the
// world. The entity builders pick a source and pass it to the model or the brush-model builder,
// which return a single shape or a list with one child per piece. Null means there was nothing to
// build or no room for it. A plain collision map is used only up to the piece limit below; a model
// with a larger one, and no physics map, gets a box of its bounds. Phys_RefreshBodyGeometry works
// on a finished shape and also derives the body's inertia from its bounds.
constexpr int32_t PHYS_PLAIN_COLLMAP_MAX_PIECES = 9;

// The owner word of piece i of an owner with several pieces.
void *PieceOwner(void *owner, int32_t piece) { return static_cast<uint8_t *>(owner) + piece + 1; }

int32_t ClipBrushSurfaceType(const ClipBrush &brush)
{
    // One axial side's material stands for the whole brush. A material number outside the clip
    // map's table gives surface type 0.
    const int32_t material = brush.axialMaterialNum[0][0];
    if (material < 0 || material >= cm.numMaterials)
        return 0;
    return Phys_SurfaceTypeOfFlags(static_cast<int32_t>(cm.materials[material].surfaceFlags));
}

// Gathers the distinct brushes of a brush tree, leaf lists in tree order.
// Steps that do not move forward or leave the node array end the walk.
void GatherTreeBrushes(int32_t index, std::vector<const ClipBrush *> &out, int32_t depth)
{
    // Index 0 means no tree, so nothing is gathered. The depth limit counts recursion and loop
    // steps together, which bounds the walk on a malformed tree.
    while (index > 0 && index < cm.numBrushNodes && depth < 64)
    {
        const BrushNode &node = cm.brushNodes[index];
        if (node.leafBrushCount > 0)
        {
            for (int32_t i = 0; i < node.leafBrushCount; i++)
            {
                const uint16_t brushIndex = node.brushes[i];
                if (brushIndex >= cm.numBrushes)
                    continue;
                const ClipBrush *brush = &cm.brushes[brushIndex];
                // A brush can be listed by several leaves; without this scan it would become
                // several overlapping pieces. Keeping the first-seen order matters too, as the
                // first brush gives a list its surface type.
                bool listed = false;
                for (const ClipBrush *seen : out)
                    listed = listed || seen == brush;
                if (!listed)
                    out.push_back(brush);
            }
            return;
        }
        // A node of brushes that cross its split plane keeps them in the
        // subtree right after it.
        if (node.leafBrushCount < 0)
            GatherTreeBrushes(index + 1, out, depth + 1);
        if (node.childStep[0] != 0)
            GatherTreeBrushes(index + node.childStep[0], out, depth + 1);
        if (node.childStep[1] == 0)
            return;
        // The second child is followed by looping instead of recursing. From node 10 with steps 1
        // and 5, node 11 is walked by a call and the loop goes on at node 15.
        index += node.childStep[1];
        depth++;
    }
}

gjk_base_t *BuildPiece(const PhysCollisionShape &piece, void *owner, int32_t surfaceType, bool temporary)
{
    // A brush pointer decides before the type is looked at; what is neither a brush nor a box is
    // built as a cylinder.
    if (piece.brush)
    {
        gjk_brush_t *brush =
            Phys_CreateBrushGeom(piece.brush->verts, piece.brush->numVerts, owner, surfaceType, temporary);
        // The shape was made from bare vertices, so its link back to the brush has to be set here.
        if (brush)
            brush->sourceBrush = piece.brush;
        return brush;
    }
    if (piece.type == PHYS_SHAPE_BOX)
        return Phys_CreateBoxGeom(piece.origin, piece.halfExtents, owner, surfaceType, temporary);
    phys_frame placement{};
    for (int32_t row = 0; row < 3; row++)
        for (int32_t k = 0; k < 3; k++)
            placement.axes[row][k] = piece.axes[row][k];
    for (int32_t k = 0; k < 3; k++)
        placement.position[k] = piece.origin[k];
    // The cylinder runs along its local axis 0: half extent 0 is the half height and half extent 1
    // the radius.
    return Phys_CreateCylinderGeom(0, piece.halfExtents[0], piece.halfExtents[1], &placement, owner, surfaceType,
                                   temporary);
}

gjk_base_t *BuildClipBrush(const ClipBrush *brush, void *owner, bool temporary)
{
    return Phys_CreateBrushGeomFromBrush(brush, owner, ClipBrushSurfaceType(*brush), temporary);
}

// Adds a piece to a list.  A piece that could not be made (its pool or the
// scratch is full) fails the whole list: the pieces made so far go back to
// their pools, so no shape with a hole in it is handed on.
bool AddPiece(gjk_geom_list_t *list, gjk_base_t *piece)
{
    if (piece)
    {
        // Each piece is linked in front, so pieces added as 0, 1, 2 are met as 2, 1, 0 when the
        // children are walked.
        Phys_GeomListAdd(list, piece);
        return true;
    }
    Phys_ReleaseGeomList(list);
    return false;
}

// The surface type of a model: that of its first collision surface, or the
// fallback when it has none.
int32_t ModelSurfaceType(const XModel *model, int32_t fallback)
{
    if (!model || model->numCollSurfs <= 0 || !model->collSurfs)
        return fallback;
    return Phys_SurfaceTypeOfFlags(model->collSurfs[0].surfFlags);
}
}  // namespace

gjk_base_t *Phys_BuildModelGeometry(const XModel *model, void *owner, bool temporary)
{
    if (!model)
        return nullptr;
    const int32_t surfaceType = ModelSurfaceType(model, PHYS_SURFACE_METAL);
    const PhysCollisionShapeList *pieces = model->physCollmap;
    // The physics map wins at any size. A plain map of 9 pieces is used, one of 10 is passed over
    // for the bounds box.
    if (!pieces && model->collmap && model->collmap->count <= PHYS_PLAIN_COLLMAP_MAX_PIECES)
        pieces = model->collmap;
    if (!pieces)
    {
        float mins[3];
        float maxs[3];
        XModel_LocalBounds(model, mins, maxs);
        // One flat axis replaces the whole box: bounds of 40 by 40 by 0 become a cube from -5 to 5
        // on every axis. A box without volume would make Phys_RefreshBodyGeometry leave the
        // inertia unset.
        if (mins[0] == maxs[0] || mins[1] == maxs[1] || mins[2] == maxs[2])
        {
            for (int32_t k = 0; k < 3; k++)
            {
                mins[k] = -5.0f;
                maxs[k] = 5.0f;
            }
        }
        return Phys_CreateBoxGeomFromBounds(mins, maxs, owner, surfaceType, temporary);
    }
    // A map that exists but holds no pieces gives no shape at all; the box is only for models
    // without a usable map.
    if (pieces->count <= 0 || !pieces->shapes)
        return nullptr;
    // A single piece needs no list, but still carries the owner word of piece 0, which is owner +
    // 1. The bounds box above carries the owner itself.
    if (pieces->count == 1)
        return BuildPiece(pieces->shapes[0], PieceOwner(owner, 0), surfaceType, temporary);
    gjk_geom_list_t *list = Phys_CreateGeomList(owner, surfaceType, temporary);
    if (!list)
        return nullptr;
    for (int32_t i = 0; i < pieces->count; i++)
    {
        // On failure AddPiece has already released the list, so it must not be touched again.
        if (!AddPiece(list, BuildPiece(pieces->shapes[i], PieceOwner(owner, i), surfaceType, temporary)))
            return nullptr;
    }
    return list;
}

gjk_base_t *Phys_BuildBrushModelGeometry(uint32_t clipHandle, void *owner, bool temporary)
{
    const ClipModel *model = CM_ModelForClipHandle(clipHandle);
    if (!model)
        return nullptr;
    std::vector<const ClipBrush *> brushes;
    GatherTreeBrushes(model->leaf.brushNodeIndex, brushes, 0);
    if (brushes.empty())
        return nullptr;
    // A lone brush carries the plain owner word, unlike the single piece of a model.
    if (brushes.size() == 1)
        return BuildClipBrush(brushes[0], owner, temporary);
    // The list takes the surface type of the first brush gathered, while each child keeps that of
    // its own brush.
    gjk_geom_list_t *list = Phys_CreateGeomList(owner, ClipBrushSurfaceType(*brushes[0]), temporary);
    if (!list)
        return nullptr;
    for (size_t i = 0; i < brushes.size(); i++)
    {
        if (!AddPiece(list, BuildClipBrush(brushes[i], PieceOwner(owner, static_cast<int32_t>(i)), temporary)))
            return nullptr;
    }
    return list;
}

gjk_base_t *Phys_BuildEntityGeometry(gentity *ent, bool temporary)
{
    if (!ent)
        return nullptr;
    if (ent->classname == scr_const.script_brushmodel)
        return Phys_BuildBrushModelGeometry(static_cast<uint32_t>(SV_ClipHandleForEntity(ent)), ent, temporary);
    const DObj *instance = DObj_FindForServerEntity(ent->s.number);
    if (!instance || DObj_GetNumModels(instance) <= 0)
        return nullptr;
    // Only model 0 of the instance gives the shape; further models attached to the entity add
    // nothing.
    return Phys_BuildModelGeometry(DObj_ModelAt(instance, 0), ent, temporary);
}

gjk_base_t *Phys_BuildDynEntGeometry(const DynEntDef *def, void *owner, const float mins[3], const float maxs[3],
                                     bool temporary)
{
    if (!def)
        return nullptr;
    // Only a physics map sends the model to the model builder. A model with just a plain map goes
    // on to the brush model or the caller's bounds, so its plain map is not used here.
    if (def->model && def->model->physCollmap)
        return Phys_BuildModelGeometry(def->model, owner, temporary);
    if (def->physicsBrushModel)
        return Phys_BuildBrushModelGeometry(def->physicsBrushModel, owner, temporary);
    int32_t surfaceType = 0;
    if (def->model)
        surfaceType = ModelSurfaceType(def->model, 0);
    else if (def->brushModel < static_cast<uint32_t>(cm.numSubModels))
        surfaceType = Phys_SurfaceTypeOfFlags(CM_GetSubmodelSurfaceFlags(def->brushModel));
    return Phys_CreateBoxGeomFromBounds(mins, maxs, owner, surfaceType, temporary);
}

void Phys_RefreshBodyGeometry(phys_body *body, gjk_base_t *geometry, const phys_frame *localFrame,
                              phys_frame *geometryTransform)
{
    if (!body || !geometry)
        return;
    // The shape's world placement: its frame in the body, then the body's.
    phys_frame world{};
    // Axes are stored as rows, so the local frame is applied first and the body's second. With an
    // unrotated body at (10, 0, 0) and a local offset of (0, 0, 2), the shape lands at (10, 0, 2).
    for (int32_t row = 0; row < 3; row++)
        for (int32_t k = 0; k < 3; k++)
            world.axes[row][k] = localFrame->axes[row][0] * body->axes[0][k] +
                                 localFrame->axes[row][1] * body->axes[1][k] +
                                 localFrame->axes[row][2] * body->axes[2][k];
    for (int32_t k = 0; k < 3; k++)
        world.position[k] = localFrame->position[0] * body->axes[0][k] + localFrame->position[1] * body->axes[1][k] +
                            localFrame->position[2] * body->axes[2][k] + body->position[k];
    *geometryTransform = world;

    // The local bounds must be computed first, since the extents below are read from them.
    geometry->compute_local_bounds();
    geometry->update_world_bounds(geometryTransform);

    float extents[3];
    for (int32_t k = 0; k < 3; k++)
        extents[k] = geometry->localMaxs[k] - geometry->localMins[k];
    float inertia[3];
    float volume = 0.0f;
    phys_box_mass_properties(extents, inertia, &volume);
    // An inverse mass of 0 marks a body that cannot be moved. It keeps its inertia, and both
    // divisions below are spared a zero divisor.
    if (body->inverse_mass <= 0.0f || volume <= 0.0f)
        return;
    // The box inertia is rescaled from a mass equal to its volume to the body's mass. An inverse
    // mass of 0.25 is mass 4; with a volume of 8 the scale is 0.5.
    const float scale = (1.0f / body->inverse_mass) / volume;
    for (float &value : inertia)
        value *= scale;
    phys_body_set_inverse_inertia(body, inertia);
}

namespace
{
constexpr int32_t PHYS_SOLID_BRUSH_MODEL = 0xffffff;
constexpr int32_t PHYS_ET_NOT_BRUSH_A = 14;
constexpr int32_t PHYS_ET_NOT_BRUSH_B = 16;

bool ClientEntityIsBrushModel(const EntityNetState *entity)
{
    // The solid marker alone is not enough: entities of the two excluded types are treated as
    // models even when they carry it.
    return entity->solid == PHYS_SOLID_BRUSH_MODEL && entity->eType != PHYS_ET_NOT_BRUSH_A &&
           entity->eType != PHYS_ET_NOT_BRUSH_B;
}

const XModel *ClientEntityModel(int localClient, const EntityNetState *entity)
{
    const DObj *instance = DObj_FindForClientEntity(entity->number, localClient);
    if (!instance || DObj_GetNumModels(instance) <= 0)
        return nullptr;
    return DObj_ModelAt(instance, 0);
}
}  // namespace

gjk_base_t *Phys_BuildClientEntityGeometry(int localClient, const EntityNetState *entity, bool temporary)
{
    if (!entity)
        return nullptr;
    // The cast only lets the record serve as the untyped owner word; nothing here writes through
    // it.
    void *owner = const_cast<EntityNetState *>(entity);
    if (ClientEntityIsBrushModel(entity))
        return Phys_BuildBrushModelGeometry(static_cast<uint32_t>(entity->index), owner, temporary);
    // An entity without an instance yields a null model, which the builder answers with null.
    return Phys_BuildModelGeometry(ClientEntityModel(localClient, entity), owner, temporary);
}

// Repeats the source choices of Phys_BuildClientEntityGeometry without building anything, so a
// change to either choice belongs in both.
int32_t Phys_CountClientEntityPieces(int localClient, const EntityNetState *entity)
{
    if (!entity)
        return 0;
    if (ClientEntityIsBrushModel(entity))
    {
        const ClipModel *model = CM_ModelForClipHandle(static_cast<uint32_t>(entity->index));
        const int32_t index = model ? model->leaf.brushNodeIndex : 0;
        if (index <= 0 || index >= cm.numBrushNodes)
            return 0;
        // Only the root node's own count is read. A negative count marks an inner node with
        // crossing brushes, and is clamped to 0.
        return std::max<int32_t>(cm.brushNodes[index].leafBrushCount, 0);
    }
    const XModel *model = ClientEntityModel(localClient, entity);
    if (!model)
        return 0;
    if (model->physCollmap)
        return model->physCollmap->count;
    if (model->collmap && model->collmap->count <= PHYS_PLAIN_COLLMAP_MAX_PIECES)
        return model->collmap->count;
    // Zero means no collision-map pieces; the builder can still give such a model its bounds box.
    return 0;
}
