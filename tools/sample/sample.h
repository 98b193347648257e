// The sample installation program (ironmarch_sample): reads the readable
// sources under sample/ and writes a small game installation that the server
// runs with zones and without.
#pragma once

#include "tools/writers/bsp_writer.h"
#include "tools/writers/model_writer.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct CollisionMap;
struct ComMap;
struct DestructibleDef;
struct WeaponDef;
class ZoneTestWriter;
struct ZoneTestAsset;

// A map description (".map" text): materials, brushes (boxes, optionally cut
// by planes, in the world or in a brush model "*n"), lights, the split plane
// and the entity text.  Throws std::runtime_error naming the line on bad
// input.
TestBspMap Sample_ParseMap(const std::string &text, const std::string &fileName);

// One localized string of a ".str" file: its key (the file's prefix, '_' and
// the reference) and its English text.
struct SampleString
{
    std::string key;
    std::string english;
};
// The English strings of a ".str" file.  Throws std::runtime_error on bad
// input.
std::vector<SampleString> Sample_ParseStrings(const std::string &text, const std::string &fileName);

// Adds a clip map the engine built (from a BSP file) to a zone as its
// collision-map asset; the map must stay loaded until the zone is built.
// Throws std::runtime_error for what a sample zone cannot hold.
void Sample_AddClipMap(ZoneTestWriter &zone, const CollisionMap &map);
// Adds the common world (primary lights) the engine built from a BSP file.
void Sample_AddComMap(ZoneTestWriter &zone, const ComMap &map);
// The weapon's model fields refer to these model assets, by name, which the
// zone holds before the weapon.
void Sample_AddWeapon(ZoneTestWriter &zone, const WeaponDef &weapon,
                      const std::map<std::string, ZoneTestAsset> &models);

// The one model of the sample's weapons (gun and world model alike): a bare
// origin tag with a hit box along the barrel.
constexpr char SAMPLE_WEAPON_MODEL[] = "weapon_sample";
TestXModel Sample_WeaponModel();

// The players' body model of the sample game types.
constexpr char SAMPLE_BODY_MODEL[] = "body_mp_sample";
TestXModel Sample_BodyModel();

// The arena's mounted gun, with the tags the game looks up on a turret.
constexpr char SAMPLE_TURRET_MODEL[] = "turret_sample";
TestXModel Sample_TurretModel();
// The default vehicle, with the wheel, seat and exit tags of a vehicle.
constexpr char SAMPLE_VEHICLE_MODEL[] = "defaultvehicle";
TestXModel Sample_VehicleModel();

// The kennel map's dog, with the eye tag the AI looks from.
constexpr char SAMPLE_DOG_MODEL[] = "dog_sample";
TestXModel Sample_DogModel();

// The arena's crate, the model of its destructible and of the box it drops.
constexpr char SAMPLE_CRATE_MODEL[] = "crate_sample";
TestXModel Sample_CrateModel();
// A destructible definition the engine loaded from its files, as a zone
// asset whose models are those the zone holds already.  Throws
// std::runtime_error for what a sample zone cannot hold.
void Sample_AddDestructible(ZoneTestWriter &zone, const DestructibleDef &def,
                            const std::map<std::string, ZoneTestAsset> &models);

// Every model of the sample, as the archive and common_mp hold them.
std::vector<TestXModel> Sample_Models();
