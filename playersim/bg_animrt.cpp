// The player animation runtime: each client's condition values, the choice of
// the first script item whose conditions hold, and the playing of its
// command on the legs and torso of a player state (animation numbers with
// their toggle bit, hold timers and durations).
#include "playersim/bg_local.h"
#include "playersim/weapons/bg_weapons_local.h"

#include "universal/com_error.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
// The condition types whose values are bit sets.
bool ConditionIsBits(int condition)
{
    // These five must stay the COND_BITS rows of animConditionTypes in bg_animscript.cpp:
    // ItemMatches tests them by overlap and the others by equality.
    return condition == ANIM_COND_PLAYERANIMTYPE || condition == ANIM_COND_WEAPONCLASS ||
           condition == ANIM_COND_MOVETYPE || condition == ANIM_COND_VEHICLE_SEAT_TO ||
           condition == ANIM_COND_VEHICLE_SEAT_FROM;
}

// All conditions must hold together. An item with none, as a "default" line makes, matches each
// client.
bool ItemMatches(const AnimScriptItem *item, const ClientAnimInfo *ci)
{
    for (int i = 0; i < item->numConditions; i++)
    {
        const AnimScriptCondition &c = item->conditions[i];
        if (c.index < 0 || c.index >= NUM_ANIM_CONDITIONS)
            return false;
        const uint64_t have = ci->conditions[c.index];
        if (ConditionIsBits(c.index))
        {
            // The 64-bit set is stored as two words. Move type 40, for instance, is bit 8 of the
            // high word, so only value[1] can match it. One shared bit is enough.
            if (!((static_cast<uint32_t>(have) & c.value[0]) || (static_cast<uint32_t>(have >> 32) & c.value[1])))
                return false;
        }
        else if (static_cast<uint32_t>(have) != c.value[0])
        {
            // Plain values compare the low 32 bits only; value[1] plays no part.
            return false;
        }
    }
    return true;
}

// Script order is priority: an item without conditions hides the items after it.
const AnimScriptItem *FirstMatchingItem(const AnimScript *script, const ClientAnimInfo *ci)
{
    for (int i = 0; i < script->numItems; i++)
        if (ItemMatches(script->items[i], ci))
            return script->items[i];
    return nullptr;
}

// The hold time of a command part: the animation's own duration when it does
// not fit the command's 16 bits.
int CommandHoldTime(const AnimScriptCommand *command)
{
    // Only part 0 is looked at, whichever part is about to play. The extra 50 pairs with the busy
    // test in PlayOnPart: a duration of 1000 gives a timer of 1050, and the part is free again
    // once the timer is below 50.
    const PlayerAnim *anim = BG_GetAnimationForIndex(command->animIndex[0]);
    if (anim->flags & ANIMFL_LONG_DURATION)
        return anim->duration + 50;
    return command->animDuration[0] + 50;
}

bool IsLegsPart(int bodyPart) { return bodyPart == ANIM_BP_LEGS || bodyPart == ANIM_BP_BOTH; }

