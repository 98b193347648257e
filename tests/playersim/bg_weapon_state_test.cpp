// The weapon state machine run command by command: firing to empty with
// the three fire modes, reloads plain and segmented, weapon changes with
// first raises, melee, offhand cooking and throwing, and the mine-plant check.
#include "tests/playersim/weapon_test_support.h"

#include <vector>

namespace
{
// Drives the weapon state machine with hand-made commands and reads the result from the player
// state and the event queue. A test registers definitions, takes ownership with Give, puts one
// weapon in hand with Hold, then steps time with Run or RunUntil. Everything works on the same ps
// and pm, so state, timers and buttons left by one command are the input of the next. The offhand
// tests build on this fixture with a rifle in hand and a grenade in stock. Timer checks follow
// from the 50 ms default command.
class WeaponStateTest : public PmTest
{
protected:
    void SetUp() override
    {
        PmTest::SetUp();
        registry = std::make_unique<WeaponTestRegistry>();
        ps->weaponstate = WEAPSTATE_READY;
        ps->throwBackGrenadeOwner = ENTITYNUM_NONE;
        ps->cursorHintEntIndex = ENTITYNUM_NONE;
        ps->holdBreathScale = 1.0f;
        pm->command.serverTime = 10000;
    }
    // The registry goes before the base fixture, the reverse of the order in SetUp.
    void TearDown() override
    {
        registry.reset();
        PmTest::TearDown();
    }

    // The weapon must be registered first, since its definition supplies the ammunition slots. The
    // counts are written after the weapon is given, so they replace whatever the giving put there.
    // Returning the index lets a call wrap the registration directly.
    int Give(int weapon, int clip, int reserve)
    {
        BG_GivePlayerWeapon(ps.get(), weapon);
        const WeaponDef *def = bg_weaponDefs[weapon];
        // A negative clip index means the weapon has no clip slot; writing through it would land
        // in front of the array.
        if (def->clipIndex >= 0)
            ps->ammoclip[def->clipIndex] = clip;
        ps->ammo[def->ammoIndex] = reserve;
        return weapon;
    }

    // Player state and command must name the same weapon, or the next Run would start a weapon
    // change. The command field has 8 bits, so the index has to stay below 256.
    void Hold(int weapon)
    {
        ps->weapon = weapon;
        pm->command.weapon = static_cast<uint8_t>(weapon);
        // One bit per weapon, 32 to a word: weapon 37 is bit 5 of word 1. A weapon that never went
        // through Hold, like the pistol in the change test, still gets its first raise.
        ps->weaponold[weapon >> 5] |= 1 << (weapon & 31);
    }

    // One command of msec through the weapon state machine; the events it
    // queued.
    std::vector<int> Run(int buttons, int msec = 50)
    {
        // The old command is saved before the buttons change, so a press or release shows up as a
        // difference between the two.
        pm->previousCommand = pm->command;
        pm->command.buttons = buttons;
        pm->command.serverTime += msec;
        PlayerMoveStep step{};
        step.msec = msec;
        step.frametime = msec * 0.001f;
        // Events are picked by sequence number, so those of earlier commands are not returned
        // again.
        const int before = ps->eventSequence;
        BG_UpdateWeapon(pm.get(), &step);
        std::vector<int> queued;
        // The queue is a ring of four: sequence number 6 sits in slot 2. This reads correctly as
        // long as one command queues no more than four events; a fifth would overwrite the first.
        for (int i = before; i < ps->eventSequence; i++)
            queued.push_back(ps->events[i & 3]);
        return queued;
    }

    // Runs commands until one queues the event; the number of commands, or
    // -1 when none did within the limit.
    int RunUntil(int buttons, int event, int limit = 100)
    {
        for (int i = 1; i <= limit; i++)
            for (int e : Run(buttons))
                if (e == event)
                    return i;
        return -1;
    }

    // Bit 0x200 is kept apart from the animation number, so it is masked off before comparing. The
    // cancelled-drop test reads the raw field because it checks that bit as well.
    int Anim() const { return ps->weapAnim & ~0x200; }

