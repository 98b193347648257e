// Sound aliases read without fast files: the sound globals (reverb rooms,
// buses, curves, speaker maps, effects) under "soundaliases/globals", the
// alias files "soundaliases/*.csv" turned into build records, and the alias
// lists with their name index that the lookups answer from.
//
// The server uses aliases only to tell whether a name exists; the values a
// row carries are read and checked so that bad files are reported.
#pragma once

#include "universal/base.h"

struct SoundAlias;
struct SoundAliasList;

// --- Sound globals ------------------------------------------------------------------

constexpr int SND_NAME_SIZE = 32;
constexpr int SND_MAX_REVERBS = 64;
constexpr int SND_MAX_BUSES = 64;
constexpr int SND_MAX_CURVES = 32;
constexpr int SND_MAX_SPEAKER_MAPS = 32;
constexpr int SND_MAX_EFFECTS = 16;
constexpr int SND_CURVE_POINTS = 8;
constexpr int SND_MATRIX_GAINS = 16;
constexpr int SND_SPEAKER_MAP_MATRICES = 4;
constexpr int SND_MAX_VOICES = 70;

struct SndReverb
{
    char name[SND_NAME_SIZE];
    float room;
    float roomHF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    float reflections;
    float reflectionsDelay;
    float reverb;
    float reverbDelay;
    float diffusion;
    float density;
    float HFReference;
};
static_assert(sizeof(SndReverb) == 80);

struct SndBus
{
    char name[SND_NAME_SIZE];
    float volumeMod;
    int32_t maxVoices;
    int32_t restricted;
    int32_t pausable;
    int32_t stopOnDeath;
    int32_t isMusic;
    int32_t category;
    int32_t voiceLimitType;
};
static_assert(sizeof(SndBus) == 64);

struct SndCurve
{
    char name[SND_NAME_SIZE];
    int32_t pointCount;
    float points[SND_CURVE_POINTS][2];
};
static_assert(sizeof(SndCurve) == 100);

// Gains from source channel r to destination channel c at
// r * destinationCount + c.
struct SndChannelMatrix
{
    int32_t sourceCount;
    int32_t destinationCount;
    float gains[SND_MATRIX_GAINS];
};
static_assert(sizeof(SndChannelMatrix) == 72);

struct SndSpeakerMap
{
    char name[SND_NAME_SIZE];
    SndChannelMatrix matrices[SND_SPEAKER_MAP_MATRICES];  // 1->2, 2->2, 1->6, 2->6
};
static_assert(sizeof(SndSpeakerMap) == 320);

struct SndEffect
{
    char name[SND_NAME_SIZE];
    float masterRingmod;
    float reverbRingmod;
    float masterLPRatio;
    float masterLPDB;
    float masterHPRatio;
    float masterHPDB;
};
static_assert(sizeof(SndEffect) == 56);

// A table entry whose name is empty is free.
struct SoundGlobals
{
    const char *name;
    SndReverb reverbs[SND_MAX_REVERBS];
    SndBus buses[SND_MAX_BUSES];
    SndCurve curves[SND_MAX_CURVES];
    SndSpeakerMap speakerMaps[SND_MAX_SPEAKER_MAPS];
    SndEffect effects[SND_MAX_EFFECTS];
};

// An alias reference held by a sound voice: the alias record and its index
// within its list.
struct SndVoiceAliasRef
{
    const SoundAlias *alias;
    int32_t index;
};

struct SndVoice
{
    SndVoiceAliasRef aliasRefs[2];
};

// The record Snd_LoadGlobals fills for the alias files, and the pointer kept
// once it was loaded (null before the first Snd_InitGlobals).
extern SoundGlobals snd_globals;
extern SoundGlobals *snd_loadedGlobals;
// The sound voices; nothing on the server plays a sound, so they stay empty.
extern SndVoice snd_voices[SND_MAX_VOICES];

void Snd_InitGlobals();
void Snd_LoadGlobals(SoundGlobals *globals);
float Snd_EvaluateCurve(const SndCurve *curve, float x);
float Snd_EvaluateCurveNormalized(const SndCurve *curve, float value, float min, float max);
float Snd_EvaluateCurveByDistance(const SndCurve *curve, const float *pointA, const float *pointB, float min,
                                  float max);