// Plays an animation on one body part; true when it started it.
bool PlayOnPart(int32_t *timer, int32_t *animField, int32_t *durationField, int animNum, int duration, bool setTimer,
                bool isContinue, bool force)
{
    // A part is busy while its timer is 50 or more; force plays over it.
    if (*timer >= 50 && !force)
        return false;
    // Each start flips the toggle bit, so that starting the same number again still changes the
    // field. The bit is therefore masked off before the numbers are compared.
    if (isContinue && (*animField & ~ANIM_TOGGLEBIT) == animNum)
    {
        // The animation already plays, so it is not restarted and the toggle bit stays. A looping
        // one only has its hold extended.
        if (setTimer && (BG_GetAnimationForIndex(animNum)->flags & ANIMFL_LOOPING))
            *timer = duration;
        return false;
    }
    *durationField = duration;
    *animField = ((*animField & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | animNum;
    if (setTimer)
        *timer = duration;
    return true;
}
}  // namespace

// --- Conditions ---------------------------------------------------------------------------

ClientAnimInfo *BG_ClientAnimRecord(int clientNum)
{
    // The other functions get a client's record through this check, so a missing bgs or a bad
    // client number reaches them as a null record.
    if (!bgs || clientNum < 0 || clientNum >= BG_MAX_CLIENTS)
        return nullptr;
    return &bgs->clientAnimInfo[clientNum];
}

// Replaces the whole 64-bit value. A bad client or condition number is dropped without an error.
void BG_StoreClientAnimCondition(int clientNum, int condition, uint64_t value)
{
    ClientAnimInfo *ci = BG_ClientAnimRecord(clientNum);
    if (ci && condition >= 0 && condition < NUM_ANIM_CONDITIONS)
        ci->conditions[condition] = value;
}

// The set becomes this one bit; earlier bits of the condition are not kept.
void BG_SetClientAnimConditionBit(int clientNum, int condition, int bit)
{
    BG_StoreClientAnimCondition(clientNum, condition, BG_AnimConditionBit(bit));
}

// A result of 0 can mean an empty value, a bad condition number or a client without a record.
uint64_t BG_GetClientAnimCondition(int clientNum, int condition)
{
    const ClientAnimInfo *ci = BG_ClientAnimRecord(clientNum);
    return ci && condition >= 0 && condition < NUM_ANIM_CONDITIONS ? ci->conditions[condition] : 0;
}

void BG_SetClientNeedsRevive(int clientNum, bool needsRevive)
{
    if (ClientAnimInfo *ci = BG_ClientAnimRecord(clientNum))
        ci->needsRevive = needsRevive ? 1 : 0;
}

bool BG_ClientNeedsRevive(int clientNum)
{
    const ClientAnimInfo *ci = BG_ClientAnimRecord(clientNum);
    return ci && ci->needsRevive;
}

int BG_GetClientMoveType(const ClientAnimInfo *ci)
{
    // The lowest set bit; 64 when none is set.
    return std::countr_zero(static_cast<uint64_t>(ci->conditions[ANIM_COND_MOVETYPE]));
}

// Refreshes the conditions that follow from the player state, before items are matched against
// them. Crouching, strafing, move type and the seat moved from are not written here.
void BG_UpdateConditionsFromPlayerState(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    if (!BG_ClientAnimRecord(ps->clientNum))
        return;
    const int client = ps->clientNum;
    const WeaponDef *weapDef = BG_WeaponDefOrNone(BG_PlayerEffectiveWeapon(ps));
    // Without a weapon definition all conditions keep their previous values.
    if (!weapDef)
        return;
    // A negative index means there is no such special type, and the weapon's own type is used.
    const int revivee = BG_SpecialPlayerAnimType(0);
    const int animType = ps->pm_type == MOVE_LAST_STAND_LINKED && revivee >= 0 ? revivee : weapDef->playerAnimType;
    BG_SetClientAnimConditionBit(client, ANIM_COND_PLAYERANIMTYPE, animType);
    BG_SetClientAnimConditionBit(client, ANIM_COND_WEAPONCLASS, weapDef->weaponClass);
    // Values stored with 0 or 1 are indexes into the script's keyword tables: here 0 is HIP and 1
    // is ADS. Reordering those tables changes what these lines mean.
    BG_StoreClientAnimCondition(client, ANIM_COND_WEAPON_POSITION, (ps->pm_flags & PMF_AIMING) ? 1 : 0);
    BG_StoreClientAnimCondition(client, ANIM_COND_MOUNTED, (ps->eFlags & 0x300) ? 1 : 0);
    BG_StoreClientAnimCondition(client, ANIM_COND_UNDERHAND, ps->viewangles[0] > 0.0f ? 1 : 0);
    BG_StoreClientAnimCondition(client, ANIM_COND_FIRING, (pm->command.buttons & BUTTON_ATTACK) ? 1 : 0);
    BG_StoreClientAnimCondition(client, ANIM_COND_PERK,
                                ps->pm_type == MOVE_LAST_STAND || ps->pm_type == MOVE_LAST_STAND_LINKED ? 1 : 0);
    BG_StoreClientAnimCondition(client, ANIM_COND_ATTACHMENT, weapDef->bayonet ? 1 : 0);
    if ((ps->eFlags & 0x4000) && !(ps->eFlags & 0x10000))
    {
        const PlayerMoveCallbacks *callbacks = PM_Callbacks(pm->callbackRow);
        const uint16_t name =
            callbacks->vehicleAnimIndex ? callbacks->vehicleAnimIndex(client, ps->viewlocked_entNum) : 0;
        // A name that is 0 or that the script did not add gives -1; the vehicle name and seat
        // conditions then keep their old values.
        const int vehicle = name ? BG_VehicleIndexForName(name) : -1;
        if (vehicle >= 0)
        {
            BG_StoreClientAnimCondition(client, ANIM_COND_VEHICLE_NAME, static_cast<uint64_t>(vehicle));
            BG_SetClientAnimConditionBit(client, ANIM_COND_VEHICLE_SEAT_TO, ps->vehiclePos);
        }
    }
    else
    {
        // 0 would be the index of the first script vehicle, so another number is stored while the
        // player is in none. The seat condition is left as it was.
        BG_StoreClientAnimCondition(client, ANIM_COND_VEHICLE_NAME, 255);
    }
}

// --- Playing ------------------------------------------------------------------------------

int BG_PlayAnim(PlayerNetState *ps, int animNum, int bodyPart, int duration, bool setTimer, bool isContinue, bool force)
{
    if (!bgs)
        return -1;
    // A duration of 0 asks for the animation's own length plus the usual 50.
    if (!duration)
        duration = BG_GetAnimationForIndex(animNum)->duration + 50;
    bool legsStarted = false;
    switch (bodyPart)
    {
    case ANIM_BP_LEGS:
    case ANIM_BP_BOTH:
        // For the whole body the legs carry the animation, and the torso gets number 0 with the
        // same duration and timer rules.
        legsStarted = PlayOnPart(&ps->legsTimer, &ps->legsAnim, &ps->legsAnimDuration, animNum, duration, setTimer,
                                 isContinue, force);
        if (bodyPart == ANIM_BP_BOTH)
            PlayOnPart(&ps->torsoTimer, &ps->torsoAnim, &ps->torsoAnimDuration, 0, duration, setTimer, isContinue,
                       force);
        break;
    case ANIM_BP_TORSO:
        PlayOnPart(&ps->torsoTimer, &ps->torsoAnim, &ps->torsoAnimDuration, animNum, duration, setTimer, isContinue,
                   force);
        break;
    default:
        return -1;
    }
    // Only a start on the legs is reported; an animation played on the torso alone returns -1 even
    // when it began.
    return legsStarted ? duration : -1;
}

// An unknown name raises a drop error in the lookup. The pointer's distance from the start of the
// record array is the animation number.
int BG_PlayAnimName(PlayerNetState *ps, const char *animName, int bodyPart, bool setTimer, bool isContinue, bool force)
{
    const PlayerAnim *anim = BG_AnimationForString(animName);
    return BG_PlayAnim(ps, static_cast<int>(anim - bgs->anims), bodyPart, anim->duration + 50, setTimer, isContinue,
                       force);
}

int BG_ExecuteCommand(PlayerNetState *ps, const AnimScriptCommand *command, bool setTimer, bool isContinue, bool force)
{
    bool legsStarted = false;
    int duration = -1;
    // Both parts hold for the first part's time; the result follows the
    // last part played when the first part drives the legs.
    for (int part = 0; part < 2; part++)
    {
        // Body part 0 marks an unused half of the command.
        if (!command->bodyPart[part])
            continue;
        duration = CommandHoldTime(command);
        const int result =
            BG_PlayAnim(ps, command->animIndex[part], command->bodyPart[part], duration, setTimer, isContinue, force);
        if (IsLegsPart(command->bodyPart[0]))
            legsStarted = result >= 0 && duration >= 0;
    }
    // The sound does not depend on whether either part started.
    if (command->soundAlias && bgs->playSound)
        bgs->playSound(ps->clientNum, command->soundAlias);
    return legsStarted ? duration : -1;
}

const AnimScriptCommand *BG_GetEventCommand(PlayerNetState *ps, int event)
{
    const ClientAnimInfo *ci = BG_ClientAnimRecord(ps->clientNum);
    if (!ci || event < 0 || event >= NUM_ANIM_EVENTS)
        return nullptr;
    const AnimScript *script = &bgs->eventScripts[event];
    if (!script->numItems)
        return nullptr;
    const AnimScriptItem *item = FirstMatchingItem(script, ci);
    if (!item || !item->numCommands)
        return nullptr;
    // The checks above guarantee at least one command, so the remainder is never taken by zero.
    return &item->commands[std::rand() % item->numCommands];
}

int BG_FireAnimEvent(PlayerNetState *ps, int event, bool isContinue, bool force)
{
    // From MOVE_DEAD upward only the death event may still play.
    if (event != ANIM_ET_DEATH && ps->pm_type >= MOVE_DEAD)
        return -1;
    const AnimScriptCommand *command = BG_GetEventCommand(ps, event);
    if (!command)
        return -1;
    return BG_ExecuteCommand(ps, command, true, isContinue, force);
}

// Returns 1 when the command started on the legs, 0 when it did not, and -1 when there was nothing
// to play.
int BG_AnimScriptAnimation(PlayerNetState *ps, int stateType, int moveType, bool force)
{
    if (ps->pm_type >= MOVE_DEAD)
        return -1;
    ClientAnimInfo *ci = BG_ClientAnimRecord(ps->clientNum);
    if (!ci || moveType < 0 || moveType >= NUM_ANIM_MOVETYPES || stateType >= NUM_ANIM_STATETYPES)
        return -1;
    // Falls back to lower state types when a script is empty or no item matches; a negative state
    // type skips the loop.
    for (int state = stateType; state >= 0; state--)
    {
        const AnimScript *script = &bgs->movetypeScripts[state][moveType];
        if (!script->numItems)
            continue;
        const AnimScriptItem *item = FirstMatchingItem(script, ci);
        if (!item)
            continue;
        if (!item->numCommands)
            return -1;
        // Stored after the match, so a MOVETYPE condition in the items was tested against the
        // previous move type.
        ci->conditions[ANIM_COND_MOVETYPE] = uint64_t{1} << moveType;
        // The pick is fixed per client, unlike the random one for events: client 5 with 3 commands
        // gets command 2. Repeated calls thus ask for the same animation, which PlayOnPart
        // recognises as already playing.
        const AnimScriptCommand *command = &item->commands[ps->clientNum % item->numCommands];
        return BG_ExecuteCommand(ps, command, false, true, force) >= 0 ? 1 : 0;
    }
    return -1;
}

// --- Predicates ----------------------------------------------------------------------------

namespace
{
// Tests the move types that the script's second pass recorded on the animation; the bit numbers
// are positions in animMoveTypeKeywords.
bool MovetypesAny(int animNum, std::initializer_list<int> bits)
{
    const uint64_t movetypes = BG_GetAnimationForIndex(animNum & ~ANIM_TOGGLEBIT)->movetypes;
    for (int bit : bits)
        if (movetypes & (uint64_t{1} << bit))
            return true;
    return false;
}
}  // namespace

bool BG_IsWalkAnim(int animNum) { return MovetypesAny(animNum, {4, 5, 6, 7, 8, 9}); }
bool BG_IsCrouchAnim(int animNum) { return MovetypesAny(animNum, {2, 6, 7, 40, 41}); }
bool BG_IsMantleAnim(int animNum) { return MovetypesAny(animNum, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30}); }
bool BG_IsProneAnim(int animNum) { return MovetypesAny(animNum, {3, 8, 9}); }
bool BG_IsKnifeMeleeAnim(int animNum)
{
    return (BG_GetAnimationForIndex(animNum & ~ANIM_TOGGLEBIT)->flags & ANIMFL_KNIFE_MELEE) != 0;
}