    std::unique_ptr<WeaponTestRegistry> registry;
};

bool Has(const std::vector<int> &events, int event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Each call registers a separate weapon, even under the same name; the cancelled-drop test uses
// two of them. Drop, raise, melee and sprint times are not set here, so tests that need them write
// to the definition afterwards.
int Rifle(WeaponTestRegistry &registry, int fireType)
{
    return registry.Add("rifle_mp", [fireType](WeaponDef &w) {
        w.fireType = fireType;
        w.fireTime = 100;
        w.clipSize = 10;
        w.maxAmmo = 60;
        w.reloadTime = 1000;
        w.reloadEmptyTime = 1500;
        w.reloadAddTime = 800;
        w.hipSpreadFireAdd = 0.1f;
    });
}

TEST_F(WeaponStateTest, FullAutoFiresToEmptyThenReportsNoAmmo)
{
    const int rifle = Give(Rifle(*registry, 0), 3, 0);
    Hold(rifle);
    std::vector<int> shots;
    // With a fire time of 100 ms and commands of 50 ms, shots fall on commands 1, 3 and 5, which
    // leaves room within ten for the notice.
    for (int i = 0; i < 10; i++)
        for (int e : Run(BUTTON_ATTACK))
            if (e == EV_FIRE_WEAPON || e == EV_FIRE_WEAPON_LASTSHOT || e == EV_NOAMMO)
                shots.push_back(e);
    // This has to be an ASSERT: with fewer than four entries the indexing below would read past
    // the vector.
    ASSERT_GE(shots.size(), 4u);
    EXPECT_EQ(shots[0], EV_FIRE_WEAPON);
    EXPECT_EQ(shots[1], EV_FIRE_WEAPON);
    EXPECT_EQ(shots[2], EV_FIRE_WEAPON_LASTSHOT);
    // The last shot emptied clip and reserve: the no-ammunition notice follows it.
    EXPECT_EQ(shots[3], EV_NOAMMO);
    EXPECT_EQ(ps->ammoclip[bg_weaponDefs[rifle]->clipIndex], 0);
    // Each hip shot adds a tenth of the full 255, so three give 76.5. The exact sum also shows
    // that nothing decays between the shots.
    EXPECT_FLOAT_EQ(ps->aimSpreadScale, 255.0f * 0.1f * 3);
}

TEST_F(WeaponStateTest, SingleShotFiresOncePerTriggerPress)
{
    const int rifle = Give(Rifle(*registry, 1), 10, 0);
    Hold(rifle);
    int fired = 0;
    // Eight commands last 400 ms, four times the fire time, so a single shot cannot be explained
    // by the rate of fire.
    for (int i = 0; i < 8; i++)
        fired += Has(Run(BUTTON_ATTACK), EV_FIRE_WEAPON);
    EXPECT_EQ(fired, 1);
    // While the trigger stays down the timer is held at 1 instead of running out, which keeps the
    // weapon from firing again. The release below lets it reach 0 and clears the shot count.
    EXPECT_EQ(ps->weaponTime, 1);
    EXPECT_EQ(ps->weaponShotCount, 1);
    Run(0);
    EXPECT_EQ(ps->weaponShotCount, 0);
    EXPECT_EQ(ps->weaponTime, 0);
    EXPECT_TRUE(Has(Run(BUTTON_ATTACK), EV_FIRE_WEAPON));
}

TEST_F(WeaponStateTest, ThreeRoundBurstCompletesAfterReleaseThenCoolsDown)
{
    const int rifle = Give(Rifle(*registry, 3), 10, 0);
    Hold(rifle);
    // The trigger is down for this command only; the second and third shots have to come from the
    // burst itself. They fall on commands 3 and 5, and the seventh runs out the last fire time.
    int fired = Has(Run(BUTTON_ATTACK), EV_FIRE_WEAPON);
    for (int i = 0; i < 6; i++)
        fired += Has(Run(0), EV_FIRE_WEAPON);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(ps->ammoclip[bg_weaponDefs[rifle]->clipIndex], 7);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
}

TEST_F(WeaponStateTest, BurstCooldownHoldsTheWeaponForTheCooldownDvar)
{
    const int rifle = Give(Rifle(*registry, 3), 10, 0);
    Hold(rifle);
    // Three commands fire the three shots; the fire time of the third runs
    // out in the fourth, which starts the 0.2 s cool-down.
    for (int i = 0; i < 4; i++)
        Run(BUTTON_ATTACK, 100);
    // The state is already ready during the cool-down, so the timer alone keeps the weapon from
    // firing.
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
    EXPECT_EQ(ps->weaponTime, 200);
}

TEST_F(WeaponStateTest, FireRatePerkShortensAndZeroMultiplierEndsTheFireTime)
{
    const int rifle = Give(Rifle(*registry, 0), 10, 0);
    Hold(rifle);
    // Bit 4 of the perks makes the rate multiplier apply.
    ps->perks = 1 << 4;
    Dvar_AssignStringByName("perk_weapRateMultiplier", "0.75");
    Run(BUTTON_ATTACK);
    // The shot sets the full fire time. The perk does not shorten that value; it makes the elapsed
    // time count for more in the commands that follow.
    EXPECT_EQ(ps->weaponTime, 100);
    Run(BUTTON_ATTACK);  // 50 ms count as floor(50 / 0.75 + 0.5) = 67
    EXPECT_EQ(ps->weaponTime, 33);
    // Elapsed time is divided by the multiplier, so zero needs a case of its own: the remaining 33
    // ms end at once.
    Dvar_AssignStringByName("perk_weapRateMultiplier", "0");
    Run(0);
    EXPECT_EQ(ps->weaponTime, 0);
    // Dvars are global, so the zero must not carry over into later tests.
    Dvar_AssignStringByName("perk_weapRateMultiplier", "0.75");
}

TEST_F(WeaponStateTest, EmptyClipReloadsFromEmptyAndFillsTheClip)
{
    const int rifle = Give(Rifle(*registry, 0), 0, 25);
    Hold(rifle);
    // No button is pressed: an empty clip with ammunition in reserve starts the reload by itself.
    const std::vector<int> first = Run(0);
    EXPECT_TRUE(Has(first, EV_RELOAD_START_NOTIFY));
    EXPECT_TRUE(Has(first, EV_RELOAD_FROM_EMPTY));
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_RELOADING);
    EXPECT_EQ(Anim(), 14);
    // The from-empty time applies here, not the 1000 ms of a normal reload. The add point falls
    // back to the common 800 ms because no add time for empty reloads is set.
    EXPECT_EQ(ps->weaponTime, 1500);
    EXPECT_EQ(ps->weaponDelay, 800);
    ASSERT_GT(RunUntil(0, EV_RELOAD_ADDAMMO), 0);
    // The clip takes 10 of the 25 rounds and 15 stay in reserve. This happens at the add point,
    // while the reload still has 700 ms to run.
    EXPECT_EQ(ps->ammoclip[bg_weaponDefs[rifle]->clipIndex], 10);
    EXPECT_EQ(ps->ammo[bg_weaponDefs[rifle]->ammoIndex], 15);
    for (int i = 0; i < 20; i++)
        Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
    EXPECT_EQ(Anim(), 0);
}

TEST_F(WeaponStateTest, TheAddPointOfAReloadIsItsAddTimeWhenSetAndShorter)
{
    // The rifle reloads in 1000 ms (1500 from empty) with the ammunition added
    // after 800 ms; an empty reload takes its own add time when that is set.
    const struct
    {
        const char *label;
        int clip;
        // Zero means not set, in which case the common add time of 800 ms is used.
        int emptyAddTime;
        int expectedTime;
        // An add time of 2000 ms is held to the 1500 ms reload, so the ammunition arrives no later
        // than the end of the reload.
        int expectedDelay;
    } cases[] = {
        {"empty with its own add time", 0, 1100, 1500, 1100},
        {"empty without one", 0, 0, 1500, 800},
        {"empty with one longer than the reload", 0, 2000, 1500, 1500},
        {"partly full ignores the empty add time", 4, 1100, 1000, 800},
    };
    for (const auto &c : cases)
    {
        // Every case gets a new player state and registry, so the clip and timers of the case
        // before cannot leak in.
        SetUp();
        const int rifle = Give(Rifle(*registry, 0), c.clip, 25);
        bg_weaponDefs[rifle]->reloadEmptyAddTime = c.emptyAddTime;
        Hold(rifle);
        // An empty clip reloads unasked; one with 4 rounds left needs the button.
        Run(c.clip ? 0x10 : 0);  // the reload button
        EXPECT_EQ(ps->weaponstate, WEAPSTATE_RELOADING) << c.label;
        EXPECT_EQ(ps->weaponTime, c.expectedTime) << c.label;
        EXPECT_EQ(ps->weaponDelay, c.expectedDelay) << c.label;
        TearDown();
    }
    // The loop ends on a TearDown, and the framework will call TearDown once more, so a fixture
    // has to exist for it.
    SetUp();
}

TEST_F(WeaponStateTest, HugeFireTimesAndKickCountsStayWithinTheWeaponTimers)
{
    // Times and counts as a definition may hold them (a zone asset is not
    // clamped on load): the reduced-kick time is held to the 16-bit timer.
    const int gun = Give(registry->Add("huge_mp",
                                       [](WeaponDef &w) {
                                           w.fireTime = INT32_MAX;
                                           w.fireDelay = INT32_MAX;
                                           w.clipSize = 10;
                                           // A plain int product of this count and the fire time
                                           // would overflow, so the limit has to be applied
                                           // without relying on such a product.
                                           w.hipGunKickReducedKickBullets = 1000;
                                       }),
                         10, 0);
    Hold(gun);
    Run(BUTTON_ATTACK);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_FIRING);
    EXPECT_EQ(ps->weaponRestrictKickTime, WEAPON_TIME_MAX_MSEC);
}

