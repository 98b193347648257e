// The field tables against the protocol's rows: every table's names, kinds
// and change hints in order, and offsets that are whole words inside the
// record and never shared by two rows of one table.
#include "network/net_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Rows as "name bits hint" triples, separated by blanks.
const char expectedGeneral[] =
    "eType 8 0 lerp.eFlags -98 0 lerp.pos.trBase[0] -92 0 lerp.pos.trBase[1] -91 0 events[0] -94 0 "
    "eventSequence 8 0 eventParms[0] -93 0 surfType 8 0 lerp.pos.trBase[2] -90 0 "
    "lerp.pos.trDelta[0] 0 0 lerp.pos.trDelta[1] 0 0 lerp.pos.trDelta[2] 0 0 lerp.pos.trTime -97 0 "
    "lerp.pos.trType 8 0 lerp.u.anonymous.data[0] 32 0 time2 -97 0 weapon 8 0 "
    "lerp.apos.trBase[2] -100 0 groundEntityNum -96 0 lerp.apos.trBase[1] -100 0 "
    "lerp.apos.trBase[0] -100 0 lerp.apos.trType 8 0 lerp.apos.trTime 32 0 lerp.apos.trDelta[2] 0 0 "
    "weaponModel 4 0 targetname 16 0 index 10 0 solid 24 0 un3 32 0 un1 8 0 clientNum 7 0 "
    "events[1] -94 0 events[2] -94 0 eventParms[1] -93 0 eventParms[2] -93 0 eventParm -93 0 "
    "events[3] -94 0 lerp.apos.trDelta[0] 0 0 eventParms[3] -93 0 lerp.pos.trDuration 32 0 "
    "lerp.apos.trDelta[1] 0 0 attackerEntityNum 10 0 un2.anim.fWaistPitch 0 0 "
    "un2.anim.fTorsoPitch 0 0 iHeadIcon 4 0 iHeadIconTeam 2 0 lerp.apos.trDuration 32 0 "
    "un2.anim.torsoAnim 10 0 un2.anim.legsAnim 10 0 loopSound 32 0 otherEntityNum 10 0 "
    "lerp.useCount 6 0 lerp.u.anonymous.data[1] 32 0 lerp.u.anonymous.data[2] 32 0 "
    "lerp.u.anonymous.data[3] 32 0 lerp.u.anonymous.data[4] 32 0 lerp.u.anonymous.data[5] 32 0 "
    "lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 lerp.u.anonymous.data[8] 32 1 "
    "lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 lerp.u.anonymous.data[11] 32 1 "
    "lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 lerp.u.anonymous.data[14] 32 1 "
    "partBits[0] 32 0 partBits[1] 32 0 partBits[2] 32 0 partBits[3] 32 0 ";

// Most rows an idle player does not need sit at the end with hint 1, so a usual change keeps the
// count short. The two origin rows with hint 2 are the ones the round-trip test reads without a
// changed bit. They directly follow eType, so a player whose count reaches past them pays for both
// even when it stands still. The five lerp.u.player rows stand in for data[0] to data[4], and the
// anonymous rows begin at data[5].
const char expectedPlayer[] =
    "eType 8 1 lerp.pos.trBase[0] -92 2 lerp.pos.trBase[1] -91 2 lerp.u.player.movementDir -8 0 "
    "lerp.apos.trBase[1] -100 0 lerp.apos.trBase[0] -100 0 lerp.pos.trBase[2] -90 0 eventSequence 8 0 "
    "un2.anim.legsAnim 10 0 eventParm -93 0 lerp.eFlags -98 0 eventParms[1] -93 0 eventParms[2] -93 0 "
    "eventParms[0] -93 0 eventParms[3] -93 0 events[1] -94 0 events[3] -94 0 events[2] -94 0 "
    "events[0] -94 0 un2.anim.torsoAnim 10 0 un2.anim.fWaistPitch 0 0 un2.anim.fTorsoPitch 0 0 "
    "groundEntityNum -96 0 solid 24 0 weapon 8 0 lerp.pos.trType 8 0 lerp.apos.trType 8 0 "
    "lerp.useCount 6 0 clientNum 7 0 lerp.u.player.vehicleType 5 0 otherEntityNum 10 0 "
    "lerp.u.player.leanf 0 0 lerp.apos.trBase[2] -100 0 weaponModel 4 0 iHeadIcon 4 0 "
    "iHeadIconTeam 2 0 lerp.u.player.vehicleAnimBoneIndex 8 0 lerp.u.player.vehicleSeat 4 0 "
    "targetname 16 0 lerp.pos.trDelta[1] 0 1 lerp.pos.trDelta[0] 0 1 lerp.pos.trDuration 32 1 "
    "lerp.pos.trTime -97 1 lerp.pos.trDelta[2] 0 1 surfType 8 1 un1 8 1 index 10 1 "
    "lerp.apos.trDelta[0] 0 1 lerp.apos.trDelta[1] 0 1 lerp.apos.trDelta[2] 0 1 time2 -97 1 "
    "loopSound 32 1 attackerEntityNum 10 1 lerp.apos.trTime 32 1 lerp.apos.trDuration 32 1 "
    "lerp.u.anonymous.data[5] 32 1 lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 "
    "lerp.u.anonymous.data[14] 32 1 un3 32 1 partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 "
    "partBits[3] 32 1 ";

// The rows with hint 0 come first, from the position to targetname in row 19. From movementDir in
// row 20 to the end each row has hint 1. Only movementDir and leanf are taken from the player part
// of the union, next to data[2], data[3] and data[5] to data[14]. A word without a row, such as
// data[4] here, is not sent: the reader keeps what the base holds.
const char expectedPlayerCorpse[] =
    "eType 8 1 lerp.pos.trBase[1] -91 0 lerp.pos.trBase[0] -92 0 lerp.pos.trType 8 0 "
    "lerp.eFlags -98 0 lerp.apos.trType 8 0 lerp.pos.trBase[2] -90 0 lerp.apos.trBase[1] -100 0 "
    "lerp.useCount 6 0 un2.anim.legsAnim 10 0 clientNum 7 0 un2.anim.torsoAnim 10 0 "
    "lerp.pos.trTime -97 0 groundEntityNum -96 0 lerp.pos.trDelta[0] 0 0 lerp.pos.trDelta[1] 0 0 "
    "lerp.apos.trBase[0] -100 0 lerp.apos.trBase[2] -100 0 lerp.pos.trDelta[2] 0 0 targetname 16 0 "
    "lerp.u.player.movementDir -8 1 eventSequence 8 1 events[0] -94 1 events[1] -94 1 events[2] -94 1 "
    "events[3] -94 1 un2.anim.fTorsoPitch 0 1 eventParms[1] -93 1 eventParms[0] -93 1 "
    "eventParms[2] -93 1 weapon 8 1 weaponModel 4 1 eventParms[3] -93 1 solid 24 1 "
    "lerp.pos.trDuration 32 1 un2.anim.fWaistPitch 0 1 eventParm -93 1 iHeadIcon 4 1 "
    "iHeadIconTeam 2 1 surfType 8 1 un1 8 1 otherEntityNum 10 1 index 10 1 lerp.apos.trDelta[0] 0 1 "
    "lerp.apos.trDelta[1] 0 1 lerp.apos.trDelta[2] 0 1 time2 -97 1 loopSound 32 1 "
    "attackerEntityNum 10 1 lerp.apos.trTime 32 1 lerp.u.player.leanf 0 1 lerp.apos.trDuration 32 1 "
    "un3 32 1 lerp.u.anonymous.data[2] 32 1 lerp.u.anonymous.data[3] 32 1 "
    "lerp.u.anonymous.data[5] 32 1 lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 "
    "lerp.u.anonymous.data[14] 32 1 partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 "
    "partBits[3] 32 1 ";

