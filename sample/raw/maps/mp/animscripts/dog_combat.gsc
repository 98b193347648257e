// The dog behaviour "dog_combat": the attack.  The sample's dog has no
// attack animations of its own, so the attack is a bite every half second
// while the code keeps the script running; a bite that reaches a player
// takes 25 health (the head flag 0: dodamage counts a hit on the head
// unless told otherwise, which would triple it).
main()
{
    self endon("killanimscript");
    self endon("death");
    self setanimstate("stop_attackidle");
    for (;;)
    {
        victim = self melee();
        if (isdefined(victim) && isplayer(victim))
            victim dodamage(25, self.origin, self, self, 0);
        wait 0.5;
    }
}