// --- Small helpers of the module -------------------------------------------------------------

void BG_ResetEventGlobals() { BG_ClearScriptVehicles(); }

// pairs holds a count and then key and value in turn. With {2, 7, 70, 9, 90}, key 9 is found at
// pairs[3] and 90 is returned from pairs[4].
int BG_LookupPairValue(const int32_t *pairs, int key)
{
    const int count = pairs[0];
    for (int i = 0; i < count; i++)
        if (pairs[1 + 2 * i] == key)
            return pairs[2 + 2 * i];
    return -1;
}

void BG_SetPairBit(uint8_t *table, int index, int bit, int row)
{
    // Each index has 32 bytes, each row 2 of them, with the highest bit first. Index 1, row 3, bit
    // 10 is byte 32 + 6 + 1 = 39, mask 0x20. Nothing is range-checked: bit and row must be 0 to
    // 15.
    table[index * 32 + row * 2 + bit / 8] |= static_cast<uint8_t>(1u << (7 - bit % 8));
}

uint16_t BG_FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    // Infinity keeps an empty mantissa; a NaN gets bit 0x200, so that it cannot turn into infinity
    // when its low bits are cut.
    if (exponent == 255)
        return static_cast<uint16_t>(sign | 0x7C00 | (mantissa ? 0x200 | (mantissa >> 13) : 0));
    // Moves the exponent from bias 127 to bias 15: 1.0 has 127, giving 15 and the half 0x3C00.
    const int e = exponent - 127 + 15;
    if (e >= 31)
        return static_cast<uint16_t>(sign | 0x7BFF);  // toward zero: the largest finite half
    if (e <= 0)
    {
        if (e < -10)
            return sign;
        mantissa |= 0x800000;
        // Too small for a normal half, so the leading one is made explicit and shifted down. 2^-15
        // has e = 0, and 0x800000 >> 14 gives 0x200.
        return static_cast<uint16_t>(sign | (mantissa >> (14 - e)));
    }
    return static_cast<uint16_t>(sign | (e << 10) | (mantissa >> 13));
}