// Only whole loads of 5 are allowed into the clip of 8. With 4 rounds in it there is room for 4,
// so the button does nothing; with 3 there is room for exactly 5 and the reload starts.
TEST_F(WeaponStateTest, ReloadButtonRefusesAPartialReloadThatDoesNotFit)
{
    const int gun = Give(registry->Add("shells_mp",
                                       [](WeaponDef &w) {
                                           w.clipSize = 8;
                                           w.reloadTime = 500;
                                           w.reloadAmmoAdd = 5;
                                           w.noPartialReload = 1;
                                       }),
                         4, 20);
    Hold(gun);
    Run(0x10);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
    ps->ammoclip[bg_weaponDefs[gun]->clipIndex] = 3;
    Run(0x10);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_RELOADING);
}

TEST_F(WeaponStateTest, SegmentedReloadAddsOneShellPerSegmentUntilFull)
{
    const int shotgun = Give(registry->Add("shotgun_mp",
                                           [](WeaponDef &w) {
                                               w.clipSize = 8;
                                               w.segmentedReload = 1;
                                               w.reloadAmmoAdd = 1;
                                               // A start time puts a separate opening state before
                                               // the first shell. The next test leaves it at zero
                                               // and is in the reloading state after one command.
                                               w.reloadStartTime = 300;
                                               w.reloadTime = 400;
                                               w.reloadAddTime = 200;
                                               w.reloadEndTime = 250;
                                           }),
                             3, 30);
    Hold(shotgun);
    Run(0x10);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_RELOAD_START);
    EXPECT_EQ(Anim(), 15);
    int added = 0;
    bool ended = false;
    // The full reload needs about 300 + 5 * 400 + 250 = 2550 ms, or 51 commands. The limit of 200
    // only stops the loop if the weapon never becomes ready.
    for (int i = 0; i < 200 && ps->weaponstate != WEAPSTATE_READY; i++)
    {
        const std::vector<int> events = Run(0);
        // Events are counted, not just detected, because the number of shells is what matters:
        // from 3 to 8 takes five, and the reserve falls from 30 to 25.
        added += static_cast<int>(std::count(events.begin(), events.end(), EV_RELOAD_ADDAMMO));
        ended = ended || Has(events, EV_RELOAD_END);
    }
    EXPECT_EQ(added, 5);
    EXPECT_TRUE(ended);
    EXPECT_EQ(ps->ammoclip[bg_weaponDefs[shotgun]->clipIndex], 8);
    EXPECT_EQ(ps->ammo[bg_weaponDefs[shotgun]->ammoIndex], 25);
}