// Eight rows near the front have hint 2, among them both trajectory types and the client number,
// with the height of the origin between them at hint 0. The item list names the whole union as
// data[0] to data[14]. Its lerp.apos.trTime has kind -97, while the general list has 32 for the
// same word, so a kind cannot be copied from one list to another by field name.
const char expectedItem[] =
    "eType 8 0 lerp.pos.trType 8 2 lerp.pos.trDelta[2] 0 2 lerp.pos.trDelta[0] 0 2 clientNum 7 2 "
    "lerp.pos.trBase[2] -90 0 lerp.apos.trType 8 2 lerp.apos.trTime -97 2 lerp.apos.trDelta[0] 0 2 "
    "lerp.apos.trDelta[1] 0 2 lerp.pos.trBase[1] -91 0 lerp.pos.trBase[0] -92 0 lerp.pos.trTime -97 0 "
    "lerp.pos.trDelta[1] 0 0 lerp.apos.trBase[1] -100 0 lerp.pos.trDuration 32 0 index 10 0 "
    "lerp.apos.trBase[2] -100 0 groundEntityNum -96 0 lerp.apos.trBase[0] -100 0 "
    "lerp.apos.trDelta[2] 0 0 solid 24 0 eventParm -93 0 lerp.eFlags -98 0 eventSequence 8 0 "
    "events[0] -94 0 eventParms[0] -93 0 weapon 8 0 weaponModel 4 0 surfType 8 0 otherEntityNum 10 0 "
    "lerp.u.anonymous.data[0] 32 0 lerp.u.anonymous.data[1] 32 0 lerp.u.anonymous.data[2] 32 0 "
    "eventParms[1] -93 0 eventParms[2] -93 0 eventParms[3] -93 0 events[1] -94 0 events[2] -94 0 "
    "events[3] -94 0 attackerEntityNum 10 0 un1 8 0 time2 -97 0 loopSound 32 0 un3 32 0 "
    "targetname 16 0 lerp.useCount 6 0 un2.anim.legsAnim 10 1 un2.anim.torsoAnim 10 1 "
    "un2.anim.fTorsoPitch 0 1 un2.anim.fWaistPitch 0 1 iHeadIcon 4 1 iHeadIconTeam 2 1 "
    "lerp.apos.trDuration 32 1 lerp.u.anonymous.data[3] 32 1 lerp.u.anonymous.data[4] 32 1 "
    "lerp.u.anonymous.data[5] 32 1 lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 "
    "lerp.u.anonymous.data[14] 32 1 partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 "
    "partBits[3] 32 1 ";

// The three lerp.u.missile rows take the place of data[0] to data[2], and the anonymous rows start
// at data[3]. The launch time is row 14, which gives the count of 15 that the round-trip test
// expects for an item turned missile. Note un3: one bit here, 32 in the general list and 10 for
// vehicles and actors. A value that fits one type can be too wide for another.
const char expectedMissile[] =
    "eType 8 0 lerp.apos.trBase[0] -100 0 lerp.pos.trBase[1] -91 0 lerp.pos.trBase[0] -92 0 "
    "lerp.apos.trBase[1] -100 0 lerp.pos.trBase[2] -90 0 lerp.pos.trDelta[0] 0 0 "
    "lerp.pos.trDelta[1] 0 0 lerp.pos.trDelta[2] 0 0 lerp.apos.trBase[2] -100 0 lerp.pos.trTime -97 0 "
    "groundEntityNum -96 0 lerp.apos.trTime -97 0 lerp.pos.trType 8 0 lerp.u.missile.launchTime -97 0 "
    "lerp.eFlags -98 0 lerp.apos.trType 8 0 weapon 8 0 lerp.apos.trDelta[2] 0 0 "
    "lerp.apos.trDelta[0] 0 0 eventSequence 8 0 lerp.u.missile.fuseTime -97 0 surfType 8 0 "
    "attackerEntityNum 10 0 lerp.u.missile.parentClientNum 7 0 events[0] -94 0 eventParms[0] -93 0 "
    "index 10 0 clientNum 7 0 events[1] -94 0 eventParms[1] -93 0 events[2] -94 0 eventParms[2] -93 0 "
    "events[3] -94 0 eventParms[3] -93 0 un3 1 0 weaponModel 4 0 eventParm -93 0 un1 8 0 "
    "otherEntityNum 10 0 lerp.apos.trDelta[1] 0 0 lerp.pos.trDuration 32 0 loopSound 32 0 solid 24 0 "
    "time2 -97 0 targetname 16 0 lerp.useCount 6 0 un2.anim.legsAnim 10 1 un2.anim.torsoAnim 10 1 "
    "un2.anim.fTorsoPitch 0 1 un2.anim.fWaistPitch 0 1 iHeadIcon 4 1 iHeadIconTeam 2 1 "
    "lerp.apos.trDuration 32 1 lerp.u.anonymous.data[3] 32 1 lerp.u.anonymous.data[4] 32 1 "
    "lerp.u.anonymous.data[5] 32 1 lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 "
    "lerp.u.anonymous.data[14] 32 1 partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 "
    "partBits[3] 32 1 ";

// Model index and loop sound come right after eType, ahead of the position. The row for
// lerp.u.scriptMover.exploderIndex replaces data[11], which is missing from the anonymous rows:
// both name the same word, as the offset test confirms, and listing both would trip the check for
// shared offsets. The list has no un3 row, so a change to that word alone is not sent for a script
// mover.
const char expectedScriptMover[] =
    "eType 8 0 index 10 0 loopSound 32 0 lerp.pos.trBase[0] -92 0 lerp.pos.trBase[1] -91 0 "
    "lerp.pos.trBase[2] -90 0 eventSequence 8 0 lerp.pos.trTime -97 0 lerp.pos.trDuration 32 0 "
    "lerp.pos.trType 8 0 lerp.apos.trBase[1] -100 0 lerp.pos.trDelta[2] 0 0 lerp.apos.trDelta[0] 0 0 "
    "lerp.apos.trType 8 0 lerp.pos.trDelta[0] 0 0 lerp.pos.trDelta[1] 0 0 lerp.apos.trDelta[1] 0 0 "
    "lerp.apos.trDelta[2] 0 0 lerp.apos.trBase[2] -100 0 lerp.apos.trBase[0] -100 0 "
    "eventParms[0] -93 0 partBits[0] 32 0 events[0] -94 0 lerp.apos.trTime 32 0 partBits[1] 32 0 "
    "events[1] -94 0 eventParms[1] -93 0 eventParms[2] -93 0 events[2] -94 0 "
    "lerp.apos.trDuration 32 0 eventParms[3] -93 0 events[3] -94 0 solid 24 0 lerp.eFlags -98 0 "
    "groundEntityNum -96 0 clientNum 7 0 eventParm -93 0 weapon 8 0 surfType 8 0 otherEntityNum 10 0 "
    "lerp.u.anonymous.data[0] 32 0 lerp.u.anonymous.data[1] 32 0 lerp.u.anonymous.data[2] 32 0 "
    "targetname 16 0 weaponModel 4 0 time2 -97 0 un1 8 0 attackerEntityNum 10 0 "
    "un2.anim.fWaistPitch 0 0 un2.anim.fTorsoPitch 0 0 iHeadIcon 4 0 iHeadIconTeam 2 0 "
    "un2.anim.torsoAnim 10 0 un2.anim.legsAnim 10 0 lerp.u.scriptMover.exploderIndex 12 0 "
    "lerp.useCount 6 0 lerp.u.anonymous.data[3] 32 0 lerp.u.anonymous.data[4] 32 0 "
    "lerp.u.anonymous.data[5] 32 0 lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 lerp.u.anonymous.data[14] 32 1 "
    "partBits[2] 32 0 partBits[3] 32 0 ";

