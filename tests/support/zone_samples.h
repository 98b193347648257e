// Sample zones for the zone loader's tests and fuzz target: one zone per
// group of record layouts, each record type of the group in it at least once.
#pragma once

#include <cstdint>
#include <string>

#include "tools/writers/zone_writer.h"

// The sample zones' script strings, by their index in the zone's table.
enum ZoneSampleString : uint16_t
{
    ZSS_NONE = 0,
    ZSS_TAG_ORIGIN = 1,
    ZSS_J_GUN = 2,
    ZSS_FIRE = 3,
    ZSS_WEAP_FIRE = 4,
    ZSS_TARGET = 5,
};

// Adds the script strings of ZoneSampleString to the zone.
void ZoneSample_AddScriptStrings(ZoneTestWriter &zone);
// An effect of the name without elements.
ZoneTestAsset ZoneSample_EmptyFx(const std::string &name, uint32_t header = ZONE_TEST_FOLLOWS);

// Physics presets, constraints and a destructible.
ZoneTestWriter ZoneSample_PhysicsZone();
// An animation clip of 256 frames with root motion and its data streams.
ZoneTestWriter ZoneSample_AnimationZone();
// Models with their surfaces and collision shapes.
ZoneTestWriter ZoneSample_ModelZone();
// Materials with a technique set, textures (one of water) and images.
ZoneTestWriter ZoneSample_MaterialZone();
// A weapon with its effects and flame table.
ZoneTestWriter ZoneSample_WeaponZone();
// Effects with sprite, runner, decal and light elements, and impact effects.
ZoneTestWriter ZoneSample_EffectZone();
// The world records: a collision map with its shared plane and brush
// lists, a com map, a game map with links and a tree, a light definition
// and a renderer world with a light and nested cells.
ZoneTestWriter ZoneSample_WorldZone();
// Fonts, sounds, menus and a menu list.
ZoneTestWriter ZoneSample_InterfaceZone();
