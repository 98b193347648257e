// The rules the sample game types share: players join and spawn at the best
// free spawn point of the map for them (of their team in a team game),
// damage is applied as it comes, a kill scores for the killer (and his
// team), a suicide costs the victim one point, every death counts, and the
// victim spawns again after a short wait; the match ends at the score limit or the
// time limit, and the server goes on to the next map of its rotation.
//
// Every player spawns with the same loadout: the rifle in hand, the
// shotgun, the rocket launcher and the knife to switch to, and frag
// grenades to throw, each with as much ammunition as it holds.
//
// Dvars: scr_<gametype>_scorelimit (kills, 0 for none; read at the start of
// each map) and scr_<gametype>_timelimit (minutes, 0 for none; read each
// second).

init(teamBased)
{
    level.teamBased = teamBased;
    gametype = getdvar("g_gametype");
    level.scoreLimit = limitDvar("scr_" + gametype + "_scorelimit", 20);
    level.timeLimit = limitDvarFloat("scr_" + gametype + "_timelimit", 10);
    level.matchOver = false;
    // Every connected player, spawned or not (a player entity's classname
    // is "player" only once it has spawned).
    level.players = [];
    level.spawnWeapon = "rifle_mp";
    level.loadout = [];
    level.loadout[0] = "rifle_mp";
    level.loadout[1] = "shotgun_mp";
    level.loadout[2] = "rocket_mp";
    level.loadout[3] = "knife_mp";
    level.loadout[4] = "frag_grenade_mp";
    for (i = 0; i < level.loadout.size; i++)
        precacheitem(level.loadout[i]);
    // The body every player wears: its bones take the hits and hold the
    // tags the game looks up.
    level.playerBody = "body_mp_sample";
    precachemodel(level.playerBody);
}

// The dvar's value, or the default when the dvar was never set.
limitDvar(name, fallback)
{
    if (getdvar(name) == "")
        setdvar(name, fallback);
    return getdvarint(name);
}

limitDvarFloat(name, fallback)
{
    if (getdvar(name) == "")
        setdvar(name, fallback);
    return getdvarfloat(name);
}

onStartGameType()
{
    level.startTime = gettime();
    if (level.teamBased)
    {
        setteamscore("allies", 0);
        setteamscore("axis", 0);
    }
    registerSpawnPoints();
    level thread watchTimeLimit();
}

// Hands the map's spawn points to the spawn system.  In a team game the
// points are "mp_tdm_spawn", each for the team its "script_noteworthy" names
// ("allies" or "axis") or for both when it names none; in free-for-all they
// are "mp_dm_spawn".  A little random variation spreads the spawns over
// points that score alike.
registerSpawnPoints()
{
    setspawnpointrandomvariation(10);
    if (!level.teamBased)
    {
        points = getentarray("mp_dm_spawn", "classname");
        if (points.size)
            addspawnpoints("free", points);
        return;
    }
    points = getentarray("mp_tdm_spawn", "classname");
    teams = [];
    teams[0] = "allies";
    teams[1] = "axis";
    for (t = 0; t < teams.size; t++)
    {
        own = [];
        for (i = 0; i < points.size; i++)
        {
            if (!isdefined(points[i].script_noteworthy) || points[i].script_noteworthy == "" || points[i].script_noteworthy == teams[t])
                own[own.size] = points[i];
        }
        if (own.size)
            addspawnpoints(teams[t], own);
    }
}

// The team whose spawn points the player uses; undefined when he has none
// to spawn for (a spectator, or a player who has left: his entity's fields
// read undefined).
spawnTeam()
{
    if (!level.teamBased)
        return "free";
    team = self.sessionteam;
    if (isPlayingTeam(team))
        return team;
    return undefined;
}

// Whether the team is one of the two that play and score.
isPlayingTeam(team)
{
    return isdefined(team) && (team == "allies" || team == "axis");
}

// The best spawn point for the player that no one stands on, or the best
// one when all are taken; undefined when the map has none for him.
pickSpawnPoint()
{
    team = self spawnTeam();
    if (!isdefined(team))
        return undefined;
    points = getsortedspawnpoints(team, team, self);
    if (!points.size)
        return undefined;
    for (i = 0; i < points.size; i++)
    {
        if (!positionwouldtelefrag(points[i].origin))
            return points[i];
    }
    return points[0];
}

onPlayerConnect()
{
    iprintln(&"SAMPLE_MP_JOINED", self);
    logprint("J;" + self getentitynumber() + ";" + self.name + "\n");
    level.players[level.players.size] = self;
    if (level.teamBased)
        self.sessionteam = pickTeam();
    self thread enterMatch();
}

// Once the player is in the game: the team scores, then the first spawn.
enterMatch()
{
    self endon("disconnect");
    self waittill("begin");
    if (level.teamBased)
        self updatescores();
    self spawnPlayer();
}