// The position, its time and its velocity lead, and the blend value itself follows only near the
// end of the rows with hint 0. It replaces data[0]; the other fourteen union words all have hint
// 1. Rows 0 to 9 are the same as in the loop fx list, so the two types differ from row 10 on.
const char expectedSoundBlend[] =
    "eType 8 1 lerp.pos.trTime -97 0 lerp.pos.trBase[0] -92 0 lerp.pos.trBase[1] -91 0 "
    "lerp.pos.trDelta[0] 0 0 lerp.pos.trDelta[1] 0 0 lerp.apos.trBase[1] -100 0 "
    "lerp.pos.trBase[2] -90 0 lerp.pos.trDelta[2] 0 0 lerp.apos.trBase[0] -100 0 eventSequence 8 0 "
    "un2.anim.legsAnim 10 0 surfType 8 0 otherEntityNum 10 0 un1 8 0 lerp.eFlags -98 0 "
    "groundEntityNum -96 0 clientNum 7 0 events[0] -94 0 events[1] -94 0 events[2] -94 0 weapon 8 0 "
    "weaponModel 4 0 eventParms[1] -93 0 eventParms[0] -93 0 eventParms[2] -93 0 index 10 0 "
    "lerp.pos.trType 8 0 lerp.apos.trType 8 0 events[3] -94 0 lerp.apos.trBase[2] -100 0 "
    "lerp.apos.trTime 32 0 lerp.apos.trDelta[0] 0 0 lerp.apos.trDelta[2] 0 0 un2.anim.torsoAnim 10 0 "
    "eventParms[3] -93 0 solid 24 0 lerp.pos.trDuration 32 0 lerp.apos.trDelta[1] 0 0 un3 32 0 "
    "time2 -97 0 loopSound 32 0 attackerEntityNum 10 0 un2.anim.fWaistPitch 0 0 "
    "un2.anim.fTorsoPitch 0 0 iHeadIcon 4 0 iHeadIconTeam 2 0 eventParm -93 0 "
    "lerp.u.soundBlend.lerp 0 0 lerp.apos.trDuration 32 0 targetname 16 0 lerp.useCount 6 0 "
    "lerp.u.anonymous.data[1] 32 1 lerp.u.anonymous.data[2] 32 1 lerp.u.anonymous.data[3] 32 1 "
    "lerp.u.anonymous.data[4] 32 1 lerp.u.anonymous.data[5] 32 1 lerp.u.anonymous.data[6] 32 1 "
    "lerp.u.anonymous.data[7] 32 1 lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 "
    "lerp.u.anonymous.data[10] 32 1 lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 "
    "lerp.u.anonymous.data[13] 32 1 lerp.u.anonymous.data[14] 32 1 partBits[0] 32 1 partBits[1] 32 1 "
    "partBits[2] 32 1 partBits[3] 32 1 ";

// A second time, time2, is the first row after eType, which keeps the count at 2 when it alone
// changes. All fifteen union words are listed under their anonymous names, the first three with
// hint 0 and the rest with hint 1. There is no un3 row, as in the script mover's list.
const char expectedFx[] =
    "eType 8 0 time2 -97 0 lerp.apos.trBase[0] -100 0 lerp.pos.trBase[0] -92 0 "
    "lerp.pos.trBase[1] -91 0 un1 8 0 lerp.pos.trBase[2] -90 0 lerp.apos.trBase[2] -100 0 "
    "lerp.apos.trBase[1] -100 0 targetname 16 0 lerp.pos.trTime -97 0 lerp.pos.trType 8 0 "
    "lerp.pos.trDelta[2] 0 0 lerp.pos.trDelta[0] 0 0 lerp.pos.trDelta[1] 0 0 clientNum 7 0 "
    "lerp.apos.trType 8 0 lerp.apos.trTime -97 0 lerp.apos.trDelta[0] 0 0 lerp.apos.trDelta[1] 0 0 "
    "lerp.apos.trDelta[2] 0 0 index 10 0 groundEntityNum -96 0 lerp.pos.trDuration 32 0 solid 24 0 "
    "eventParm -93 0 lerp.eFlags -98 0 eventSequence 8 0 events[0] -94 0 eventParms[0] -93 0 "
    "weapon 8 0 weaponModel 4 0 surfType 8 0 otherEntityNum 10 0 lerp.u.anonymous.data[0] 32 0 "
    "lerp.u.anonymous.data[1] 32 0 lerp.u.anonymous.data[2] 32 0 eventParms[1] -93 0 "
    "eventParms[2] -93 0 eventParms[3] -93 0 events[1] -94 0 events[2] -94 0 events[3] -94 0 "
    "attackerEntityNum 10 0 loopSound 32 0 lerp.useCount 6 0 un2.anim.legsAnim 10 1 "
    "un2.anim.torsoAnim 10 1 un2.anim.fTorsoPitch 0 1 un2.anim.fWaistPitch 0 1 iHeadIcon 4 1 "
    "iHeadIconTeam 2 1 lerp.apos.trDuration 32 1 lerp.u.anonymous.data[3] 32 1 "
    "lerp.u.anonymous.data[4] 32 1 lerp.u.anonymous.data[5] 32 1 lerp.u.anonymous.data[6] 32 1 "
    "lerp.u.anonymous.data[7] 32 1 lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 "
    "lerp.u.anonymous.data[10] 32 1 lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 "
    "lerp.u.anonymous.data[13] 32 1 lerp.u.anonymous.data[14] 32 1 partBits[0] 32 1 partBits[1] 32 1 "
    "partBits[2] 32 1 partBits[3] 32 1 ";

// The cull distance and the period are rows 10 and 11 and replace data[0] and data[1], so the
// anonymous rows begin at data[2]. Before them the rows equal those of the sound blend list. The
// period is a full 32-bit word, not a time of kind -97, and so is coded without regard to the
// message's reference time.
const char expectedLoopFx[] =
    "eType 8 1 lerp.pos.trTime -97 0 lerp.pos.trBase[0] -92 0 lerp.pos.trBase[1] -91 0 "
    "lerp.pos.trDelta[0] 0 0 lerp.pos.trDelta[1] 0 0 lerp.apos.trBase[1] -100 0 "
    "lerp.pos.trBase[2] -90 0 lerp.pos.trDelta[2] 0 0 lerp.apos.trBase[0] -100 0 "
    "lerp.u.loopFx.cullDist 0 0 lerp.u.loopFx.period 32 0 eventSequence 8 0 un2.anim.legsAnim 10 0 "
    "surfType 8 0 otherEntityNum 10 0 un1 8 0 lerp.eFlags -98 0 groundEntityNum -96 0 clientNum 7 0 "
    "events[0] -94 0 events[1] -94 0 events[2] -94 0 weapon 8 0 weaponModel 4 0 eventParms[1] -93 0 "
    "eventParms[0] -93 0 eventParms[2] -93 0 index 10 0 lerp.pos.trType 8 0 lerp.apos.trType 8 0 "
    "events[3] -94 0 lerp.apos.trBase[2] -100 0 lerp.apos.trTime 32 0 lerp.apos.trDelta[0] 0 0 "
    "lerp.apos.trDelta[2] 0 0 un2.anim.torsoAnim 10 0 eventParms[3] -93 0 solid 24 0 "
    "lerp.pos.trDuration 32 0 lerp.apos.trDelta[1] 0 0 un3 32 0 time2 -97 0 loopSound 32 0 "
    "attackerEntityNum 10 0 un2.anim.fWaistPitch 0 0 un2.anim.fTorsoPitch 0 0 iHeadIcon 4 0 "
    "iHeadIconTeam 2 0 eventParm -93 0 lerp.apos.trDuration 32 0 targetname 16 0 lerp.useCount 6 0 "
    "lerp.u.anonymous.data[2] 32 1 lerp.u.anonymous.data[3] 32 1 lerp.u.anonymous.data[4] 32 1 "
    "lerp.u.anonymous.data[5] 32 1 lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 "
    "lerp.u.anonymous.data[14] 32 1 partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 "
    "partBits[3] 32 1 ";