TEST_F(WeaponStateTest, AttackDuringASegmentedReloadEndsItAfterTheCurrentShell)
{
    const int shotgun = Give(registry->Add("shotgun_mp",
                                           [](WeaponDef &w) {
                                               w.clipSize = 8;
                                               w.segmentedReload = 1;
                                               w.reloadAmmoAdd = 1;
                                               w.reloadTime = 400;
                                               w.reloadAddTime = 200;
                                               w.reloadEndTime = 250;
                                           }),
                             3, 30);
    Hold(shotgun);
    Run(0x10);
    ASSERT_EQ(ps->weaponstate, WEAPSTATE_RELOADING);
    // The attack does not fire. It marks the reload as interrupted, and the shell under way still
    // goes in, so the clip ends at 3 + 1 = 4.
    Run(BUTTON_ATTACK);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_RELOADING_INTERRUPT);
    bool ended = false;
    // Run stands to the left of the || so that it executes on each pass. With the operands
    // swapped, short-circuiting would stop the commands once the end event was seen, and the
    // weapon might not get back to ready.
    for (int i = 0; i < 40 && ps->weaponstate != WEAPSTATE_READY; i++)
        ended = Has(Run(0), EV_RELOAD_END) || ended;
    EXPECT_TRUE(ended);
    EXPECT_EQ(ps->ammoclip[bg_weaponDefs[shotgun]->clipIndex], 4);
}

TEST_F(WeaponStateTest, ChangingWeaponsDropsThenRaisesFirstTimeOnce)
{
    const int rifle = Give(Rifle(*registry, 0), 10, 0);
    const int pistol = Give(registry->Add("pistol_mp",
                                          [](WeaponDef &w) {
                                              w.weaponClass = WEAPCLASS_PISTOL;
                                              w.dropTime = 300;
                                              w.raiseTime = 400;
                                              w.firstRaiseTime = 900;
                                              w.quickDropTime = 150;
                                              w.clipSize = 8;
                                          }),
                            8, 0);
    registry->Add("unused_mp", [](WeaponDef &) {});
    bg_weaponDefs[rifle]->dropTime = 300;
    bg_weaponDefs[rifle]->raiseTime = 400;
    // Only the rifle goes through Hold, which leaves the pistol without its bit in weaponold and
    // so due for a first raise.
    Hold(rifle);
    // Changing the weapon in the command alone is the request to switch; the player state follows
    // once the drop is over.
    pm->command.weapon = static_cast<uint8_t>(pistol);
    const std::vector<int> drop = Run(0);
    EXPECT_TRUE(Has(drop, EV_PUTAWAY_WEAPON));
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_DROPPING);
    EXPECT_EQ(ps->weaponTime, 300);  // the timers ran before the change began
    EXPECT_EQ(Anim(), 10);
    ASSERT_GT(RunUntil(0, EV_FIRST_RAISE_WEAPON), 0);
    EXPECT_EQ(ps->weapon, pistol);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_RAISING);
    EXPECT_EQ(Anim(), 12);
    // The first raise uses its own 900 ms, not the normal 400 ms. The 30 commands below last 1500
    // ms and cover it.
    EXPECT_EQ(ps->weaponTime, 900);
    EXPECT_FLOAT_EQ(ps->aimSpreadScale, 255.0f);
    for (int i = 0; i < 30; i++)
        Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);

    // Back to the rifle (a pistol always changes quickly), then to the pistol again.
    pm->command.weapon = static_cast<uint8_t>(rifle);
    Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_DROPPING_QUICK);
    // The rifle gets the plain raise event at once, since Hold already marked it.
    ASSERT_GT(RunUntil(0, EV_RAISE_WEAPON), 0);
    for (int i = 0; i < 30; i++)
        Run(0);
    pm->command.weapon = static_cast<uint8_t>(pistol);
    ASSERT_GT(RunUntil(0, EV_RAISE_WEAPON), 0);
    // The second time the pistol comes up it has the normal raise animation, 11 instead of 12.
    EXPECT_EQ(Anim(), 11);
}

