// The actor's behaviour-state stack: requests are queued and merged, and
// carried out at the start of the actor's next think.  A simulated copy of
// the stack lets later requests of a frame see what earlier ones did.
#include "ai/ai_local.h"

#include <initializer_list>

#include "universal/com_print.h"
#include "universal/con_channels.h"

namespace
{
// The dog's rows.
const AIStateHandlers s_dogStates[AIS_COUNT] = {
    {},
    {Actor_ExposedStart, Actor_ExposedFinish, Actor_ExposedSuspend, AI_GenericResume, dogexposedthink,
     Actor_ExposedTouch, AI_GenericPain},
    {},
    {},
    {Flee_Start, nullptr, AI_GenericSuspend, AI_GenericResume, fleethink, AI_GenericTouch, AI_GenericPain},
    {},
    {Actor_DeathStart, AI_GenericFinish, AI_GenericSuspend, AI_GenericResume, deaththink, AI_GenericTouch,
     AI_GenericPain},
    {Actor_PainStart, Actor_PainFinish, AI_GenericSuspend, AI_GenericResume, painthink, AI_GenericTouch,
     AI_GenericPain},
    {},
    {},
    {Actor_NegotiationStart, AI_GenericFinish, AI_GenericSuspend, AI_GenericResume, negotiationthink, AI_GenericTouch,
     AI_GenericPain},
};

// Falls back to an empty row when the state is out of range, the actor is not a dog or the table
// is null, so callers need only test the handler pointers. The type test must come before the
// table is indexed, because g_aiStateTables has a single entry.
const AIStateHandlers &Row(const Actor *actor, int state)
{
    static const AIStateHandlers empty{};
    if (state < 0 || state >= AIS_COUNT || actor->type != AI_TYPE_DOG || !g_aiStateTables[actor->type])
        return empty;
    return g_aiStateTables[actor->type][state];
}

// A row of the table whose behaviour is not built yet holds only the generic
// operations; it counts as a state that starts.
bool RowHasHandlers(const AIStateHandlers &row) { return row.start || row.finish || row.resume || row.think; }

// The state really running, which can differ from the simulated top while requests are queued.
int TopState(const Actor *actor) { return actor->eState[actor->stateLevel]; }

// A row without a start still counts as started if it has a finish, resume or think. An empty row
// returns false, which sends the caller to its fallback.
bool CallStart(Actor *actor, int state, int argument)
{
    const AIStateHandlers &row = Row(actor, state);
    if (!row.start)
        return RowHasHandlers(row);
    return row.start(actor, argument);
}

// An ordinary start receives its own state as the argument; a resume passes the popped state
// instead, and the first start of the base passes AIS_NONE.
bool CallStart(Actor *actor, int state) { return CallStart(actor, state, state); }

void CallFinish(Actor *actor, int state, int next)
{
    if (const auto finish = Row(actor, state).finish)
        finish(actor, next);
}

void CallSuspend(Actor *actor, int state, int pushed)
{
    if (const auto suspend = Row(actor, state).suspend)
        suspend(actor, pushed);
}

// A missing resume counts as a refusal, so Unwind finishes that level and goes on down.
bool CallResume(Actor *actor, int state, int popped)
{
    const auto resume = Row(actor, state).resume;
    return resume && resume(actor, popped);
}

// Calls no finish, so the caller must already have ended whatever was on the stack. The result of
// the start is ignored because exposed is the last fallback.
void StartExposedAtBase(Actor *actor)
{
    actor->stateChangeTime = level.time;
    actor->stateLevel = 0;
    actor->eState[0] = AIS_EXPOSED;
    CallStart(actor, AIS_EXPOSED);
}

// Returns down the stack from a level whose state ended (or refused to
// start) until a state accepts to resume; exposed at the base otherwise.
void Unwind(Actor *actor, int ended)
{
    // The ended state gets no finish here. Example: with exposed, A and B stacked and B ended, A
    // is asked to resume with B as argument; if it refuses, A is finished and exposed is asked to
    // resume with A as argument.
    int from = ended;
    while (actor->stateLevel > 0)
    {
        actor->stateLevel--;
        const int state = TopState(actor);
        if (CallResume(actor, state, from))
            return;
        // The finish is told which state will be tried next, or exposed when the base itself has
        // refused.
        const int below = actor->stateLevel > 0 ? actor->eState[actor->stateLevel - 1] : AIS_EXPOSED;
        CallFinish(actor, state, below);
        from = state;
    }
    StartExposedAtBase(actor);
}

// Yields the single kind that can stand for two neighbouring requests. A pop followed by a push
// becomes a set at the same level, and a push followed by a pop cancels out.
int MergedKind(int previous, int last)
{
    // Rows: previous set, push, pop; columns: last set, push, pop; 0 keeps
    // both, -1 drops both.
    static const int table[3][3] = {
        {AIST_SET, 0, AIST_POP},
        {AIST_SET, 0, -1},
        {0, AIST_SET, 0},
    };
    // An unknown kind is kept as it is rather than used as an index.
    if (previous < AIST_SET || previous > AIST_POP || last < AIST_SET || last > AIST_POP)
        return 0;
    // The index is the kind minus one, so the three kinds must stay consecutive from 1 in the
    // order set, push, pop.
    return table[previous - 1][last - 1];
}

void Merge(Actor *actor)
{
    // Once the actor is not alive, just the oldest queued request is kept, so a later one cannot
    // displace it.
    if (!actor->physics.alive)
    {
        if (actor->transitionCount > 1)
            actor->transitionCount = 1;
        return;
    }
    // One merge can bring a new pair together, so the tail is examined again. With pop and set A
    // queued, a further pop turns the last two into one pop; pop and pop then stay as two.
    while (actor->transitionCount >= 2)
    {
        AIStateTransition &previous = actor->transitions[actor->transitionCount - 2];
        const AIStateTransition &last = actor->transitions[actor->transitionCount - 1];
        const int kind = MergedKind(previous.kind, last.kind);
        if (kind == 0)
            return;
        if (kind < 0)
        {
            actor->transitionCount -= 2;
            continue;
        }
        // The merged request takes the later request's state: a pop followed by a push of B
        // becomes a set of B.
        previous = {kind, last.state};
        actor->transitionCount--;
    }
}

// Appends a request; false when the queue is full (merging keeps it short,
// so only a faulty sequence of requests gets here).
bool Append(Actor *actor, int kind, int state)
{
    if (actor->transitionCount < 0 || actor->transitionCount >= AI_MAX_TRANSITIONS)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Actor_%s: the state queue of entity %d is full\n",
                                    kind == AIST_POP    ? "PopState"
                                    : kind == AIST_PUSH ? "PushState"
                                                        : "SetState",
                                    actor->ent ? actor->ent->s.number : -1);
        return false;
    }
    // Merging after each append means that only the tail of the queue has to be looked at.
    actor->transitions[actor->transitionCount++] = {kind, state};
    Merge(actor);
    return true;
}

