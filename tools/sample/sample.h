// The sample installation program (ironmarch_sample): reads the readable
// sources under sample/ and writes a small game installation that the server
// runs with zones and without.
#pragma once

#include "tools/writers/bsp_writer.h"
#include "tools/writers/model_writer.h"

#include <string>
#include <vector>

struct CollisionMap;
struct ComMap;
class ZoneTestWriter;

// A map description (".map" text): materials, brushes, the split plane and
// the entity text.  Throws std::runtime_error naming the line on bad input.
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

// The players' body model of the sample game types, which the installation
// holds as loose files and as an asset of common_mp.
constexpr char SAMPLE_BODY_MODEL[] = "body_mp_sample";
TestXModel Sample_BodyModel();