TEST_F(WeaponStateTest, AskingForTheWeaponBeingPutAwayCancelsTheDrop)
{
    const int rifle = Give(Rifle(*registry, 0), 10, 0);
    const int other = Give(Rifle(*registry, 0), 10, 0);
    // A drop of 500 ms is still running after one command, so there is something to cancel.
    bg_weaponDefs[rifle]->dropTime = 500;
    Hold(rifle);
    pm->command.weapon = static_cast<uint8_t>(other);
    Run(0);
    ASSERT_EQ(ps->weaponstate, WEAPSTATE_DROPPING);
    // The cancel must end in animation 1 with this bit exactly as the drop left it, so it is saved
    // and compared unmasked.
    const int restart = ps->weapAnim & 0x200;
    pm->command.weapon = static_cast<uint8_t>(rifle);
    Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
    EXPECT_EQ(ps->weapAnim, restart | 1);
}

TEST_F(WeaponStateTest, MeleeSwingsHitsAndRecovers)
{
    const int rifle = Give(Rifle(*registry, 0), 10, 0);
    bg_weaponDefs[rifle]->meleeDamage = 100;
    bg_weaponDefs[rifle]->meleeTime = 400;
    bg_weaponDefs[rifle]->meleeDelay = 150;
    bg_weaponDefs[rifle]->animNames[7] = "melee";
    Hold(rifle);
    // Emptied first, so that the last entry checked below can only come from this swing.
    animEvents.clear();
    EXPECT_TRUE(Has(Run(BUTTON_MELEE), EV_MELEE_SWIPE));
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_MELEE_INIT);
    EXPECT_EQ(Anim(), 8);
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(animEvents.empty());
    EXPECT_EQ(animEvents.back(), "MELEEATTACK");
    // The swipe event comes with the button press, the hit only after the melee delay of 150 ms.
    EXPECT_GT(RunUntil(BUTTON_MELEE, EV_FIRE_MELEE), 0);
    for (int i = 0; i < 20; i++)
        Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
}

TEST_F(WeaponStateTest, ABayonetChargeLongerThan200MsApproachesFirst)
{
    const int rifle = Give(Rifle(*registry, 0), 10, 0);
    WeaponDef *def = bg_weaponDefs[rifle];
    def->bayonet = 1;
    def->meleeChargeTime = 600;
    def->meleeChargeDelay = 250;
    Hold(rifle);
    ps->pm_flags |= PMF_MELEE_CHARGE;
    // The charge covers the distance less the bayonet's target distance,
    // slowing at the charge friction: t = sqrt(2 f d) / f seconds.
    const float f = player_meleeChargeFriction->current.value;
    const float d = 200.0f - static_cast<float>(player_bayonetTargetDist->current.integer);
    const int charge = static_cast<int>(std::sqrt(2.0f * f * d) / f * 1000.0f);
    // The approach state exists only for charges above 200 ms; with other dvar values the checks
    // below would not apply.
    ASSERT_GT(charge, 200);
    ps->meleeChargeDist = 200;
    BG_WeaponStartMelee(pm.get());
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_MELEE_CHARGE);
    // The approach ends 180 ms before the computed charge does: a charge of 500 ms would approach
    // for 320 ms.
    EXPECT_EQ(ps->weaponTime, charge - 180);
    EXPECT_EQ(ps->weaponDelay, charge - 180);
    // When the approach is over the swing starts with the charge times.
    ps->weaponTime = 0;
    ps->weaponDelay = 0;
    EXPECT_TRUE(Has(Run(0), EV_MELEE_SWIPE));
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_MELEE_INIT);
    EXPECT_EQ(ps->weaponTime, 600);
    EXPECT_EQ(Anim(), 9);

    // A short charge swings at once with the charge animation.
    ps->weaponstate = WEAPSTATE_READY;
    // One unit beyond the target distance leaves d = 1, which makes the charge far too short for
    // an approach.
    ps->meleeChargeDist = static_cast<uint8_t>(player_bayonetTargetDist->current.integer + 1);
    BG_WeaponStartMelee(pm.get());
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_MELEE_INIT);
    EXPECT_EQ(ps->weaponDelay, 250);
}

