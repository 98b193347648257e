// Load passes: the program arena that receives the byte code of a level's
// scripts, the pass's objects that the compiler fills, reading every script
// file at most once per pass from the zones or the search path, and the
// look-up of the functions the game calls.
#include "script/scr_local.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstring>

namespace
{
bool scr_impureScripts;

// The pass's objects, in the order they are made and freed.
constexpr uint32_t CompileSharedState::*PASS_OBJECTS[] = {
    &CompileSharedState::compiledFiles,       &CompileSharedState::fileFunctionTables,
    &CompileSharedState::fileReferenceTables, &CompileSharedState::builtinFunctionCache,
    &CompileSharedState::builtinMethodCache,
};

HunkUserArena *ProgramArena(int instance) { return static_cast<HunkUserArena *>(scr_instance[instance].programArena); }

// The arena's fill position: the end of the program compiled so far.  The
// arena is asked directly, since other loaders make their own arenas current.
const char *ProgramPosition(int instance)
{
    HunkUserArena *arena = ProgramArena(instance);
    return arena ? static_cast<const char *>(Hunk_UserAlloc(arena, 0, 1)) : nullptr;
}

void FreeObject(int instance, uint32_t *id)
{
    if (!*id)
        return;
    Scr_ClearChildren(instance, *id);
    Scr_DropObjectRef(instance, *id);
    *id = 0;
}

// The object held by a child, or 0 when the child holds none.
uint32_t ChildObject(int instance, uint32_t child)
{
    if (!child || Scr_ChildType(instance, child) != VAR_OBJECT)
        return 0;
    return Scr_ChildValue(instance, child);
}

const char *RecordMissing(int instance, const char *fileName, const char *codePos)
{
    Scr_AddSourceBuffer(instance, fileName, codePos, nullptr, -1);
    return nullptr;
}

const char *ReadRawFile(int instance, const char *fileName, const char *codePos)
{
    const RawFile *raw = DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, fileName, false).rawfile;
    if (!raw || !raw->buffer)
        return RecordMissing(instance, fileName, codePos);
    Scr_AddSourceBuffer(instance, fileName, codePos, raw->buffer, static_cast<int>(std::strlen(raw->buffer)));
    return raw->buffer;
}

// Reads a file of the search path whole into high temporary hunk memory.
const char *ReadSearchPathFile(int instance, const char *fileName, const char *codePos, bool marksImpure)
{
    FileHandle handle = 0;
    const int length = FSH_FOpenFile(fileName, &handle, 0);
    if (length < 0 || !handle)
        return RecordMissing(instance, fileName, codePos);
    if (marksImpure)
        scr_impureScripts = true;
    char *text = static_cast<char *>(Hunk_AllocateTempMemoryHigh(length + 1));
    const int got = FS_Read(text, length, handle);
    FS_CloseHandle(handle);
    if (got != length)
        Com_RaiseError(ERR_DROP, "\025could not read script file '%s' (%d of %d bytes)", fileName, got < 0 ? 0 : got,
                       length);
    text[length] = 0;
    Scr_AddSourceBuffer(instance, fileName, codePos, text, length);
    return text;
}

// What one file's compile changes of the pass, put back when it ends,
// whether it ends normally or by an error that unwinds through it.
class FileScope
{
public:
    explicit FileScope(int instance)
        : instance_(instance), usingAnimTree_(scr_animTree[instance].usingAnimTree),
          usingAnimTreeIndex_(scr_animTree[instance].usingAnimTreeIndex)
    {
        Scr_PushCurrentSource(instance);
        scr_animTree[instance].usingAnimTree = 0;
        scr_animTree[instance].usingAnimTreeIndex = 0;
    }
    ~FileScope()
    {
        Scr_PopCurrentSource(instance_);
        scr_animTree[instance_].usingAnimTree = usingAnimTree_;
        scr_animTree[instance_].usingAnimTreeIndex = usingAnimTreeIndex_;
    }
    FileScope(const FileScope &) = delete;
    FileScope &operator=(const FileScope &) = delete;

private:
    int instance_;
    uint32_t usingAnimTree_;
    int32_t usingAnimTreeIndex_;
};
}  // namespace

