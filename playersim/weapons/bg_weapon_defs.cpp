// Weapon definitions: the weapon file's key table, its custom field kinds,
// the loader of weapon files with its checks and derived values, the default
// weapon, the setter of one field by name, and the player animation types.
#include "playersim/bg_local.h"
#include "playersim/weapons/bg_weapons_local.h"

#include "ai/ai.h"
#include "database/db_records.h"
#include "effects/effects.h"
#include "filesystem/filesystem.h"
#include "filesystem/fs_text.h"
#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/info_string.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// The field tables store 32-bit offsets, so the size_t from offsetof is narrowed here in one
// place.
#define WOFS(field) static_cast<int32_t>(offsetof(WeaponDef, field))

// These checks pin the layout of WeaponDef, since weapon records also come ready-made from zones
// and are read in place. Inserting or resizing a member moves all that follow, and the first check
// to fail shows roughly where the layout changed.
static_assert(offsetof(WeaponDef, playerAnimType) == 320);
static_assert(offsetof(WeaponDef, standMountedIndex) == 640);
static_assert(offsetof(WeaponDef, reticleCenterSize) == 676);
static_assert(offsetof(WeaponDef, proneRotMinSpeed) == 896);
static_assert(offsetof(WeaponDef, ammoIndex) == 1012);
static_assert(offsetof(WeaponDef, clipIndex) == 1020);
static_assert(offsetof(WeaponDef, sharedAmmoCapIndex) == 1044);
static_assert(offsetof(WeaponDef, fireDelay) == 1080);
static_assert(offsetof(WeaponDef, adsZoomOutFrac) == 1304);
static_assert(offsetof(WeaponDef, adsOverlayReticle) == 1316);
static_assert(offsetof(WeaponDef, bayonet) == 1548);
static_assert(offsetof(WeaponDef, altWeaponIndex) == 1596);
static_assert(offsetof(WeaponDef, parallelBounce) == 1732);
static_assert(offsetof(WeaponDef, perpendicularBounce) == 1856);
static_assert(offsetof(WeaponDef, adsSpread) == 2156);
static_assert(offsetof(WeaponDef, fightDist) == 2168);
static_assert(offsetof(WeaponDef, adsReloadTransTime) == 2216);
static_assert(offsetof(WeaponDef, vertViewJitter) == 2308);
static_assert(offsetof(WeaponDef, adsTransInRate) == 2316);
static_assert(offsetof(WeaponDef, locationDamageMultipliers) == 2352);
static_assert(offsetof(WeaponDef, adsDofEnd) == 2440);