// Adds a rifle in hand and one kind of grenade, with one in the clip and two in reserve. Button
// 0x4000 brings out the grenade of offhand class 1; 0x8000 picks class 2 or 3 depending on
// offhandSecondary.
class OffhandTest : public WeaponStateTest
{
protected:
    void SetUp() override
    {
        WeaponStateTest::SetUp();
        rifle = Give(Rifle(*registry, 0), 10, 0);
        bg_weaponDefs[rifle]->quickDropTime = 100;
        bg_weaponDefs[rifle]->quickRaiseTime = 100;
        frag = Give(registry->Add("frag_grenade_mp",
                                  [](WeaponDef &w) {
                                      w.weaponType = WEAPTYPE_GRENADE;
                                      w.offhandClass = 1;
                                      w.fuseTime = 3000;
                                      // With this set, the fuse already runs while the grenade is
                                      // held, which both cooking tests depend on.
                                      w.cookOffHold = 1;
                                      w.holdFireTime = 100;
                                      w.fireTime = 200;
                                      w.fireDelay = 0;
                                      w.clipSize = 1;
                                  }),
                    1, 2);
        Hold(rifle);
    }
    int rifle = 0;
    int frag = 0;
};

TEST_F(OffhandTest, CookAndThrowAGrenadeThenTheWeaponComesBack)
{
    const std::vector<int> start = Run(0x4000);
    EXPECT_TRUE(Has(start, EV_SWITCH_OFFHAND));
    EXPECT_EQ(ps->offHandIndex, frag);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_OFFHAND_INIT);
    EXPECT_EQ(Anim(), 19);
    // The rifle goes down for its quick drop time, then the grenade is prepared.
    ASSERT_EQ(RunUntil(0x4000, EV_PREP_OFFHAND), 2);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_OFFHAND_PREPARE);
    EXPECT_EQ(Anim(), 26);
    for (int i = 0; i < 10 && ps->weaponstate != WEAPSTATE_OFFHAND_HOLD; i++)
        Run(0x4000);
    ASSERT_EQ(ps->weaponstate, WEAPSTATE_OFFHAND_HOLD);
    // The fuse is still full on entering the hold; the first loss of 50 ms comes with the next
    // command.
    EXPECT_EQ(ps->grenadeTimeLeft, 3000);
    Run(0x4000);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_OFFHAND_HOLD);
    EXPECT_EQ(ps->grenadeTimeLeft, 3000 - 50);  // cooking while the button is held
    // Releasing the button is what starts the throw.
    Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_OFFHAND_THROW);
    EXPECT_EQ(Anim(), 2);
    ASSERT_GT(RunUntil(0, EV_USE_OFFHAND), 0);
    EXPECT_EQ(ps->ammoclip[bg_weaponDefs[frag]->clipIndex], 0);
    for (int i = 0; i < 20; i++)
        Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
    EXPECT_EQ(ps->weapon, rifle);
    EXPECT_EQ(ps->weapFlags & 0x2, 0);
}

TEST_F(OffhandTest, AGrenadeCookedTooLongGoesOffInHand)
{
    // A fuse of 300 ms burns down in about six held commands, well inside the limit of 20.
    bg_weaponDefs[frag]->fuseTime = 300;
    for (int i = 0; i < 10 && ps->weaponstate != WEAPSTATE_OFFHAND_HOLD; i++)
        Run(0x4000);
    ASSERT_EQ(ps->weaponstate, WEAPSTATE_OFFHAND_HOLD);
    ASSERT_GT(RunUntil(0x4000, EV_GRENADE_SUICIDE, 20), 0);
    // The timer ends at -1, not 0, once the grenade has gone off. It also leaves the clip,
    // although it was never thrown.
    EXPECT_EQ(ps->grenadeTimeLeft, -1);
    EXPECT_EQ(ps->ammoclip[bg_weaponDefs[frag]->clipIndex], 0);
}

TEST_F(OffhandTest, NoGrenadeLeftGivesTheEmptyEventAndTheHint)
{
    // Clip and reserve are both emptied, because the player still owns the grenade and a reserve
    // could supply it. The rifle then stays up and ready.
    ps->ammoclip[bg_weaponDefs[frag]->clipIndex] = 0;
    ps->ammo[bg_weaponDefs[frag]->ammoIndex] = 0;
    const std::vector<int> events = Run(0x4000);
    EXPECT_TRUE(Has(events, EV_EMPTY_OFFHAND));
    EXPECT_TRUE(Has(events, EV_NO_FRAG_GRENADE_HINT));
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
}

TEST_F(OffhandTest, SecondaryButtonLooksForFlashWhenTheSecondaryIsSet)
{
    const int smoke = Give(registry->Add("smoke_mp",
                                         [](WeaponDef &w) {
                                             w.weaponType = WEAPTYPE_GRENADE;
                                             w.offhandClass = 2;
                                             w.clipSize = 1;
                                         }),
                           1, 0);
    const int flash = Give(registry->Add("flash_mp",
                                         [](WeaponDef &w) {
                                             w.weaponType = WEAPTYPE_GRENADE;
                                             w.offhandClass = 3;
                                             w.clipSize = 1;
                                         }),
                           1, 0);
    Run(0x8000);
    EXPECT_EQ(ps->offHandIndex, smoke);
    // Two seconds without buttons let the first throw finish before the button is pressed again.
    for (int i = 0; i < 40; i++)
        Run(0);
    ps->offhandSecondary = 1;
    Run(0x8000);
    EXPECT_EQ(ps->offHandIndex, flash);
}

