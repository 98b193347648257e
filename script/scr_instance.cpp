// Script instances: the virtual machine's start state, the settings the
// engine hands over, and the release of the permanent variables.
#include "script/scr_local.h"

#include "universal/dvar.h"

void Scr_InitInstanceVM(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    Scr_ResetClassMap(instance);
    Scr_InitValueStack(instance);
    record.recordOnly = 0;
    record.errorMessage = nullptr;
    record.errorArgIndex = 0;
    record.scratchVariable = Scr_NewStandaloneValue(instance);
    record.timeArray = 0;
    record.waitRegistrations = 0;
    record.levelObject = 0;
    record.gameVariable = 0;
    record.animObject = 0;
    record.pendingEntities = 0;
    record.levelLoading = 0;
    if (instance == 0)
        Dvar_DeclareBool("sv_clientside", false, 0, "Used to toggle systems in script on and off on the server.");
    record.loadPassActive = 0;
    record.vmInitialised = 1;
}

void Scr_ApplyDeveloperSettings(bool debugOn, bool developerScript, bool developer, int instance)
{
    scr_instance[instance].reportFlag = debugOn ? 1 : 0;
    scr_instance[instance].developerScript = developerScript ? 1 : 0;
    scr_vm[instance].developer = developer ? 1 : 0;
}

void Scr_SetLevelLoading(int value, int instance) { scr_instance[instance].levelLoading = value ? 1 : 0; }

void Scr_ShutdownVariables(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    if (!record.vmInitialised)
        return;
    record.vmInitialised = 0;
    if (record.scratchVariable)
    {
        Scr_FreeStandaloneValue(instance, record.scratchVariable);
        record.scratchVariable = 0;
    }
    Scr_FreeGameVariable(instance);
}

void Scr_ReleaseThreadHandle(uint32_t threadHandle, int instance)
{
    // 0 is no thread: a start that did not happen.
    if (threadHandle)
        Scr_DropObjectRef(instance, threadHandle);
}