namespace
{
// The weapon file's key table: 565 rows for 562 keys (deployAnim,
// breakdownAnim and guidedMissileType are listed twice).
const InfoFieldDef weaponFields[WEAPON_FIELD_COUNT] = {
    {"displayName", WOFS(displayName), IFT_HANDLER},
    {"AIOverlayDescription", WOFS(AIOverlayDescription), IFT_HANDLER},
    {"gunModel", WOFS(gunModel[0]), IFT_MODEL},
    {"gunModel2", WOFS(gunModel[1]), IFT_MODEL},
    {"gunModel3", WOFS(gunModel[2]), IFT_MODEL},
    {"gunModel4", WOFS(gunModel[3]), IFT_MODEL},
    {"gunModel5", WOFS(gunModel[4]), IFT_MODEL},
    {"gunModel6", WOFS(gunModel[5]), IFT_MODEL},
    {"gunModel7", WOFS(gunModel[6]), IFT_MODEL},
    {"gunModel8", WOFS(gunModel[7]), IFT_MODEL},
    {"gunModel9", WOFS(gunModel[8]), IFT_MODEL},
    {"gunModel10", WOFS(gunModel[9]), IFT_MODEL},
    {"gunModel11", WOFS(gunModel[10]), IFT_MODEL},
    {"gunModel12", WOFS(gunModel[11]), IFT_MODEL},
    {"gunModel13", WOFS(gunModel[12]), IFT_MODEL},
    {"gunModel14", WOFS(gunModel[13]), IFT_MODEL},
    {"gunModel15", WOFS(gunModel[14]), IFT_MODEL},
    {"gunModel16", WOFS(gunModel[15]), IFT_MODEL},
    {"handModel", WOFS(handModel), IFT_MODEL},
    {"idleAnim", WOFS(animNames[1]), IFT_HANDLER},
    {"emptyIdleAnim", WOFS(animNames[2]), IFT_HANDLER},
    {"fireAnim", WOFS(animNames[3]), IFT_HANDLER},
    {"holdFireAnim", WOFS(animNames[4]), IFT_HANDLER},
    {"lastShotAnim", WOFS(animNames[5]), IFT_HANDLER},
    {"rechamberAnim", WOFS(animNames[6]), IFT_HANDLER},
    {"meleeAnim", WOFS(animNames[7]), IFT_HANDLER},
    {"meleeChargeAnim", WOFS(animNames[8]), IFT_HANDLER},
    {"reloadAnim", WOFS(animNames[9]), IFT_HANDLER},
    {"reloadEmptyAnim", WOFS(animNames[10]), IFT_HANDLER},
    {"reloadStartAnim", WOFS(animNames[11]), IFT_HANDLER},
    {"reloadEndAnim", WOFS(animNames[12]), IFT_HANDLER},
    {"raiseAnim", WOFS(animNames[13]), IFT_HANDLER},
    {"firstRaiseAnim", WOFS(animNames[14]), IFT_HANDLER},
    {"dropAnim", WOFS(animNames[15]), IFT_HANDLER},
    {"altRaiseAnim", WOFS(animNames[16]), IFT_HANDLER},
    {"altDropAnim", WOFS(animNames[17]), IFT_HANDLER},
    {"quickRaiseAnim", WOFS(animNames[18]), IFT_HANDLER},
    {"quickDropAnim", WOFS(animNames[19]), IFT_HANDLER},
    {"emptyRaiseAnim", WOFS(animNames[20]), IFT_HANDLER},
    {"emptyDropAnim", WOFS(animNames[21]), IFT_HANDLER},
    {"sprintInAnim", WOFS(animNames[22]), IFT_HANDLER},
    {"sprintLoopAnim", WOFS(animNames[23]), IFT_HANDLER},
    {"sprintOutAnim", WOFS(animNames[24]), IFT_HANDLER},
    {"deployAnim", WOFS(animNames[25]), IFT_HANDLER},
    {"deployAnim", WOFS(animNames[25]), IFT_HANDLER},
    {"breakdownAnim", WOFS(animNames[26]), IFT_HANDLER},
    {"breakdownAnim", WOFS(animNames[26]), IFT_HANDLER},
    {"detonateAnim", WOFS(animNames[27]), IFT_HANDLER},
    {"nightVisionWearAnim", WOFS(animNames[28]), IFT_HANDLER},
    {"nightVisionRemoveAnim", WOFS(animNames[29]), IFT_HANDLER},
    {"adsFireAnim", WOFS(animNames[30]), IFT_HANDLER},
    {"adsLastShotAnim", WOFS(animNames[31]), IFT_HANDLER},
    {"adsRechamberAnim", WOFS(animNames[32]), IFT_HANDLER},
    {"adsUpAnim", WOFS(animNames[33]), IFT_HANDLER},
    {"adsDownAnim", WOFS(animNames[34]), IFT_HANDLER},
    {"modeName", WOFS(modeName), IFT_HANDLER},
    {"hideTags", WOFS(hideTags), WFT_HIDETAGS},
    {"notetrackSoundMap", WOFS(notetrackSoundMap), WFT_NOTETRACKSOUNDMAP},
    {"playerAnimType", WOFS(playerAnimType), WFT_ANIMTYPE},
    {"weaponType", WOFS(weaponType), WFT_WEAPONTYPE},
    {"weaponClass", WOFS(weaponClass), WFT_WEAPONCLASS},
    {"penetrateType", WOFS(penetrateType), WFT_PENETRATE_TYPE},
    {"impactType", WOFS(impactType), WFT_IMPACT_TYPE},
    {"inventoryType", WOFS(inventoryType), WFT_INVENTORYTYPE},
    {"fireType", WOFS(fireType), WFT_FIRETYPE},
    {"clipType", WOFS(clipType), WFT_CLIPTYPE},
    {"overheatWeapon", WOFS(overheatWeapon), IFT_INT},
    {"overheatRate", WOFS(overheatRate), IFT_FLOAT},
    {"cooldownRate", WOFS(cooldownRate), IFT_FLOAT},
    {"overheatEndVal", WOFS(overheatEndVal), IFT_FLOAT},
    {"coolWhileFiring", WOFS(coolWhileFiring), IFT_INT},
    {"offhandClass", WOFS(offhandClass), WFT_OFFHAND_CLASS},
    {"stance", WOFS(stance), WFT_STANCE},
    {"viewFlashEffect", WOFS(viewFlashEffect), IFT_EFFECT},
    {"worldFlashEffect", WOFS(worldFlashEffect), IFT_EFFECT},
    {"pickupSound", WOFS(pickupSound), IFT_SOUND},
    {"pickupSoundPlayer", WOFS(pickupSoundPlayer), IFT_SOUND},
    {"ammoPickupSound", WOFS(ammoPickupSound), IFT_SOUND},
    {"ammoPickupSoundPlayer", WOFS(ammoPickupSoundPlayer), IFT_SOUND},
    {"projectileSound", WOFS(projectileSound), IFT_SOUND},
    {"pullbackSound", WOFS(pullbackSound), IFT_SOUND},
    {"pullbackSoundPlayer", WOFS(pullbackSoundPlayer), IFT_SOUND},
    {"fireSound", WOFS(fireSound), IFT_SOUND},
    {"fireSoundPlayer", WOFS(fireSoundPlayer), IFT_SOUND},
    {"loopFireSound", WOFS(loopFireSound), IFT_SOUND},
    {"loopFireSoundPlayer", WOFS(loopFireSoundPlayer), IFT_SOUND},
    {"stopFireSound", WOFS(stopFireSound), IFT_SOUND},
    {"stopFireSoundPlayer", WOFS(stopFireSoundPlayer), IFT_SOUND},
    {"lastShotSound", WOFS(lastShotSound), IFT_SOUND},
    {"lastShotSoundPlayer", WOFS(lastShotSoundPlayer), IFT_SOUND},
    {"emptyFireSound", WOFS(emptyFireSound), IFT_SOUND},
    {"emptyFireSoundPlayer", WOFS(emptyFireSoundPlayer), IFT_SOUND},
    {"crackSound", WOFS(crackSound), IFT_SOUND},
    {"whizbySound", WOFS(whizbySound), IFT_SOUND},
    {"meleeSwipeSound", WOFS(meleeSwipeSound), IFT_SOUND},
    {"meleeSwipeSoundPlayer", WOFS(meleeSwipeSoundPlayer), IFT_SOUND},
    {"meleeHitSound", WOFS(meleeHitSound), IFT_SOUND},
    {"meleeMissSound", WOFS(meleeMissSound), IFT_SOUND},
    {"rechamberSound", WOFS(rechamberSound), IFT_SOUND},
    {"rechamberSoundPlayer", WOFS(rechamberSoundPlayer), IFT_SOUND},
    {"reloadSound", WOFS(reloadSound), IFT_SOUND},
    {"reloadSoundPlayer", WOFS(reloadSoundPlayer), IFT_SOUND},
    {"reloadEmptySound", WOFS(reloadEmptySound), IFT_SOUND},
    {"reloadEmptySoundPlayer", WOFS(reloadEmptySoundPlayer), IFT_SOUND},
    {"reloadStartSound", WOFS(reloadStartSound), IFT_SOUND},
    {"reloadStartSoundPlayer", WOFS(reloadStartSoundPlayer), IFT_SOUND},
    {"reloadEndSound", WOFS(reloadEndSound), IFT_SOUND},
    {"reloadEndSoundPlayer", WOFS(reloadEndSoundPlayer), IFT_SOUND},
    {"rotateLoopSound", WOFS(rotateLoopSound), IFT_SOUND},
    {"rotateLoopSoundPlayer", WOFS(rotateLoopSoundPlayer), IFT_SOUND},
    {"deploySound", WOFS(deploySound), IFT_SOUND},
    {"deploySoundPlayer", WOFS(deploySoundPlayer), IFT_SOUND},
    {"finishDeploySound", WOFS(finishDeploySound), IFT_SOUND},
    {"finishDeploySoundPlayer", WOFS(finishDeploySoundPlayer), IFT_SOUND},
    {"breakdownSound", WOFS(breakdownSound), IFT_SOUND},
    {"breakdownSoundPlayer", WOFS(breakdownSoundPlayer), IFT_SOUND},
    {"finishBreakdownSound", WOFS(finishBreakdownSound), IFT_SOUND},
    {"finishBreakdownSoundPlayer", WOFS(finishBreakdownSoundPlayer), IFT_SOUND},
    {"detonateSound", WOFS(detonateSound), IFT_SOUND},
    {"detonateSoundPlayer", WOFS(detonateSoundPlayer), IFT_SOUND},
    {"nightVisionWearSound", WOFS(nightVisionWearSound), IFT_SOUND},
    {"nightVisionWearSoundPlayer", WOFS(nightVisionWearSoundPlayer), IFT_SOUND},
    {"nightVisionRemoveSound", WOFS(nightVisionRemoveSound), IFT_SOUND},
    {"nightVisionRemoveSoundPlayer", WOFS(nightVisionRemoveSoundPlayer), IFT_SOUND},
    {"altSwitchSound", WOFS(altSwitchSound), IFT_SOUND},
    {"altSwitchSoundPlayer", WOFS(altSwitchSoundPlayer), IFT_SOUND},
    {"raiseSound", WOFS(raiseSound), IFT_SOUND},
    {"raiseSoundPlayer", WOFS(raiseSoundPlayer), IFT_SOUND},
    {"firstRaiseSound", WOFS(firstRaiseSound), IFT_SOUND},
    {"firstRaiseSoundPlayer", WOFS(firstRaiseSoundPlayer), IFT_SOUND},
    {"putawaySound", WOFS(putawaySound), IFT_SOUND},
    {"putawaySoundPlayer", WOFS(putawaySoundPlayer), IFT_SOUND},
    {"overheatSound", WOFS(overheatSound), IFT_SOUND},
    {"overheatSoundPlayer", WOFS(overheatSoundPlayer), IFT_SOUND},
    {"bounceSound", WOFS(bounceSound), WFT_BOUNCE_SOUND},
    {"standMountedWeapdef", WOFS(standMountedWeapdef), IFT_HANDLER},
    {"crouchMountedWeapdef", WOFS(crouchMountedWeapdef), IFT_HANDLER},
    {"proneMountedWeapdef", WOFS(proneMountedWeapdef), IFT_HANDLER},
    {"viewShellEjectEffect", WOFS(viewShellEjectEffect), IFT_EFFECT},
    {"worldShellEjectEffect", WOFS(worldShellEjectEffect), IFT_EFFECT},
    {"viewLastShotEjectEffect", WOFS(viewLastShotEjectEffect), IFT_EFFECT},
    {"worldLastShotEjectEffect", WOFS(worldLastShotEjectEffect), IFT_EFFECT},
    {"reticleCenter", WOFS(reticleCenter), IFT_MATERIAL},
    {"reticleSide", WOFS(reticleSide), IFT_MATERIAL},
    {"reticleCenterSize", WOFS(reticleCenterSize), IFT_INT},
    {"reticleSideSize", WOFS(reticleSideSize), IFT_INT},
    {"reticleMinOfs", WOFS(reticleMinOfs), IFT_INT},
    {"activeReticleType", WOFS(activeReticleType), WFT_ACTIVE_RETICLE_TYPE},
    {"standMoveF", WOFS(standMoveF), IFT_FLOAT},
    {"standMoveR", WOFS(standMoveR), IFT_FLOAT},
    {"standMoveU", WOFS(standMoveU), IFT_FLOAT},
    {"standRotP", WOFS(standRotP), IFT_FLOAT},
    {"standRotY", WOFS(standRotY), IFT_FLOAT},
    {"standRotR", WOFS(standRotR), IFT_FLOAT},
    {"duckedOfsF", WOFS(duckedOfsF), IFT_FLOAT},
    {"duckedOfsR", WOFS(duckedOfsR), IFT_FLOAT},
    {"duckedOfsU", WOFS(duckedOfsU), IFT_FLOAT},
    {"duckedMoveF", WOFS(duckedMoveF), IFT_FLOAT},
    {"duckedMoveR", WOFS(duckedMoveR), IFT_FLOAT},
    {"duckedMoveU", WOFS(duckedMoveU), IFT_FLOAT},
    {"duckedSprintOfsF", WOFS(duckedSprintOfsF), IFT_FLOAT},
    {"duckedSprintOfsR", WOFS(duckedSprintOfsR), IFT_FLOAT},
    {"duckedSprintOfsU", WOFS(duckedSprintOfsU), IFT_FLOAT},
    {"duckedSprintRotP", WOFS(duckedSprintRotP), IFT_FLOAT},
    {"duckedSprintRotY", WOFS(duckedSprintRotY), IFT_FLOAT},
    {"duckedSprintRotR", WOFS(duckedSprintRotR), IFT_FLOAT},
    {"duckedSprintBobH", WOFS(duckedSprintBobH), IFT_FLOAT},
    {"duckedSprintBobV", WOFS(duckedSprintBobV), IFT_FLOAT},
    {"duckedSprintScale", WOFS(duckedSprintScale), IFT_FLOAT},
    {"sprintOfsF", WOFS(sprintOfsF), IFT_FLOAT},
    {"sprintOfsR", WOFS(sprintOfsR), IFT_FLOAT},
    {"sprintOfsU", WOFS(sprintOfsU), IFT_FLOAT},
    {"sprintRotP", WOFS(sprintRotP), IFT_FLOAT},
    {"sprintRotY", WOFS(sprintRotY), IFT_FLOAT},
    {"sprintRotR", WOFS(sprintRotR), IFT_FLOAT},
    {"sprintBobH", WOFS(sprintBobH), IFT_FLOAT},
    {"sprintBobV", WOFS(sprintBobV), IFT_FLOAT},
    {"sprintScale", WOFS(sprintScale), IFT_FLOAT},
    {"duckedRotP", WOFS(duckedRotP), IFT_FLOAT},
    {"duckedRotY", WOFS(duckedRotY), IFT_FLOAT},
    {"duckedRotR", WOFS(duckedRotR), IFT_FLOAT},
    {"proneOfsF", WOFS(proneOfsF), IFT_FLOAT},
    {"proneOfsR", WOFS(proneOfsR), IFT_FLOAT},
    {"proneOfsU", WOFS(proneOfsU), IFT_FLOAT},
    {"proneMoveF", WOFS(proneMoveF), IFT_FLOAT},
    {"proneMoveR", WOFS(proneMoveR), IFT_FLOAT},
    {"proneMoveU", WOFS(proneMoveU), IFT_FLOAT},
    {"proneRotP", WOFS(proneRotP), IFT_FLOAT},
    {"proneRotY", WOFS(proneRotY), IFT_FLOAT},
    {"proneRotR", WOFS(proneRotR), IFT_FLOAT},
    {"posMoveRate", WOFS(posMoveRate), IFT_FLOAT},
    {"posProneMoveRate", WOFS(posProneMoveRate), IFT_FLOAT},
    {"standMoveMinSpeed", WOFS(standMoveMinSpeed), IFT_FLOAT},
    {"duckedMoveMinSpeed", WOFS(duckedMoveMinSpeed), IFT_FLOAT},
    {"proneMoveMinSpeed", WOFS(proneMoveMinSpeed), IFT_FLOAT},
    {"posRotRate", WOFS(posRotRate), IFT_FLOAT},
    {"posProneRotRate", WOFS(posProneRotRate), IFT_FLOAT},
    {"standRotMinSpeed", WOFS(standRotMinSpeed), IFT_FLOAT},
    {"duckedRotMinSpeed", WOFS(duckedRotMinSpeed), IFT_FLOAT},
    {"proneRotMinSpeed", WOFS(proneRotMinSpeed), IFT_FLOAT},
    {"worldModel", WOFS(worldModel[0]), IFT_MODEL},
    {"worldModel2", WOFS(worldModel[1]), IFT_MODEL},
    {"worldModel3", WOFS(worldModel[2]), IFT_MODEL},
    {"worldModel4", WOFS(worldModel[3]), IFT_MODEL},
    {"worldModel5", WOFS(worldModel[4]), IFT_MODEL},
    {"worldModel6", WOFS(worldModel[5]), IFT_MODEL},
    {"worldModel7", WOFS(worldModel[6]), IFT_MODEL},
    {"worldModel8", WOFS(worldModel[7]), IFT_MODEL},
    {"worldModel9", WOFS(worldModel[8]), IFT_MODEL},
    {"worldModel10", WOFS(worldModel[9]), IFT_MODEL},
    {"worldModel11", WOFS(worldModel[10]), IFT_MODEL},
    {"worldModel12", WOFS(worldModel[11]), IFT_MODEL},
    {"worldModel13", WOFS(worldModel[12]), IFT_MODEL},
    {"worldModel14", WOFS(worldModel[13]), IFT_MODEL},
    {"worldModel15", WOFS(worldModel[14]), IFT_MODEL},
    {"worldModel16", WOFS(worldModel[15]), IFT_MODEL},
    {"worldClipModel", WOFS(worldClipModel), IFT_MODEL},
    {"rocketModel", WOFS(rocketModel), IFT_MODEL},
    {"knifeModel", WOFS(knifeModel), IFT_MODEL},
    {"worldKnifeModel", WOFS(worldKnifeModel), IFT_MODEL},
    {"mountedModel", WOFS(mountedModel), IFT_MODEL},
    {"hudIcon", WOFS(hudIcon), IFT_MATERIAL},
    {"hudIconRatio", WOFS(hudIconRatio), WFT_ICONRATIO_HUD},
    {"ammoCounterIcon", WOFS(ammoCounterIcon), IFT_MATERIAL},
    {"ammoCounterIconRatio", WOFS(ammoCounterIconRatio), WFT_ICONRATIO_AMMOCOUNTER},
    {"ammoCounterClip", WOFS(ammoCounterClip), WFT_AMMOCOUNTER_CLIPTYPE},
    {"startAmmo", WOFS(startAmmo), IFT_INT},
    {"ammoName", WOFS(ammoName), IFT_HANDLER},
    {"clipName", WOFS(clipName), IFT_HANDLER},
    {"maxAmmo", WOFS(maxAmmo), IFT_INT},
    {"clipSize", WOFS(clipSize), IFT_INT},
    {"shotCount", WOFS(shotCount), IFT_INT},
    {"sharedAmmoCapName", WOFS(sharedAmmoCapName), IFT_HANDLER},
    {"sharedAmmoCap", WOFS(sharedAmmoCap), IFT_INT},
    {"unlimitedAmmo", WOFS(unlimitedAmmo), IFT_INT},
    {"damage", WOFS(damage), IFT_INT},
    {"damageDuration", WOFS(damageDuration), IFT_FLOAT},
    {"damageInterval", WOFS(damageInterval), IFT_FLOAT},
    {"playerDamage", WOFS(playerDamage), IFT_INT},
    {"meleeDamage", WOFS(meleeDamage), IFT_INT},
    {"fireDelay", WOFS(fireDelay), IFT_MILLISECONDS},
    {"meleeDelay", WOFS(meleeDelay), IFT_MILLISECONDS},
    {"meleeChargeDelay", WOFS(meleeChargeDelay), IFT_MILLISECONDS},
    {"detonateDelay", WOFS(detonateDelay), IFT_MILLISECONDS},
    {"fireTime", WOFS(fireTime), IFT_MILLISECONDS},
    {"rechamberTime", WOFS(rechamberTime), IFT_MILLISECONDS},
    {"rechamberBoltTime", WOFS(rechamberBoltTime), IFT_MILLISECONDS},
    {"holdFireTime", WOFS(holdFireTime), IFT_MILLISECONDS},
    {"detonateTime", WOFS(detonateTime), IFT_MILLISECONDS},
    {"meleeTime", WOFS(meleeTime), IFT_MILLISECONDS},
    {"meleeChargeTime", WOFS(meleeChargeTime), IFT_MILLISECONDS},
    {"reloadTime", WOFS(reloadTime), IFT_MILLISECONDS},
    {"reloadShowRocketTime", WOFS(reloadShowRocketTime), IFT_MILLISECONDS},
    {"reloadEmptyTime", WOFS(reloadEmptyTime), IFT_MILLISECONDS},
    {"reloadAddTime", WOFS(reloadAddTime), IFT_MILLISECONDS},
    {"reloadEmptyAddTime", WOFS(reloadEmptyAddTime), IFT_MILLISECONDS},
    {"reloadStartTime", WOFS(reloadStartTime), IFT_MILLISECONDS},
    {"reloadStartAddTime", WOFS(reloadStartAddTime), IFT_MILLISECONDS},
    {"reloadEndTime", WOFS(reloadEndTime), IFT_MILLISECONDS},
    {"dropTime", WOFS(dropTime), IFT_MILLISECONDS},
    {"raiseTime", WOFS(raiseTime), IFT_MILLISECONDS},
    {"altDropTime", WOFS(altDropTime), IFT_MILLISECONDS},
    {"altRaiseTime", WOFS(altRaiseTime), IFT_MILLISECONDS},
    {"quickDropTime", WOFS(quickDropTime), IFT_MILLISECONDS},
    {"quickRaiseTime", WOFS(quickRaiseTime), IFT_MILLISECONDS},
    {"firstRaiseTime", WOFS(firstRaiseTime), IFT_MILLISECONDS},
    {"emptyRaiseTime", WOFS(emptyRaiseTime), IFT_MILLISECONDS},
    {"emptyDropTime", WOFS(emptyDropTime), IFT_MILLISECONDS},
    {"sprintInTime", WOFS(sprintInTime), IFT_MILLISECONDS},
    {"sprintLoopTime", WOFS(sprintLoopTime), IFT_MILLISECONDS},
    {"sprintOutTime", WOFS(sprintOutTime), IFT_MILLISECONDS},
    {"deployTime", WOFS(deployTime), IFT_MILLISECONDS},
    {"breakdownTime", WOFS(breakdownTime), IFT_MILLISECONDS},
    {"nightVisionWearTime", WOFS(nightVisionWearTime), IFT_MILLISECONDS},
    {"nightVisionWearTimeFadeOutEnd", WOFS(nightVisionWearTimeFadeOutEnd), IFT_MILLISECONDS},
    {"nightVisionWearTimePowerUp", WOFS(nightVisionWearTimePowerUp), IFT_MILLISECONDS},
    {"nightVisionRemoveTime", WOFS(nightVisionRemoveTime), IFT_MILLISECONDS},
    {"nightVisionRemoveTimePowerDown", WOFS(nightVisionRemoveTimePowerDown), IFT_MILLISECONDS},
    {"nightVisionRemoveTimeFadeInStart", WOFS(nightVisionRemoveTimeFadeInStart), IFT_MILLISECONDS},
    {"fuseTime", WOFS(fuseTime), IFT_MILLISECONDS},
    {"aifuseTime", WOFS(aifuseTime), IFT_MILLISECONDS},
    {"requireLockonToFire", WOFS(requireLockonToFire), IFT_BOOL},
    {"noAdsWhenMagEmpty", WOFS(noAdsWhenMagEmpty), IFT_BOOL},
    {"avoidDropCleanup", WOFS(avoidDropCleanup), IFT_BOOL},
    {"autoAimRange", WOFS(autoAimRange), IFT_FLOAT},
    {"aimAssistRange", WOFS(aimAssistRange), IFT_FLOAT},
    {"aimAssistRangeAds", WOFS(aimAssistRangeAds), IFT_FLOAT},
    {"mountableWeapon", WOFS(mountableWeapon), IFT_BOOL},
    {"aimPadding", WOFS(aimPadding), IFT_FLOAT},
    {"enemyCrosshairRange", WOFS(enemyCrosshairRange), IFT_FLOAT},
    {"crosshairColorChange", WOFS(crosshairColorChange), IFT_BOOL},
    {"moveSpeedScale", WOFS(moveSpeedScale), IFT_FLOAT},
    {"adsMoveSpeedScale", WOFS(adsMoveSpeedScale), IFT_FLOAT},
    {"sprintDurationScale", WOFS(sprintDurationScale), IFT_FLOAT},
    {"adsZoomFov", WOFS(adsZoomFov), IFT_FLOAT},
    {"adsZoomInFrac", WOFS(adsZoomInFrac), IFT_FLOAT},
    {"adsZoomOutFrac", WOFS(adsZoomOutFrac), IFT_FLOAT},
    {"adsOverlayShader", WOFS(adsOverlayShader), IFT_MATERIAL},
    {"adsOverlayShaderLowRes", WOFS(adsOverlayShaderLowRes), IFT_MATERIAL},
    {"adsOverlayReticle", WOFS(adsOverlayReticle), WFT_OVERLAYRETICLE},
    {"adsOverlayInterface", WOFS(adsOverlayInterface), WFT_OVERLAYINTERFACE},
    {"adsOverlayWidth", WOFS(adsOverlayWidth), IFT_FLOAT},
    {"adsOverlayHeight", WOFS(adsOverlayHeight), IFT_FLOAT},
    {"adsBobFactor", WOFS(adsBobFactor), IFT_FLOAT},
    {"adsViewBobMult", WOFS(adsViewBobMult), IFT_FLOAT},
    {"hipSpreadStandMin", WOFS(hipSpreadStandMin), IFT_FLOAT},
    {"hipSpreadDuckedMin", WOFS(hipSpreadDuckedMin), IFT_FLOAT},
    {"hipSpreadProneMin", WOFS(hipSpreadProneMin), IFT_FLOAT},
    {"hipSpreadMax", WOFS(hipSpreadMax), IFT_FLOAT},
    {"hipSpreadDuckedMax", WOFS(hipSpreadDuckedMax), IFT_FLOAT},
    {"hipSpreadProneMax", WOFS(hipSpreadProneMax), IFT_FLOAT},
    {"hipSpreadDecayRate", WOFS(hipSpreadDecayRate), IFT_FLOAT},
    {"hipSpreadFireAdd", WOFS(hipSpreadFireAdd), IFT_FLOAT},
    {"hipSpreadTurnAdd", WOFS(hipSpreadTurnAdd), IFT_FLOAT},
    {"hipSpreadMoveAdd", WOFS(hipSpreadMoveAdd), IFT_FLOAT},
    {"hipSpreadDuckedDecay", WOFS(hipSpreadDuckedDecay), IFT_FLOAT},
    {"hipSpreadProneDecay", WOFS(hipSpreadProneDecay), IFT_FLOAT},
    {"hipReticleSidePos", WOFS(hipReticleSidePos), IFT_FLOAT},
    {"adsTransInTime", WOFS(adsTransInTime), IFT_MILLISECONDS},
    {"adsTransOutTime", WOFS(adsTransOutTime), IFT_MILLISECONDS},
    {"adsIdleAmount", WOFS(adsIdleAmount), IFT_FLOAT},
    {"hipIdleAmount", WOFS(hipIdleAmount), IFT_FLOAT},
    {"adsIdleSpeed", WOFS(adsIdleSpeed), IFT_FLOAT},
    {"hipIdleSpeed", WOFS(hipIdleSpeed), IFT_FLOAT},
    {"idleCrouchFactor", WOFS(idleCrouchFactor), IFT_FLOAT},
    {"idleProneFactor", WOFS(idleProneFactor), IFT_FLOAT},
    {"gunMaxPitch", WOFS(gunMaxPitch), IFT_FLOAT},
    {"gunMaxYaw", WOFS(gunMaxYaw), IFT_FLOAT},
    {"swayMaxAngle", WOFS(swayMaxAngle), IFT_FLOAT},
    {"swayLerpSpeed", WOFS(swayLerpSpeed), IFT_FLOAT},
    {"swayPitchScale", WOFS(swayPitchScale), IFT_FLOAT},
    {"swayYawScale", WOFS(swayYawScale), IFT_FLOAT},
    {"swayHorizScale", WOFS(swayHorizScale), IFT_FLOAT},
    {"swayVertScale", WOFS(swayVertScale), IFT_FLOAT},
    {"swayShellShockScale", WOFS(swayShellShockScale), IFT_FLOAT},
    {"adsSwayMaxAngle", WOFS(adsSwayMaxAngle), IFT_FLOAT},
    {"adsSwayLerpSpeed", WOFS(adsSwayLerpSpeed), IFT_FLOAT},
    {"adsSwayPitchScale", WOFS(adsSwayPitchScale), IFT_FLOAT},
    {"adsSwayYawScale", WOFS(adsSwayYawScale), IFT_FLOAT},
    {"adsSwayHorizScale", WOFS(adsSwayHorizScale), IFT_FLOAT},
    {"adsSwayVertScale", WOFS(adsSwayVertScale), IFT_FLOAT},
    {"rifleBullet", WOFS(rifleBullet), IFT_BOOL},
    {"armorPiercing", WOFS(armorPiercing), IFT_BOOL},
    {"boltAction", WOFS(boltAction), IFT_BOOL},
    {"aimDownSight", WOFS(aimDownSight), IFT_BOOL},
    {"rechamberWhileAds", WOFS(rechamberWhileAds), IFT_BOOL},
    {"adsViewErrorMin", WOFS(adsViewErrorMin), IFT_FLOAT},
    {"adsViewErrorMax", WOFS(adsViewErrorMax), IFT_FLOAT},
    {"cookOffHold", WOFS(cookOffHold), IFT_BOOL},
    {"clipOnly", WOFS(clipOnly), IFT_BOOL},
    {"canUseInVehicle", WOFS(canUseInVehicle), IFT_BOOL},
    {"noDropsOrRaises", WOFS(noDropsOrRaises), IFT_BOOL},
    {"adsFire", WOFS(adsFire), IFT_BOOL},
    {"cancelAutoHolsterWhenEmpty", WOFS(cancelAutoHolsterWhenEmpty), IFT_BOOL},
    {"suppressAmmoReserveDisplay", WOFS(suppressAmmoReserveDisplay), IFT_BOOL},
    {"enhanced", WOFS(enhanced), IFT_BOOL},
    {"laserSightDuringNightvision", WOFS(laserSightDuringNightvision), IFT_BOOL},
    {"bayonet", WOFS(bayonet), IFT_BOOL},
    {"killIcon", WOFS(killIcon), IFT_MATERIAL},
    {"killIconRatio", WOFS(killIconRatio), WFT_ICONRATIO_KILL},
    {"flipKillIcon", WOFS(flipKillIcon), IFT_BOOL},
    {"dpadIcon", WOFS(dpadIcon), IFT_MATERIAL},
    {"dpadIconRatio", WOFS(dpadIconRatio), WFT_ICONRATIO_DPAD},
    {"noPartialReload", WOFS(noPartialReload), IFT_BOOL},
    {"segmentedReload", WOFS(segmentedReload), IFT_BOOL},
    {"noADSAutoReload", WOFS(noADSAutoReload), IFT_BOOL},
    {"reloadAmmoAdd", WOFS(reloadAmmoAdd), IFT_INT},
    {"reloadStartAdd", WOFS(reloadStartAdd), IFT_INT},
    {"altWeapon", WOFS(altWeapon), IFT_HANDLER},
    {"dropAmmoMin", WOFS(dropAmmoMin), IFT_INT},
    {"dropAmmoMax", WOFS(dropAmmoMax), IFT_INT},
    {"blocksProne", WOFS(blocksProne), IFT_BOOL},
    {"silenced", WOFS(silenced), IFT_BOOL},
    {"explosionRadius", WOFS(explosionRadius), IFT_INT},
    {"explosionRadiusMin", WOFS(explosionRadiusMin), IFT_INT},
    {"explosionInnerDamage", WOFS(explosionInnerDamage), IFT_INT},
    {"explosionOuterDamage", WOFS(explosionOuterDamage), IFT_INT},
    {"damageConeAngle", WOFS(damageConeAngle), IFT_FLOAT},
    {"projectileSpeed", WOFS(projectileSpeed), IFT_INT},
    {"projectileSpeedUp", WOFS(projectileSpeedUp), IFT_INT},
    {"projectileSpeedForward", WOFS(projectileSpeedForward), IFT_INT},
    {"projectileActivateDist", WOFS(projectileActivateDist), IFT_INT},
    {"projectileLifetime", WOFS(projectileLifetime), IFT_FLOAT},
    {"timeToAccelerate", WOFS(timeToAccelerate), IFT_FLOAT},
    {"projectileCurvature", WOFS(projectileCurvature), IFT_FLOAT},
    {"projectileModel", WOFS(projectileModel), IFT_MODEL},
    {"projExplosionType", WOFS(projExplosionType), WFT_PROJ_EXPLOSION},
    {"projExplosionEffect", WOFS(projExplosionEffect), IFT_EFFECT},
    {"projExplosionEffectForceNormalUp", WOFS(projExplosionEffectForceNormalUp), IFT_BOOL},
    {"projDudEffect", WOFS(projDudEffect), IFT_EFFECT},
    {"projExplosionSound", WOFS(projExplosionSound), IFT_SOUND},
    {"projDudSound", WOFS(projDudSound), IFT_SOUND},
    {"mortarShellSound", WOFS(mortarShellSound), IFT_SOUND},
    {"tankShellSound", WOFS(tankShellSound), IFT_SOUND},
    {"projImpactExplode", WOFS(projImpactExplode), IFT_BOOL},
    {"stickiness", WOFS(stickiness), WFT_STICKINESS},
    {"hasDetonator", WOFS(hasDetonator), IFT_BOOL},
    {"timedDetonation", WOFS(timedDetonation), IFT_BOOL},
    {"rotate", WOFS(rotate), IFT_BOOL},
    {"holdButtonToThrow", WOFS(holdButtonToThrow), IFT_BOOL},
    {"freezeMovementWhenFiring", WOFS(freezeMovementWhenFiring), IFT_BOOL},
    {"lowAmmoWarningThreshold", WOFS(lowAmmoWarningThreshold), IFT_FLOAT},
    {"parallelDefaultBounce", WOFS(parallelBounce[0]), IFT_FLOAT},
    {"parallelBarkBounce", WOFS(parallelBounce[1]), IFT_FLOAT},
    {"parallelBrickBounce", WOFS(parallelBounce[2]), IFT_FLOAT},
    {"parallelCarpetBounce", WOFS(parallelBounce[3]), IFT_FLOAT},
    {"parallelClothBounce", WOFS(parallelBounce[4]), IFT_FLOAT},
    {"parallelConcreteBounce", WOFS(parallelBounce[5]), IFT_FLOAT},
    {"parallelDirtBounce", WOFS(parallelBounce[6]), IFT_FLOAT},
    {"parallelFleshBounce", WOFS(parallelBounce[7]), IFT_FLOAT},
    {"parallelFoliageBounce", WOFS(parallelBounce[8]), IFT_FLOAT},
    {"parallelGlassBounce", WOFS(parallelBounce[9]), IFT_FLOAT},
    {"parallelGrassBounce", WOFS(parallelBounce[10]), IFT_FLOAT},
    {"parallelGravelBounce", WOFS(parallelBounce[11]), IFT_FLOAT},
    {"parallelIceBounce", WOFS(parallelBounce[12]), IFT_FLOAT},
    {"parallelMetalBounce", WOFS(parallelBounce[13]), IFT_FLOAT},
    {"parallelMudBounce", WOFS(parallelBounce[14]), IFT_FLOAT},
    {"parallelPaperBounce", WOFS(parallelBounce[15]), IFT_FLOAT},
    {"parallelPlasterBounce", WOFS(parallelBounce[16]), IFT_FLOAT},
    {"parallelRockBounce", WOFS(parallelBounce[17]), IFT_FLOAT},
    {"parallelSandBounce", WOFS(parallelBounce[18]), IFT_FLOAT},
    {"parallelSnowBounce", WOFS(parallelBounce[19]), IFT_FLOAT},
    {"parallelWaterBounce", WOFS(parallelBounce[20]), IFT_FLOAT},
    {"parallelWoodBounce", WOFS(parallelBounce[21]), IFT_FLOAT},
    {"parallelAsphaltBounce", WOFS(parallelBounce[22]), IFT_FLOAT},
    {"parallelCeramicBounce", WOFS(parallelBounce[23]), IFT_FLOAT},
    {"parallelPlasticBounce", WOFS(parallelBounce[24]), IFT_FLOAT},
    {"parallelRubberBounce", WOFS(parallelBounce[25]), IFT_FLOAT},
    {"parallelCushionBounce", WOFS(parallelBounce[26]), IFT_FLOAT},
    {"parallelFruitBounce", WOFS(parallelBounce[27]), IFT_FLOAT},
    {"parallelPaintedMetalBounce", WOFS(parallelBounce[28]), IFT_FLOAT},
    {"perpendicularDefaultBounce", WOFS(perpendicularBounce[0]), IFT_FLOAT},
    {"perpendicularBarkBounce", WOFS(perpendicularBounce[1]), IFT_FLOAT},
    {"perpendicularBrickBounce", WOFS(perpendicularBounce[2]), IFT_FLOAT},
    {"perpendicularCarpetBounce", WOFS(perpendicularBounce[3]), IFT_FLOAT},
    {"perpendicularClothBounce", WOFS(perpendicularBounce[4]), IFT_FLOAT},
    {"perpendicularConcreteBounce", WOFS(perpendicularBounce[5]), IFT_FLOAT},
    {"perpendicularDirtBounce", WOFS(perpendicularBounce[6]), IFT_FLOAT},
    {"perpendicularFleshBounce", WOFS(perpendicularBounce[7]), IFT_FLOAT},
    {"perpendicularFoliageBounce", WOFS(perpendicularBounce[8]), IFT_FLOAT},
    {"perpendicularGlassBounce", WOFS(perpendicularBounce[9]), IFT_FLOAT},
    {"perpendicularGrassBounce", WOFS(perpendicularBounce[10]), IFT_FLOAT},
    {"perpendicularGravelBounce", WOFS(perpendicularBounce[11]), IFT_FLOAT},
    {"perpendicularIceBounce", WOFS(perpendicularBounce[12]), IFT_FLOAT},
    {"perpendicularMetalBounce", WOFS(perpendicularBounce[13]), IFT_FLOAT},
    {"perpendicularMudBounce", WOFS(perpendicularBounce[14]), IFT_FLOAT},
    {"perpendicularPaperBounce", WOFS(perpendicularBounce[15]), IFT_FLOAT},
    {"perpendicularPlasterBounce", WOFS(perpendicularBounce[16]), IFT_FLOAT},
    {"perpendicularRockBounce", WOFS(perpendicularBounce[17]), IFT_FLOAT},
    {"perpendicularSandBounce", WOFS(perpendicularBounce[18]), IFT_FLOAT},
    {"perpendicularSnowBounce", WOFS(perpendicularBounce[19]), IFT_FLOAT},
    {"perpendicularWaterBounce", WOFS(perpendicularBounce[20]), IFT_FLOAT},
    {"perpendicularWoodBounce", WOFS(perpendicularBounce[21]), IFT_FLOAT},
    {"perpendicularAsphaltBounce", WOFS(perpendicularBounce[22]), IFT_FLOAT},
    {"perpendicularCeramicBounce", WOFS(perpendicularBounce[23]), IFT_FLOAT},
    {"perpendicularPlasticBounce", WOFS(perpendicularBounce[24]), IFT_FLOAT},
    {"perpendicularRubberBounce", WOFS(perpendicularBounce[25]), IFT_FLOAT},
    {"perpendicularCushionBounce", WOFS(perpendicularBounce[26]), IFT_FLOAT},
    {"perpendicularFruitBounce", WOFS(perpendicularBounce[27]), IFT_FLOAT},
    {"perpendicularPaintedMetalBounce", WOFS(perpendicularBounce[28]), IFT_FLOAT},
    {"projTrailEffect", WOFS(projTrailEffect), IFT_EFFECT},
    {"projectileRed", WOFS(projectileRed), IFT_FLOAT},
    {"projectileGreen", WOFS(projectileGreen), IFT_FLOAT},
    {"projectileBlue", WOFS(projectileBlue), IFT_FLOAT},
    {"guidedMissileType", WOFS(guidedMissileType), WFT_GUIDED_MISSILE_TYPE},
    {"guidedMissileType", WOFS(guidedMissileType), WFT_GUIDED_MISSILE_TYPE},
    {"maxSteeringAccel", WOFS(maxSteeringAccel), IFT_FLOAT},
    {"projIgnitionDelay", WOFS(projIgnitionDelay), IFT_INT},
    {"projIgnitionEffect", WOFS(projIgnitionEffect), IFT_EFFECT},
    {"projIgnitionSound", WOFS(projIgnitionSound), IFT_SOUND},
    {"adsAimPitch", WOFS(adsAimPitch), IFT_FLOAT},
    {"adsCrosshairInFrac", WOFS(adsCrosshairInFrac), IFT_FLOAT},
    {"adsCrosshairOutFrac", WOFS(adsCrosshairOutFrac), IFT_FLOAT},
    {"adsGunKickReducedKickBullets", WOFS(adsGunKickReducedKickBullets), IFT_INT},
    {"adsGunKickReducedKickPercent", WOFS(adsGunKickReducedKickPercent), IFT_FLOAT},
    {"adsGunKickPitchMin", WOFS(adsGunKickPitchMin), IFT_FLOAT},
    {"adsGunKickPitchMax", WOFS(adsGunKickPitchMax), IFT_FLOAT},
    {"adsGunKickYawMin", WOFS(adsGunKickYawMin), IFT_FLOAT},
    {"adsGunKickYawMax", WOFS(adsGunKickYawMax), IFT_FLOAT},
    {"adsGunKickAccel", WOFS(adsGunKickAccel), IFT_FLOAT},
    {"adsGunKickSpeedMax", WOFS(adsGunKickSpeedMax), IFT_FLOAT},
    {"adsGunKickSpeedDecay", WOFS(adsGunKickSpeedDecay), IFT_FLOAT},
    {"adsGunKickStaticDecay", WOFS(adsGunKickStaticDecay), IFT_FLOAT},
    {"adsViewKickPitchMin", WOFS(adsViewKickPitchMin), IFT_FLOAT},
    {"adsViewKickPitchMax", WOFS(adsViewKickPitchMax), IFT_FLOAT},
    {"adsViewKickYawMin", WOFS(adsViewKickYawMin), IFT_FLOAT},
    {"adsViewKickYawMax", WOFS(adsViewKickYawMax), IFT_FLOAT},
    {"adsViewKickCenterSpeed", WOFS(adsViewKickCenterSpeed), IFT_FLOAT},
    {"adsSpread", WOFS(adsSpread), IFT_FLOAT},
    {"hipGunKickReducedKickBullets", WOFS(hipGunKickReducedKickBullets), IFT_INT},
    {"hipGunKickReducedKickPercent", WOFS(hipGunKickReducedKickPercent), IFT_FLOAT},
    {"hipGunKickPitchMin", WOFS(hipGunKickPitchMin), IFT_FLOAT},
    {"hipGunKickPitchMax", WOFS(hipGunKickPitchMax), IFT_FLOAT},
    {"hipGunKickYawMin", WOFS(hipGunKickYawMin), IFT_FLOAT},
    {"hipGunKickYawMax", WOFS(hipGunKickYawMax), IFT_FLOAT},
    {"hipGunKickAccel", WOFS(hipGunKickAccel), IFT_FLOAT},
    {"hipGunKickSpeedMax", WOFS(hipGunKickSpeedMax), IFT_FLOAT},
    {"hipGunKickSpeedDecay", WOFS(hipGunKickSpeedDecay), IFT_FLOAT},
    {"hipGunKickStaticDecay", WOFS(hipGunKickStaticDecay), IFT_FLOAT},
    {"hipViewKickPitchMin", WOFS(hipViewKickPitchMin), IFT_FLOAT},
    {"hipViewKickPitchMax", WOFS(hipViewKickPitchMax), IFT_FLOAT},
    {"hipViewKickYawMin", WOFS(hipViewKickYawMin), IFT_FLOAT},
    {"hipViewKickYawMax", WOFS(hipViewKickYawMax), IFT_FLOAT},
    {"hipViewKickCenterSpeed", WOFS(hipViewKickCenterSpeed), IFT_FLOAT},
    {"fightDist", WOFS(fightDist), IFT_FLOAT},
    {"maxDist", WOFS(maxDist), IFT_FLOAT},
    {"aiVsAiAccuracyGraph", WOFS(aiVsAiAccuracyGraph), IFT_HANDLER},
    {"aiVsPlayerAccuracyGraph", WOFS(aiVsPlayerAccuracyGraph), IFT_HANDLER},
    {"adsReloadTransTime", WOFS(adsReloadTransTime), IFT_MILLISECONDS},
    {"leftArc", WOFS(leftArc), IFT_FLOAT},
    {"rightArc", WOFS(rightArc), IFT_FLOAT},
    {"topArc", WOFS(topArc), IFT_FLOAT},
    {"bottomArc", WOFS(bottomArc), IFT_FLOAT},
    {"accuracy", WOFS(accuracy), IFT_FLOAT},
    {"aiSpread", WOFS(aiSpread), IFT_FLOAT},
    {"playerSpread", WOFS(playerSpread), IFT_FLOAT},
    {"minVertTurnSpeed", WOFS(minVertTurnSpeed), IFT_FLOAT},
    {"minHorTurnSpeed", WOFS(minHorTurnSpeed), IFT_FLOAT},
    {"maxVertTurnSpeed", WOFS(maxVertTurnSpeed), IFT_FLOAT},
    {"maxHorTurnSpeed", WOFS(maxHorTurnSpeed), IFT_FLOAT},
    {"pitchConvergenceTime", WOFS(pitchConvergenceTime), IFT_FLOAT},
    {"yawConvergenceTime", WOFS(yawConvergenceTime), IFT_FLOAT},
    {"suppressionTime", WOFS(suppressionTime), IFT_FLOAT},
    {"maxRange", WOFS(maxRange), IFT_FLOAT},
    {"animHorRotateInc", WOFS(animHorRotateInc), IFT_FLOAT},
    {"playerPositionDist", WOFS(playerPositionDist), IFT_FLOAT},
    {"useHintString", WOFS(useHintString), IFT_HANDLER},
    {"dropHintString", WOFS(dropHintString), IFT_HANDLER},
    {"horizViewJitter", WOFS(horizViewJitter), IFT_FLOAT},
    {"vertViewJitter", WOFS(vertViewJitter), IFT_FLOAT},
    {"script", WOFS(script), IFT_HANDLER},
    {"minDamage", WOFS(minDamage), IFT_INT},
    {"minPlayerDamage", WOFS(minPlayerDamage), IFT_INT},
    {"maxDamageRange", WOFS(maxDamageRange), IFT_FLOAT},
    {"minDamageRange", WOFS(minDamageRange), IFT_FLOAT},
    {"destabilizationRateTime", WOFS(destabilizationRateTime), IFT_FLOAT},
    {"destabilizationCurvatureMax", WOFS(destabilizationCurvatureMax), IFT_FLOAT},
    {"destabilizeDistance", WOFS(destabilizeDistance), IFT_INT},
    {"locNone", WOFS(locationDamageMultipliers[0]), IFT_FLOAT},
    {"locHelmet", WOFS(locationDamageMultipliers[1]), IFT_FLOAT},
    {"locHead", WOFS(locationDamageMultipliers[2]), IFT_FLOAT},
    {"locNeck", WOFS(locationDamageMultipliers[3]), IFT_FLOAT},
    {"locTorsoUpper", WOFS(locationDamageMultipliers[4]), IFT_FLOAT},
    {"locTorsoLower", WOFS(locationDamageMultipliers[5]), IFT_FLOAT},
    {"locRightArmUpper", WOFS(locationDamageMultipliers[6]), IFT_FLOAT},
    {"locLeftArmUpper", WOFS(locationDamageMultipliers[7]), IFT_FLOAT},
    {"locRightArmLower", WOFS(locationDamageMultipliers[8]), IFT_FLOAT},
    {"locLeftArmLower", WOFS(locationDamageMultipliers[9]), IFT_FLOAT},
    {"locRightHand", WOFS(locationDamageMultipliers[10]), IFT_FLOAT},
    {"locLeftHand", WOFS(locationDamageMultipliers[11]), IFT_FLOAT},
    {"locRightLegUpper", WOFS(locationDamageMultipliers[12]), IFT_FLOAT},
    {"locLeftLegUpper", WOFS(locationDamageMultipliers[13]), IFT_FLOAT},
    {"locRightLegLower", WOFS(locationDamageMultipliers[14]), IFT_FLOAT},
    {"locLeftLegLower", WOFS(locationDamageMultipliers[15]), IFT_FLOAT},
    {"locRightFoot", WOFS(locationDamageMultipliers[16]), IFT_FLOAT},
    {"locLeftFoot", WOFS(locationDamageMultipliers[17]), IFT_FLOAT},
    {"locGun", WOFS(locationDamageMultipliers[18]), IFT_FLOAT},
    {"fireRumble", WOFS(fireRumble), IFT_HANDLER},
    {"meleeImpactRumble", WOFS(meleeImpactRumble), IFT_HANDLER},
    {"adsDofStart", WOFS(adsDofStart), IFT_FLOAT},
    {"adsDofEnd", WOFS(adsDofEnd), IFT_FLOAT},
    {"flameTableFirstPerson", WOFS(flameTableFirstPerson), IFT_HANDLER},
    {"flameTableThirdPerson", WOFS(flameTableThirdPerson), IFT_HANDLER},
    {"tagFx_preparationEffect", WOFS(tagFx_preparationEffect), IFT_EFFECT},
    {"tagFlash_preparationEffect", WOFS(tagFlash_preparationEffect), IFT_EFFECT},
};

// --- Enumerations ---------------------------------------------------------------------

const char *const weaponTypeNames[] = {"bullet", "grenade", "projectile", "binoculars", "gas", "bomb", "mine", nullptr};
// In each of these lists the position of a name is the value stored in the record, so the order
// must match the enumeration used in code: "pistol" is 4 and has to equal WEAPCLASS_PISTOL. New
// names go before the closing null, which ends the search in BG_ParseWeaponCustomField.
const char *const weaponClassNames[] = {"rifle",          "mg",     "smg",        "spread", "pistol", "grenade",
                                        "rocketlauncher", "turret", "non-player", "gas",    "item",   nullptr};
const char *const overlayReticleNames[] = {"none", "crosshair", nullptr};
const char *const penetrateTypeNames[] = {"none", "small", "medium", "large", nullptr};
// Twelve names, from "none" at 0 to "tank_shell" at 11. Inserting one in the middle would renumber
// the names after it, while records already stored would keep their old numbers.
const char *const impactTypeNames[] = {"none",           "bullet_small",   "bullet_large",    "bullet_ap",
                                       "shotgun",        "grenade_bounce", "grenade_explode", "rifle_grenade",
                                       "rocket_explode", "projectile_dud", "mortar_shell",    "tank_shell",
                                       nullptr};
const char *const stanceNames[] = {"stand", "duck", "prone", nullptr};
// A name is compared as a whole, spaces included, so "heavy explosive" is one entry with the value
// 6.
const char *const projExplosionNames[] = {"grenade", "rocket",          "flashbang", "none",       "dud",
                                          "smoke",   "heavy explosive", "fire",      "napalmblob", nullptr};
// Weap_OffhandStart uses these positions as plain numbers 1, 2 and 3, so a change of order here
// would put the wrong grenade on a button.
const char *const offhandClassNames[] = {"None", "Frag Grenade", "Smoke Grenade", "Flash Grenade", nullptr};
const char *const activeReticleNames[] = {"None", "Pip-On-A-Stick", "Bouncing diamond", nullptr};
const char *const guidedMissileNames[] = {"None", "Seeker", "Plunge", "Loft", "Ballistic", nullptr};
// The comma in the last name is part of it: "Stick to ground, maintain yaw" is the single value 3.
const char *const stickinessNames[] = {"Don't stick", "Stick to all", "Stick to ground",
                                       "Stick to ground, maintain yaw", nullptr};
const char *const overlayInterfaceNames[] = {"None", "Loft", "Turret Scope", nullptr};
// "altmode", at 3, marks the alternate modes from which Weap_FinishWeaponChange goes back through
// the base weapon.
const char *const inventoryTypeNames[] = {"primary", "offhand", "item", "altmode", nullptr};
// For the burst entries the value equals the number of rounds: "3-Round Burst" sits at 3.
const char *const fireTypeNames[] = {"Full Auto",     "Single Shot",   "2-Round Burst",
                                     "3-Round Burst", "4-Round Burst", nullptr};
const char *const clipTypeNames[] = {"bottom", "top", "left", "harrow", "ptrs", "lmg", nullptr};
const char *const ammoCounterClipNames[] = {"None",   "Magazine", "ShortMagazine", "Shotgun",
                                            "Rocket", "Beltfed",  "AltWeapon",     nullptr};
// Shared by the HUD, ammo counter, kill and dpad icon kinds, so a new ratio becomes valid for all
// four at once.
const char *const iconRatioNames[] = {"1:1", "2:1", "4:1", nullptr};

// Ties a custom field kind to its list of names and to the error raised for a name that is not in
// the list.
struct EnumKind
{
    int kind;
    // Null for WFT_ANIMTYPE, whose names are read from a file at run time. The parser must test
    // for that kind before it walks the list.
    const char *const *names;
    // A format with two strings, in this order: the value that was refused and then the name of
    // the weapon.
    const char *message;
};

// Searched from the top for the kind being parsed. A kind without a row goes on to the switch in
// BG_ParseWeaponCustomField, where an unknown one raises an error.
const EnumKind enumKinds[] = {
    {WFT_WEAPONTYPE, weaponTypeNames, "\025Unknown weapon type \"%s\" in \"%s\"\n"},
    {WFT_WEAPONCLASS, weaponClassNames, "\025Unknown weapon class \"%s\" in \"%s\"\n"},
    {WFT_OVERLAYRETICLE, overlayReticleNames, "\025Unknown weapon overlay reticle \"%s\" in \"%s\"\n"},
    {WFT_PENETRATE_TYPE, penetrateTypeNames, "\025Unknown penetration type \"%s\" in \"%s\"\n"},
    {WFT_IMPACT_TYPE, impactTypeNames, "\025Unknown impact type \"%s\" in \"%s\"\n"},
    {WFT_STANCE, stanceNames, "\025Unknown weapon stance \"%s\" in \"%s\"\n"},
    {WFT_PROJ_EXPLOSION, projExplosionNames, "\025Unknown projectile explosion \"%s\" in \"%s\"\n"},
    {WFT_OFFHAND_CLASS, offhandClassNames, "\025Unknown offhand class \"%s\" in \"%s\"\n"},
    {WFT_ANIMTYPE, nullptr, "\025Unknown playerAnimType \"%s\" in \"%s\"\n"},
    {WFT_ACTIVE_RETICLE_TYPE, activeReticleNames, "\025Unknown activeReticleType \"%s\" in \"%s\"\n"},
    {WFT_GUIDED_MISSILE_TYPE, guidedMissileNames, "\025Unknown guided missile type \"%s\" in \"%s\"\n"},
    {WFT_STICKINESS, stickinessNames, "\025Unknown weapon stickiness \"%s\" in \"%s\"\n"},
    {WFT_OVERLAYINTERFACE, overlayInterfaceNames, "\025Unknown weapon ads overlay interface \"%s\" in \"%s\"\n"},
    {WFT_INVENTORYTYPE, inventoryTypeNames, "\025Unknown weapon inventory type \"%s\" in \"%s\"\n"},
    {WFT_FIRETYPE, fireTypeNames, "\025Unknown weapon fire type \"%s\" in \"%s\"\n"},
    {WFT_CLIPTYPE, clipTypeNames, "\025Unknown weapon clip type \"%s\" in \"%s\"\n"},
    {WFT_AMMOCOUNTER_CLIPTYPE, ammoCounterClipNames, "\025Unknown ammoCounter clip type \"%s\" in \"%s\"\n"},
    {WFT_ICONRATIO_HUD, iconRatioNames, "\025Unknown icon ratio type \"%s\" in \"%s\"\n"},
    {WFT_ICONRATIO_AMMOCOUNTER, iconRatioNames, "\025Unknown icon ratio type \"%s\" in \"%s\"\n"},
    {WFT_ICONRATIO_KILL, iconRatioNames, "\025Unknown icon ratio type \"%s\" in \"%s\"\n"},
    {WFT_ICONRATIO_DPAD, iconRatioNames, "\025Unknown icon ratio type \"%s\" in \"%s\"\n"},
};

// --- Player animation types -------------------------------------------------------------

const char *playerAnimTypeNames[MAX_PLAYER_ANIM_TYPES];
// Number of valid entries in playerAnimTypeNames. Only slots below it may be read, since a reload
// of the list resets the count and leaves old pointers behind it.
int playerAnimTypeCount;
// The three special types are remembered by index while the list is loaded; -1 says that the list
// has no such name.
int playerAnimTypeRevivee = -1;
int playerAnimTypeSniper = -1;
int playerAnimTypeBriefcase = -1;

// --- Surface sound lists -------------------------------------------------------------------

struct BounceSoundList
{
    // A permanent copy of the value from the weapon file, and the key under which the list is
    // found again.
    const char *name;
    // An array of WEAPON_BOUNCE_SOUND_COUNT entries, one for each surface type. Weapons that name
    // the same sounds share the one array.
    SoundAliasList **sounds;
};
// A fixed table: BounceSoundListFor raises an error rather than writing past its end.
BounceSoundList bounceSoundLists[MAX_BOUNCE_SOUND_LISTS];
int bounceSoundListCount;

// --- Flame tables of the weapon being loaded -------------------------------------------------

FlameTable *flameTableCache[2];
// BG_LoadWeaponFile sets this back to zero for each weapon, so a table is shared only between the
// first and third person names of that weapon. Two slots are therefore enough.
int flameTableCacheCount;

// Stands in for every string that is not set, so that code may look at the first character of a
// string field without testing for null.
const char emptyText[] = "";

// The copy lives in low hunk memory and is not released here, so it is meant for text that lasts
// as long as the weapon definitions. The length plus one takes the closing zero along.
char *CopyPermanent(const char *text)
{
    const int length = static_cast<int>(std::strlen(text));
    char *copy = static_cast<char *>(Hunk_AllocLowAlign(length + 1, 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Reaches a member through its offset in the key table. Nothing checks the type, so the caller has
// to derive T from the kind of the row.
template <class T>
T &FieldAt(void *record, int offset)
{
    return *reinterpret_cast<T *>(static_cast<uint8_t *>(record) + offset);
}

// The sound alias of a name: sounds are not loaded on the server.
SoundAliasList *LookupSoundAlias(const char *) { return nullptr; }

// Returns the sounds for a name, building the array on the first use and sharing it afterwards.
// Names are compared with their case, so "Metal" and "metal" would make two lists.
SoundAliasList **BounceSoundListFor(const char *value)
{
    // No name means no list, and the field stays null.
    if (!value[0])
        return nullptr;
    for (int i = 0; i < bounceSoundListCount; i++)
        if (!std::strcmp(bounceSoundLists[i].name, value))
            return bounceSoundLists[i].sounds;
    // Checked before anything is allocated, and only for a new name: names already in the table
    // are still found when it is full.
    if (bounceSoundListCount == MAX_BOUNCE_SOUND_LISTS)
        Com_RaiseError(ERR_DROP, "\025Exceeded MAX_SURFACE_TYPE_SOUND_LISTS (%d)", MAX_BOUNCE_SOUND_LISTS);
    auto **sounds = static_cast<SoundAliasList **>(
        Hunk_AllocLowAlign(static_cast<int>(sizeof(SoundAliasList *)) * WEAPON_BOUNCE_SOUND_COUNT, 4));
    char alias[256];
    std::snprintf(alias, sizeof(alias), "%s_default", value);
    // Stands in for surfaces without a sound of their own. For a value "nade" the alias asked for
    // is "nade_default", and the loop then asks for "nade_" followed by each surface name.
    SoundAliasList *fallback = LookupSoundAlias(alias);
    for (int j = 0; j < WEAPON_BOUNCE_SOUND_COUNT; j++)
    {
        std::snprintf(alias, sizeof(alias), "%s_%s", value, Com_SurfaceTypeName(j));
        SoundAliasList *sound = LookupSoundAlias(alias);
        // With sound lookups returning null on the server both sides are null, so the array exists
        // with its full length but holds only null entries.
        sounds[j] = sound ? sound : fallback;
    }
    // The name is copied because the value belongs to the caller. The count goes up last, when the
    // entry is complete.
    bounceSoundLists[bounceSoundListCount].name = CopyPermanent(value);
    bounceSoundLists[bounceSoundListCount].sounds = sounds;
    bounceSoundListCount++;
    return sounds;
}

// Interns the text in lower case, so names that differ only in case get the same number. The
// result is cut to the 16 bits that the weapon's tag and notetrack fields take.
uint16_t LowercaseScriptString(const char *text)
{
    return static_cast<uint16_t>(Scr_InternLowercaseString(text, 0, 0));
}

void ParseHideTags(WeaponDef *weapDef, const char *value)
{
    // Clears the whole array first, so slots after the last tag are zero and nothing remains from
    // an earlier value.
    std::memset(weapDef->hideTags, 0, sizeof(weapDef->hideTags));
    const char *cursor = value;
    int count = 0;
    Com_BeginParseSession("hideTags");
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        // An empty token marks the end of the text.
        if (!token[0])
            break;
        // Tested before the store, so a list of exactly WEAPON_HIDE_TAG_COUNT tags is accepted and
        // the next tag raises the error. The parse session is closed first because control does
        // not come back from the error.
        if (count == WEAPON_HIDE_TAG_COUNT)
        {
            Com_EndParseSession();
            Com_RaiseError(ERR_DROP, "\025maximum hide tags (%s) exceeded: %i > %i", token, count + 1,
                           WEAPON_HIDE_TAG_COUNT);
        }
        weapDef->hideTags[count++] = LowercaseScriptString(token);
    }
    Com_EndParseSession();
}

void ParseNotetrackSoundMap(WeaponDef *weapDef, const char *value)
{
    // The tokens alternate between a notetrack and its sound. Row 0 of the map takes the
    // notetracks and row 1 the sounds, at the same index: "a b c d" gives a to b at index 0 and c
    // to d at index 1.
    std::memset(weapDef->notetrackSoundMap, 0, sizeof(weapDef->notetrackSoundMap));
    // Holds a notetrack until its sound arrives. An empty first character means that the next
    // token is a notetrack.
    char pendingKey[64] = {};
    int count = 0;
    const char *cursor = value;
    Com_BeginParseSession("notetrackSoundMap");
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        if (!token[0])
            break;
        // The count goes up only with a complete pair, so when the map is full the notetrack of
        // one more pair already raises the error.
        if (count == WEAPON_NOTETRACK_SOUND_COUNT)
        {
            // The token is copied before the session is closed, so the message does not depend on
            // the parser's buffer.
            const std::string entry = token;
            Com_EndParseSession();
            Com_RaiseError(ERR_DROP, "\025Max notetrack-to-sound mappings (%i) exceeded with entry \"%s\".\n",
                           WEAPON_NOTETRACK_SOUND_COUNT, entry.c_str());
        }
        // A notetrack is waiting, so this token is its sound. Both are stored together, and the
        // buffer is emptied for the next pair.
        if (pendingKey[0])
        {
            weapDef->notetrackSoundMap[0][count] = LowercaseScriptString(pendingKey);
            weapDef->notetrackSoundMap[1][count] = LowercaseScriptString(token);
            count++;
            pendingKey[0] = 0;
            continue;
        }
        const int length = static_cast<int>(std::strlen(token));
        // At most 62 characters are accepted. Together with the closing zero they take 63 of the
        // 64 bytes, so the copy below always fits.
        if (length > 62)
        {
            const std::string entry = token;
            Com_EndParseSession();
            Com_RaiseError(ERR_DROP, "\025Notetrack-to-sound: keyname \"%s\" is too long (length %i/%i).\n",
                           entry.c_str(), length, 63);
        }
        std::memcpy(pendingKey, token, length + 1);
    }
    Com_EndParseSession();
    // A notetrack at the end without a sound is only warned about and left out; the pairs before
    // it stay in the map.
    if (pendingKey[0])
        Com_PrintWarningToChannel(
            0, "Notetrack-to-Sound: Weapon '%s' has bad entry; notetrack '%s' doesn't have a corresponding sound.\n",
            weapDef->name, pendingKey);
}

// The pairs of an info string, read once: the first value of each key,
// keyed by the key with ASCII letters folded.
class InfoPairs
{
public:
    // Splits the text once, so that the more than five hundred lookups that follow need not each
    // scan the whole string.
    explicit InfoPairs(const char *info)
    {
        const size_t length = std::strlen(info);
        // No key or value can be longer than the text itself, so buffers of its length plus one
        // hold whatever Info_NextPair writes.
        std::vector<char> key(length + 1), value(length + 1);
        values_.reserve(512);
        const char *cursor = info;
        while (*cursor)
        {
            Info_NextPair(&cursor, key.data(), value.data());
            std::string folded = key.data();
            // Folds only A to Z and ignores the locale, exactly as FoldedFieldNames does. The two
            // must stay the same or keys would no longer be found.
            for (char &c : folded)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            // emplace leaves an existing entry alone, which is what makes the first of several
            // equal keys win.
            values_.emplace(std::move(folded), value.data());
        }
    }

    // The value of a key already folded, "" when absent.
    const char *Find(const std::string &folded) const
    {
        // The pointer belongs to the map and is good only while this object lives. A key that is
        // absent and one with an empty value cannot be told apart, and the loader treats them
        // alike.
        auto it = values_.find(folded);
        return it == values_.end() ? "" : it->second.c_str();
    }

private:
    std::unordered_map<std::string, std::string> values_;
};

// Reads every row of the key table from pairs tokenised once.  Each present
// value goes through the shared field reader as a one-pair info string, so
// every kind is converted exactly as other field tables convert it.
// The key table's names with their letters folded, made once.
const std::vector<std::string> &FoldedFieldNames()
{
    // Built on the first call and kept. The names stand in the order of weaponFields, so an index
    // into one is valid in the other.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> folded;
        for (const InfoFieldDef &field : weaponFields)
        {
            std::string name = field.name;
            for (char &c : name)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            folded.push_back(std::move(name));
        }
        return folded;
    }();
    return names;
}

// A float or a time that is not a finite number is refused, and the file
// with it (named by path) does not load.
bool ReadWeaponFields(WeaponDef *weapDef, const char *info, const char *path)
{
    // Fills the record row by row and reports whether every value was accepted. It goes on after a
    // bad value, so one attempt to load names all the bad fields and not just the first.
    const InfoPairs pairs(info);
    const std::vector<std::string> &folded = FoldedFieldNames();
    bool ok = true;
    std::string single;
    for (int row = 0; row < WEAPON_FIELD_COUNT; row++)
    {
        const InfoFieldDef &field = weaponFields[row];
        const char *value = pairs.Find(folded[row]);
        // A missing or empty value leaves what the caller prepared: zero for numbers and the empty
        // string for text.
        if (!value[0])
            continue;
        // Used only for the check. Text that is not a number gives 0 here, which is finite, and so
        // goes on to the shared reader.
        const double number = std::strtod(value, nullptr);
        // A float is tested after narrowing: "1e39" is finite as a double but infinite as a float,
        // and is refused. A time is tested as the double it was read as.
        if ((field.type == IFT_FLOAT && !std::isfinite(static_cast<float>(number))) ||
            (field.type == IFT_MILLISECONDS && !std::isfinite(number)))
        {
            Com_PrintWarningToChannel(17, "WARNING: \"%s\": the value \"%s\" of %s is not a finite number\n", path,
                                      value, field.name);
            ok = false;
            continue;
        }
        // Builds a string such as \fireTime\0.1, with the key spelled as in the table.
        single.assign("\\").append(field.name).append("\\").append(value);
        // The single row is passed with a count of 1. Custom kinds come back through
        // BG_ParseWeaponCustomField, and strings are stored by BG_CopyWeaponString.
        if (!Info_ReadFieldsIntoRecord(weapDef, &field, 1, single.c_str(), WFT_NUM_FIELD_TYPES,
                                       BG_ParseWeaponCustomField, BG_CopyWeaponString))
            ok = false;
    }
    return ok;
}

// The range a weapon's numbers are held to: the rows below for the fields
// they cover, else the range of the field's kind.  The destabilization angle
// is held to +-1,000,000,000 only, so that its own check still refuses it
// from there up.
struct NumberRange
{
    int32_t first;  // offsets of the first and the last field of the row
    int32_t last;
    double minimum;
    double maximum;
};

// Expands to two initializers, the first and the last offset of a row, for rows that cover a
// single field.
#define ONE_FIELD(field) WOFS(field), WOFS(field)

// The first row containing the offset is used. A row with two different ends covers every field
// laid out between them, as the one for the 19 location multipliers does, so a member placed
// inside that span would be held to its range too.
const NumberRange fieldRanges[] = {
    {ONE_FIELD(damage), 0.0, WEAPON_DAMAGE_MAX},
    {ONE_FIELD(playerDamage), 0.0, WEAPON_DAMAGE_MAX},
    {ONE_FIELD(meleeDamage), 0.0, WEAPON_DAMAGE_MAX},
    {ONE_FIELD(minDamage), 0.0, WEAPON_DAMAGE_MAX},
    {ONE_FIELD(minPlayerDamage), 0.0, WEAPON_DAMAGE_MAX},
    {ONE_FIELD(explosionInnerDamage), 0.0, WEAPON_DAMAGE_MAX},
    {ONE_FIELD(explosionOuterDamage), 0.0, WEAPON_DAMAGE_MAX},
    {WOFS(locationDamageMultipliers[0]), WOFS(locationDamageMultipliers[18]), 0.0, WEAPON_DAMAGE_SCALE_MAX},
    {ONE_FIELD(clipSize), 0.0, WEAPON_ROUNDS_MAX},
    {ONE_FIELD(adsGunKickReducedKickBullets), 0.0, WEAPON_ROUNDS_MAX},
    {ONE_FIELD(hipGunKickReducedKickBullets), 0.0, WEAPON_ROUNDS_MAX},
    {ONE_FIELD(moveSpeedScale), 0.0, WEAPON_MOVE_SPEED_SCALE_MAX},
    {ONE_FIELD(adsMoveSpeedScale), 0.0, WEAPON_MOVE_SPEED_SCALE_MAX},
    {ONE_FIELD(destabilizationCurvatureMax), -1000000000.0, 1000000000.0},
};

#undef ONE_FIELD

// Finds the bounds for one row of the key table. A damage of -5 falls under its own row and is
// held to 0, while a field without a row falls back on its kind.
NumberRange RangeOf(const InfoFieldDef &field)
{
    for (const NumberRange &row : fieldRanges)
        if (field.offset >= row.first && field.offset <= row.last)
            return row;
    // Times cannot be negative: -200 becomes 0, so a timer set from such a field does not start
    // below zero.
    if (field.type == IFT_MILLISECONDS)
        return {field.offset, field.offset, 0.0, WEAPON_TIME_MAX_MSEC};
    // All other integers and floats may be negative, down to the same size as their upper limit,
    // because offsets and angles need both signs.
    return {field.offset, field.offset, -WEAPON_NUMBER_MAX, WEAPON_NUMBER_MAX};
}

// Switches and enumeration values are left out: their numbers are choices and have no range to be
// held to.
bool IsNumberField(const InfoFieldDef &field)
{
    return field.type == IFT_INT || field.type == IFT_FLOAT || field.type == IFT_MILLISECONDS;
}

// The key of the first float field that is not a finite number, or null.
const char *FirstNonFiniteField(const WeaponDef *weapDef)
{
    // Needed before HoldWeaponNumbers, whose clamp lets a value that is not a number through,
    // since every comparison with it is false.
    for (const InfoFieldDef &field : weaponFields)
    {
        if (field.type != IFT_FLOAT)
            continue;
        float value;
        // Copies the bytes out instead of casting, because the record is const here and is
        // addressed by offset.
        std::memcpy(&value, reinterpret_cast<const uint8_t *>(weapDef) + field.offset, sizeof(value));
        if (!std::isfinite(value))
            return field.name;
    }
    return nullptr;
}

// Holds every number of a weapon to its range, so that no time, count or
// damage overflows where it is used and no factor grows without bound.
// Floats must be finite already.
void HoldWeaponNumbers(WeaponDef *weapDef)
{
    // Runs over the key table, so a number without a key, such as a derived rate, is not touched.
    // A key listed twice is merely checked twice.
    for (const InfoFieldDef &field : weaponFields)
    {
        if (!IsNumberField(field))
            continue;
        const NumberRange range = RangeOf(field);
        // Only a number out of its range is written: a valid zone record is left untouched.
        if (field.type == IFT_FLOAT)
        {
            float &value = FieldAt<float>(weapDef, field.offset);
            // The comparison is made in double, the type of the bounds, and narrowed afterwards. A
            // value already in range comes back equal and is therefore not written.
            const float held = static_cast<float>(std::clamp(static_cast<double>(value), range.minimum, range.maximum));
            if (held != value)
                value = held;
        }
        else
        {
            int32_t &value = FieldAt<int32_t>(weapDef, field.offset);
            const int32_t held =
                Weap_ClampToInt(value, static_cast<int>(range.minimum), static_cast<int>(range.maximum));
            if (held != value)
                value = held;
        }
    }
}

// Expects a record already filled with zeros and gives its string members the shared empty text,
// so that a key missing from the file leaves a usable string.
void ClearStringFields(WeaponDef *weapDef)
{
    weapDef->name = emptyText;
    // Walks the whole array because the key table starts at animNames[1]; slot 0 would stay null
    // if only the table were followed.
    for (const char *&anim : weapDef->animNames)
        anim = emptyText;
    // Rows of kind IFT_HANDLER are the plain strings of a weapon, so each of their offsets may be
    // treated as a text pointer.
    for (const InfoFieldDef &field : weaponFields)
        if (field.type == IFT_HANDLER)
            FieldAt<const char *>(weapDef, field.offset) = emptyText;
}

// Loads a flame table or returns the one this weapon already has under that name, ignoring case. A
// weapon naming one table for both views thus loads it once and gets the same pointer twice.
FlameTable *BG_FindOrLoadFlameTable(const char *directory, const char *name)
{
    for (int i = 0; i < flameTableCacheCount; i++)
        if (flameTableCache[i]->name && !I_CompareCaseless(flameTableCache[i]->name, name))
            return flameTableCache[i];
    FlameTable *table = FlameTable_Load(directory, name);
    // A failed load is not kept, so a second request for the same name tries again.
    if (table && flameTableCacheCount < 2)
        flameTableCache[flameTableCacheCount++] = table;
    return table;
}

// Writes through a const pointer, so the text must be a copy owned by the weapon. The shared empty
// text is allowed too: the loop stops at once and writes nothing.
void LowercaseInPlace(const char *text)
{
    for (char *c = const_cast<char *>(text); *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c - 'A' + 'a');
}
}  // namespace