// Set, push and force requests drop a pending arrival notification; a pop on its own leaves it
// alone.
void ClearArrivalNotify(Actor *actor)
{
    actor->requestarrivalnotify = 0;
    actor->arrivalNotifyPending = 0;
}

// The lowest simulated level (1 and up) holding one of the states, or 0.
int LowestSimulatedLevel(const Actor *actor, std::initializer_list<int> states)
{
    // Level 0 is skipped because the base is not replaced by popping, which also leaves 0 free to
    // mean that nothing was found.
    for (int levelIndex = 1; levelIndex <= actor->simulatedStateLevel; levelIndex++)
    {
        for (int state : states)
        {
            if (actor->eSimulatedState[levelIndex] == state)
                return levelIndex;
        }
    }
    return 0;
}
}  // namespace

const AIStateHandlers *g_aiStateTables[1] = {s_dogStates};

// Resuming by default means starting again, with the popped state as argument. Unwind has already
// lowered stateLevel, so the top is the state being resumed; if its start refuses, the resume
// refuses too.
bool AI_GenericResume(Actor *actor, int poppedState) { return CallStart(actor, TopState(actor), poppedState); }

// Suspending by default means finishing. It reads the top state, so it has to run before
// stateLevel is raised for the pushed state.
void AI_GenericSuspend(Actor *actor, int pushedState) { CallFinish(actor, TopState(actor), pushedState); }

void AI_GenericFinish(Actor *, int) {}

void AI_GenericTouch(Actor *actor, gentity *other)
{
    // Drops the path only when the toucher is a client and also the entity the actor's movement
    // bumped into.
    if (other && other->client && other->s.number == actor->physics.bumpEntityNum)
        actor->path.pointCount = 0;
}

void AI_GenericPain(Actor *, gentity *, int, const float *, int, const float *, int) {}

bool Actor_StateHasHandlers(const Actor *actor, int state) { return RowHasHandlers(Row(actor, state)); }

