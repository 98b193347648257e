// The dog behaviour "dog_combat": the attack.  The sample's dog has no
// attack animations of its own, so the attack is a bite every half second
// while the code keeps the script running; a bite that reaches a player
// hurts it.
main()
{
    self endon("killanimscript");
    self endon("death");
    self setanimstate("stop_attackidle");
    for (;;)
    {
        victim = self melee();
        if (isdefined(victim) && isplayer(victim))
            victim dodamage(25, self.origin, self);
        wait 0.5;
    }
}