// Gives other code the same rows that the loader reads, WEAPON_FIELD_COUNT of them. Rows may
// repeat a key, so a caller must not count them as distinct fields.
const InfoFieldDef *BG_WeaponFieldTable() { return weaponFields; }

// Passed to the shared field reader, which calls it for each string. The field argument is the
// address of the pointer, not of the text. An empty value takes the shared text and costs no hunk
// memory.
void BG_CopyWeaponString(void *field, const char *text)
{
    *static_cast<const char **>(field) = text[0] ? CopyPermanent(text) : emptyText;
}

// The name has no row in the key table and therefore needs a setter of its own. The text is
// copied, so the caller may reuse its buffer.
void BG_SetWeaponInternalName(WeaponDef *weapDef, const char *name)
{
    weapDef->name = name[0] ? CopyPermanent(name) : emptyText;
}

// Called by the shared field reader for the kinds it does not know. Enumerations are handled by
// the table above, and the kinds with a structure of their own by the switch below.
bool BG_ParseWeaponCustomField(void *record, const char *value, int kind, int offset)
{
    auto *weapDef = static_cast<WeaponDef *>(record);
    for (const EnumKind &entry : enumKinds)
    {
        if (entry.kind != kind)
            continue;
        // These names come from BG_LoadPlayerAnimTypes, which therefore has to run before any
        // weapon is read. With an empty list every playerAnimType would be refused.
        if (kind == WFT_ANIMTYPE)
        {
            for (int i = 0; i < playerAnimTypeCount; i++)
                if (!I_CompareCaseless(value, playerAnimTypeNames[i]))
                {
                    FieldAt<int32_t>(record, offset) = i;
                    return true;
                }
        }
        else
        {
            // The position of the matching name is the stored value, and case does not matter:
            // "Grenade" as a weaponType gives 1.
            for (int i = 0; entry.names[i]; i++)
                if (!I_CompareCaseless(value, entry.names[i]))
                {
                    FieldAt<int32_t>(record, offset) = i;
                    return true;
                }
        }
        // Reached only when no name matched. An unknown name stops the load instead of leaving the
        // field at 0, which would be a valid choice of another kind.
        Com_RaiseError(ERR_DROP, entry.message, value, weapDef->name);
    }
    switch (kind)
    {
    case WFT_BOUNCE_SOUND:
        // Stores a pointer to a shared array, so a weapon must not change the entries for itself.
        FieldAt<SoundAliasList **>(record, offset) = BounceSoundListFor(value);
        return true;
    case WFT_HIDETAGS:
        ParseHideTags(weapDef, value);
        return true;
    case WFT_NOTETRACKSOUNDMAP:
        ParseNotetrackSoundMap(weapDef, value);
        return true;
    default:
        // A kind with neither a table row nor a case: the key table and this parser no longer
        // agree.
        Com_RaiseError(ERR_DROP, "\025Bad field type %i in %s\n", kind, weapDef->name);
    }
    return false;
}