SndChannelMatrix *Snd_FindChannelMatrix(SndSpeakerMap *speakerMap, int sources, int destinations);
int Snd_MatrixIndex(const SndChannelMatrix *matrix, int row, int column);
float Snd_MatrixGet(const SndChannelMatrix *matrix, int row, int column);
void Snd_MatrixSet(SndChannelMatrix *matrix, int row, int column, float gain);
void Snd_MatrixScale(SndChannelMatrix *matrix, float factor);
void Snd_MatrixResize(const SndChannelMatrix *source, SndChannelMatrix *target, int destinations);
void Snd_MatrixClear(SndChannelMatrix *matrix);
int Snd_ArrayGet(const int *values, int stride, int column, int row);
void Snd_InitReverbDefaults(SndReverb *reverb);
void Snd_InitBusDefaults(SndBus *bus);
void Snd_InitCurveDefaults(SndCurve *curve);
void Snd_InitSpeakerMapDefaults(SndSpeakerMap *speakerMap);
void Snd_InitEffectDefaults(SndEffect *effect);
void Snd_DeclareDvars();
// Around zone changes: the voices' alias references are dropped, or looked up
// again by name.
void Com_UnlinkSoundAliasRefs();
void Com_RelinkSoundAliasRefs();
// The engine core's slots of sound-alias references: a table of 256 entries
// of three words and six further words, which nothing on the server fills;
// Com_ResetSoundAliasSlots (called first by Com_UnlinkSoundAliasRefs) clears
// them all.
constexpr int SND_ALIAS_REF_SLOTS = 256;
constexpr int SND_ALIAS_REF_EXTRA_WORDS = 6;
struct SoundAliasRefSlots
{
    uint32_t entries[SND_ALIAS_REF_SLOTS][3];
    uint32_t extra[SND_ALIAS_REF_EXTRA_WORDS];
};
extern SoundAliasRefSlots snd_aliasRefSlots;
void Com_ResetSoundAliasSlots();

// --- Alias files -----------------------------------------------------------------------

constexpr int SND_ALIAS_TEXT_SIZE = 64;     // text fields of a build record
constexpr int SND_ALIAS_NAME_MAX = 63;      // longest alias and file name
constexpr int SND_ALIAS_COLUMN_COUNT = 63;  // columns 1 to 63
constexpr int SND_ALIAS_MAX_HEADER = 256;   // header cells read
constexpr int SND_ALIAS_SLOTS = 3;

enum SndAliasColumn : int32_t
{
    SA_COL_NONE = 0,
    SA_COL_NAME = 1,
    SA_COL_SEQUENCE,
    SA_COL_FILE,
    SA_COL_SUBTITLE,
    SA_COL_VOL_MIN,
    SA_COL_VOL_MAX,
    SA_COL_PITCH_MIN,
    SA_COL_PITCH_MAX,
    SA_COL_DIST_MIN,
    SA_COL_DIST_MAX,
    SA_COL_DIST_REVERB_MAX,
    SA_COL_BUS,
    SA_COL_PRIORITY,
    SA_COL_SPATIALIZED,
    SA_COL_TYPE,
    SA_COL_LOOP,
    SA_COL_PROBABILITY,
    SA_COL_LOADSPEC,
    SA_COL_MASTERSLAVE,
    SA_COL_SECONDARY_ALIAS,
    SA_COL_CHAIN_ALIAS,
    SA_COL_VOLUME_FALLOFF_CURVE,
    SA_COL_REVERB_FALLOFF_CURVE,
    SA_COL_VOLUME_MIN_FALLOFF_CURVE,
    SA_COL_REVERB_MIN_FALLOFF_CURVE,
    SA_COL_START_DELAY,
    SA_COL_SPEAKER_MAP,
    SA_COL_REVERB,
    SA_COL_LFE_PERCENTAGE,
    SA_COL_CENTER_PERCENTAGE,
    SA_COL_ENVELOP_MIN,
    SA_COL_ENVELOP_MAX,
    SA_COL_ENVELOP_PERCENTAGE,
    SA_COL_REAL_DELAY,
    SA_COL_DISTANCE_LPF,
    SA_COL_MATURE,
    SA_COL_STAY_OCCLUDED,
    SA_COL_MIN_PRIORITY,
    SA_COL_MAX_PRIORITY,
    SA_COL_MIN_PRIORITY_THRESHOLD,
    SA_COL_MAX_PRIORITY_THRESHOLD,
    SA_COL_COMPRESSION,
    SA_COL_PLATFORM,
    SA_COL_CONE_INNER_ANGLE,
    SA_COL_CONE_OUTER_ANGLE,
    SA_COL_CONE_OUTER_LEVEL,
    SA_COL_CYL_INNER_RADIUS,
    SA_COL_CYL_OUTER_RADIUS,
    SA_COL_CYL_OUTER_LEVEL,
    SA_COL_REVERB_SEND,
    SA_COL_LIMIT_COUNT,
    SA_COL_LIMIT_TYPE,
    SA_COL_ENTITY_LIMIT_COUNT,
    SA_COL_ENTITY_LIMIT_TYPE,
    SA_COL_TEAM_VOL_MOD,
    SA_COL_TEAM_PITCH_MOD,
    SA_COL_RANDOMIZE_TYPE,
    SA_COL_OCCLUSION_LEVEL,
    SA_COL_OCCLUSION_WET_DRY,
    SA_COL_MOVE_TYPE,
    SA_COL_MOVE_TIME,
    SA_COL_DOPPLER,
    SA_COL_IS_BIG,
};
static_assert(SA_COL_IS_BIG == SND_ALIAS_COLUMN_COUNT);