// The gun's angles come first because they change while the rest of the weapon stays still:
// turning it about one axis needs at most four rows, eType and the three angles. The seven turret
// rows replace data[0] to data[6], and the anonymous rows start at data[7]. Overheating has a
// single bit, so the field can carry only 0 and 1.
const char expectedMountedMg[] =
    "eType 8 0 lerp.u.turret.gunAngles[0] -100 0 lerp.u.turret.gunAngles[1] -100 0 "
    "lerp.u.turret.gunAngles[2] -100 0 lerp.u.turret.ownerNum 10 0 lerp.u.turret.heatVal -81 0 "
    "lerp.u.turret.overheating 1 0 lerp.eFlags -98 0 lerp.u.turret.pivotOffset 0 0 "
    "lerp.pos.trBase[0] -92 0 lerp.pos.trBase[1] -91 0 lerp.pos.trBase[2] -90 0 events[0] -94 0 "
    "eventSequence 8 0 weapon 8 0 weaponModel 4 0 eventParms[0] -93 0 surfType 8 0 targetname 16 0 "
    "time2 -97 0 index 10 0 solid 24 0 un3 32 0 groundEntityNum -96 0 un1 8 0 "
    "lerp.apos.trBase[1] -100 0 lerp.apos.trBase[0] -100 0 clientNum 7 0 lerp.pos.trDelta[0] 0 0 "
    "lerp.pos.trDelta[1] 0 0 lerp.pos.trDelta[2] 0 0 events[1] -94 0 events[2] -94 0 "
    "eventParms[1] -93 0 eventParms[2] -93 0 lerp.pos.trTime -97 0 lerp.pos.trType 8 0 "
    "eventParm -93 0 lerp.apos.trType 8 0 events[3] -94 0 lerp.apos.trBase[2] -100 0 "
    "lerp.apos.trTime 32 0 lerp.apos.trDelta[0] 0 0 lerp.apos.trDelta[2] 0 0 eventParms[3] -93 0 "
    "lerp.pos.trDuration 32 0 lerp.apos.trDelta[1] 0 0 attackerEntityNum 10 0 "
    "un2.anim.fWaistPitch 0 0 un2.anim.fTorsoPitch 0 0 iHeadIcon 4 0 iHeadIconTeam 2 0 "
    "lerp.apos.trDuration 32 0 un2.anim.torsoAnim 10 0 un2.anim.legsAnim 10 0 loopSound 32 0 "
    "otherEntityNum 10 0 lerp.useCount 6 0 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 "
    "lerp.u.anonymous.data[14] 32 1 partBits[0] 32 0 partBits[1] 32 0 partBits[2] 32 0 "
    "partBits[3] 32 0 ";

// The shortest of the entity lists, with 59 rows, because it has no anonymous rows and no
// clientNum. A count of 60 is therefore the first invalid one, which the round-trip test uses. The
// word un1 is sent through its member helicopterStage in three bits, so only 0 to 7 fit, where
// other lists give un1 eight bits. Gun pitch and yaw have kind 0 here but kinds -75 and -74 for
// vehicles.
const char expectedHelicopter[] =
    "eType 8 1 lerp.pos.trBase[0] -92 0 lerp.apos.trBase[0] -100 0 lerp.apos.trBase[2] -100 0 "
    "lerp.u.vehicle.gunPitch 0 0 lerp.pos.trBase[1] -91 0 lerp.apos.trBase[1] -100 0 "
    "lerp.pos.trBase[2] -90 0 lerp.u.vehicle.gunYaw 0 0 eventSequence 8 0 un1.helicopterStage 3 0 "
    "time2 -97 0 events[0] -94 0 events[1] -94 0 events[2] -94 0 events[3] -94 0 eventParms[1] -93 0 "
    "eventParms[0] -93 0 eventParms[2] -93 0 eventParms[3] -93 0 loopSound 32 0 lerp.pos.trType 8 0 "
    "lerp.apos.trType 8 0 un3 32 0 weapon 8 0 lerp.u.vehicle.teamAndOwnerIndex 8 0 targetname 16 0 "
    "weaponModel 4 0 groundEntityNum -96 0 eventParm -93 0 lerp.pos.trDelta[0] 0 0 "
    "lerp.pos.trDelta[1] 0 0 lerp.pos.trDelta[2] 0 0 lerp.pos.trTime -97 0 un2.anim.legsAnim 10 0 "
    "surfType 8 0 otherEntityNum 10 0 lerp.eFlags -98 0 index 10 0 lerp.apos.trTime 32 0 "
    "lerp.apos.trDelta[0] 0 0 lerp.apos.trDelta[2] 0 0 un2.anim.torsoAnim 10 0 solid 24 0 "
    "lerp.pos.trDuration 32 0 lerp.apos.trDelta[1] 0 0 attackerEntityNum 10 0 "
    "un2.anim.fWaistPitch 0 0 un2.anim.fTorsoPitch 0 0 lerp.u.vehicle.bodyPitch -100 0 "
    "lerp.u.vehicle.bodyRoll -100 0 iHeadIcon 4 0 iHeadIconTeam 2 0 lerp.apos.trDuration 32 0 "
    "lerp.useCount 6 0 partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 partBits[3] 32 1 ";

// Rows 1 to 11 all have hint 2: they hold the origin, the model index, the trajectory and its
// owner. The origin uses kind 0, as in the vehicle list, and not the three kinds -92, -91 and -90
// that most types use for it. The anonymous rows leave out data[6] and data[7], and un2 is sent as
// vehicleState.vehicleType with no animation rows.
const char expectedPlane[] =
    "eType 8 1 lerp.pos.trBase[0] 0 2 lerp.pos.trBase[1] 0 2 lerp.pos.trBase[2] 0 2 index 10 2 "
    "lerp.pos.trDelta[0] 0 2 lerp.pos.trDelta[1] 0 2 lerp.pos.trTime -97 2 lerp.pos.trType 8 2 "
    "lerp.pos.trDuration 32 2 lerp.u.vehicle.teamAndOwnerIndex 8 2 lerp.apos.trBase[1] -100 2 "
    "lerp.pos.trDelta[2] 0 0 events[0] -94 0 eventSequence 8 0 eventParms[0] -93 0 events[1] -94 0 "
    "eventParms[1] -93 0 loopSound 32 0 lerp.apos.trType 8 0 eventParm -93 0 targetname 16 0 "
    "weapon 8 0 weaponModel 4 0 surfType 8 0 lerp.u.anonymous.data[0] 32 0 time2 -97 0 solid 24 0 "
    "un3 32 0 groundEntityNum -96 0 un1 8 0 lerp.apos.trBase[0] -100 0 clientNum 7 0 events[2] -94 0 "
    "eventParms[2] -93 0 events[3] -94 0 lerp.apos.trBase[2] -100 0 lerp.apos.trTime 32 0 "
    "lerp.apos.trDelta[0] 0 0 lerp.apos.trDelta[2] 0 0 eventParms[3] -93 0 lerp.apos.trDelta[1] 0 0 "
    "attackerEntityNum 10 0 iHeadIcon 4 0 iHeadIconTeam 2 0 lerp.apos.trDuration 32 0 "
    "lerp.eFlags -98 0 otherEntityNum 10 0 lerp.useCount 6 0 lerp.u.anonymous.data[1] 32 0 "
    "lerp.u.anonymous.data[2] 32 0 lerp.u.anonymous.data[3] 32 1 lerp.u.anonymous.data[4] 32 1 "
    "lerp.u.anonymous.data[5] 32 1 lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 "
    "lerp.u.anonymous.data[10] 32 1 lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 "
    "lerp.u.anonymous.data[13] 32 1 lerp.u.anonymous.data[14] 32 1 un2.vehicleState.vehicleType 32 0 "
    "partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 partBits[3] 32 1 ";