// Forgets the lists without touching their memory. The entries point into the hunk, so they must
// not be searched any more once that memory has been given up.
void BG_ClearBounceSoundCache() { bounceSoundListCount = 0; }

int BG_BounceSoundListCount() { return bounceSoundListCount; }

// Reads, checks and completes one weapon. A file that cannot be used gives null, while a value
// outside its enumeration or a rule broken by the finished weapon raises an error. The order
// matters: fields are read, numbers are held to their ranges, and only then are other values
// derived from them.
WeaponDef *BG_LoadWeaponFile(const char *directory, const char *name)
{
    auto *weapDef = static_cast<WeaponDef *>(Hunk_AllocLowAlign(sizeof(WeaponDef), 4));
    // Zero first and the strings second: the other way round would wipe the string pointers again.
    std::memset(weapDef, 0, sizeof(WeaponDef));
    ClearStringFields(weapDef);

    char path[64];
    // snprintf returns the length that the full path needs, so 64 or more means that it was cut.
    // With the directory "mp" the prefix takes 11 characters, which leaves 52 for the name.
    const int pathLength = std::snprintf(path, sizeof(path), "weapons/%s/%s", directory, name);
    if (pathLength < 0 || pathLength >= static_cast<int>(sizeof(path)))
    {
        // A cut path would name another file: refuse it.
        Com_PrintWarningToChannel(17, "WARNING: Could not load weapon file '%s'\n", path);
        return nullptr;
    }
    FileHandle file;
    const int fileLength = FS_FOpenFileRead(path, &file, 0);
    // A negative length means that the file could not be opened, so there is no handle to close on
    // this way out.
    if (fileLength < 0)
    {
        Com_PrintWarningToChannel(17, "WARNING: Could not load weapon file '%s'\n", path);
        return nullptr;
    }
    // Exactly the ten letters of the identifier with no closing zero, which is why they are
    // compared by length and not as a string.
    char magic[10];
    const int magicRead = FS_Read(magic, 10, file);
    if (magicRead != 10 || std::memcmp(magic, "WEAPONFILE", 10) != 0)
    {
        Com_PrintWarningToChannel(17, "WARNING: \"%s\" does not appear to be a weapon file\n", path);
        FS_CloseHandle(file);
        return nullptr;
    }
    // The body is what follows the identifier. As an unsigned number, a length that came out
    // negative would turn very large and fail the next test.
    const uint32_t bodyLength = static_cast<uint32_t>(fileLength - 10);
    if (bodyLength > WEAPON_FILE_BODY_MAX)
    {
        Com_PrintWarningToChannel(
            17, "WARNING: \"%s\" Is too long of a weapon file to parse (fileLength = %d identifierLength = %d)\n", path,
            fileLength, 10);
        FS_CloseHandle(file);
        return nullptr;
    }
    // One byte more than the largest body leaves room for the closing zero that the text functions
    // need.
    std::vector<char> text(WEAPON_FILE_BODY_MAX + 1, 0);
    // A file holding nothing but the identifier is allowed: it reads no body and gives a weapon
    // with default values.
    const int bodyRead = bodyLength ? FS_Read(text.data(), static_cast<int>(bodyLength), file) : 0;
    // From here on the file is closed, so the returns below need no closing of their own, unlike
    // those above.
    FS_CloseHandle(file);
    // A short read would leave a cut text whose last key might carry half a value, so the whole
    // file is refused.
    if (bodyRead != static_cast<int>(bodyLength))
    {
        Com_PrintWarningToChannel(17, "WARNING: Could not load weapon file '%s'\n", path);
        return nullptr;
    }
    text[bodyLength] = 0;
    // Neither character may appear in an info string, so a text with one of them is not taken for
    // a list of pairs.
    if (std::strchr(text.data(), '"') || std::strchr(text.data(), ';'))
    {
        Com_PrintWarningToChannel(17, "WARNING: \"%s\" is not a valid weapon file\n", path);
        return nullptr;
    }

    // The name comes before the fields because the errors and warnings of the custom parser print
    // it.
    BG_SetWeaponInternalName(weapDef, name);
    if (!ReadWeaponFields(weapDef, text.data(), path))
        return nullptr;
    // Must precede the rates and checks below, so that these work with the numbers the weapon will
    // really have.
    HoldWeaponNumbers(weapDef);

    weapDef->firstPersonFlameTable = nullptr;
    weapDef->thirdPersonFlameTable = nullptr;
    // Empties the cache left by the previous weapon. Its search goes by name alone and ignores the
    // directory, so tables must not carry over.
    flameTableCacheCount = 0;
    if (weapDef->flameTableFirstPerson[0])
        weapDef->firstPersonFlameTable = BG_FindOrLoadFlameTable(directory, weapDef->flameTableFirstPerson);
    if (weapDef->flameTableThirdPerson[0])
        weapDef->thirdPersonFlameTable = BG_FindOrLoadFlameTable(directory, weapDef->flameTableThirdPerson);

    // The default weapon keeps its gaps; every other weapon has missing effects and sounds filled
    // from general ones.
    if (I_CompareCaseless(name, "defaultweapon_mp") != 0)
    {
        // Without an effect for the last shot, the ordinary shell ejection is shown for it as
        // well.
        if (!weapDef->viewLastShotEjectEffect)
            weapDef->viewLastShotEjectEffect = weapDef->viewShellEjectEffect;
        if (!weapDef->worldLastShotEjectEffect)
            weapDef->worldLastShotEjectEffect = weapDef->worldShellEjectEffect;
        // Sound lookups return null in this build, so these sound fields stay null, but the
        // fallback names are kept in one place.
        if (!weapDef->raiseSound)
            weapDef->raiseSound = LookupSoundAlias("weap_raise");
        if (!weapDef->putawaySound)
            weapDef->putawaySound = LookupSoundAlias("weap_putaway");
        if (!weapDef->pickupSound)
            weapDef->pickupSound = LookupSoundAlias("weap_pickup");
        if (!weapDef->ammoPickupSound)
            weapDef->ammoPickupSound = LookupSoundAlias("weap_ammo_pickup");
        if (!weapDef->emptyFireSound)
            weapDef->emptyFireSound = LookupSoundAlias("player_out_of_ammo");
    }

    // Turns a time in milliseconds into the part of the move made in one millisecond: 250 gives
    // 0.004. A missing time falls back to 0.00333, which corresponds to 300 milliseconds.
    weapDef->adsTransInRate =
        weapDef->adsTransInTime > 0 ? 1.0f / static_cast<float>(weapDef->adsTransInTime) : 0.0033333334f;
    // The way back works alike, with a fallback of 0.002, or 500 milliseconds.
    weapDef->adsTransOutRate =
        weapDef->adsTransOutTime > 0 ? 1.0f / static_cast<float>(weapDef->adsTransOutTime) : 0.002f;
    // A missing range becomes so large that it plays no part in ordinary distances.
    if (weapDef->maxDamageRange <= 0.0f)
        weapDef->maxDamageRange = 999999.0f;
    // The fallback lies 0.125 above the one for maxDamageRange, so when both are missing the two
    // ranges still differ and stay in order.
    if (weapDef->minDamageRange <= 0.0f)
        weapDef->minDamageRange = 999999.125f;

    // Exactly 15000 is still accepted.
    if (weapDef->enemyCrosshairRange > 15000.0f)
        Com_RaiseError(ERR_DROP, "Enemy crosshair ranges should be less than %f ", 15000.0);
    // These rules concern only projectiles. Bullet weapons and grenades may leave the fields at
    // zero.
    if (weapDef->weaponType == WEAPTYPE_PROJECTILE)
    {
        if (weapDef->projectileSpeed <= 0)
            Com_RaiseError(ERR_DROP, "Projectile speed for WeapType %s must be greater than 0.0", weapDef->displayName);
        if (weapDef->destabilizationCurvatureMax >= 1000000000.0f || weapDef->destabilizationCurvatureMax < 0.0f)
            Com_RaiseError(ERR_DROP, "Destabilization angle for for WeapType %s must be between 0 and 45 degrees",
                           weapDef->displayName);
        if (weapDef->destabilizationRateTime < 0.0f)
            Com_RaiseError(ERR_DROP, "Destabilization rate time for for WeapType %s must be non-negative",
                           weapDef->displayName);
    }
    // Comes late because it needs the strings and numbers of the weapon. If it fails, the weapon
    // is not used.
    if (!AI_LoadWeaponAccuracyFile(weapDef))
        return nullptr;
    // Lower case makes ammunition and clip names that differ only in case equal. The names are
    // hunk copies or the shared empty text, as LowercaseInPlace requires.
    LowercaseInPlace(weapDef->ammoName);
    LowercaseInPlace(weapDef->clipName);
    return weapDef;
}

