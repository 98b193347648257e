// The files a map start reads for the game module, as the sample
// installation holds them: the player animation script, types and tree, the
// default clip "void" and the mantle clips, the game's info tables and
// default weapon, and the level's scripts: the code scripts, the dog
// animation scripts, the game types "tdm" and "dm" (the server's fallback;
// quiet ones that only print their line, not the sample's), listed in
// "_gametypes.txt" with their descriptions, quiet callbacks, the map
// editor's key types and the map script of mp_sample.
#pragma once

#include "tools/writers/zip_writer.h"
#include "tools/writers/zone_writer.h"

#include <string>
#include <vector>

std::vector<ZipTestMember> TestGame_MapStartFiles();
// The callbacks script of the tests' bases: the game start prints
// "callbacks: the game has started", every other callback does nothing.
std::string TestGame_QuietCallbacks();
// Writes the mod's "maps/mp/gametypes/_callbacksetup.gsc" below the base:
// the quiet callbacks with the lines put first in the connect callback and
// the functions after them; false when that cannot be written.
bool TestGame_WriteConnectMod(const std::string &base, const std::string &mod, const std::string &connectLines,
                              const std::string &functions);
// The minimal base with the map-start files and the extra members.
bool TestGame_WriteMapBase(const std::string &base, const std::vector<ZipTestMember> &extraMembers = {});
// The map-start files as raw files and clips of a zone (the start-up zones
// hold the default clip already).
void TestGame_AddMapStartRawFiles(ZoneTestWriter &zone);
// The game log (named by g_log, "games_mp.log" by default) the server wrote
// somewhere below the folder (its home), empty while there is none.
std::string TestGame_ReadLog(const std::string &folder, const std::string &name = "games_mp.log");
// The sample game type's lines of damage ("D;") and of kills ("K;") in a game
// log that one player dealt another (not himself, not the world): after the
// time, the fields apart by ';', the victim's number second and the
// attacker's fourth.
void TestGame_CountPlayerHits(const std::string &log, int *damage, int *kills);