// The eight gunner angles reach up to the last union word, so no anonymous rows are left. Throttle
// is listed here and bodyPitch is not, because the two share a word; the helicopter list makes the
// opposite choice. The velocities have kinds of their own, -72 for movement and -73 for rotation,
// and come late with hint 1. The origin starts with the height, in the reverse of the usual axis
// order.
const char expectedVehicle[] =
    "eType 8 1 lerp.pos.trBase[2] 0 0 lerp.pos.trBase[1] 0 0 lerp.pos.trBase[0] 0 0 "
    "lerp.apos.trBase[0] -100 0 lerp.apos.trBase[2] -100 0 lerp.apos.trBase[1] -100 0 "
    "lerp.u.vehicle.gunnerAngles[1].pitch -75 0 lerp.u.vehicle.gunPitch -75 0 "
    "lerp.u.vehicle.gunYaw -74 0 lerp.u.vehicle.steerYaw -77 0 eventSequence 8 0 "
    "lerp.u.vehicle.throttle -76 0 time2 -97 0 lerp.u.vehicle.bodyRoll -100 0 "
    "lerp.u.vehicle.gunnerAngles[1].yaw -74 0 events[3] -94 0 events[1] -94 0 eventParms[0] -93 0 "
    "events[0] -94 0 eventParms[1] -93 0 events[2] -94 0 eventParms[2] -93 0 eventParms[3] -93 0 "
    "lerp.pos.trDuration 32 0 lerp.eFlags -98 0 lerp.pos.trType 8 0 lerp.apos.trType 8 0 weapon 8 0 "
    "index 10 0 solid 24 0 un3 10 0 lerp.useCount 6 0 un1 8 0 un2.vehicleState.vehicleType 32 0 "
    "lerp.pos.trTime -97 0 lerp.u.vehicle.gunnerAngles[0].pitch -75 0 "
    "lerp.u.vehicle.gunnerAngles[0].yaw -74 0 otherEntityNum 10 0 groundEntityNum -96 0 clientNum 7 0 "
    "weaponModel 4 0 lerp.apos.trTime 32 0 un2.anim.torsoAnim 10 0 loopSound 32 0 "
    "attackerEntityNum 10 0 iHeadIcon 4 0 iHeadIconTeam 2 0 eventParm -93 0 lerp.apos.trDuration 32 0 "
    "targetname 16 0 lerp.u.vehicle.gunnerAngles[2].pitch -75 0 "
    "lerp.u.vehicle.gunnerAngles[3].pitch -75 0 lerp.u.vehicle.gunnerAngles[2].yaw -74 0 "
    "lerp.u.vehicle.gunnerAngles[3].yaw -74 0 lerp.pos.trDelta[1] -72 1 lerp.pos.trDelta[0] -72 1 "
    "lerp.pos.trDelta[2] -72 1 lerp.apos.trDelta[1] -73 1 lerp.apos.trDelta[0] -73 1 "
    "lerp.apos.trDelta[2] -73 1 partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 partBits[3] 32 1 ";

const char expectedActor[] =
    "eType 8 0 lerp.pos.trBase[1] -91 2 lerp.pos.trBase[0] -92 2 lerp.apos.trBase[1] -100 2 "
    "lerp.pos.trBase[2] -90 0 lerp.u.actor.proneInfo.fBodyPitch -75 0 un2.animState.fLeanAmount -77 0 "
    "un2.animState.state 7 0 un2.animState.fAimLeftRight -77 0 groundEntityNum -96 0 "
    "un2.animState.fAimUpDown -77 0 lerp.u.actor.enemy 10 0 solid 24 0 index 10 0 un3 10 0 "
    "lerp.pos.trType 8 0 lerp.apos.trType 8 0 lerp.u.actor.team 2 0 lerp.useCount 6 0 weapon 8 0 "
    "lerp.u.actor.index.actorNum 4 0 lerp.pos.trTime -97 0 lerp.eFlags -98 0 events[0] -94 0 "
    "eventSequence 8 0 weaponModel 4 0 eventParms[0] -93 0 surfType 8 0 targetname 16 0 time2 -97 0 "
    "un1 8 0 lerp.apos.trBase[0] -100 0 clientNum 7 0 lerp.pos.trDelta[0] 0 0 lerp.pos.trDelta[1] 0 0 "
    "lerp.pos.trDelta[2] 0 0 events[1] -94 0 events[2] -94 0 eventParms[1] -93 0 eventParms[2] -93 0 "
    "eventParm -93 0 events[3] -94 0 lerp.apos.trBase[2] -100 0 lerp.apos.trTime 32 0 "
    "lerp.apos.trDelta[0] 0 0 lerp.apos.trDelta[2] 0 0 eventParms[3] -93 0 lerp.pos.trDuration 32 0 "
    "lerp.apos.trDelta[1] 0 0 attackerEntityNum 10 0 iHeadIcon 4 0 iHeadIconTeam 2 0 "
    "lerp.apos.trDuration 32 0 loopSound 32 0 otherEntityNum 10 0 lerp.u.actor.species 1 0 "
    "lerp.u.anonymous.data[5] 32 0 lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 "
    "lerp.u.anonymous.data[14] 32 1 partBits[0] 32 0 partBits[1] 32 0 partBits[2] 32 0 "
    "partBits[3] 32 0 ";

// Shared by each type from ET_EVENTS upwards, for which the list does not vary with the event. The
// parameter and the place come first, since they are what a new event entity usually carries. The
// four events[] slots and eventSequence come later than in the other lists.
const char expectedEvent[] =
    "eType 8 0 eventParm -93 0 lerp.pos.trBase[0] -92 0 lerp.pos.trBase[1] -91 0 "
    "lerp.pos.trBase[2] -90 0 otherEntityNum 10 0 weapon 8 0 surfType 8 0 index 10 0 "
    "groundEntityNum -96 0 un1 8 0 attackerEntityNum 10 0 weaponModel 4 0 "
    "lerp.u.anonymous.data[0] 32 0 lerp.u.anonymous.data[1] 32 0 lerp.u.anonymous.data[2] 32 0 "
    "clientNum 7 0 lerp.apos.trBase[0] -100 0 lerp.apos.trBase[1] -100 0 lerp.apos.trBase[2] -100 0 "
    "lerp.apos.trDelta[0] 0 0 lerp.apos.trDelta[2] 0 0 lerp.pos.trDelta[0] 0 0 "
    "lerp.pos.trDelta[1] 0 0 lerp.pos.trDelta[2] 0 0 lerp.apos.trDelta[1] 0 0 solid 24 0 "
    "lerp.eFlags -98 0 lerp.u.anonymous.data[4] 32 0 lerp.u.anonymous.data[5] 32 0 events[0] -94 0 "
    "eventParms[0] -93 0 lerp.pos.trType 8 0 lerp.apos.trType 8 0 lerp.apos.trTime 32 0 "
    "eventSequence 8 0 lerp.pos.trTime -97 0 events[1] -94 0 events[2] -94 0 eventParms[1] -93 0 "
    "eventParms[2] -93 0 events[3] -94 0 eventParms[3] -93 0 lerp.pos.trDuration 32 0 time2 -97 0 "
    "loopSound 32 0 un3 32 0 targetname 16 0 lerp.useCount 6 0 un2.anim.torsoAnim 10 1 "
    "un2.anim.legsAnim 10 1 un2.anim.fWaistPitch 0 1 un2.anim.fTorsoPitch 0 1 "
    "lerp.u.anonymous.data[3] 32 1 lerp.u.anonymous.data[6] 32 1 lerp.u.anonymous.data[7] 32 1 "
    "lerp.u.anonymous.data[8] 32 1 lerp.u.anonymous.data[9] 32 1 lerp.u.anonymous.data[10] 32 1 "
    "lerp.u.anonymous.data[11] 32 1 lerp.u.anonymous.data[12] 32 1 lerp.u.anonymous.data[13] 32 1 "
    "lerp.u.anonymous.data[14] 32 1 iHeadIcon 4 1 iHeadIconTeam 2 1 lerp.apos.trDuration 32 1 "
    "partBits[0] 32 1 partBits[1] 32 1 partBits[2] 32 1 partBits[3] 32 1 ";