float BG_HalfToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    int exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 31)
    {
        bits = sign | 0x7F800000 | (mantissa << 13);
    }
    else if (exponent == 0)
    {
        if (!mantissa)
        {
            bits = sign;
        }
        else
        {
            exponent = 1;
            // Shifts a subnormal up until its leading one reaches bit 10. Half 0x0200 needs one
            // step, so the exponent becomes 0, then 112 in float bias, which is 2^-15.
            while (!(mantissa & 0x400))
            {
                mantissa <<= 1;
                exponent--;
            }
            mantissa &= 0x3FF;
            bits = sign | (static_cast<uint32_t>(exponent - 15 + 127) << 23) | (mantissa << 13);
        }
    }
    else
    {
        bits = sign | (static_cast<uint32_t>(exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// --- The animation seams of movement --------------------------------------------------------

void BG_MoveSeamUpdateConditions(PlayerMoveRecord *pm) { BG_UpdateConditionsFromPlayerState(pm); }

// An event name that is not in the script's keyword table is ignored.
void BG_MoveSeamFireAnimEvent(PlayerNetState *ps, const char *event, bool forced)
{
    if (!bgs)
        return;
    const int index = BG_AnimEventIndex(event);
    if (index >= 0)
        BG_FireAnimEvent(ps, index, false, forced);
}

int BG_MoveSeamClientMoveType(const PlayerNetState *ps)
{
    const ClientAnimInfo *ci = BG_ClientAnimRecord(ps->clientNum);
    // The same 64 that an empty move type set gives, so callers need one test for both; it is not
    // a valid bit number for a shift.
    return ci ? BG_GetClientMoveType(ci) : 64;
}

bool BG_MoveSeamLegsTurnView(int clientNum, BgLegsTurnView *view)
{
    ClientAnimInfo *ci = BG_ClientAnimRecord(clientNum);
    if (!ci)
        return false;
    // The yaw pointers lead into the shared client record, so writing through them changes it.
    view->legsYaw = &ci->legs.yawAngle;
    view->legsYawing = &ci->legs.yawing;
    view->torsoYaw = &ci->torso.yawAngle;
    view->animTime = bgs->animRateTime;
    // The legs animation of the record: the one the client's entity plays.
    view->legsAnimDuration = [](int client) {
        // Looked up again at each call, so the answer follows the legs animation of that moment,
        // or is 0 without one.
        const ClientAnimInfo *info = BG_ClientAnimRecord(client);
        return info && info->legs.animation ? info->legs.animation->duration : 0;
    };
    return true;
}