struct SoundFile;

// One alias row of one load, in temporary hunk memory.
struct SoundAliasBuild
{
    char sourceFile[SND_ALIAS_TEXT_SIZE];
    char aliasName[SND_ALIAS_TEXT_SIZE];
    char secondaryAliasName[SND_ALIAS_TEXT_SIZE];
    char chainAliasName[SND_ALIAS_TEXT_SIZE];
    const char *subtitle;
    int32_t sequence;
    char fileName[SND_ALIAS_TEXT_SIZE];
    SoundFile *soundFile;
    float volMin;
    float volMax;
    float pitchMin;
    float pitchMax;
    float distMin;
    float distMax;
    float distReverbMax;
    int32_t bus;
    int32_t priority;
    int32_t loadType;
    int32_t volumeFalloffCurve;
    int32_t volumeMinFalloffCurve;
    int32_t reverbFalloffCurve;
    int32_t reverbMinFalloffCurve;
    float envelopMin;
    float envelopMax;
    float envelopPercentage;
    int32_t speakerMap;
    float slavePercentage;
    float probability;
    float lfePercentage;
    float centerPercentage;
    int32_t startDelay;
    uint8_t looping;
    uint8_t master;
    uint8_t slave;
    uint8_t fullDryLevel;
    uint8_t noWetLevel;
    uint8_t randomStart;
    uint8_t spatialized;
    uint8_t realDelay;
    uint8_t distanceLpf;
    int32_t mature;
    uint8_t doppler;
    uint8_t isBig;
    float minPriority;
    float maxPriority;
    float minPriorityThreshold;
    float maxPriorityThreshold;
    float coneInnerAngle;
    float coneOuterAngle;
    float coneOuterLevel;
    float cylInnerRadius;
    float cylOuterRadius;
    float cylOuterLevel;
    float reverbSend;
    int32_t limitCount;
    int32_t limitType;
    int32_t entityLimitCount;
    int32_t entityLimitType;
    float teamVolMod;
    float teamPitchMod;
    int32_t randomizeFlags;
    float occlusionLevel;
    float occlusionWetDry;
    float moveTime;
    int32_t moveType;
    uint8_t error;
    uint8_t included;
    uint8_t isVariant;
    SoundAliasBuild *sameFileAs;
    SoundAliasBuild *next;
};
static_assert(sizeof(SoundAliasBuild) == 544);

// The build records of the current load: a list with the newest at its head.
extern SoundAliasBuild *snd_buildAliases;
extern int32_t snd_buildAliasCount;

typedef bool (*SndAddVariantFn)(const char *fileName, int sequence, SoundAliasBuild *record, const char *sourceFile);

void Com_ReadSoundAliasFiles(const char *mapName, const char *loadKind, int slot);
void Com_ParseSoundAliasFile(const char *mapBase, const char *loadKind, const char *fileName);
void Com_InitBuildSoundAlias(SoundAliasBuild *record, const char *sourceFile);
void Com_ParseSoundAliasColumn(const char *mapBase, const char *loadKind, const char *file, const char *text,
                               int column, const bool *seen, SoundAliasBuild *record);
bool Com_AddBuildSoundAlias(const char *fileName, int sequence, SoundAliasBuild *record, const char *sourceFile);
void Com_ExpandSoundAliasVariants(const char *baseName, SoundAliasBuild *record, SndAddVariantFn add,
                                  const char *sourceFile, const char *aliasName);