// The record wraps an entity state with its bounds, svFlags and the client mask, and the rows
// carry no es. prefix for the wrapped fields. One table covers all entity types here, so eType is
// an ordinary row, number 11, and does not choose a list. Kinds differ from the entity lists: the
// origin has kind 0, the leg and torso animations take 32 bits instead of 10, and groundEntityNum
// has 10 plain bits instead of kind -96.
const char expectedArchived[] =
    "absmin[1] 0 0 absmax[1] 0 0 absmin[0] 0 0 absmax[0] 0 0 lerp.pos.trBase[1] 0 0 "
    "lerp.pos.trBase[0] 0 0 absmax[2] 0 0 lerp.pos.trBase[2] 0 0 absmin[2] 0 0 groundEntityNum 10 0 "
    "lerp.apos.trBase[1] 0 0 eType 8 0 lerp.apos.trBase[0] 0 0 clientNum 7 0 lerp.apos.trBase[2] 0 0 "
    "lerp.eFlags -98 0 svFlags 32 0 events[0] 8 0 eventSequence 8 0 index 10 0 un2.anim.legsAnim 32 0 "
    "events[1] -94 0 events[2] -94 0 events[3] -94 0 weapon 8 0 weaponModel 4 0 lerp.pos.trType 8 0 "
    "lerp.apos.trType 8 0 iHeadIcon 4 0 iHeadIconTeam 2 0 solid 24 0 eventParms[0] -93 0 "
    "un2.anim.torsoAnim 32 0 lerp.u.anonymous.data[1] 32 0 lerp.pos.trTime -97 0 "
    "lerp.pos.trDelta[0] 0 0 lerp.pos.trDelta[1] 0 0 lerp.pos.trDelta[2] 0 0 otherEntityNum 10 0 "
    "eventParms[1] -93 0 surfType 8 0 eventParm -93 0 eventParms[2] -93 0 un1 8 0 eventParms[3] 8 0 "
    "lerp.pos.trDuration 32 0 un2.anim.fWaistPitch 0 0 un2.anim.fTorsoPitch 0 0 "
    "lerp.apos.trTime -97 0 lerp.apos.trDelta[0] 0 0 lerp.apos.trDelta[2] 0 0 clientMask[0] 32 0 "
    "clientMask[1] 32 0 lerp.apos.trDelta[1] 0 0 lerp.u.anonymous.data[0] 32 0 attackerEntityNum 10 0 "
    "time2 -97 0 lerp.u.anonymous.data[2] 32 0 un3 32 0 lerp.apos.trDuration 32 0 loopSound 32 0 "
    "lerp.u.anonymous.data[3] 32 0 lerp.u.anonymous.data[4] 32 0 lerp.u.anonymous.data[5] 32 0 "
    "lerp.u.anonymous.data[6] 32 0 lerp.u.anonymous.data[7] 32 0 lerp.u.anonymous.data[8] 32 0 "
    "lerp.u.anonymous.data[9] 32 0 lerp.u.anonymous.data[10] 32 0 lerp.u.anonymous.data[11] 32 0 "
    "lerp.u.anonymous.data[12] 32 0 lerp.u.anonymous.data[13] 32 0 lerp.u.anonymous.data[14] 32 0 "
    "targetname 16 0 lerp.useCount 6 0 partBits[0] 32 0 partBits[1] 32 0 partBits[2] 32 0 "
    "partBits[3] 32 0 ";

// With well over 127 rows the count needs the eight bits in which it is sent. Rows 5 to 12 have
// hint 3 and are the ones the prediction shortcut applies to; they are a closed block near the
// front, and a change to legsAnim in row 13 makes the count cover them all. The three viewangles
// rows look like any others here, but the coder decides by separate rules whether they are sent.
// Stats, ammunition, objectives, hud elements and weapon models are not rows, as they follow after
// them.
const char expectedPlayerState[] =
    "commandTime -97 0 eventSequence 8 0 aimSpreadScale -88 0 weaponTime -16 0 torsoTimer 16 0 "
    "origin[0] -88 3 origin[1] -88 3 bobCycle 8 3 velocity[1] -88 3 velocity[0] -88 3 "
    "movementDir -8 3 origin[2] -88 3 velocity[2] -88 3 legsAnim 10 0 legsTimer 16 0 "
    "weaponDelay -16 0 events[2] 8 0 events[3] 8 0 weapAnim 10 0 events[1] 8 0 events[0] 8 0 "
    "viewangles[1] -87 0 eventParms[2] 8 0 viewHeightLerpDown 1 2 weaponstate 5 0 eventParms[1] 8 0 "
    "eventParms[3] 8 0 eventParms[0] 8 0 pm_time -16 0 viewangles[0] -87 0 offhandSecondary 1 2 "
    "radarEnabled 1 2 eFlags -98 0 pm_flags 22 0 damageTimer 10 0 holdBreathScale -88 0 "
    "shellshockDuration 16 2 sprintState.sprintButtonUpRequired 1 2 fWeaponPosFrac -88 0 "
    "viewHeightCurrent -88 0 torsoAnim 10 0 sprintState.sprintDelay 1 2 fWaistPitch 0 0 "
    "fTorsoPitch 0 0 sprintState.lastSprintEnd -97 0 speed 16 0 weaponShotCount 3 0 "
    "sprintState.lastSprintStart -97 0 proneTorsoPitch 0 0 otherFlags 7 0 clientNum 8 0 pm_type 8 0 "
    "moveSpeedScaleMultiplier 0 0 weapon 8 0 viewHeightTarget -8 0 viewangles[2] -87 0 "
    "groundEntityNum 10 0 delta_angles[1] -100 0 proneDirection 0 0 "
    "sprintState.sprintStartMaxLength 14 0 throwBackGrenadeOwner 10 0 viewlocked_entNum 16 0 "
    "gravity 16 0 dofNearBlur 0 0 dofFarBlur 0 0 viewHeightLerpTime 32 0 weapons[0] 32 0 "
    "dofNearEnd 0 0 dofNearStart 0 0 dofFarEnd 0 0 proneDirectionPitch 0 0 weapons[3] 32 0 "
    "delta_angles[0] -100 0 weaponold[0] 32 0 actionSlotType[0] 2 0 damageEvent 8 0 "
    "viewHeightLerpTarget -8 0 mantleState.timer 32 0 mantleState.flags 10 0 damageYaw 8 0 "
    "cursorHintEntIndex 10 0 damageCount 7 0 flinchYawAnim 2 0 damagePitch 8 0 cursorHint 8 0 "
    "viewmodelIndex 9 0 weaponrechamber[0] 32 0 offHandIndex 8 0 damageDuration 16 0 weapons[1] 32 0 "
    "perks 32 0 corpseIndex 3 0 jumpTime 32 0 actionSlotParam[2] 8 0 killCamEntity 10 0 "
    "deltaTime 32 0 grenadeTimeLeft -16 0 jumpOriginZ 0 0 cursorHintString -8 0 actionSlotType[2] 2 0 "
    "shellshockTime -97 0 meleeChargeTime -97 0 shellshockIndex 4 0 mantleState.yaw 0 0 "
    "mantleState.transIndex 4 0 actionSlotParam[3] 8 0 actionSlotParam[0] 8 0 weaponold[3] 32 0 "
    "artilleryInboundIconLocation 18 0 weapFlags 14 0 visionSetLerpRatio -80 0 actionSlotType[3] 2 0 "
    "meleeChargeYaw -100 0 meleeChargeDist 8 0 vLadderVec[1] 0 0 locationSelectionInfo 8 0 "
    "poisoned 1 0 vLadderVec[0] 0 0 vehicleType 32 0 viewAngleClampBase[1] 0 0 "
    "viewAngleClampBase[0] 0 0 holdBreathTimer 16 0 throwBackGrenadeTimeLeft -16 0 weaponold[1] 32 0 "
    "foliageSoundTime -97 0 viewlocked 2 0 viewAngleClampRange[1] 0 0 viewAngleClampRange[0] 0 0 "
    "iCompassPlayerInfo 32 0 weapons[2] 32 0 actionSlotType[1] 2 0 weaponold[2] 32 0 "
    "vLadderVec[2] 0 0 weaponRestrictKickTime -16 0 delta_angles[2] -100 0 spreadOverride 6 0 "
    "spreadOverrideState 2 0 actionSlotParam[1] 8 0 dofFarStart 0 0 dofViewmodelStart 0 0 "
    "dofViewmodelEnd 0 0 weaponrechamber[1] 32 0 weaponrechamber[2] 32 0 weaponrechamber[3] 32 0 "
    "weaponrechamber[4] 32 0 scriptedAnim 32 0 leanf 0 0 vehiclePos 4 0 weapons[4] 32 0 "
    "weapons[5] 32 0 weapons[6] 32 0 weapons[7] 32 0 weaponold[4] 32 0 weaponold[5] 32 0 "
    "weaponold[6] 32 0 weaponold[7] 32 0 adsDelayTime 32 1 weaponrechamber[5] 32 1 "
    "weaponrechamber[6] 32 1 weaponrechamber[7] 32 1 vehicleAnimBoneIndex 8 1 vehicleAnimStage 4 1 "
    "vehicleEntryPoint 3 1 ";