// Takes effect when the queue is next processed; until then only the simulated top shows the new
// state. If the request cannot be queued, the simulated stack stays as it was.
void Actor_SetState(Actor *actor, int state)
{
    if (!Actor_StateHasHandlers(actor, state))
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Actor_SetState: state %d has no handlers; exposed instead\n",
                                    state);
        state = AIS_EXPOSED;
    }
    if (!Append(actor, AIST_SET, state))
        return;
    actor->eSimulatedState[actor->simulatedStateLevel] = state;
    ClearArrivalNotify(actor);
}

// Returns false when the push is refused. An accepted push may first pop a state it is not allowed
// to sit on, together with everything above that state.
bool Actor_PushState(Actor *actor, int state)
{
    if (state < AIS_FIRST_PUSHABLE || state >= AIS_COUNT || !Actor_StateHasHandlers(actor, state))
        return false;
    // Example: with pain simulated at level 1 as the top, pushing a custom animation gives
    // replaced 1 and one pop. The new state lands on level 1 again instead of level 2.
    int replaced = 0;
    switch (state)
    {
    // Pain may not interrupt a scripted state or a negotiation; it replaces only an earlier pain
    // or a custom animation.
    case AIS_PAIN:
        if (LowestSimulatedLevel(actor, {AIS_SCRIPTED, AIS_NEGOTIATION}))
            return false;
        replaced = LowestSimulatedLevel(actor, {AIS_PAIN, AIS_CUSTOMANIM});
        break;
    case AIS_CUSTOMANIM:
        if (LowestSimulatedLevel(actor, {AIS_NEGOTIATION}))
            return false;
        replaced = LowestSimulatedLevel(actor, {AIS_PAIN, AIS_SCRIPTED, AIS_CUSTOMANIM, AIS_NEGOTIATION});
        break;
    // A negotiation gives way to a scripted state but replaces pain, a custom animation or another
    // negotiation.
    case AIS_NEGOTIATION:
        if (LowestSimulatedLevel(actor, {AIS_SCRIPTED}))
            return false;
        replaced = LowestSimulatedLevel(actor, {AIS_PAIN, AIS_SCRIPTED, AIS_CUSTOMANIM, AIS_NEGOTIATION});
        break;
    default:
        replaced = LowestSimulatedLevel(actor, {AIS_PAIN, AIS_SCRIPTED, AIS_CUSTOMANIM, AIS_NEGOTIATION});
        break;
    }
    // The pops and the push need room in the queue together (merging may
    // shorten them, never lengthen them).
    const int pops = replaced ? actor->simulatedStateLevel - replaced + 1 : 0;
    // Tested before anything is popped, so a refusal here leaves both the queue and the simulated
    // stack untouched. From level 2 with replaced at 1 there are two pops, so the new level is 2 +
    // 1 - 2 = 1, which must be below AI_STATE_LEVELS.
    if (actor->simulatedStateLevel + 1 - pops >= AI_STATE_LEVELS ||
        actor->transitionCount + pops + 1 > AI_MAX_TRANSITIONS)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Actor_PushState: no room to push state %d\n", state);
        return false;
    }
    for (int i = 0; i < pops; i++)
        Actor_PopState(actor);
    if (!Append(actor, AIST_PUSH, state))
        return false;
    actor->simulatedStateLevel++;
    actor->eSimulatedState[actor->simulatedStateLevel] = state;
    ClearArrivalNotify(actor);
    return true;
}

void Actor_PopState(Actor *actor)
{
    // A pop at the base is queued as well; processing it finishes the base state and starts
    // exposed afresh.
    if (!Append(actor, AIST_POP, AIS_NONE))
        return;
    if (actor->simulatedStateLevel > 0)
        actor->simulatedStateLevel--;
}

// Unlike a set, this ends the pushed levels at once and discards the queued requests. The base
// state gets its finish later, when the queued set is processed.
void Actor_ForceState(Actor *actor, int state)
{
    if (!Actor_StateHasHandlers(actor, state))
        state = AIS_EXPOSED;
    while (actor->stateLevel > 0)
    {
        CallFinish(actor, TopState(actor), state);
        actor->stateLevel--;
    }
    actor->simulatedStateLevel = 0;
    // Written straight into the first slot, so neither a full queue nor merging can drop or alter
    // the forced request.
    actor->transitions[0] = {AIST_SET, state};
    actor->transitionCount = 1;
    actor->eSimulatedState[0] = state;
    ClearArrivalNotify(actor);
}