TEST_F(WeaponStateTest, ABouncingMineAimedAtDeepWaterCannotBePlanted)
{
    Dvar_AssignStringByName("bg_disableWeaponPlantingInWater", "1");
    const int mine = Give(registry->Add("mine_leaping_mine_mp",
                                        [](WeaponDef &w) {
                                            w.weaponType = WEAPTYPE_GRENADE;
                                            w.clipSize = 1;
                                            w.projectileSpeed = 300;
                                        }),
                          1, 0);
    Hold(mine);
    // A static can be used inside the lambda without being captured. It is set to 0 separately
    // because its initializer runs only once per process.
    static int traces;
    traces = 0;
    bg_playerMoveCallbacks[1].trace = [](TraceResult *result, const float *, const float *, const float *,
                                         const float *, int, int, const TraceListEntry *, int) {
        *result = TraceResult{};
        // The throw meets water; the trace below it finds nothing.
        result->fraction = traces++ == 0 ? 0.5f : 1.0f;
        // The counter has already gone up here, so 1 still means the first trace. That one reports
        // the water; the second hits nothing and returns no flags.
        result->surfaceFlags = traces == 1 ? (20 << 20) : 0;
    };
    // Row 1 of the callback table, filled above, now serves this player move.
    pm->callbackRow = 1;
    EXPECT_TRUE(Has(Run(BUTTON_ATTACK), EV_CANNOTPLANT));
    // A refused plant blocks the weapon for 500 ms.
    EXPECT_EQ(ps->weaponTime, 500);

    // Shallow water: the trace below finds the bottom.
    bg_playerMoveCallbacks[1].trace = [](TraceResult *result, const float *, const float *, const float *,
                                         const float *, int, int, const TraceListEntry *, int) {
        *result = TraceResult{};
        result->fraction = 0.5f;
        result->surfaceFlags = 20 << 20;
    };
    EXPECT_TRUE(BG_MineCanBePlanted(pm.get()));
    // With the dvar off the water no longer matters, and the same traces allow the mine.
    Dvar_AssignStringByName("bg_disableWeaponPlantingInWater", "0");
    EXPECT_TRUE(BG_MineCanBePlanted(pm.get()));
}

TEST_F(WeaponStateTest, UnderWaterTheWeaponIsLoweredAndComesBack)
{
    const int rifle = Give(Rifle(*registry, 0), 10, 0);
    Hold(rifle);
    ps->waterLevel = 3;
    EXPECT_TRUE(Has(Run(0), EV_STOP_SOUND_ALIAS));
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_SWIM_IN);
    EXPECT_EQ(Anim(), 10);
    // The stop event comes with the first two commands under water and not with the third. An
    // attack has no effect down there.
    EXPECT_TRUE(Has(Run(0), EV_STOP_SOUND_ALIAS));
    EXPECT_FALSE(Has(Run(0), EV_STOP_SOUND_ALIAS));
    EXPECT_FALSE(Has(Run(BUTTON_ATTACK), EV_FIRE_WEAPON));
    ps->waterLevel = 0;
    EXPECT_TRUE(Has(Run(0), EV_FOLIAGE_SOUND));
    EXPECT_EQ(Anim(), 11);
    // Rifle sets no raise time, so one more command is enough to be ready again.
    Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
}

TEST_F(WeaponStateTest, HoldingTheBreathTooLongForcesAGasp)
{
    const int sniper = Give(registry->Add("sniper_mp",
                                          [](WeaponDef &w) {
                                              w.aimDownSight = 1;
                                              w.adsOverlayReticle = 1;
                                              w.clipSize = 5;
                                          }),
                            5, 0);
    Hold(sniper);
    // Holding the breath is tested fully aimed, with a weapon that has both a sight and an overlay
    // reticle.
    ps->fWeaponPosFrac = 1.0f;
    ps->pm_flags |= PMF_AIMING;
    Run(BUTTON_HOLD_BREATH);
    EXPECT_TRUE(ps->weapFlags & 0x4);
    const int hold = static_cast<int>(player_breath_hold_time->current.value * 1000.0f);
    const int gasp = static_cast<int>(player_breath_gasp_time->current.value * 1000.0f);
    // The command above already counted 50 ms, so the loop starts at 100. A hold time of 4500 ms
    // would take 89 more commands to bring the timer to exactly 4500; the match needs a hold time
    // that is a multiple of 50.
    for (int t = 100; t <= hold; t += 50)
        Run(BUTTON_HOLD_BREATH);
    EXPECT_EQ(ps->holdBreathTimer, hold);
    Run(BUTTON_HOLD_BREATH);
    EXPECT_FALSE(ps->weapFlags & 0x4);
    // Going past the limit clears the flag and sets the timer to hold plus gasp time, with no
    // extra 50 ms on top.
    EXPECT_EQ(ps->holdBreathTimer, hold + gasp);
    Run(BUTTON_HOLD_BREATH);
    EXPECT_FALSE(ps->weapFlags & 0x4);  // drains before the breath can be held again
}