onPlayerDisconnect()
{
    // The engine tells the scripts nothing else: the threads of the player
    // that end on "disconnect" (his wait to spawn again among them) end here,
    // before his entity goes.
    self notify("disconnect");
    iprintln(&"SAMPLE_MP_LEFT", self);
    logprint("Q;" + self getentitynumber() + ";" + self.name + "\n");
    remaining = [];
    for (i = 0; i < level.players.size; i++)
    {
        if (level.players[i] != self)
            remaining[remaining.size] = level.players[i];
    }
    level.players = remaining;
}

// The team with fewer players, allies on a tie.
pickTeam()
{
    allies = 0;
    axis = 0;
    players = level.players;
    for (i = 0; i < players.size; i++)
    {
        if (players[i] == self || !isdefined(players[i].sessionteam) || players[i].sessionteam == "none")
            continue;
        if (players[i].sessionteam == "axis")
            axis++;
        else
            allies++;
    }
    if (axis < allies)
        return "axis";
    return "allies";
}

spawnPlayer()
{
    self endon("disconnect");
    if (level.matchOver)
        return;
    // A map without spawn points leaves its players where they are.
    spawnpoint = self pickSpawnPoint();
    if (!isdefined(spawnpoint))
        return;
    self.sessionstate = "playing";
    self.maxhealth = 100;
    self.health = 100;
    self spawn(spawnpoint.origin, spawnpoint.angles);
    self giveLoadout();
}

giveLoadout()
{
    for (i = 0; i < level.loadout.size; i++)
    {
        self giveweapon(level.loadout[i]);
        self givemaxammo(level.loadout[i]);
    }
    self setspawnweapon(level.spawnWeapon);
    self switchtoweapon(level.spawnWeapon);
    self setmodel(level.playerBody);
}

onPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
    if (level.matchOver)
        return;
    if (level.teamBased && isplayer(eAttacker) && eAttacker != self && eAttacker.sessionteam == self.sessionteam)
        return;
    // The hit is logged before it is applied: a hit that kills runs the
    // kill callback, and its "K;" line, inside finishplayerdamage.
    if (isplayer(eAttacker))
        logprint("D;" + self getentitynumber() + ";" + self.name + ";" + eAttacker getentitynumber() + ";" + eAttacker.name + ";" + sWeapon + ";" + iDamage + ";" + sMeansOfDeath + ";" + sHitLoc + "\n");
    self finishplayerdamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset);
}

onPlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
    // The game keeps a dead player down until he spawns again.
    self.sessionstate = "dead";
    self.deaths++;
    obituary(self, eAttacker, sWeapon, sMeansOfDeath);
    if (isplayer(eAttacker) && eAttacker != self)
    {
        eAttacker.score++;
        eAttacker.kills++;
        if (level.teamBased && isPlayingTeam(eAttacker.sessionteam))
            setteamscore(eAttacker.sessionteam, getteamscore(eAttacker.sessionteam) + 1);
        logprint("K;" + self getentitynumber() + ";" + self.name + ";" + eAttacker getentitynumber() + ";" + eAttacker.name + ";" + sWeapon + ";" + iDamage + ";" + sMeansOfDeath + ";" + sHitLoc + "\n");
        checkScoreLimit(eAttacker);
    }
    else
    {
        self.score--;
        logprint("K;" + self getentitynumber() + ";" + self.name + ";-1;;" + sWeapon + ";" + iDamage + ";" + sMeansOfDeath + ";" + sHitLoc + "\n");
    }
    self thread respawnLater();
}

respawnLater()
{
    self endon("disconnect");
    wait 2;
    self spawnPlayer();
}

checkScoreLimit(player)
{
    if (level.scoreLimit <= 0)
        return;
    if (level.teamBased)
    {
        if (isPlayingTeam(player.sessionteam) && getteamscore(player.sessionteam) >= level.scoreLimit)
            endMatch(player.sessionteam, undefined);
    }
    else if (player.score >= level.scoreLimit)
        endMatch(undefined, player);
}

// Checks the time limit once a second; the operator may change it while the
// match runs (0 for none).
watchTimeLimit()
{
    while (!level.matchOver)
    {
        wait 1;
        level.timeLimit = getdvarfloat("scr_" + getdvar("g_gametype") + "_timelimit");
        if (level.timeLimit > 0 && gettime() - level.startTime >= level.timeLimit * 60000)
            endMatch(undefined, undefined);
    }
}

// Names the winner, shows the end to everyone, writes it to the log and
// goes on to the next map of the rotation a few seconds later.
endMatch(team, player)
{
    if (level.matchOver)
        return;
    level.matchOver = true;
    if (isdefined(team))
    {
        setwinningteam(team);
        iprintlnbold(&"SAMPLE_MP_TEAM_WINS", team);
        logprint("W;" + team + "\n");
    }
    else if (isdefined(player))
    {
        setwinningplayer(player);
        iprintlnbold(&"SAMPLE_MP_PLAYER_WINS", player);
        logprint("W;" + player getentitynumber() + ";" + player.name + "\n");
    }
    else
    {
        iprintlnbold(&"SAMPLE_MP_TIME_LIMIT");
        logprint("W;time\n");
    }
    wait 3;
    exitlevel(false);
}