void Actor_ProcessStateTransitions(Actor *actor)
{
    const int count = actor->transitionCount < AI_MAX_TRANSITIONS ? actor->transitionCount : AI_MAX_TRANSITIONS;
    for (int i = 0; i < count; i++)
    {
        // Copied by value, because a handler called below may queue a request of its own and
        // merging could rewrite the slot.
        const AIStateTransition entry = actor->transitions[i];
        switch (entry.kind)
        {
        case AIST_SET:
            // The old state must be finished before its slot is overwritten, since its handlers
            // work on the current top.
            CallFinish(actor, TopState(actor), entry.state);
            if (actor->stateLevel == 0)
                actor->stateChangeTime = level.time;
            actor->eState[actor->stateLevel] = entry.state;
            // When the new state refuses to start, exposed takes over the same level; the old
            // state is already finished and cannot be returned to.
            if (!CallStart(actor, entry.state))
            {
                if (actor->stateLevel == 0)
                    actor->stateChangeTime = level.time;
                actor->eState[actor->stateLevel] = AIS_EXPOSED;
                CallStart(actor, AIS_EXPOSED);
            }
            break;
        case AIST_PUSH:
            if (actor->stateLevel + 1 >= AI_STATE_LEVELS)
                break;
            // The state below is suspended rather than finished, and before the level rises, so
            // the handler still finds itself on top.
            CallSuspend(actor, TopState(actor), entry.state);
            actor->stateLevel++;
            actor->eState[actor->stateLevel] = entry.state;
            // A refused push goes back down through Unwind, which offers the state just suspended
            // a resume.
            if (!CallStart(actor, entry.state))
                Unwind(actor, entry.state);
            break;
        case AIST_POP: {
            const int popped = TopState(actor);
            // The finishing state is told what lies beneath it, with exposed standing in when it
            // was the base.
            const int below = actor->stateLevel > 0 ? actor->eState[actor->stateLevel - 1] : AIS_EXPOSED;
            CallFinish(actor, popped, below);
            if (actor->stateLevel > 0)
                Unwind(actor, popped);
            else
                StartExposedAtBase(actor);
            break;
        }
        default:
            break;
        }
    }
    actor->transitionCount = 0;
    // Starts may have been refused and levels unwound, so the simulated stack is set again from
    // the real one before new requests build on it.
    actor->simulatedStateLevel = actor->stateLevel;
    for (int i = 0; i < AI_STATE_LEVELS; i++)
        actor->eSimulatedState[i] = actor->eState[i];
}

// Only records the states; the start handler runs later, from Actor_StartBaseState.
void Actor_InitStateStack(Actor *actor)
{
    actor->eState[0] = AIS_EXPOSED;
    actor->eSimulatedState[0] = AIS_EXPOSED;
}

// Kept per level, so a pushed state does not overwrite the sub-state of the one beneath it.
void Actor_SetSubState(Actor *actor, int subState) { actor->eSubState[actor->stateLevel] = subState; }

// Takes in requests queued this frame, unlike Actor_CurrentState, which reads the stack as last
// processed.
bool Actor_IsStateSimulated(const Actor *actor, int state)
{
    for (int i = 0; i <= actor->simulatedStateLevel && i < AI_STATE_LEVELS; i++)
    {
        if (actor->eSimulatedState[i] == state)
            return true;
    }
    return false;
}

bool Actor_IsScriptedOrNegotiating(const Actor *actor)
{
    return Actor_IsStateSimulated(actor, AIS_SCRIPTED) || Actor_IsStateSimulated(actor, AIS_NEGOTIATION);
}

// Sees the queue after merging, so a push already cancelled by a pop is not reported.
bool Actor_IsStateQueued(const Actor *actor, int state)
{
    for (int i = 0; i < actor->transitionCount && i < AI_MAX_TRANSITIONS; i++)
    {
        const AIStateTransition &entry = actor->transitions[i];
        if ((entry.kind == AIST_SET || entry.kind == AIST_PUSH) && entry.state == state)
            return true;
    }
    return false;
}

int Actor_CurrentState(const Actor *actor) { return TopState(actor); }

bool Actor_IsInDeathState(const Actor *actor) { return TopState(actor) == AIS_DEATH; }

bool Actor_IsInPainState(const Actor *actor) { return TopState(actor) == AIS_PAIN; }

void Actor_StartBaseState(Actor *actor)
{
    // The first start of the base is told of no previous state.
    CallStart(actor, actor->eState[0], AIS_NONE);
    if (actor->ent)
    {
        // At level time 0 the first think is set to 50, so thinkTime is not left at zero.
        actor->ent->thinkTime = level.time ? level.time : 50;
        actor->ent->handler = ENT_HANDLER_ACTOR;
    }
}

void Actor_StartAllBaseStates()
{
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        if (actors[i].inUse)
            Actor_StartBaseState(&actors[i]);
    }
}