void Scr_BeginLoadScripts(int instance, int animTreeSide)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    CompileSharedState &shared = scr_compileShared[instance];
    record.loadPassActive = 1;
    Scr_InitOpcodeLookup(instance);
    for (uint32_t CompileSharedState::*object : PASS_OBJECTS)
    {
        FreeObject(instance, &(shared.*object));
        shared.*object = Scr_NewArray(instance);
    }

    // A pass opened again without an unload in between (a map restart)
    // replaces the previous program: its threads were stopped with the game.
    if (record.programArena)
    {
        Scr_SetScriptHunkUser(nullptr);
        Hunk_DestroyUserArena(ProgramArena(instance));
    }
    HunkUserArena *arena = Hunk_CreateUserArena(SCR_PROGRAM_ARENA_SIZE, "Scr_BeginLoadScripts", true, false, false, 0);
    record.programArena = arena;
    Scr_SetScriptHunkUser(arena);
    record.programStart = ProgramPosition(instance);
    record.programEnd = nullptr;
    shared.programSize = 0;

    Scr_ClearCanonicalIds(instance);
    record.keyFieldList = nullptr;
    shared.deferredConstCount = 0;
    shared.builtinCount = 0;
    record.errorMessage = nullptr;
    record.errorArgIndex = 0;
    scr_vm[instance].errorExtraText = nullptr;

    scr_animTree[instance].usingAnimTree = 0;
    scr_animTree[instance].usingAnimTreeIndex = 0;
    scr_impureScripts = false;
    Scr_BeginAnimTreePass(instance, animTreeSide);
    scr_opcodeMarks[instance].developerState = 0;
    // The opcode writer's last opcode belongs to the previous program, whose
    // arena may be gone: no merge may look back at it.
    scr_opcodeMarks[instance].lastOpcodeAt = nullptr;
}

uint32_t Scr_LoadAndCompileFile(int instance, const char *fileName, PrecacheEntry *precache, int startIndex)
{
    CompileSharedState &shared = scr_compileShared[instance];
    if (!scr_instance[instance].loadPassActive || !shared.compiledFiles)
        Com_RaiseError(ERR_DROP, "\025script '%s' loaded outside a load pass", fileName);
    // The canonical name is the only name that reaches the file system: it
    // is refused when it could leave the game folders.
    const ScriptString canonical = Scr_CanonicalFileName(instance, fileName);
    if (Scr_FindChild(instance, shared.compiledFiles, canonical))
    {
        const uint32_t table = Scr_FindChild(instance, shared.fileFunctionTables, canonical);
        Scr_StringRelease(instance, canonical);
        return ChildObject(instance, table);
    }
    // The child keeps the name alive for the rest of the pass.
    const uint32_t compiledFile = Scr_NewChild(instance, shared.compiledFiles, canonical);
    Scr_StringRelease(instance, canonical);

    char path[SCR_SCRIPT_PATH_SIZE];
    const bool clientScript = instance == 1 && std::strncmp(fileName, "clientscripts", 13) == 0;
    Com_FormatBuffer(path, sizeof(path), clientScript ? "%s.csc" : "%s.gsc", Scr_StringText(canonical, instance));

    FileScope scope(instance);
    const char *source = Scr_LoadSourceText(instance, path, ProgramPosition(instance));
    if (!source)
        return 0;
    scr_precacheCount[instance] = 0;
    Scr_InitAllocNode(instance);
    void *root = nullptr;
    Scr_BuildParseTree(instance, source, &root, 0);
    if (!root)
    {
        // A parse error that was only recorded: nothing of the file is compiled.
        Scr_ShutdownAllocNode(instance);
        return 0;
    }
    const uint32_t functions =
        Scr_ChildArray(instance, Scr_GetOrCreateChildId(instance, shared.fileFunctionTables, canonical));
    const uint32_t references =
        Scr_ChildArray(instance, Scr_GetOrCreateChildId(instance, shared.fileReferenceTables, canonical));
    Scr_CompileParseTree(instance, root, functions, references, compiledFile, precache, startIndex);
    return functions;
}