// Text is sent four characters at a time: name[0] to name[28] are eight words for 32 bytes, and
// clanAbbrev[0] and clanAbbrev[4] cover 8 bytes. A change to one letter resends only its word. The
// words are spread through the table, with the start of the name near the front, so a change near
// the end of the name needs a much longer count. The clientIndex is no row, as it is sent ahead of
// the record.
const char expectedClientState[] =
    "team 2 0 name[0] 32 0 name[4] 32 0 attachedVehEntNum 10 0 rank 8 0 modelindex 9 0 name[8] 32 0 "
    "attachModelIndex[1] 9 0 attachModelIndex[0] 9 0 perks 32 0 name[12] 32 0 clanAbbrev[0] 32 0 "
    "attachTagIndex[1] 5 0 squadID 32 0 squadTargetLocation 17 0 prestige 8 0 needsRevive 1 0 "
    "maxSprintTimeMultiplier 0 0 vehAnimState 2 0 name[16] 32 0 name[20] 32 0 name[24] 32 0 "
    "name[28] 32 0 clanAbbrev[4] 32 0 attachedVehSeat 4 0 attachTagIndex[5] 5 0 attachTagIndex[0] 5 0 "
    "attachTagIndex[2] 5 0 attachTagIndex[3] 5 0 attachTagIndex[4] 5 0 attachModelIndex[2] 9 0 "
    "attachModelIndex[3] 9 0 attachModelIndex[4] 9 0 attachModelIndex[5] 9 0 lastDamageTime -97 0 "
    "lastStandStartTime -97 0 ";

// The objective's state is missing on purpose of the format: it is sent in three bits for each
// objective before a bit that tells whether any of these six rows changed. The icon has 12 bits,
// the entity number 10 and the team 4, so larger values cannot be carried.
const char expectedObjective[] = "origin[0] 0 0 origin[1] 0 0 origin[2] 0 0 icon 12 0 entNum 10 0 teamNum 4 0 ";

// There are 40 rows, so the six-bit last index is valid from 0 to 39, and the round-trip test uses
// 40 as the first bad one. The colour must stay in row 0: that row is sent with its changed bit
// even when nothing in the element changed. The row called type has four bits, and a type of 0
// marks an element as empty. The value is row 17, an index which HudElementArrays relies on.
const char expectedHudElem[] =
    "color.rgba -85 0 y -91 0 type 4 0 targetEntNum 10 0 alignScreen 6 0 fontScale -86 0 alignOrg 4 0 "
    "fadeStartTime -97 0 flags 6 0 materialIndex 8 0 fromColor.rgba -85 0 x -92 0 fadeTime 16 0 "
    "height 10 0 width 10 0 text 10 0 font 4 0 value 0 0 z -90 0 fxBirthTime -97 0 soundID 5 0 "
    "fxDecayStartTime 16 0 fxLetterTime 12 0 fxDecayDuration 16 0 time -97 0 label 10 0 sort 0 0 "
    "offscreenMaterialIdx 8 0 scaleStartTime -97 0 scaleTime 16 0 fromWidth 10 0 fromHeight 10 0 "
    "glowColor.rgba -85 0 moveStartTime -97 0 moveTime 16 0 fromX -99 0 fromY -99 0 "
    "fromAlignScreen 6 0 fromAlignOrg 4 0 duration 32 0 ";

// One expected row in the same order as its text. It is kept apart from DeltaFieldDef because the
// text has no offset; ExpectTable checks offsets by rules and OffsetsFollowTheNamedFields checks a
// sample of them against the structs.
struct Row
{
    std::string name;
    // Above 0 this is a width in unsigned bits. The values -8 and -16 are signed widths, and 0 and
    // the other negative numbers name special codings. The numbers are written out in the text so
    // that a renumbered constant is noticed, as it would change what a table row means.
    int bits;
    // The change hint as a plain number, 0 to 3 in the tables above. In the round-trip tests hint
    // 2 goes with the player origin rows that have no changed bit, and hint 3 with the predicted
    // rows of the player state.
    int hint;
};

// Splits the text on blanks, so the line breaks between the string literals have no meaning. The
// compiler joins neighbouring literals without adding anything, which is why each one ends in a
// blank: it keeps the last hint of a line apart from the first name of the next.
std::vector<Row> ParseRows(const char *text)
{
    std::vector<Row> rows;
    std::istringstream in(text);
    Row row;
    // Reading stops at the end of the text or at the first triple that does not parse, for example
    // a name without its two numbers. Such a row and all rows after it are dropped without a
    // message, and the shorter result then shows up as a wrong count in ExpectTable.
    while (in >> row.name >> row.bits >> row.hint)
        rows.push_back(row);
    return rows;
}

