// STAND-IN(script): the parts of the script engine not built yet: anim trees
// and load passes; and STAND-IN(game): the game script library's built-in
// look-ups the compiler calls.
#include "script/scr_local.h"

#include "universal/com_error.h"

#include "universal/com_string.h"

#include <cctype>
#include <cstring>

// STAND-IN(script): anim trees are not loaded yet, so there is no check state.
void Com_SetAnimCheck(int, int) {}

// STAND-IN(script): no scripts are compiled yet: no function exists.
int Scr_FindScriptFunction(int, const char *, const char *) { return 0; }

// STAND-IN(script): no anim tree is loaded, so no animation has a display name.
const char *Scr_AnimationDisplayName(int, uint32_t) { return nullptr; }

// STAND-IN(script): the current #using_animtree of the file being compiled;
// a tree is only named, never built, so it is always tree 1.
namespace
{
struct StandinAnimTree
{
    uint32_t references;
    int index;
};
StandinAnimTree scr_standinAnimTree[SCRIPT_INSTANCE_COUNT];

ScriptSourceReader scr_standinSourceReader;
StandinBuiltinLookup scr_standinFunctionLookup;
StandinBuiltinLookup scr_standinMethodLookup;
}  // namespace

// STAND-IN(script):
void Scr_UsingAnimTree(int instance, const char *treeName, int32_t pos)
{
    for (const char *p = treeName; *p; p++)
    {
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_')
        {
            Scr_ReportCompileError(instance, pos, "bad anim tree name");
            return;
        }
    }
    scr_standinAnimTree[instance] = {1, 1};
}

// STAND-IN(script): the slot would join the animation's waiting list; with no
// tree ever built it only holds the end of an empty list.
void Scr_AddAnimationUse(int instance, uint32_t *slot, uint32_t, int32_t pos)
{
    if (!scr_standinAnimTree[instance].references)
    {
        Scr_ReportCompileError(instance, pos, "#using_animtree was not specified");
        return;
    }
    *slot = 0;
}

// STAND-IN(script):
void Scr_ClearUsingAnimTree(int instance) { scr_standinAnimTree[instance] = {0, 0}; }
// STAND-IN(script):
uint32_t Scr_UsingAnimTreeReferences(int instance) { return scr_standinAnimTree[instance].references; }
// STAND-IN(script):
int Scr_UsingAnimTreeIndex(int instance) { return scr_standinAnimTree[instance].index; }

// STAND-IN(script):
void Scr_StandinSetSourceReader(ScriptSourceReader reader) { scr_standinSourceReader = reader; }

// STAND-IN(script): loads one file of the open pass the way the load pass
// does, with the source text from the installed reader instead of the file
// system.
uint32_t Scr_LoadAndCompileFile(int instance, const char *fileName, PrecacheEntry *precache, int startIndex)
{
    CompileSharedState &shared = scr_compileShared[instance];
    const ScriptString canonical = Scr_CanonicalFileName(instance, fileName);
    if (Scr_FindChild(instance, shared.compiledFiles, canonical))
    {
        const uint32_t table = Scr_FindChild(instance, shared.fileFunctionTables, canonical);
        Scr_StringRelease(instance, canonical);
        return table ? Scr_ChildValue(instance, table) : 0;
    }
    const uint32_t compiledChild = Scr_GetOrCreateChildId(instance, shared.compiledFiles, canonical);
    char name[64];
    Com_FormatBuffer(name, sizeof(name), "%s.gsc", Scr_StringText(canonical, instance));
    const char *text = scr_standinSourceReader ? scr_standinSourceReader(name) : nullptr;
    Scr_AddSourceBuffer(instance, name, Scr_ProgramEnd(), text, text ? static_cast<int>(std::strlen(text)) : -1);
    if (!text)
    {
        Scr_StringRelease(instance, canonical);
        return 0;
    }
    const uint32_t savedReferences = Scr_UsingAnimTreeReferences(instance);
    const int savedIndex = Scr_UsingAnimTreeIndex(instance);
    Scr_ClearUsingAnimTree(instance);
    scr_precacheCount[instance] = 0;
    Scr_InitAllocNode(instance);
    void *root = nullptr;
    Scr_BuildParseTree(instance, text, &root, 0);
    uint32_t functions = 0;
    if (root)
    {
        functions = Scr_ChildStruct(instance, Scr_GetOrCreateChildId(instance, shared.fileFunctionTables, canonical));
        const uint32_t references =
            Scr_ChildStruct(instance, Scr_GetOrCreateChildId(instance, shared.fileReferenceTables, canonical));
        Scr_CompileParseTree(instance, root, functions, references, compiledChild, precache, startIndex);
    }
    Scr_StringRelease(instance, canonical);
    scr_standinAnimTree[instance] = {savedReferences, savedIndex};
    return functions;
}

// STAND-IN(game):
void G_StandinSetBuiltinLookups(StandinBuiltinLookup functions, StandinBuiltinLookup methods)
{
    scr_standinFunctionLookup = functions;
    scr_standinMethodLookup = methods;
}

// STAND-IN(game): the built-in tables are not built: only what a test
// installed is found.
ScriptFunctionHandler G_FindScriptFunction(const char **name, int *developer)
{
    return scr_standinFunctionLookup
               ? reinterpret_cast<ScriptFunctionHandler>(scr_standinFunctionLookup(*name, developer))
               : nullptr;
}

// STAND-IN(game):
ScriptMethodHandler G_FindScriptMethod(const char **name, int *developer)
{
    *developer = 0;
    return scr_standinMethodLookup ? reinterpret_cast<ScriptMethodHandler>(scr_standinMethodLookup(*name, developer))
                                   : nullptr;
}