// Builds the weapon that stands for having none, without reading a weapon file. It has the
// accuracy graphs and sprint scale it needs, and all else is zero or empty.
WeaponDef *BG_BuildDefaultWeaponDef()
{
    // One static record is rebuilt on each call, so all callers get the same pointer and a later
    // call resets changes made through it.
    static WeaponDef defaultDef;
    std::memset(&defaultDef, 0, sizeof(defaultDef));
    ClearStringFields(&defaultDef);
    // String literals may be used here because nothing lowercases or otherwise writes to these
    // texts in this function.
    defaultDef.name = "none";
    defaultDef.aiVsAiAccuracyGraph = "noweapon.accu";
    defaultDef.aiVsPlayerAccuracyGraph = "noweapon.accu";
    defaultDef.sprintDurationScale = 1.75f;
    AI_LoadWeaponAccuracyFile(&defaultDef);
    return &defaultDef;
}

// Brings a weapon from a zone to the state the loader guarantees: finite numbers within their
// ranges and no null strings. A second call on the same record finds nothing left to write.
WeaponDef *Weap_PrepareZoneWeapon(WeaponDef *weapDef)
{
    if (!weapDef)
        return nullptr;
    // A zone's weapon is held to the ranges of a weapon file's numbers too.
    if (const char *key = FirstNonFiniteField(weapDef))
        Com_RaiseError(ERR_DROP, "\025Weapon %s: %s is not a finite number\n", weapDef->name ? weapDef->name : "", key);
    // Stands after the check for finite floats, since the clamp cannot repair a value that is not
    // a number.
    HoldWeaponNumbers(weapDef);
    if (!weapDef->name)
        weapDef->name = emptyText;
    // As in ClearStringFields, the array is walked in full because its first slot has no row in
    // the key table.
    for (const char *&anim : weapDef->animNames)
        if (!anim)
            anim = emptyText;
    for (const InfoFieldDef &field : weaponFields)
        if (field.type == IFT_HANDLER && !FieldAt<const char *>(weapDef, field.offset))
            FieldAt<const char *>(weapDef, field.offset) = emptyText;
    return weapDef;
}