bool Com_LoadSpecMatches(const char *mapBase, const char *loadKind, const char *spec, const char *file);
// file and aliasName name the row in the message for a platform both
// excluded and included.
bool Com_PlatformMatches(const char *platform, const char *list, const char *file, const char *aliasName);
float Com_ParseAliasRangedFloat(const char *text, SoundAliasBuild *record, const char *column, float min, float max,
                                const char *file);
int Com_ParseAliasEnum(const char *text, const char *columnName, const char *const *names, SoundAliasBuild *record,
                       const char *file);
int Com_ParseAliasFlagWords(const char *text, const char *columnName, const char *const *names, SoundAliasBuild *record,
                            const char *file);
bool Com_IsValidAliasName(const char *text);
int Com_SoundAliasColumnOfName(const char *name);  // the column number of a header name, 0 for none
// Empties the build list (its records go with the temporary memory).
void Com_ClearBuildSoundAliases();
// Whether alias slot 0 to 2 was loaded.
bool Com_SoundAliasSlotLoaded(int slot);
// Forgets the alias lists of a loaded set (slot 0 to 2; 2 is the running
// map's, which the game module's shutdown unloads), a slot that took them
// over, and the name index; nothing when the slot is not loaded.  The lists
// themselves lie in the map's hunk memory, released with it.
void Com_UnloadSoundAliases(int slot);

// --- Alias lists -----------------------------------------------------------------------

constexpr int SND_ALIAS_RECORD_SIZE = 184;
constexpr int SND_PRIMED_BUFFER_SIZE = 0x20C00;

struct SndLoadedFile
{
    const char *name;
    int32_t unused[2];
};
static_assert(sizeof(SndLoadedFile) == 12);

struct SndPrimedData
{
    int32_t unused;
    uint8_t *buffer;
    int32_t size;
};
static_assert(sizeof(SndPrimedData) == 12);

// One per distinct file name and load type.
struct SoundFile
{
    uint8_t kind;    // 1 loaded, 2 streamed, 3 primed
    uint8_t exists;  // 0 for loaded files
    uint16_t pad;
    SndLoadedFile *loaded;
    const char *folder;
    const char *name;
    SndPrimedData *primed;
};
static_assert(sizeof(SoundFile) == 20);

// The alias records of one slot, grouped by name in name order.
struct SoundAliasSlotTable
{
    SoundAlias *aliases;
    int32_t count;
};

struct SoundFileSlotTable
{
    SoundFile *files;
    int32_t count;
};

extern SoundAliasSlotTable snd_aliasSlots[SND_ALIAS_SLOTS];
extern SoundFileSlotTable snd_fileSlots[SND_ALIAS_SLOTS];

void Com_BuildSoundAliasLists(SoundAliasSlotTable *slotTable, SoundFileSlotTable *fileTable);
typedef int (*SndBuildCompareFn)(const SoundAliasBuild *a, const SoundAliasBuild *b);
SoundAliasBuild *Com_SortBuildSoundAliases(SoundAliasBuild *list, int *count, SndBuildCompareFn compare,
                                           bool resolveDuplicates);
int Com_CompareAliasNames(const SoundAliasBuild *a, const SoundAliasBuild *b);
int Com_CompareAliasFiles(const SoundAliasBuild *a, const SoundAliasBuild *b);
void Com_SoundAliasIndexInit(int count);
bool Com_SoundAliasIndexAdd(const char *name, SoundAliasList *list);
// Forgets the name index: every lookup misses until the next build.
void Com_SoundAliasIndexClear();
int Com_SoundAliasIndexSize();
// Com_FindSoundAliasList and Com_FindSoundAliasAsset are declared in
// filesystem/filesystem.h.
SoundAliasList *Com_FindSoundAliasAnySource(const char *name);
// Zone-load hook: the reference slot holds the alias name record; it is
// replaced by the sound asset of that name.
SoundAliasList *Com_ResolveSoundAlias(SoundAliasList **reference);
// The reference Com_ResolveSoundAlias is resolving, for the zone stream's
// DB_LoadSoundAliasRef.
SoundAliasList **Com_CurrentSoundAliasRef();
void Com_LoadPrimedSoundFile(SoundFile *file);
// The file as text: its name for a loaded file, folder\name otherwise.
void Com_SoundFileDisplayName(const SoundFile *file, char *text, int size);