TEST_F(WeaponStateTest, SprintingTakesTheWeaponIntoTheSprintPoseAndBack)
{
    const int rifle = Give(Rifle(*registry, 0), 10, 0);
    bg_weaponDefs[rifle]->sprintInTime = 200;
    bg_weaponDefs[rifle]->sprintOutTime = 150;
    Hold(rifle);
    ps->pm_flags |= PMF_SPRINTING;
    Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_SPRINT_RAISE);
    EXPECT_EQ(ps->weaponTime, 200);
    EXPECT_EQ(Anim(), 23);
    // Four commands use up the 200 ms of the sprint raise; the three after the sprint do the same
    // for the 150 ms drop.
    for (int i = 0; i < 4; i++)
        Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_SPRINT_LOOP);
    EXPECT_EQ(Anim(), 24);
    ps->pm_flags &= ~PMF_SPRINTING;
    Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_SPRINT_DROP);
    EXPECT_EQ(ps->weaponTime, 150);
    EXPECT_EQ(Anim(), 25);
    for (int i = 0; i < 3; i++)
        Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
}

TEST_F(WeaponStateTest, ADeployRequestDeploysAMountableWeaponOnTheGround)
{
    const int mg = Give(registry->Add("mg_mp",
                                      [](WeaponDef &w) {
                                          w.mountableWeapon = 1;
                                          w.deployTime = 100;
                                          w.breakdownTime = 100;
                                          w.clipSize = 30;
                                      }),
                        30, 0);
    Hold(mg);
    ps->weapFlags |= 0x800;
    Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_DEPLOYING);
    EXPECT_EQ(Anim(), 30);
    // The request bit is used up when deployment starts, so it cannot trigger a second one.
    EXPECT_EQ(ps->weapFlags & 0x800, 0);
    EXPECT_GT(RunUntil(0, EV_WEAPON_FINISH_DEPLOYING, 5), 0);
    // The deployed state is set directly, so the second half starts from a known state. Bit 0x1000
    // is the request to break the weapon down.
    ps->weaponstate = WEAPSTATE_DEPLOYED;
    ps->weapFlags |= 0x1000;
    Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_BREAKING_DOWN);
    EXPECT_EQ(Anim(), 31);
    EXPECT_GT(RunUntil(0, EV_WEAPON_FINISH_BREAKING_DOWN, 5), 0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
}

TEST_F(WeaponStateTest, BoltActionRechambersAfterEachShot)
{
    const int rifle = Give(registry->Add("falcon_rifle_mp",
                                         [](WeaponDef &w) {
                                             w.boltAction = 1;
                                             w.fireType = 1;
                                             w.fireTime = 100;
                                             w.rechamberTime = 1000;
                                             w.rechamberBoltTime = 300;
                                             w.clipSize = 5;
                                         }),
                           5, 10);
    Hold(rifle);
    EXPECT_TRUE(Has(Run(BUTTON_ATTACK), EV_FIRE_WEAPON));
    // The shot leaves the weapon marked as needing a new round. The mark stays until the brass is
    // ejected, 300 ms into the 1000 ms rechamber.
    EXPECT_TRUE(Weap_RechamberBit(ps.get(), rifle));
    ASSERT_GT(RunUntil(0, EV_RECHAMBER_WEAPON, 5), 0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_RECHAMBERING);
    EXPECT_EQ(Anim(), 4);
    EXPECT_EQ(ps->weaponDelay, 300);
    EXPECT_GT(RunUntil(0, EV_EJECT_BRASS, 10), 0);
    EXPECT_FALSE(Weap_RechamberBit(ps.get(), rifle));
    // About 700 ms of rechambering remain after the brass, or 14 commands. The trigger is up
    // throughout, so the single-shot rifle may fire again afterwards.
    for (int i = 0; i < 20; i++)
        Run(0);
    EXPECT_EQ(ps->weaponstate, WEAPSTATE_READY);
    EXPECT_TRUE(Has(Run(BUTTON_ATTACK), EV_FIRE_WEAPON));
}

// Covers three outcomes: states 0, 3 and 9 answer true and are left alone, 5, 13 and 21 refuse,
// and 12, 22 and 30 answer true after going back to state 0 with the timer cleared.
TEST(WeaponStateHelpers, TryResetAnswersByState)
{
    PlayerNetState ps{};
    const struct
    {
        int state;
        bool result;
        bool reset;
    } cases[] = {{0, true, false},   {3, true, false},   {5, false, false}, {9, true, false}, {12, true, true},
                 {13, false, false}, {21, false, false}, {22, true, true},  {30, true, true}};
    for (const auto &c : cases)
    {
        ps.weaponstate = c.state;
        // Any nonzero value will do; it shows whether the timer was cleared or left untouched.
        ps.weaponTime = 77;
        EXPECT_EQ(BG_TryResetWeaponState(&ps), c.result) << c.state;
        EXPECT_EQ(ps.weaponstate, c.reset ? 0 : c.state) << c.state;
        EXPECT_EQ(ps.weaponTime, c.reset ? 0 : 77) << c.state;
    }
}
}  // namespace
