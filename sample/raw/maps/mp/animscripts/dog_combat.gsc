// The dog behaviour "dog_combat": the attack.  The sample's dog has no
// animations of its own, so the attack is a bite every half second while
// the code keeps the script running.
main()
{
    self endon("killanimscript");
    self endon("death");
    for (;;)
    {
        self melee();
        wait 0.5;
    }
}