// Checks one table in two ways: names, kinds and hints against the text, and offsets against rules
// that need no expected values. The record size has to be that of the struct the offsets refer to,
// for example EntitySnapshotRecord for archived entities and not the entity state within it.
void ExpectTable(const char *label, const DeltaFieldList &list, const char *expected, size_t recordSize)
{
    SCOPED_TRACE(label);
    std::vector<Row> rows = ParseRows(expected);
    // A fatal check, because the loop below indexes rows by the table's count and would run past
    // the end of a shorter text. It leaves only this function, so the calling test goes on with
    // its remaining tables.
    ASSERT_EQ(list.count, static_cast<int>(rows.size()));
    // Collects the offsets seen in this table only. Two tables may well name the same word, as the
    // entity lists do for the shared union, but within one table a word has a single row.
    std::set<int> offsets;
    for (int i = 0; i < list.count; i++)
    {
        const DeltaFieldDef &field = list.fields[i];
        SCOPED_TRACE(i);
        // Compares the characters and not the pointer, since the right side is a std::string. The
        // order is tested along with the names: rows are sent by position, so two swapped rows
        // would make the reader store each value in the other's field.
        EXPECT_EQ(field.name, rows[i].name);
        EXPECT_EQ(field.bits, rows[i].bits);
        EXPECT_EQ(field.changeHint, rows[i].hint);
        // The coders move whole 32-bit words, so an offset must be a multiple of four. This also
        // explains the text rows of the client table, which step by four characters.
        EXPECT_EQ(field.offset % 4, 0);
        EXPECT_GE(field.offset, 0);
        // The last permitted offset is the record size minus four. For a record of 100 bytes that
        // is 96, and a row there still ends exactly at the record's end.
        EXPECT_LE(field.offset + 4, static_cast<int>(recordSize));
        // The insertion reports false when the offset is already in the set. This catches a union
        // word listed twice under different names, such as throttle and bodyPitch, where the later
        // row would be decoded over the earlier one.
        EXPECT_TRUE(offsets.insert(field.offset).second) << "offset shared by two rows: " << field.name;
    }
}
}  // namespace

// Asks for the list by entity type, as the coder does, so the mapping from type to list is tested
// together with the contents. Several types share a list: invisible entities, primary lights,
// vehicle collision maps and vehicle corpses use the general one, and the three actor types use
// one of their own.
TEST(FieldsTableTest, EntityListsMatchTheProtocol)
{
    struct
    {
        // The last three cases sample the open range of event types. They try the first one, one
        // further up, and 255, which is the highest value that the 8-bit eType row can carry, so
        // no type that arrives in a message lies beyond the tested range.
        int eType;
        const char *label;
        const char *rows;
    } const cases[] = {
        {ET_GENERAL, "general", expectedGeneral},
        {ET_PLAYER, "player", expectedPlayer},
        {ET_PLAYER_CORPSE, "player corpse", expectedPlayerCorpse},
        {ET_ITEM, "item", expectedItem},
        {ET_MISSILE, "missile", expectedMissile},
        {ET_INVISIBLE, "invisible", expectedGeneral},
        {ET_SCRIPTMOVER, "script mover", expectedScriptMover},
        {ET_SOUND_BLEND, "sound blend", expectedSoundBlend},
        {ET_FX, "fx", expectedFx},
        {ET_LOOP_FX, "loop fx", expectedLoopFx},
        {ET_PRIMARY_LIGHT, "primary light", expectedGeneral},
        {ET_MOUNTED_MG, "mounted mg", expectedMountedMg},
        {ET_HELICOPTER, "helicopter", expectedHelicopter},
        {ET_PLANE, "plane", expectedPlane},
        {ET_VEHICLE, "vehicle", expectedVehicle},
        {ET_VEHICLE_COLLMAP, "vehicle collmap", expectedGeneral},
        {ET_VEHICLE_CORPSE, "vehicle corpse", expectedGeneral},
        {ET_ACTOR, "actor", expectedActor},
        {ET_ACTOR_SPAWNER, "actor spawner", expectedActor},
        {ET_ACTOR_CORPSE, "actor corpse", expectedActor},
        {ET_EVENTS, "event", expectedEvent},
        {ET_EVENTS + 7, "event 27", expectedEvent},
        {255, "event 235", expectedEvent},
    };
    for (const auto &c : cases)
    {
        const DeltaFieldList *list = MSG_GetEntityFieldList(c.eType);
        ExpectTable(c.label, *list, c.rows, sizeof(EntityNetState));
        // eType leads every list: the reader picks the list from it.
        EXPECT_EQ(list->fields[0].offset, static_cast<int>(offsetof(EntityNetState, eType)));
        // The count may equal the number of rows, so that number itself has to fit the field, not
        // just the last index. The general list shows the need: 70 rows take seven bits, which
        // hold counts up to 127, whereas six would end at 63. A list grown beyond 127 rows would
        // fail here.
        EXPECT_LE(MSG_SignificantBits(list->count), ENTITY_COUNT_BITS);
    }
}

// Covers the tables that do not depend on an entity type. Each is paired with the size of its own
// struct, since the bounds check in ExpectTable is only as good as the size it is given.
TEST(FieldsTableTest, RecordTablesMatchTheProtocol)
{
    ExpectTable("archived entity", archivedEntityFieldList, expectedArchived, sizeof(EntitySnapshotRecord));
    ExpectTable("player state", playerStateFieldList, expectedPlayerState, sizeof(PlayerNetState));
    ExpectTable("client state", clientStateFieldList, expectedClientState, sizeof(ClientNetInfo));
    ExpectTable("objective", objectiveFieldList, expectedObjective, sizeof(ObjectiveState));
    ExpectTable("hud element", hudElemFieldList, expectedHudElem, sizeof(hudelem));
}

// The text tables hold no offsets, so a row that has the right name but points to another free
// word would pass ExpectTable. The sample closes part of that gap by comparing with offsetof on
// the real members: plain and nested fields, array elements, union members and the words of a
// text.
TEST(FieldsTableTest, OffsetsFollowTheNamedFields)
{
    // A sample of rows whose word is known by hand, one per kind of path.
    struct
    {
        const DeltaFieldList *list;
        // Row numbers count from 0 and are written by hand, so a row inserted into a table shifts
        // the ones after it and this list has to be adjusted. For example, row 37 of the player
        // state is sprintState.sprintButtonUpRequired, and row 23 of the client table is
        // clanAbbrev[4], four bytes into the abbreviation.
        int row;
        size_t offset;
    } const cases[] = {
        {&entityStateFieldLists[ET_GENERAL], 2, offsetof(EntityNetState, lerp.pos.trBase[0])},
        {&entityStateFieldLists[ET_GENERAL], 14, offsetof(EntityNetState, lerp.u.anonymous.data[0])},
        {&entityStateFieldLists[ET_PLAYER], 3, offsetof(EntityNetState, lerp.u.player.movementDir)},
        {&archivedEntityFieldList, 0, offsetof(EntitySnapshotRecord, absmin[1])},
        {&archivedEntityFieldList, 11, offsetof(EntitySnapshotRecord, es.eType)},
        {&playerStateFieldList, 5, offsetof(PlayerNetState, origin[0])},
        {&playerStateFieldList, 37, offsetof(PlayerNetState, sprintState.sprintButtonUpRequired)},
        {&clientStateFieldList, 2, offsetof(ClientNetInfo, name) + 4},
        {&clientStateFieldList, 23, offsetof(ClientNetInfo, clanAbbrev) + 4},
        {&hudElemFieldList, 0, offsetof(hudelem, color)},
    };
    // The row's name is printed on failure, which shows at once whether the number in the sample
    // is out of date or the table's offset is wrong.
    for (const auto &c : cases)
        EXPECT_EQ(c.list->fields[c.row].offset, static_cast<int>(c.offset)) << c.list->fields[c.row].name;
    // The union words of the vehicle record share the anonymous words.
    EXPECT_EQ(offsetof(EntityNetState, lerp.u.vehicle.throttle), offsetof(EntityNetState, lerp.u.vehicle.bodyPitch));
    // The yaw of the last gunner ends the union: it is the same word as data[14]. That is why the
    // vehicle list has no anonymous rows, and a larger vehicle part would push this word beyond
    // the ones the other lists name.
    EXPECT_EQ(offsetof(EntityNetState, lerp.u.vehicle.gunnerAngles[3].yaw),
              offsetof(EntityNetState, lerp.u.anonymous.data[14]));
    // Explains the gap in the script mover's list, which goes from data[10] to data[12]. If the
    // member moved to another word, the list would name that word twice and leave data[11] without
    // a row.
    EXPECT_EQ(offsetof(EntityNetState, lerp.u.scriptMover.exploderIndex),
              offsetof(EntityNetState, lerp.u.anonymous.data[11]));
}
