// Thread objects: the locals object of every running or suspended script
// function, with its self, its caller and its end conditions.
#include "script/scr_local.h"

// Moves thread and call-frame objects between running and removed by rewriting the type bits of
// their status word. The object's info word holds a counted reference to self, so code that clears
// or replaces it also drops that reference. Termination also undoes the end conditions registered
// under the frame.
uint32_t Scr_TopThread(int instance, uint32_t frame)
{
    // A child frame keeps its caller's id in the name bits: frame 9 called from 7, called from
    // thread 4, gives 9, 7, 4.
    while (Scr_ObjectType(instance, frame) == VAR_CHILD_THREAD)
        frame = Scr_ObjectNameField(instance, frame);
    return frame;
}

void Scr_MarkThreadRunning(int instance, uint32_t thread)
{
    ScriptVariable &rec = Var_Object(instance, thread);
    rec.statusWord = (rec.statusWord & ~VAR_TYPE_MASK) | VAR_THREAD;
}

void Scr_TerminateThreadObject(int instance, uint32_t frame)
{
    ScriptVariable &rec = Var_Object(instance, frame);
    if (rec.sibling)
        Scr_ClearChildren(instance, frame);
    const uint32_t self = rec.objectInfo;
    // Cleared before the drop, which may free self and its children, so the record never names a
    // freed object.
    rec.objectInfo = 0;
    if (self)
        Scr_DropObjectRef(instance, self);
    // End conditions the function registered end with it.
    const uint32_t registrations = scr_instance[instance].waitRegistrations;
    if (registrations && (rec.statusWord & VAR_ENDON_FLAG))
    {
        const uint32_t entry = Scr_FindObjectKeyedChild(instance, registrations, frame);
        if (entry)
        {
            const uint32_t list = Scr_ChildValue(instance, entry);
            while (Scr_NewestChild(instance, list))
            {
                const uint32_t newest = Scr_NewestChild(instance, list);
                const uint32_t proxy = Scr_ChildObjectKey(instance, newest);
                const uint32_t waited = Scr_ChildValue(instance, newest);
                Scr_UnregisterEndCondition(instance, waited, proxy);
                Scr_MarkThreadRemoved(instance, proxy);
                // Goes last, since removing the entry releases the value that waited was read
                // from.
                Scr_RemoveNewestChild(instance, list);
            }
            Scr_RemoveObjectKeyedChild(instance, registrations, frame);
        }
    }
    rec.statusWord = (rec.statusWord & ~VAR_TYPE_MASK) | VAR_REMOVED_THREAD;
}

bool Scr_IsLiveThread(uint32_t thread, int instance) { return Scr_ObjectType(instance, thread) != VAR_REMOVED_THREAD; }

void Scr_MarkThreadRemoved(int instance, uint32_t thread)
{
    ScriptVariable &rec = Var_Object(instance, thread);
    const uint32_t self = rec.objectInfo;
    rec.objectInfo = 0;
    rec.statusWord = (rec.statusWord & ~VAR_TYPE_MASK) | VAR_REMOVED_THREAD;
    if (self)
        Scr_DropObjectRef(instance, self);
}

void Scr_ResetFrameSelf(int instance, uint32_t frame)
{
    ScriptVariable &rec = Var_Object(instance, frame);
    if (rec.sibling)
        Scr_ClearChildren(instance, frame);
    const uint32_t self = rec.objectInfo;
    const uint32_t level = scr_instance[instance].levelObject;
    // Referenced before the old self is dropped: if both are the same object with stored count 0
    // (one reference), the count goes 0, 1, 0 instead of the object being freed.
    if (level)
        Scr_AddObjectRef(instance, level);
    rec.objectInfo = level;
    if (self)
        Scr_DropObjectRef(instance, self);
}