// The zone's counterpart of BG_BuildDefaultWeaponDef: the asset named "none", prepared like any
// other zone weapon. If the lookup gives null, null is passed on.
WeaponDef *BG_LookupDefaultWeaponAsset()
{
    return Weap_PrepareZoneWeapon(DB_LookupXAssetHeader(ASSET_TYPE_WEAPON, "none", true).weapon);
}

// Changes one number of a loaded weapon by its key, ignoring case. Only floats, integers and times
// can be set this way; for other kinds and for unknown names a message is printed and the weapon
// stays as it was.
void BG_SetWeaponDefFieldByName(const char *fieldName, WeaponDef *weapDef, float value)
{
    for (const InfoFieldDef &field : weaponFields)
    {
        if (I_CompareCaseless(field.name, fieldName) != 0)
            continue;
        // Integers go through a clamp to the 32-bit range before they are stored. Times are given
        // in seconds as in the weapon file, so 0.25 is stored as 250.
        if (field.type == IFT_FLOAT)
            FieldAt<float>(weapDef, field.offset) = value;
        else if (field.type == IFT_INT)
            FieldAt<int32_t>(weapDef, field.offset) = Weap_ClampToInt(value, INT32_MIN, INT32_MAX);
        else if (field.type == IFT_MILLISECONDS)
            FieldAt<int32_t>(weapDef, field.offset) = Weap_ClampToInt(value * 1000.0, INT32_MIN, INT32_MAX);
        else
            Com_PrintToChannel(9, "invalid field type %s %d\n", field.name, field.type);
        // Stops at the first row with the name. The keys listed twice point to the same member, so
        // the second row adds nothing.
        return;
    }
    Com_PrintToChannel(9, "invalid field name %s\n", fieldName);
}

