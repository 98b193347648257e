// Operations of the missile code that the grenades call, each with the least
// behaviour the grenades need until that code exists.
#include "game/g_local.h"

#include "collision/collision.h"
#include "playersim/bg_weapons.h"
#include "universal/com_math.h"

#include "database/db_records.h"

#include <algorithm>
#include <cmath>

// SEAM(game): the common set-up of a missile as grenades rely on it: type,
// bouncing flag, launch and fuse times, contents and bounds, owner and
// parent (a thrown-back grenade's first thrower), the grenade row and the
// frag pickup.
void G_SetupMissileEntity(gentity *owner, gentity *missile)
{
    const WeaponDef *def = BG_GetWeaponDef(missile->s.weapon);
    missile->s.eType = ET_MISSILE;
    missile->s.lerp.eFlags = EF_MISSILE_BOUNCE;
    missile->s.lerp.u.missile.launchTime = level.time;
    missile->s.lerp.u.missile.fuseTime = owner->client ? def->fuseTime : def->aifuseTime;
    missile->r.contents = 0x2100;
    for (int k = 0; k < 3; k++)
    {
        missile->r.mins[k] = -1.5f;
        missile->r.maxs[k] = 1.5f;
    }
    gentity *parent = owner;
    if (owner->client && owner->client->ps.throwBackGrenadeOwner != ENTITYNUM_NONE &&
        owner->client->ps.grenadeTimeLeft < 0)
        parent = G_EntityForNumber(owner->client->ps.throwBackGrenadeOwner);
    else
        missile->s.lerp.u.missile.parentClientNum = owner->s.clientNum;
    EntHandle_Set(&missile->r.ownerNum, parent);
    EntHandle_Set(&missile->missileParent, parent);
    missile->handler = ENT_HANDLER_GRENADE;
    missile->r.svFlags = 4;
    if (def->offhandClass == OFFHAND_CLASS_FRAG)
        G_MakeGrenadeTouchable(missile);
    missile->missileTeam = owner->client ? owner->client->clientState.team : 0;
}

// SEAM(game): the surface type of bits 20 to 24 of the trace's surface flags.
int G_TraceSurfaceType(const TraceResult *trace) { return (trace->surfaceFlags >> 20) & 0x1F; }

// SEAM(game): no trace reports a hit location yet.
int G_TraceHitLocation(const TraceResult *) { return 0; }

// SEAM(game): the launch lead of a player's missile.
int G_MissileLaunchLead(float speed) { return std::clamp(static_cast<int>(85.0f - 35.0f * speed / 600.0f), 20, 50); }