uint32_t Scr_ReadAndCompileScript(int instance, const char *fileName)
{
    PrecacheEntry precache[MAX_PRECACHE_ENTRIES];
    return Scr_LoadAndCompileFile(instance, fileName, precache, 0);
}

int Scr_FindScriptFunction(int instance, const char *fileName, const char *functionName)
{
    const CompileSharedState &shared = scr_compileShared[instance];
    if (!shared.fileFunctionTables)
        return 0;
    const ScriptString canonical = Scr_CanonicalFileName(instance, fileName);
    const uint32_t table = ChildObject(instance, Scr_FindChild(instance, shared.fileFunctionTables, canonical));
    Scr_StringRelease(instance, canonical);
    if (!table)
        return 0;
    const ScriptString name = Scr_FindLowercaseString(functionName, instance);
    if (!name)
        return 0;
    const uint32_t function = Scr_FindChild(instance, table, name);
    if (!function)
        return 0;
    const ScriptValue value = Scr_ChildScriptValue(instance, function);
    if (value.type != VAR_CODEPOS && value.type != VAR_DEVELOPER_CODEPOS)
        return 0;
    if (!Scr_IsInProgram(instance, value.u.codePosValue))
        return 0;
    return static_cast<int>(value.u.codePosValue - scr_instance[instance].programStart);
}

void Scr_LevelScriptsLoadedHook() {}

void Scr_EndScriptLoadPass(int instance)
{
    Scr_StringListReleaseUser(instance, SL_USER_LOADPASS);
    scr_instance[instance].loadPassActive = 0;
    CompileSharedState &shared = scr_compileShared[instance];
    for (uint32_t CompileSharedState::*object : PASS_OBJECTS)
        FreeObject(instance, &(shared.*object));
}

void Scr_EndAnimTreeLoadPass(int instance)
{
    AnimTreeState &trees = scr_animTree[instance];
    FreeObject(instance, &trees.treeNames);
    FreeObject(instance, &trees.parseRoot);
    Scr_StringListReleaseUser(instance, SL_USER_LOADPASS);
    ScriptInstanceRecord &record = scr_instance[instance];
    if (record.programStart && !record.programEnd)
        record.programEnd = ProgramPosition(instance);
    trees.animTreePassActive = 0;
}

void Scr_UnloadAllScripts(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    if (record.loadPassActive)
    {
        record.loadPassActive = 0;
        Scr_EndScriptLoadPass(instance);
    }
    if (scr_animTree[instance].animTreePassActive)
    {
        scr_animTree[instance].animTreePassActive = 0;
        Scr_EndAnimTreeLoadPass(instance);
    }
    Scr_StringListReleaseUser(instance, SL_USER_GAME);
    Scr_ShutdownOpcodeLookup(instance);
    if (record.programArena)
    {
        Scr_SetScriptHunkUser(nullptr);
        Hunk_DestroyUserArena(ProgramArena(instance));
    }
    record.programArena = nullptr;
    record.programStart = nullptr;
    record.programEnd = nullptr;
    scr_compileShared[instance].programSize = 0;
    record.checksum = 0;
    // The key-field list lived in the program arena.
    record.keyFieldList = nullptr;
}

bool Scr_ImpureScriptsLoaded() { return scr_impureScripts; }

void Scr_SetImpureScripts(bool value) { scr_impureScripts = value; }

const char *Scr_LoadSourceText(int instance, const char *fileName, const char *codePos)
{
    const bool useFastFile = Dvar_GetBool(com_useFastFile);
    if (!Dvar_GetString(fs_gameDvar)[0])
    {
        if (useFastFile)
            return ReadRawFile(instance, fileName, codePos);
        return ReadSearchPathFile(instance, fileName, codePos, true);
    }
    // A mod's own files come first; the zones serve what it leaves out.
    FileHandle handle = 0;
    if (FS_FOpenFileReadMain(fileName, &handle) >= 0 && handle)
    {
        FS_CloseHandle(handle);
        return ReadSearchPathFile(instance, fileName, codePos, false);
    }
    if (useFastFile)
        return ReadRawFile(instance, fileName, codePos);
    return RecordMissing(instance, fileName, codePos);
}