// --- Player animation types -------------------------------------------------------------------

void BG_LoadPlayerAnimTypes()
{
    // Starts the list afresh, so it can be loaded again. The old names stay in the array but lie
    // beyond the count and are overwritten one by one.
    playerAnimTypeCount = 0;
    playerAnimTypeRevivee = -1;
    // A list without them has none: the indices of an earlier list do not carry over.
    playerAnimTypeSniper = -1;
    playerAnimTypeBriefcase = -1;
    const char *fileName = "mp/playeranimtypes.txt";
    const char *text = Com_LoadRawTextFile(fileName);
    // The list is required: without it no weapon could have its playerAnimType resolved.
    if (!text)
        Com_RaiseError(ERR_DROP, "\025Couldn't load file '%s'", fileName);
    // The text may live in temporary hunk memory, which a permanent
    // allocation discards: gather the names first, then copy them.
    std::vector<std::string> names;
    const char *cursor = text;
    Com_BeginParseSession("BG_AnimParseAnimScript");
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        if (!token[0])
            break;
        // Tested before adding, so exactly MAX_PLAYER_ANIM_TYPES names fit. The session and the
        // text are both released before the error is raised, since nothing after it would run.
        if (static_cast<int>(names.size()) == MAX_PLAYER_ANIM_TYPES)
        {
            Com_EndParseSession();
            Com_UnloadRawTextFile(text);
            Com_RaiseError(ERR_DROP, "\025Player anim type array size exceeded");
        }
        names.emplace_back(token);
    }
    Com_EndParseSession();
    // The text is given back before the copies are made; from here on only the gathered strings
    // are used.
    Com_UnloadRawTextFile(text);
    // The position in the file becomes the number stored in weapons, so reordering the file
    // renumbers the types.
    for (const std::string &name : names)
    {
        playerAnimTypeNames[playerAnimTypeCount] = CopyPermanent(name.c_str());
        // The special names must match exactly, in lower case, although weapon files may spell a
        // type in any case. If a special name appears twice, its last position is remembered here.
        if (name == "revivee")
            playerAnimTypeRevivee = playerAnimTypeCount;
        else if (name == "sniper")
            playerAnimTypeSniper = playerAnimTypeCount;
        else if (name == "briefcase")
            playerAnimTypeBriefcase = playerAnimTypeCount;
        playerAnimTypeCount++;
    }
}

int BG_PlayerAnimTypeCount() { return playerAnimTypeCount; }

// Any index outside the loaded list, including the -1 of a missing special type, gives an empty
// string and never null.
const char *BG_PlayerAnimTypeName(int index)
{
    return index >= 0 && index < playerAnimTypeCount ? playerAnimTypeNames[index] : "";
}

// Kinds 0, 1 and 2 ask for revivee, sniper and briefcase. The -1 for a type that is absent equals
// no stored type, so a comparison with it, like the one in Weap_FinishWeaponChange, simply fails.
int BG_SpecialPlayerAnimType(int kind)
{
    switch (kind)
    {
    case 0:
        return playerAnimTypeRevivee;
    case 1:
        return playerAnimTypeSniper;
    case 2:
        return playerAnimTypeBriefcase;
    default:
        return -1;
    }
}

// Hands each name with its index to the caller's function, so that keywords defined elsewhere
// carry the same numbers as the weapons. It has to be called after the list is loaded, or nothing
// is registered.
void BG_RegisterPlayerAnimTypeKeywords(void (*setKeyword)(const char *name, int index))
{
    for (int i = 0; i < playerAnimTypeCount; i++)
        setKeyword(playerAnimTypeNames[i], i);
}
