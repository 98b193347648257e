// What test scripts record: the built-in "note" writes one line of its
// arguments into g_notes, and the built-in "report" one description of its
// argument into g_reports.  Tests install them through their own function
// lookups (G_SetTestBuiltinLookups) and clear the lines in their set-up.
#pragma once

#include "game/g_entity_local.h"
#include "script/script.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The lines "note" wrote, one a call: its arguments apart by spaces, each as
// "e<entity>", "u" (undefined), an int, "<float>f", "(x y z)" or a string
// (quoted as 'text' but for the first argument, which names the line).
inline std::vector<std::string> g_notes;

// A float as "note" writes it ("%g").
inline std::string ScriptNote_Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// How "note" writes vectors: as they are, or rounded to whole units (traces
// stop a collision epsilon short of a surface).
enum class ScriptNoteVectors
{
    EXACT,
    WHOLE_UNITS,
};

inline std::string ScriptNote_Value(int arg, ScriptNoteVectors vectors)
{
    switch (Scr_ArgType(arg, 0))
    {
    case VAR_UNDEFINED:
        return "u";
    case VAR_OBJECT:
        return "e" + std::to_string(Scr_ArgEntityRef(arg, 0).entnum);
    case VAR_INT:
        return std::to_string(Scr_ArgInt(arg, 0));
    case VAR_FLOAT:
        return ScriptNote_Number(Scr_ArgFloat(arg, 0)) + "f";
    case VAR_VECTOR: {
        float v[3];
        Scr_ArgVector(arg, v, 0);
        if (vectors == ScriptNoteVectors::WHOLE_UNITS)
        {
            char text[64];
            std::snprintf(text, sizeof(text), "(%.0f %.0f %.0f)", v[0], v[1], v[2]);
            return text;
        }
        return "(" + ScriptNote_Number(v[0]) + " " + ScriptNote_Number(v[1]) + " " + ScriptNote_Number(v[2]) + ")";
    }
    default:
        return arg ? std::string("'") + Scr_ArgString(arg, 0) + "'" : Scr_ArgString(arg, 0);
    }
}

inline void ScriptNote_Record(ScriptNoteVectors vectors)
{
    std::string line;
    for (int i = 0; i < Scr_ArgCount(0); i++)
        line += (i ? " " : "") + ScriptNote_Value(i, vectors);
    g_notes.push_back(line);
}

// note(...): the line with vectors as they are.
inline void ScriptNote_Builtin() { ScriptNote_Record(ScriptNoteVectors::EXACT); }

// note(...): the line with vectors in whole units.
inline void ScriptNote_WholeUnitsBuiltin() { ScriptNote_Record(ScriptNoteVectors::WHOLE_UNITS); }

// An entity as "note" writes it.
inline std::string ScriptNote_Entity(const gentity *ent) { return "e" + std::to_string(ent->s.number); }

// The lines "note" wrote that start with the text.
inline std::vector<std::string> ScriptNotes_StartingWith(const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &note : g_notes)
        if (note.compare(0, prefix.size(), prefix) == 0)
            found.push_back(note);
    return found;
}

// A function lookup that knows only "note".
inline void *ScriptNote_Lookup(const char *name, int *developer)
{
    *developer = 0;
    return std::strcmp(name, "note") ? nullptr : reinterpret_cast<void *>(&ScriptNote_Builtin);
}

// What the scripts hand to "report", one line a call.
inline std::vector<std::string> g_reports;

// The type and value of a script argument: "undefined", "int 3", "float 0.5",
// "string text", "vector 1 2 3", "entity 5", "hudelem 2", "array" or "object".
inline std::string ScriptReport_Describe(int arg)
{
    char text[256];
    switch (Scr_ArgType(arg, 0))
    {
    case VAR_UNDEFINED:
        return "undefined";
    case VAR_INT:
        std::snprintf(text, sizeof(text), "int %d", Scr_ArgInt(arg, 0));
        return text;
    case VAR_FLOAT:
        std::snprintf(text, sizeof(text), "float %g", Scr_ArgFloat(arg, 0));
        return text;
    case VAR_STRING:
        return std::string("string ") + Scr_ArgString(arg, 0);
    case VAR_VECTOR: {
        float v[3];
        Scr_ArgVector(arg, v, 0);
        std::snprintf(text, sizeof(text), "vector %g %g %g", v[0], v[1], v[2]);
        return text;
    }
    case VAR_OBJECT:
        if (Scr_ArgObjectKind(arg, 0) == VAR_ENTITY)
        {
            const ScriptEntityRef ref = Scr_ArgEntityRef(arg, 0);
            std::snprintf(text, sizeof(text), "%s %d", ref.classnum == SCRIPT_CLASS_HUDELEM ? "hudelem" : "entity",
                          ref.entnum);
            return text;
        }
        return Scr_ArgObjectKind(arg, 0) == VAR_ARRAY ? "array" : "object";
    default:
        return Scr_ArgTypeName(arg, 0);
    }
}

// report(value): its description.
inline void ScriptReport_Builtin() { g_reports.push_back(ScriptReport_Describe(0)); }

// hudelem(n): the element of slot n as a script object.
inline void ScriptTest_HudElemBuiltin() { G_PushHudElemToScript(Scr_ArgInt(0, 0)); }
